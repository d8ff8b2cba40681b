#include "ops/item_output.h"

#include <cstdlib>

namespace vorsal::ops {

ItemOutput::ItemOutput() { Open(); }

ItemOutput::~ItemOutput() { Close(); }

std::string ItemOutput::Take() {
  if (stream_ == nullptr) return {};
  std::fflush(stream_);
  std::string text(buffer_, size_);
  // The same stream starts again at its beginning: whoever holds it (a
  // job's report stream) keeps writing to it.
  std::fseek(stream_, 0, SEEK_SET);
  std::fflush(stream_);
  return text;
}

void ItemOutput::Open() {
  stream_ = open_memstream(&buffer_, &size_);
  if (stream_ == nullptr) {
    buffer_ = nullptr;
    size_ = 0;
  }
}

void ItemOutput::Close() {
  if (stream_ != nullptr) std::fclose(stream_);
  std::free(buffer_);  // NOLINT(cppcoreguidelines-no-malloc): the buffer comes from open_memstream
  stream_ = nullptr;
  buffer_ = nullptr;
  size_ = 0;
}

}  // namespace vorsal::ops
