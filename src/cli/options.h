// The option table and the table-driven command-line parser.
#pragma once

#include <cstdint>
#include <span>

namespace vorsal::cli {

// One row of the option table.
struct OptionSpec {
  int32_t Enabled;       // 1: the row takes part in parsing
  const char* Name;      // label in messages
  const char* KeyWord;   // "" for a positional parameter
  int32_t Row;           // slot index; 99 marks the end row
  int32_t E;             // 0 optional, 1 optional with EDefault, 2 required
  const char* EDefault;
  int32_t F;             // 0 switch, 1 optional value, 2 value, 3 value whatever it looks like
  const char* FDefault;
  int32_t TC;            // type rule
  int32_t SC;            // 0 none, 1 at most Size bytes, 2+ exactly Size bytes
  int32_t Size;
  int32_t DC;            // 1: the option may be given only once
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
  kRowAppend = 16,
  kRowConv = 19,
  kRowDirDetail = 20,
  kRowHash = 21,
  kRowSys = 22,
  kRowPasswordFile = 23,
  kRowPermission = 25,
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
  kOptionSlots = 42,
};

// The program's option table, closed by its end row.
std::span<const OptionSpec> OptionTable();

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
