#pragma once

#include "ops/ftp_job.h"

namespace vorsal::ops {

// Carries one job from connection to logout; prints its own failure and
// closing lines. Returns 0, a positive stop code, or a negative failure code.
int RunJob(FtpJob& job);

// Whether a connection is still fit for QUIT after a failed login, and after
// a failed operation (neither after a transport failure of the forties kind;
// nor, after an operation, once its data connection could not be shut down
// or after a failure of the kinds 30 to 49).
bool QuitAfterLoginFailure(int code);
bool QuitAfterOperationFailure(int code);

}  // namespace vorsal::ops
