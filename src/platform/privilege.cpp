#include "platform/privilege.h"

#include <unistd.h>

namespace vorsal::platform {

// The system account's password file lives beside the program and belongs to
// root; only the superuser has the rights it needs.
int CheckSystemPrivilege() { return geteuid() == 0 ? 0 : -1; }

}  // namespace vorsal::platform
