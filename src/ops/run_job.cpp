// Placeholder until the dispatcher lands: fails loudly, never pretends.
#include "ops/run_job.h"

#include <cstdio>

namespace vorsal::ops {

int RunJob(FtpJob&) {
  std::fputs("vorsal: FTP jobs are not available in this build\n", stderr);
  return -1;
}

}  // namespace vorsal::ops
