// The option table and the table-driven command-line parser.
#pragma once

#include <cstdint>
#include <span>

namespace vorsal::cli {

// Presence rule of a row (E).
inline constexpr int32_t kOptional = 0;
inline constexpr int32_t kOptionalWithDefault = 1;  // absent: EDefault
inline constexpr int32_t kRequired = 2;
// Value rule of a keyword option (F).
inline constexpr int32_t kSwitch = 0;
inline constexpr int32_t kOptionalValue = 1;  // absent value: FDefault
inline constexpr int32_t kValue = 2;          // the next argument unless it looks like an option
inline constexpr int32_t kAnyValue = 3;       // the next argument whatever it looks like
// Type rule of a value (TC): 10..19 digits of the kind TC % 10, 20..29 none,
// any other positive value letters and digits.
inline constexpr int32_t kAnyText = 0;
inline constexpr int32_t kDigits = 10;
inline constexpr int32_t kDigitsAndDashes = 11;
inline constexpr int32_t kLettersAndDigits = 40;
// Size rule of a value (SC).
inline constexpr int32_t kAnySize = 0;
inline constexpr int32_t kAtMostSize = 1;
inline constexpr int32_t kExactSize = 2;

// One row of the option table. The table's rows name their fields
// (designated initializers); what a row leaves out is 0 or empty.
struct OptionSpec {
  int32_t Enabled = 0;        // 1: the row takes part in parsing
  const char* Name = "";      // label in messages
  const char* KeyWord = "";   // "" for a positional parameter
  int32_t Row = 0;            // slot index; 99 marks the end row
  int32_t E = kOptional;      // presence rule
  const char* EDefault = "";
  int32_t F = kSwitch;        // value rule
  const char* FDefault = "";
  int32_t TC = kAnyText;      // type rule
  int32_t SC = kAnySize;      // size rule
  int32_t Size = 0;
  int32_t DC = 0;             // 1: the option may be given only once
};

// The result of one row: Value is null when the row is absent; ArgIndex is
// the argument index of an error on the row, or -1 when required and absent.
struct OptionValue {
  const char* Value = nullptr;
  int32_t ArgIndex = 0;
};

inline constexpr int32_t kEndRow = 99;

// Slot numbers of the program's option table.
enum OptionRow : int {
  kRowHost = 0,
  kRowUser = 1,
  kRowMode = 3,
  kRowCommand = 4,
  kRowSource = 5,
  kRowDest = 6,
  kRowProtocolLog = 7,
  kRowOverwrite = 8,
  kRowMkdir = 9,
  kRowWait = 10,
  kRowPassword = 11,
  kRowControlPort = 12,
  kRowDataPorts = 13,
  kRowConfirm = 14,
  kRowAppend = 16,
  kRowConv = 19,
  kRowDirDetail = 20,
  kRowHash = 21,
  kRowSys = 22,
  kRowPasswordFile = 23,
  kRowPermission = 25,
  kRowReport = 27,
  kRowTls = 29,
  kRowLong = 30,
  kRowNameCode = 31,
  kRowTlsCaFile = 32,
  kRowConnections = 33,
  kRowPasswordAdd = 35,
  kRowPasswordDel = 36,
  kRowPasswordList = 37,
  kRowVersion = 38,
  kRowHelp = 39,
  kRowHint = 40,
  kRowDetailVersion = 41,
  kRowProgress = 42,
  kRowRetry = 43,
  kOptionSlots = 44,
};

// The program's option table, closed by its end row.
std::span<const OptionSpec> OptionTable();

// The keyword of the row that a long spelling stands for: "--help" is
// -help, "--version" is -ver (what users of other command-line tools try
// first); nullptr for any other argument.
const char* LongSpellingKeyWord(const char* arg);

// Parses argv[1..argc-1] into one slot per row before the end row. Returns 0
// or -1..-9; prints nothing and allocates nothing.
int ParseOptions(int argc, const char* const* argv, std::span<OptionValue> slots,
                 std::span<const OptionSpec> table);

// Checks a text against the row's type and length rules: 0, -5, -8 or -9.
int CheckOptionValue(const OptionSpec& row, const char* text);

// 0 when every byte is allowed by the kind (0 digits, 1 digits and "-",
// 2+ digits, "-" and "."), else minus the 1-based position of the first other.
int CheckDigits(const char* text, int kind);

}  // namespace vorsal::cli
