#include "platform/own_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"

namespace vorsal::platform {

int OpenOwnLogFile(const char* path) {
  // O_NONBLOCK keeps a FIFO without a reader from stalling the open; it is
  // refused below like every other file that is not a regular one.
  Descriptor file(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file.valid()) return errno == ELOOP ? kLogSymlink : kLogOpenFailed;
  const int fd = file.get();
  struct stat info {};
  int refusal = 0;
  if (::fstat(fd, &info) != 0) {
    refusal = kLogOpenFailed;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = kLogNotRegular;
  } else if (info.st_uid != ::geteuid()) {
    refusal = kLogForeignOwner;
  } else if (info.st_nlink != 1) {
    refusal = kLogLinkedElsewhere;
  } else if (!SetBlocking(fd, true)) {
    refusal = kLogOpenFailed;
  }
  if (refusal != 0) return refusal;
  return file.Release();
}

}  // namespace vorsal::platform
