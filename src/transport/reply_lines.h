// Where a control reply ends. The readers judge complete lines only, in the
// order they arrived, so a reply reads the same however TCP cuts it.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorsal::transport {

inline constexpr int kReplyIncomplete = -1;

struct ReplyEnd {
  int outcome;          // kReplyIncomplete, 0 expected (or any) final reply, 1 NG reply
  std::size_t scanned;  // start of the first line not judged: past the deciding line when decided
};

// A final reply line: three digits followed by a space, or the three digits
// alone. Hyphen lines and text lines of a multi-line reply are not final.
bool IsFinalReplyLine(std::string_view line);

// Judges the complete lines (ended by CR LF) of text from `from` on. The
// first final line decides: a match with expected ("150,125": three-digit
// codes one character apart; empty accepts any) gives 0; a 1xx line that is
// not expected is preliminary and the next final line decides; any other
// gives 1. Without a deciding line, kReplyIncomplete with scanned at the
// start of the unfinished line, where the next call may resume.
ReplyEnd JudgeReplyLines(std::string_view text, std::size_t from, std::string_view expected);

}  // namespace vorsal::transport
