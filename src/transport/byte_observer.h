// What follows a transfer's bytes as they move (the progress line): the
// transfer loops tell it the bytes they take from the source, where they
// count their hash marks. Called on the loop's own thread.
#pragma once

#include <cstdint>

namespace vorsal::transport {

class ByteObserver {
 public:
  virtual void Moved(int64_t bytes) = 0;

 protected:
  ~ByteObserver() = default;
};

}  // namespace vorsal::transport
