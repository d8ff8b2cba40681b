// Reports a command-line error found by the parser.
#include <cstdio>

#include "cli/driver_state.h"
#include "cli/driver_texts.h"
#include "cli/messages.h"

namespace vorsal::cli {
namespace {

// The first row, in table order, that carries an error index.
int FailedRow(const DriverState& state) {
  for (int row = 0; row < kOptionSlots; ++row) {
    if (state.slots[row].ArgIndex > 0) return row;
  }
  return -1;
}

void ReportPositional(int code, const OptionSpec& spec, const char* text) {
  if (code == -5) {
    PrintParamError(-5, spec.Name, text, nullptr);
    std::printf(kAdviceMaxLength, spec.Size);
  } else {
    PrintParamError(code, spec.Name, text, "");
  }
}

void ReportKeyword(int code, const OptionSpec& spec) {
  switch (code) {
    case -5:
      PrintParamError(-15, spec.Name, spec.KeyWord, nullptr);
      std::printf(kAdviceValueOf, spec.KeyWord);
      std::printf(kAdviceMaxLength, spec.Size);
      return;
    case -6:
      PrintParamError(-16, spec.Name, spec.KeyWord, nullptr);
      std::printf(kAdviceValueRequired, spec.KeyWord);
      return;
    case -8:
      PrintParamError(-18, spec.Name, spec.KeyWord, nullptr);
      std::printf(kAdviceNumberRequired, spec.KeyWord);
      return;
    case -9:
      PrintParamError(-19, spec.Name, spec.KeyWord, nullptr);
      std::printf(kAdviceValueOf, spec.KeyWord);
      std::printf(kAdviceExactLength, spec.Size);
      return;
    default:
      PrintParamError(code, spec.Name, spec.KeyWord, "");
      return;
  }
}

}  // namespace

int ReportParseError(const DriverState& state) {
  const int code = state.parse_result;
  switch (code) {
    case -1:
      PrintParamError(-1, nullptr, nullptr, "");
      return -1;
    case -2:
      PrintParamError(state.argc <= 1 ? 0 : -2, nullptr, nullptr, "");
      return -1;
    case -4:
      PrintParamError(-4, state.Arg(state.slots[0].ArgIndex), nullptr, "");
      return -1;
    default:
      break;
  }
  const int row = FailedRow(state);
  if (row < 0) {
    PrintParamError(code, nullptr, nullptr, "");
    return -1;
  }
  const OptionSpec& spec = state.Spec(row);
  if (spec.KeyWord[0] == '\0') {
    ReportPositional(code, spec, state.Arg(state.slots[row].ArgIndex));
  } else {
    ReportKeyword(code, spec);
  }
  return -1;
}

}  // namespace vorsal::cli
