// Placeholder until the command-line spine lands.
#include "cli/run_driver.h"

#include <cstdio>

namespace vorsal::cli {

int RunDriver(int, char**) {
  std::fputs("vorsal: not yet built\n", stderr);
  return -1;
}

}  // namespace vorsal::cli
