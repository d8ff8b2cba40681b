// Password registration, deletion and listing from the command line.
#include <cstdio>

#include "cli/driver_state.h"
#include "cli/driver_texts.h"
#include "messages/messages.h"
#include "platform/console.h"

namespace vorsal::cli {
namespace {

// A keyword option given wrongly (for example -pw without a value, which
// leaves the option text in its slot) is reported rather than registered.
bool HasKeywordError(const DriverState& state) {
  for (int row = 0; row < kOptionSlots; ++row) {
    if (state.slots[row].ArgIndex > 0 && state.RowOf(row).KeyWord[0] != '\0') return true;
  }
  return false;
}

// Checks of the host and user positional rows; 0 when both are usable.
int CheckHostAndUser(const DriverState& state) {
  // A valid "host user -pwadd" still parses to -2, since the mode is required, and leaves -1 in
  // its slot. Only a third positional gives this slot a value or an index above 0.
  if (state.Given(kRowMode) || state.slots[kRowMode].ArgIndex > 0) {
    messages::PrintParamError(-8001, nullptr, nullptr, "");
    return -1;
  }
  for (const int row : {kRowHost, kRowUser}) {
    const int index = state.slots[row].ArgIndex;
    if (index > 0) {
      messages::PrintParamError(-8005, state.RowOf(row).Name, state.Arg(index), nullptr);
      platform::ConsolePrint(stdout, kAdviceMaxLength, state.RowOf(row).Size);
      return -1;
    }
  }
  // Must come before the presence test: parsing stops at a bad option, so in "-pwadd -w x host
  // user" host and user were never read and would wrongly be reported as absent.
  if (HasKeywordError(state)) return ReportParseError(state);
  if (!state.Given(kRowHost) || !state.Given(kRowUser)) {
    messages::PrintParamError(-8002, nullptr, nullptr, "");
    return -1;
  }
  return 0;
}

}  // namespace

// Adding wins when both -pwadd and -pwdel are given, and a -pw value is ignored for deletion.
// TakePassword must have run before, as the password is read from the state's own area.
int RunPasswordChange(DriverState& state) {
  if (CheckHostAndUser(state) != 0) return -1;
  const bool add = state.Given(kRowPasswordAdd);
  const char* password = "";
  if (add && state.Given(kRowPassword)) {
    // An absent -pw is passed on as an empty text, so an empty value given with -pw is refused
    // here to keep the two cases apart.
    if (state.password[0] == '\0') {
      const OptionSpec& option = state.RowOf(kRowPassword);
      messages::PrintParamError(-8008, option.Name, option.KeyWord, "");
      return -1;
    }
    password = state.password.data();
  }
  const char* const host = state.Value(kRowHost);
  const char* const user = state.Value(kRowUser);
  const int result = password::PasswordCommand(state.image, host, user, password, state.ProgramPath(),
                                               add ? "add" : "del", state.system_flag);
  if (result == 0) {
    platform::ConsolePrint(stdout, kPasswordDone,
                           platform::LocalText(add ? kPasswordRegistered : kPasswordDeleted).c_str(), host, user);
    return 0;
  }
  messages::PrintError(state.message, result);
  platform::ConsolePrint(stdout, kPasswordChangeStopped, host, user);
  return -1;
}

// A bare -pwls also parses to -2 for lack of a host, so that result is not consulted. Positionals
// fill in order, which is why testing the host covers the later rows as well.
int RunPasswordList(DriverState& state) {
  if (state.Given(kRowHost)) {
    messages::PrintParamError(-8001, nullptr, nullptr, "");
    return -1;
  }
  const int result =
      password::PasswordCommand(state.image, "", "", "", state.ProgramPath(), "list", state.system_flag);
  if (result == 0) return 0;
  messages::PrintError(state.message, result);
  platform::ConsoleWrite(stdout, kPasswordListStopped);
  return -1;
}

}  // namespace vorsal::cli
