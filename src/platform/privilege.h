#pragma once

namespace vorsal::platform {

// Whether this run may use the system account's password file: 0 allowed
// (the effective user is root), -1 denied, -2 when it cannot be determined.
int CheckSystemPrivilege();

}  // namespace vorsal::platform
