// The account and machine facts the password file is bound to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorsal::platform {

// Name of the effective user; nothing when the system cannot report one.
std::optional<std::string> EffectiveUserName();

// Home directory of the effective user in the account database; nothing
// when there is none.
std::optional<std::string> EffectiveUserHome();

// A machine-bound 32-bit value: the first 8 hex digits of the machine-id file
// read as a number; 0 when the file is missing or does not start that way.
uint32_t MachineSerial(const char* machine_id_path = "/etc/machine-id");

// Directory of the running program, ending in '/': taken from /proc/self/exe,
// else from argv0 up to its last '/'. Nothing when neither names a directory.
std::optional<std::string> ProgramDirectory(const char* argv0);

}  // namespace vorsal::platform
