#pragma once

#include "ops/ftp_job.h"

namespace vorsal::ops {

// The success line of RENAME or DRENAME on standard output: action, time,
// host, both names (with the old file's size), and the access rights when
// -p set them.
void PrintRenameReport(const FtpJob& job);

}  // namespace vorsal::ops
