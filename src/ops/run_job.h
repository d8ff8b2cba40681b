#pragma once

#include "ops/ftp_job.h"

namespace vorsal::ops {

// Carries one job from connection to logout; prints its own failure and
// closing lines. Returns 0, a positive stop code, or a negative failure code.
int RunJob(FtpJob& job);

}  // namespace vorsal::ops
