// The three forms of a listing line, chosen by -l and -p. Every entry is
// printed to standard output as soon as it is known.
#pragma once

#include "ops/ftp_job.h"
#include "transport/list_parser.h"

namespace vorsal::ops {

using EntryPrinter = int (*)(const transport::RemoteEntry& entry);

int PrintName(const transport::RemoteEntry& entry);
int PrintLong(const transport::RemoteEntry& entry);
int PrintLongWithRights(const transport::RemoteEntry& entry);

// -p (any value) wins over -l; neither prints names only.
EntryPrinter ChooseEntryPrinter(const FtpJob& job);

}  // namespace vorsal::ops
