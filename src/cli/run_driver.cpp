// The program's main flow: parse once, choose one run mode by a fixed
// precedence, run it and turn the outcome into the exit status.
#include "cli/run_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/driver_helpers.h"
#include "cli/driver_state.h"
#include "cli/driver_texts.h"
#include "messages/messages.h"
#include "cli/usage.h"
#include "platform/console.h"
#include "platform/privilege.h"
#include "platform/std_descriptors.h"
#include "platform/wipe.h"

namespace vorsal::cli {
namespace {

// Copies the -pw value into the password area and blanks it in the argument
// vector, so the process list never shows it. After an error on -pw the
// value argument (if any) is blanked as well.
void TakePassword(DriverState& state) {
  const OptionValue& slot = state.slots[kRowPassword];
  if (slot.ArgIndex > 0) {
    if (slot.ArgIndex + 1 < state.argc) {
      char* const value = state.argv[slot.ArgIndex + 1];
      platform::WipeBytes(value, std::strlen(value));
    }
    return;
  }
  if (slot.Value == nullptr) return;
  char* const value = const_cast<char*>(slot.Value);  // points into argv
  const std::size_t length = std::strlen(value);
  const std::size_t kept = std::min(length, state.password.size() - 1);
  std::memcpy(state.password.data(), value, kept);
  state.password[kept] = '\0';
  platform::WipeBytes(value, length);
  state.slots[kRowPassword].Value = state.password.data();
}

int RunHelp(int form, const char* value) {
  if (*value == '\0') {
    PrintUsage(form);
    return 0;
  }
  return PrintCommandHelp(form, UpperCopy(value).c_str());
}

int SelectAndRun(DriverState& state) {
  if (state.Given(kRowVersion)) {
    PrintVersion();
    return 0;
  }
  if (state.Given(kRowHelp)) return RunHelp(kUsageFull, state.Value(kRowHelp));
  if (state.Given(kRowHint)) return RunHelp(kUsageShort, state.Value(kRowHint));
  if (state.Given(kRowDetailVersion)) {
    PrintModuleList();
    return 0;
  }
  if (state.Given(kRowSys)) {
    if (platform::CheckSystemPrivilege() < 0) {
      messages::PrintParamError(-90001, nullptr, nullptr, nullptr);
      platform::ConsoleWrite(stdout, kAdviceSystemUser);
      return -1;
    }
    state.system_flag = 1;
  }
  if (state.Given(kRowPasswordAdd) || state.Given(kRowPasswordDel)) return RunPasswordChange(state);
  if (state.Given(kRowPasswordList)) return RunPasswordList(state);
  if (state.parse_result < 0) return ReportParseError(state);
  return RunFtpJob(state);
}

}  // namespace

DriverState::DriverState(int count, char** vector) : argc(count < 0 ? 0 : count), argv(vector) {}

DriverState::~DriverState() {
  platform::WipeBytes(password.data(), password.size());
  platform::WipeBytes(image.data(), image.size());
}

const char* DriverState::Arg(int index) const {
  return index >= 1 && index < argc && argv[index] != nullptr ? argv[index] : "";
}

int RunDriver(int argc, char** argv) {
  // A password may stand in the argument vector from the start (-pw), and
  // comes later from the store or the prompt: no core dump may hold it.
  platform::KeepSecretsOutOfDumps();
  platform::EnsureStandardDescriptors();
  DriverState state(argv == nullptr ? 0 : argc, argv);
  state.parse_result = ParseOptions(state.argc, state.argv, state.slots, OptionTable());
  TakePassword(state);
  const int status = SelectAndRun(state);
  std::fflush(stdout);
  return status;
}

}  // namespace vorsal::cli
