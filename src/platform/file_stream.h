// The one owner of a stdio stream: closed exactly once, when its owner ends
// or hands it to Close, so no path can leave a stream open or close it twice.
#pragma once

#include <cstdio>
#include <memory>

namespace vorsal::platform {

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, CloseStream>;

// Closes now: 0, or EOF when a buffered write or the close failed.
inline int Close(Stream& stream) { return stream ? std::fclose(stream.release()) : 0; }

}  // namespace vorsal::platform
