// Placeholder until this operation lands: fails loudly, never pretends.
#include <cstdio>

#include "ops/operations.h"

namespace vorsal::ops {

int PutDirectory(int, FtpJob&) {
  std::fputs("vorsal: this command is not available in this build\n", stderr);
  return -99999;
}

}  // namespace vorsal::ops
