// The operations the dispatcher hands a job to. Each takes the control
// session and the dispatcher's working copy of the job, and
// returns 0, a positive stop code, or a negative failure code.
#pragma once

#include "ops/ftp_job.h"
#include "transport/control_session.h"

namespace vorsal::ops {

int TransferFile(transport::ControlSession& control, FtpJob& job);  // PUTA, PUTB, GETA, GETB
int ListRemote(transport::ControlSession& control, FtpJob& job);    // LIST, RLIST
int RenameRemote(transport::ControlSession& control, FtpJob& job);  // RENAME, DRENAME
int PutDirectory(transport::ControlSession& control, FtpJob& job);  // DPUT, DPUTA, DPUTB
int GetDirectory(transport::ControlSession& control, FtpJob& job);  // DGET, DGETA, DGETB

}  // namespace vorsal::ops
