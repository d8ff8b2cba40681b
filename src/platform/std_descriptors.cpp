#include "platform/std_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vorsal::platform {

int EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) return -1;
    if (opened != fd) {
      close(opened);
      return -1;
    }
  }
  return 0;
}

}  // namespace vorsal::platform
