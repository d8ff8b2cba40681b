// Line ends of ASCII transfers: a local text has LF lines, the wire CR LF.
// CR and LF never occur inside a character of Shift-JIS, EUC-JP, JIS or
// UTF-8, so the conversion looks at single bytes whatever the encoding.
#include <cstring>

#include "transport/transfer_loops.h"
#include "transport/wire.h"

namespace vorsal::transport {

std::size_t wire::ExpandLineEnds(std::string_view source, char* dst, bool& after_cr) {
  std::size_t n = 0;
  for (const char c : source) {
    if (c == '\n' && !after_cr) dst[n++] = '\r';
    dst[n++] = c;
    after_cr = c == '\r';
  }
  return n;
}

std::size_t wire::DropLineEndCrs(std::string_view source, char* dst, std::size_t& held,
                                 std::size_t& release) {
  release = 0;
  std::size_t run = held;  // CRs seen and not yet written; the first `held` are not in dst
  std::size_t n = 0;
  for (const char c : source) {
    if (c == '\r') {
      ++run;
      continue;
    }
    if (c != '\n' && run > 0) {
      // A run that ends in anything but LF is data. The CRs held from the
      // earlier chunks go out first (the caller writes them), this chunk's
      // own ones fit where they stood.
      const std::size_t own = run - held;
      release += held;
      held = 0;
      std::memset(dst + n, '\r', own);
      n += own;
    }
    if (c == '\n') held = 0;  // CR LF and CR CR LF become LF
    run = 0;
    dst[n++] = c;
  }
  held = run;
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
