// Opening a log file for appending without being led into someone else's
// file: the program may run as root from a scheduler, with a path that a
// less trusted user could have prepared.
#pragma once

namespace vorsal::platform {

// Why a log file was refused.
enum LogFileRefusal : int {
  kLogOpenFailed = -1,     // cannot be created or opened (errno tells why)
  kLogSymlink = -2,        // the last component is a symbolic link
  kLogNotRegular = -3,     // a directory, device, FIFO or socket
  kLogForeignOwner = -4,   // owned by another user than the effective one
  kLogLinkedElsewhere = -5,  // has further hard links, so it is also another file
};

// Opens path for appending, creating it with mode 0600 when missing. An
// existing file is used only when it is a regular file with one link,
// owned by the effective user; the checks are made on the opened file, so
// nothing can be swapped in between. Returns the descriptor (close-on-exec)
// or a LogFileRefusal.
int OpenOwnLogFile(const char* path);

}  // namespace vorsal::platform
