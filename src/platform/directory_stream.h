// The one owner of a directory stream, in the manner of Descriptor:
// move-only, closes what it holds exactly once.
#pragma once

#include <dirent.h>

#include <utility>

#include "platform/descriptor.h"

namespace vorsal::platform {

class DirectoryStream {
 public:
  DirectoryStream() = default;
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  // Reads the directory open on fd, which the stream then owns; when no
  // stream can be made, fd is closed and the result holds nothing.
  explicit DirectoryStream(Descriptor fd) : stream_(fd.valid() ? ::fdopendir(fd.get()) : nullptr) {
    if (stream_ != nullptr) fd.Release();
  }
  ~DirectoryStream() { Close(); }
  DirectoryStream(DirectoryStream&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  DirectoryStream& operator=(DirectoryStream&& other) noexcept {
    if (this != &other) {
      Close();
      stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  DIR* get() const { return stream_; }
  bool valid() const { return stream_ != nullptr; }
  void Close() {
    if (DIR* stream = std::exchange(stream_, nullptr)) ::closedir(stream);
  }

 private:
  DIR* stream_ = nullptr;
};

}  // namespace vorsal::platform
