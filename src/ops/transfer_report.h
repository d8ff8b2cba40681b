#pragma once

#include <cstdio>

#include "ops/ftp_job.h"

namespace vorsal::ops {

// The success line of one file transfer (label, action, time, rate, host,
// source and size, destination, access rights).
void PrintTransferReport(std::FILE* stream, const FileJob& job);

}  // namespace vorsal::ops
