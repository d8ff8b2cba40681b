/*
 * Subtracts the open descriptors from the soft limit, preferring the /proc count to the slower
 * probe. Large limits are answered before either count, which keeps the probe below 65536 calls.
 */
#include "platform/descriptor_room.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/directory_stream.h"

namespace vorsal::platform {
namespace {

// Descriptors open now, below limit; -1 when /proc/self/fd cannot be read.
int CountFromProc(int limit) {
  const DirectoryStream dir(::opendir("/proc/self/fd"));
  if (!dir.valid()) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] != '.') ++count;
  }
  // With 0, 1, 2 and the stream's own open, count is 4 and the result 3. Descriptors opened before
  // the limit was lowered can outnumber it, hence the cap.
  return std::min(count - 1, limit);  // the stream's own descriptor is not the caller's
}

int CountByAsking(int limit) {
  int count = 0;
  for (int fd = 0; fd < limit; ++fd) {
    // F_GETFD fails on a number that is not open and changes nothing on one that is.
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

}  // namespace

int FreeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= static_cast<rlim_t>(kDescriptorRoomEnough)) {
    return kDescriptorRoomEnough;
  }
  const int most = static_cast<int>(limit.rlim_cur);
  int open = CountFromProc(most);
  if (open < 0) open = CountByAsking(most);
  return std::max(0, most - open);
}

}  // namespace vorsal::platform
