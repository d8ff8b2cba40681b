// The table-driven parser: one pass over the arguments, stopping at the
// first error, then defaults and the presence check.
#include "cli/options.h"

#include <cstring>

namespace vorsal::cli {
namespace {

// Turns the argument vector into one OptionValue per table row. ParseOptions gives each plain
// argument to the next enabled positional row and each option to the row FindKeywordRow finds;
// CheckOptionValue tests a value before it is stored. A lone "-" or a text like "-5" is plain,
// since an option needs a dash followed by something other than a digit. FillDefaults runs only
// after all arguments were accepted, so after an earlier error absent options keep a null Value.
// Slots point into argv or the table's texts, which must outlive them.
bool LooksLikeOption(const char* arg) {
  return arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9');
}

bool IsPositional(const OptionSpec& row) { return row.KeyWord[0] == '\0'; }

std::size_t CountRows(std::span<const OptionSpec> table) {
  std::size_t count = 0;
  while (count < table.size() && table[count].Row != kEndRow) ++count;
  return count;
}

// The first enabled keyword row whose keyword is the argument without its
// dash, or the keyword of its long spelling.
int FindKeywordRow(std::span<const OptionSpec> rows, const char* arg) {
  const char* const long_keyword = LongSpellingKeyWord(arg);
  // Only one dash is dropped, so "--foo" is looked up as "-foo", matches no keyword and ends as
  // -4.
  const char* const keyword = long_keyword != nullptr ? long_keyword : arg + 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Enabled == 1 && !IsPositional(rows[i]) && std::strcmp(rows[i].KeyWord, keyword) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Takes the value of a keyword option (step 7); j is the option's index,
// advanced past a consumed value.
int TakeOptionValue(const OptionSpec& row, OptionValue& slot, int argc, const char* const* argv,
                    int& j) {
  const int option_index = j;
  const bool has_next = j + 1 < argc;
  if (row.F <= 0) return 0;
  if (row.F == 1) {
    // In "-p -hash" j stays on -p, so the loop in ParseOptions goes on to read -hash as an option
    // of its own.
    if (!has_next || LooksLikeOption(argv[j + 1])) {
      slot.Value = row.FDefault;
      return 0;
    }
  } else {
    // "-pw -abc" stores "-abc" because its row has F 3; under F 2 the same pair ends in -6.
    if (!has_next || (row.F != 3 && LooksLikeOption(argv[j + 1]))) {
      slot.ArgIndex = option_index;
      return -6;
    }
  }
  if (const int code = CheckOptionValue(row, argv[j + 1]); code != 0) {
    // This is the index of the option, not of its value: TakePassword counts on it when it blanks
    // argument ArgIndex + 1.
    slot.ArgIndex = option_index;
    return code;
  }
  slot.Value = argv[++j];
  return 0;
}

int FillDefaults(std::span<const OptionSpec> rows, std::span<OptionValue> slots) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionSpec& row = rows[i];
    if (row.Enabled != 1 || slots[i].Value != nullptr) continue;
    if (row.E == 2) {
      // Readers look for an index above 0, so -1 keeps a merely absent row apart from one with a
      // bad argument.
      slots[i].ArgIndex = -1;
      return IsPositional(row) ? -2 : -3;
    }
    if (row.E == 1) slots[i].Value = row.EDefault;
  }
  return 0;
}

}  // namespace

int ParseOptions(int argc, const char* const* argv, std::span<OptionValue> slots,
                 std::span<const OptionSpec> table) {
  std::size_t count = CountRows(table);
  // Keeps slot writes in bounds when the caller's array is shorter than the table; rows beyond it
  // are not parsed.
  if (count > slots.size()) count = slots.size();
  const std::span<const OptionSpec> rows = table.first(count);
  for (std::size_t i = 0; i < count; ++i) slots[i] = OptionValue{};

  std::size_t cursor = 0;
  for (int j = 1; j < argc; ++j) {
    const char* const arg = argv[j];
    if (!LooksLikeOption(arg)) {
      while (cursor < count && rows[cursor].Enabled != 1) ++cursor;
      if (cursor >= count || !IsPositional(rows[cursor])) {
        if (count > 0) slots[0].ArgIndex = j;
        return -1;
      }
      if (const int code = CheckOptionValue(rows[cursor], arg); code != 0) {
        slots[cursor].ArgIndex = j;
        return code;
      }
      slots[cursor++].Value = arg;
      continue;
    }
    const int found = FindKeywordRow(rows, arg);
    if (found < 0) {
      if (count > 0) slots[0].ArgIndex = j;
      return -4;
    }
    const OptionSpec& row = rows[found];
    OptionValue& slot = slots[found];
    if (row.DC == 1 && slot.Value != nullptr) {
      slot.ArgIndex = j;
      return -7;
    }
    // The option's own text marks a switch as given; a row that takes a value has it replaced in
    // TakeOptionValue.
    slot.Value = arg;
    if (const int code = TakeOptionValue(row, slot, argc, argv, j); code != 0) return code;
  }
  return FillDefaults(rows, slots.first(count));
}

int CheckOptionValue(const OptionSpec& row, const char* text) {
  const std::size_t length = std::strlen(text);
  // Type goes before length: "-cp 12345x" gives -8, although its six bytes also exceed the limit
  // of 5.
  if (row.TC > 0) {
    if (row.TC >= 10 && row.TC <= 19) {
      if (CheckDigits(text, row.TC % 10) != 0) return -8;
    } else if (row.TC < 20 || row.TC > 29) {
      for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return -8;
      }
    }
  }
  if (row.SC == 1 && length > static_cast<std::size_t>(row.Size)) return -5;
  if (row.SC >= 2 && length != static_cast<std::size_t>(row.Size)) return -9;
  return 0;
}

int CheckDigits(const char* text, int kind) {
  for (int i = 0; text[i] != '\0'; ++i) {
    const char c = text[i];
    const bool allowed = (c >= '0' && c <= '9') || (kind >= 1 && c == '-') || (kind >= 2 && c == '.');
    if (!allowed) return -(i + 1);
  }
  return 0;
}

}  // namespace vorsal::cli
