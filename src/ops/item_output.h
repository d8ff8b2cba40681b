// The lines of one tree-job entry, caught in memory while earlier entries are
// still running, so that they can be printed in their turn.
#pragma once

#include <cstdio>
#include <string>

namespace vorsal::ops {

class ItemOutput {
 public:
  ItemOutput();
  ~ItemOutput();
  ItemOutput(const ItemOutput&) = delete;
  ItemOutput& operator=(const ItemOutput&) = delete;

  // The stream to write the entry's lines to; nullptr when no memory stream
  // could be opened (the caller then writes in its turn, directly).
  std::FILE* stream() const { return stream_; }

  // Everything written since the last call; the stream stays the same and
  // open for more.
  std::string Take();

 private:
  void Open();
  void Close();

  std::FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vorsal::ops
