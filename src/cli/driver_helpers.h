// Small helpers of the run driver: the command table, the encoding names and
// the text functions the parameter checks use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorsal::cli {

struct CommandEntry {
  const char* name;
  int32_t operation;  // ops::Operation
  int32_t type;       // ops::TransferType
};

// The commands in table order.
std::span<const CommandEntry> CommandTable();
// Exact lookup of an upper-cased command name; nullptr when it is none.
const CommandEntry* FindCommand(std::string_view name);

// Copy with ASCII a-z turned into capitals; a Shift-JIS lead byte and the
// byte after it (one two-byte character) are copied unchanged.
std::string UpperCopy(std::string_view text);

// "<left>.<right>" of encoding names (SJIS, EUC, JIS, UTF): left * 10 + right, or
// -1 without a dot, -10 for an unknown left, -20 for an unknown right name.
int16_t ParseCodePair(std::string_view text);

// The encoding-name table's name for a -cs value: upper-cased, with "SJS"
// naming Shift-JIS within the option's three letters.
std::string RemoteCodeName(std::string_view cs_value);

// Decimal value of a text of digits, as far as the digits go (0 for none);
// saturates instead of overflowing.
int DecimalValue(std::string_view text);

}  // namespace vorsal::cli
