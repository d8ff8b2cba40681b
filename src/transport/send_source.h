// The local end of a send, opened and checked before the transfer command
// goes out: a file that cannot be read fails its transfer before the server
// is asked to store anything, so the remote file keeps its contents.
#pragma once

#include <cstddef>
#include <string>

#include "platform/descriptor.h"

namespace vorsal::transport {

class SendSource {
 public:
  // "-" is standard input, unless the run began without one (then it reads
  // /dev/null, which is no source). Any other path must be a regular file
  // (a FIFO that no process writes would hold the open, a device may never
  // end) and, for a tree's file (tree_root, see TransferRequest), one not
  // reached through a symbolic link below the tree's folder. 0; -102.
  int Open(const std::string& path, std::size_t tree_root);

  [[nodiscard]] bool is_open() const { return from_stdin_ || file_.valid(); }
  [[nodiscard]] bool from_stdin() const { return from_stdin_; }
  // The file's descriptor (for the kernel's copy); -1 for standard input.
  [[nodiscard]] int descriptor() const { return file_.get(); }

  // Fills into unless the input ends or a read fails first; the count read.
  std::size_t Read(char* into, std::size_t size);
  // A read failed (as opposed to the end of the input).
  [[nodiscard]] bool failed() const { return failed_; }
  void NoteReadFailure() { failed_ = true; }

  // Closes a file: 0; -105 when the close fails. Standard input stays open.
  int Close();

 private:
  platform::Descriptor file_;
  bool from_stdin_ = false;
  bool failed_ = false;
};

}  // namespace vorsal::transport
