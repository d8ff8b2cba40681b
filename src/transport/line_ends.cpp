#include <cstring>

#include "text/lead_byte.h"
#include "transport/transfer_loops.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

// Walks source, copying each byte (or lead/trail pair) through emit.
template <typename Emit>
void WalkPairs(std::string_view source, bool& pending_lead, bool pairs, Emit emit) {
  for (const char c : source) {
    if (pending_lead) {
      pending_lead = false;
      emit(c, true);
    } else if (pairs && text::IsLeadByte(c)) {
      pending_lead = true;
      emit(c, true);
    } else {
      emit(c, false);
    }
  }
}

}  // namespace

std::size_t wire::ExpandLineEnds(std::string_view source, char* dst, bool& pending_lead, bool pairs) {
  std::size_t n = 0;
  WalkPairs(source, pending_lead, pairs, [&](char c, bool in_pair) {
    if (!in_pair && c == '\n') dst[n++] = '\r';
    dst[n++] = c;
  });
  return n;
}

std::size_t wire::DropCarriageReturns(std::string_view source, char* dst, bool& pending_lead, bool pairs) {
  std::size_t n = 0;
  WalkPairs(source, pending_lead, pairs, [&](char c, bool in_pair) {
    if (in_pair || c != '\r') dst[n++] = c;
  });
  return n;
}

std::size_t LfToCrLf(std::span<char> destination, std::string_view source) {
  source = source.substr(0, source.find('\0'));
  bool pending = false;
  const std::size_t n = wire::ExpandLineEnds(source, destination.data(), pending);
  destination[n] = '\0';
  return n;
}

std::size_t StripCr(std::span<char> destination, std::string_view source) {
  source = source.substr(0, source.find('\0'));
  bool pending = false;
  const std::size_t n = wire::DropCarriageReturns(source, destination.data(), pending);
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
