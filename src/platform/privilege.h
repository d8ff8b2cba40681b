#pragma once

namespace vorsal::platform {

// Whether this run may use the system account's password file: 0 allowed
// (the effective user is root), -1 denied, -2 when it cannot be determined.
int CheckSystemPrivilege();

}  // namespace vorsal::platform

namespace vorsal::platform {

// Makes the process non-dumpable: no core dump (SIGQUIT, SIGXFSZ, a crash)
// and no other process of the user (ptrace, /proc/<pid>/mem) sees the
// passwords and keys in its memory. Called before any secret is taken in.
void KeepSecretsOutOfDumps();

}  // namespace vorsal::platform
