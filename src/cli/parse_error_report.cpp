// Reports a command-line error found by the parser.
#include <cstdio>

#include "cli/driver_state.h"
#include "cli/driver_texts.h"
#include "messages/messages.h"
#include "platform/console.h"

namespace vorsal::cli {
namespace {

// The first row, in table order, that carries an error index.
int FailedRow(const DriverState& state) {
  for (int row = 0; row < kOptionSlots; ++row) {
    // The parser returns at its first error, so at most one slot is above 0. Absent required rows
    // hold -1 and are passed over here.
    if (state.slots[row].ArgIndex > 0) return row;
  }
  return -1;
}

void ReportPositional(int code, const OptionSpec& option, const char* text) {
  if (code == -5) {
    messages::PrintParamError(-5, option.Name, text, nullptr);
    platform::ConsolePrint(stdout, kAdviceMaxLength, option.Size);
  } else {
    messages::PrintParamError(code, option.Name, text, "");
  }
}

// Codes with their own advice are printed as code - 10, which separates them from the positional
// messages. For example, "-w 12" breaks the exact size of 1, arrives as -9 and is printed as -19
// with the length 1.
void ReportKeyword(int code, const OptionSpec& option) {
  switch (code) {
    case -5:
      messages::PrintParamError(-15, option.Name, option.KeyWord, nullptr);
      platform::ConsolePrint(stdout, kAdviceValueOf, option.KeyWord);
      platform::ConsolePrint(stdout, kAdviceMaxLength, option.Size);
      return;
    case -6:
      messages::PrintParamError(-16, option.Name, option.KeyWord, nullptr);
      platform::ConsolePrint(stdout, kAdviceValueRequired, option.KeyWord);
      return;
    case -8:
      messages::PrintParamError(-18, option.Name, option.KeyWord, nullptr);
      // Advice about numbers fits because the table's keyword rows with a type rule all take
      // digits, dp also dashes.
      platform::ConsolePrint(stdout, kAdviceNumberRequired, option.KeyWord);
      return;
    case -9:
      messages::PrintParamError(-19, option.Name, option.KeyWord, nullptr);
      platform::ConsolePrint(stdout, kAdviceValueOf, option.KeyWord);
      platform::ConsolePrint(stdout, kAdviceExactLength, option.Size);
      return;
    default:
      messages::PrintParamError(code, option.Name, option.KeyWord, "");
      return;
  }
}

}  // namespace

int ReportParseError(const DriverState& state) {
  const int code = state.parse_result;
  switch (code) {
    case -1:
      messages::PrintParamError(-1, nullptr, nullptr, "");
      return -1;
    case -2:
      // With no arguments at all the parse also ends in -2; message 0 is chosen for that case.
      messages::PrintParamError(state.argc <= 1 ? 0 : -2, nullptr, nullptr, "");
      return -1;
    case -4:
      // An unknown option has no row, so the parser leaves its index in slot 0, whichever row that
      // slot belongs to.
      messages::PrintParamError(-4, state.Arg(state.slots[0].ArgIndex), nullptr, "");
      return -1;
    default:
      break;
  }
  const int row = FailedRow(state);
  // Reached when no argument is to blame, as with -3 for an absent required option, so only the
  // code can be reported.
  if (row < 0) {
    messages::PrintParamError(code, nullptr, nullptr, "");
    return -1;
  }
  const OptionSpec& option = state.RowOf(row);
  if (option.KeyWord[0] == '\0') {
    ReportPositional(code, option, state.Arg(state.slots[row].ArgIndex));
  } else {
    ReportKeyword(code, option);
  }
  return -1;
}

}  // namespace vorsal::cli
