// A stdio stream whose bytes a test can read back (a console, a warning
// stream, a trace).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorsal::testing {

class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&buffer_, &size_)) {}
  ~MemoryStream() {
    std::fclose(stream_);
    std::free(buffer_);  // NOLINT(cppcoreguidelines-no-malloc): the buffer comes from open_memstream
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* stream() const { return stream_; }
  std::string Text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

}  // namespace vorsal::testing
