// What the run driver holds for one run: the parsed command line, the
// password area and the password-file image (both wiped when the run ends),
// the system-user flag and the message area.
#pragma once

#include <array>

#include "cli/options.h"
#include "ops/ftp_job.h"
#include "password/password_store.h"

namespace vorsal::cli {

struct DriverState {
  DriverState(int count, char** vector);
  ~DriverState();
  DriverState(const DriverState&) = delete;
  DriverState& operator=(const DriverState&) = delete;

  // Argument at an index, "" outside the vector.
  const char* Arg(int index) const;
  bool Given(int row) const { return slots[row].Value != nullptr; }
  const char* Value(int row) const { return slots[row].Value; }
  const OptionSpec& RowOf(int row) const { return OptionTable()[row]; }
  const char* ProgramPath() const { return argc > 0 && argv[0] != nullptr ? argv[0] : ""; }

  int argc;
  char** argv;
  std::array<OptionValue, kOptionSlots> slots{};
  int parse_result = 0;
  std::array<char, ops::kPasswordTextMax + 1> password{};
  password::FileImage image{};
  int system_flag = 0;
  std::array<char, ops::kMessageAreaSize> message{};
};

// The run modes; each returns the exit status.
int ReportParseError(const DriverState& state);
int RunPasswordChange(DriverState& state);
int RunPasswordList(DriverState& state);
int RunFtpJob(DriverState& state);

}  // namespace vorsal::cli
