// What the transfer loops tell about a file's bytes as they pass: the one
// seam that a digest (-c) and the progress line (-progress) hook into,
// without a loop knowing which. Observers are told on the loop's own thread,
// once per step of the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorsal::transport {

// One step of a file's transfer.
struct BytesStep {
  // Bytes taken from the source, as the hash marks count them: a send's
  // local bytes (before line-end expansion and code conversion), a
  // receive's wire bytes.
  int64_t taken = 0;
  // The bytes as they are on the wire: after conversion and expansion of a
  // send, before those of a receive. wire is nullptr when the kernel moved
  // them (only when no observer WantsBytes()).
  const char* wire = nullptr;
  std::size_t wire_count = 0;
};

class ByteObserver {
 public:
  // True when the wire's bytes themselves are wanted, not only their
  // counts: the send loop then reads the file into memory instead of having
  // the kernel copy it (sendfile), so that every byte is seen once.
  [[nodiscard]] virtual bool WantsBytes() const = 0;
  // The bytes of one step; the wire's bytes are valid during the call only.
  virtual void Moved(const BytesStep& step) = 0;

 protected:
  ~ByteObserver() = default;
};

// The observers of one transfer (TransferRequest::Observers), told in the
// order they were added.
class ByteObservers {
 public:
  // nullptr adds nothing.
  void Add(ByteObserver* observer) {
    if (observer != nullptr) list_.push_back(observer);
  }
  [[nodiscard]] bool WantsBytes() const {
    for (const ByteObserver* observer : list_) {
      if (observer->WantsBytes()) return true;
    }
    return false;
  }
  void Moved(const BytesStep& step) const {
    for (ByteObserver* observer : list_) observer->Moved(step);
  }

 private:
  std::vector<ByteObserver*> list_;
};

}  // namespace vorsal::transport
