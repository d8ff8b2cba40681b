// A received file is written as a file without a name in its destination's
// directory (or, where the file system cannot make one, under a temporary
// name beside it) and renamed over the destination only once complete, so
// that a failed receive leaves the file it was to replace as it was (and no
// partial file where there was none). A run killed meanwhile leaves no
// unnamed file; a named one is removed when SIGTERM, SIGINT or SIGHUP ends
// the run (platform/removed_on_signal.h), and only SIGKILL leaves it.
#pragma once

#include <string>

#include "platform/descriptor.h"
#include "platform/removed_on_signal.h"
#include "platform/tree_path.h"

namespace vorsal::platform {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();  // an open or unfinished temporary file is removed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Opens path for writing and returns the descriptor, or -1 (errno set).
  // append: path itself, created when missing, written at its end.
  // Otherwise, when path is missing or a regular file with a single link: a
  // new unnamed (or temporary) file in path's directory, with the owner and permission
  // bits of the file it replaces, or the mode a new file gets; an existing
  // file must be writable, as for a write in place. Anything else (a
  // symbolic link, a device, a FIFO, a file with further hard links), a
  // file whose owner the replacement cannot keep, or a directory that
  // refuses the temporary file while the file itself is writable, is
  // written in place and truncated, as before; a FIFO that no process
  // reads fails the open (ENXIO) rather than wait for a reader.
  // tree_root, for a file of a local tree: the length of path's first part
  // that names the tree's folder; no symbolic link below it, at path itself
  // or on the way, is followed: the open fails (ELOOP, ENOTDIR) instead.
  int Open(const std::string& path, bool append, std::size_t tree_root = kNotInTree);
  int fd() const { return closed_ ? -1 : file_.get(); }
  // Closes the descriptor (an unnamed file's stays open for Commit): 0, or
  // -1 when the close fails or nothing is open.
  int Close();
  // After Close: links an unnamed file under a temporary name and renames
  // that over path (nothing to do when written in place): 0, or -1 when
  // either fails, which removes the file.
  int Commit();

 private:
  int OpenInPlace(int flags);
  int LinkUnnamed();
  void Discard();
  Descriptor folder_;         // the folder that holds the file (O_PATH)
  std::string base_;          // the file's name in it
  std::string temporary_;     // a named temporary file in it; empty when unnamed or in place
  RemovedOnSignal removal_;   // temporary_, removed if a signal ends the run (forgotten before folder_ closes)
  bool unnamed_ = false;      // written as a file without a name until Commit
  int link_flag_ = 0;         // O_NOFOLLOW when a link at path is not to be followed
  Descriptor file_;           // the file written; an unnamed one's stays open from Close to Commit
  bool closed_ = false;       // Close has run
};

// The name of the temporary file for path with the given random suffix:
// ".<base name>.vorsal-<suffix>" in path's directory, or ".vorsal-<suffix>"
// when the base name is too long to keep.
std::string StagingName(const std::string& path, const std::string& suffix);

}  // namespace vorsal::platform
