// The one owner of a file descriptor: move-only, closes what it holds exactly
// once (by Close or at the end of its life), so who closes what is visible in
// the types that hold or take one.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace vorsal::platform {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now. 0; -1 when close failed (errno tells why) or nothing is held.
  int Close() {
    const int fd = Release();
    return fd >= 0 ? ::close(fd) : -1;
  }

 private:
  int fd_ = -1;
};

// Turns O_NONBLOCK off (blocking) or on: false when the descriptor's flags
// cannot be read or set.
inline bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

}  // namespace vorsal::platform
