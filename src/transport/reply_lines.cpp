/*
 * Finds the line that ends a control reply by scanning buffered text; no state is kept here, so
 * the caller carries the offset from call to call.
 */
#include "transport/reply_lines.h"

namespace vorsal::transport {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Steps by four, so "150,125" is compared at offsets 0 and 4 and the separator is never looked at.
bool Matches(std::string_view line, std::string_view expected) {
  for (std::size_t at = 0; at < expected.size(); at += 4) {
    if (line.substr(0, 3) == expected.substr(at, 3)) return true;
  }
  return false;
}

}  // namespace

bool IsFinalReplyLine(std::string_view line) {
  return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
         (line.size() == 3 || line[3] == ' ');
}

ReplyEnd JudgeReplyLines(std::string_view text, std::size_t from, std::string_view expected) {
  std::size_t scanned = from;
  // A CR still waiting for its LF is not found, so scanned stays at that line's start.
  for (std::size_t end; (end = text.find("\r\n", scanned)) != std::string_view::npos;) {
    const std::string_view line = text.substr(scanned, end - scanned);
    scanned = end + 2;
    if (!IsFinalReplyLine(line)) continue;
    if (expected.empty() || Matches(line, expected)) return {0, scanned};
    // Expected codes were tested first: "150 " is skipped when only 226 is expected.
    if (line[0] != '1') return {1, scanned};
  }
  return {kReplyIncomplete, scanned};
}

}  // namespace vorsal::transport
