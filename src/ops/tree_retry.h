// -retry in a tree job (over one connection, or each of -par's): after a transient failure the
// connection is opened again (connect, login with the job's settings, back
// to the start directory) and the tree goes on with the step that failed;
// the files already done are neither sent again nor shown again.
#pragma once

#include <string>

#include "ops/ftp_job.h"
#include "ops/job_retry.h"
#include "transport/control_session.h"

namespace vorsal::ops {

// Whether the failure `code` of a tree's step is tried again (the job's
// JobRetry takes it); false without -retry.
bool TreeStepRetried(const transport::ControlSession& control, const FtpJob& job, int code);

// After a failure TreeStepRetried took: prints the warning line, waits, and
// opens the connection again in the directory start. 0; or the failure that
// ended the retries (one whose own retry failed to take).
int ReopenForRetry(transport::ControlSession& control, const FtpJob& job, const std::string& start);

// ReopenForRetry for one connection of a tree job over several connections
// (-par), with that connection's own retry (drawing on the job's count); an
// empty start leaves the new connection in its login directory.
int ReopenConnection(transport::ControlSession& control, const FtpJob& job, JobRetry& retry,
                     const std::string& start);

// TransferOneFile for a tree's file (job: the tree's), tried again while
// its failures are taken.
int TransferTreeFile(transport::ControlSession& control, FileJob& file, const FtpJob& job, const std::string& start);

}  // namespace vorsal::ops
