// What the transfer loops tell about the bytes of a file as they pass: the
// one seam a digest (-c) or a progress display hooks into, without a loop
// knowing which.
#pragma once

#include <cstddef>

namespace vorsal::transport {

class BytesMoved {
 public:
  virtual ~BytesMoved() = default;
  // True when the bytes themselves are wanted, not only their count: the
  // send loop then reads the file into memory instead of having the kernel
  // copy it (sendfile), so that every byte is seen once.
  virtual bool WantsBytes() const = 0;
  // count bytes went onto the data connection (send) or came off it
  // (receive), as they are on the wire: after code conversion and line-end
  // expansion of a send, before those of a receive. bytes is nullptr when
  // the kernel moved them (only when WantsBytes() is false).
  virtual void Moved(const char* bytes, std::size_t count) = 0;
};

}  // namespace vorsal::transport
