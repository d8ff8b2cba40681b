// A fixed number of workers at once: the first on the calling thread, the
// others on threads of their own, all ended before the call returns.
#pragma once

#include <functional>

namespace vorsal::ops {

// The most connections (and so threads) a tree job may use.
inline constexpr int kMaxConnections = 16;

// Calls body(i) for every i from 0 to count - 1 (count is held to 1 ..
// kMaxConnections), body(0) on the calling thread. A worker whose thread
// cannot be started is handed to not_started(i) on the calling thread
// instead. Returns the number of body calls made.
int RunWorkers(int count, const std::function<void(int)>& body,
               const std::function<void(int)>& not_started);

}  // namespace vorsal::ops
