// The operations the dispatcher hands a job to. Each takes the control
// connection's socket and the dispatcher's working copy of the job, and
// returns 0, a positive stop code, or a negative failure code.
#pragma once

#include "ops/ftp_job.h"

namespace vorsal::ops {

int TransferFile(int control, FtpJob& job);  // PUTA, PUTB, GETA, GETB
int ListRemote(int control, FtpJob& job);    // LIST, RLIST
int RenameRemote(int control, FtpJob& job);  // RENAME, DRENAME
int PutDirectory(int control, FtpJob& job);  // DPUT, DPUTA, DPUTB
int GetDirectory(int control, FtpJob& job);  // DGET, DGETA, DGETB

}  // namespace vorsal::ops
