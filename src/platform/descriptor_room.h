// How many more descriptors the process may open before the limit
// (RLIMIT_NOFILE) refuses one.
#pragma once

namespace vorsal::platform {

// The soft descriptor limit less the descriptors open now (counted in
// /proc/self/fd, or by asking each number below the limit where /proc is
// missing); at least 0. A limit beyond kDescriptorRoomEnough answers
// kDescriptorRoomEnough without counting.
int FreeDescriptors();

inline constexpr int kDescriptorRoomEnough = 1 << 16;

}  // namespace vorsal::platform
