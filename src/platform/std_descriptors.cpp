#include "platform/std_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptor.h"

namespace vorsal::platform {
namespace {

unsigned closed_at_start = 0;  // bit fd: descriptor fd was closed

}  // namespace

int EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed_at_start |= 1U << fd;
    // open() returns the lowest free descriptor, which is this one.
    Descriptor opened(open("/dev/null", O_RDWR));
    if (opened.get() != fd) return -1;
    opened.Release();  // it stands in for the missing one for the whole run
  }
  return 0;
}

bool StandardDescriptorWasClosed(int fd) {
  return fd >= 0 && fd <= 2 && (closed_at_start & (1U << fd)) != 0;
}

}  // namespace vorsal::platform
