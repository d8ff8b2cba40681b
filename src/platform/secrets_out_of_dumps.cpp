// Apart from privilege.cpp, so that a program that brings its own privilege
// check (the driver's fuzz target) still links with this one.
#include "platform/privilege.h"

#include <sys/prctl.h>

namespace vorsal::platform {

void KeepSecretsOutOfDumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace vorsal::platform
