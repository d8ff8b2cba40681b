// Line ends of ASCII transfers: a local text has LF lines, the wire CR LF.
// CR and LF never occur inside a character of Shift-JIS, EUC-JP, JIS or
// UTF-8, so the conversion looks at single bytes whatever the encoding.
#include <cstring>

#include "transport/transfer_loops.h"
#include "transport/wire.h"

namespace vorsal::transport {

// Both walks look for the next LF or CR with memchr and copy the bytes
// between as one piece: text has a line end every few dozen bytes, and a
// byte at a time cost more than the conversion of the characters.

std::size_t wire::ExpandLineEnds(std::string_view source, char* dst, bool& after_cr) {
  std::size_t n = 0;
  const char* at = source.data();
  const char* const end = at + source.size();
  while (at < end) {
    const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* const stop = lf != nullptr ? lf : end;
    const auto length = static_cast<std::size_t>(stop - at);
    std::memcpy(dst + n, at, length);
    n += length;
    if (lf == nullptr) break;
    if (!(length > 0 ? lf[-1] == '\r' : after_cr)) dst[n++] = '\r';
    dst[n++] = '\n';
    after_cr = false;
    at = lf + 1;
  }
  if (!source.empty()) after_cr = source.back() == '\r';
  return n;
}

std::size_t wire::DropLineEndCrs(std::string_view source, char* dst, std::size_t& held,
                                 std::size_t& release) {
  release = 0;
  std::size_t n = 0;
  const char* at = source.data();
  const char* const end = at + source.size();
  // Moves the bytes [from, to) to dst's end; dst may be source itself, never
  // ahead of what it takes.
  const auto keep = [&](const char* from, const char* to) {
    const auto length = static_cast<std::size_t>(to - from);
    if (dst + n != from) std::memmove(dst + n, from, length);
    n += length;
  };
  while (at < end) {
    const auto* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
    if (cr == nullptr) {
      if (held > 0) {
        // Held CRs before anything but LF were data: the caller writes them first.
        if (*at != '\n') release += held;
        held = 0;
      }
      keep(at, end);
      break;
    }
    if (held > 0 && cr != at) {
      if (*at != '\n') release += held;
      held = 0;
    }
    keep(at, cr);
    const char* after = cr;
    while (after < end && *after == '\r') ++after;
    if (after == end) {
      held += static_cast<std::size_t>(after - cr);  // the next chunk decides them
      break;
    }
    if (*after != '\n') {
      // A run that ends in anything but LF is data. The CRs held from the
      // earlier chunks go out first (the caller writes them), this chunk's
      // own ones stay where they stood.
      release += held;
      keep(cr, after);
    }
    held = 0;  // CR LF and CR CR LF become LF
    at = after;
  }
  return n;
}

std::size_t LfToCrLf(std::span<char> destination, std::string_view source) {
  source = source.substr(0, source.find('\0'));
  bool after_cr = false;
  const std::size_t n = wire::ExpandLineEnds(source, destination.data(), after_cr);
  destination[n] = '\0';
  return n;
}

std::size_t StripCr(std::span<char> destination, std::string_view source) {
  source = source.substr(0, source.find('\0'));
  std::size_t held = 0;
  std::size_t release = 0;
  std::size_t n = wire::DropLineEndCrs(source, destination.data(), held, release);
  // One piece: nothing was held before it, and the CRs that end it are data.
  std::memset(destination.data() + n, '\r', held);
  n += held;
  destination[n] = '\0';
  return n;
}

void wire::HashMarks::Count(int64_t bytes) {
  total_ += bytes;
  DrawUpTo(total_ / unit_);
}

void wire::HashMarks::Finish() {
  DrawUpTo((total_ + unit_ - 1) / unit_);
  if (on_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

void wire::HashMarks::DrawUpTo(int64_t marks) {
  if (!on_ || marks <= drawn_) return;
  for (; drawn_ < marks; ++drawn_) std::fputc('#', out_);
  std::fflush(out_);
}

}  // namespace vorsal::transport
