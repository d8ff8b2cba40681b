// What -retry adds to one file's transfer: where an attempt's data begins
// (FileResume::offset) and the REST that asks the server to begin there.
//
// A binary file continues where the last attempt stopped. A receive does
// when SIZE still gives the size it began with: it writes on at the end of
// the staged file it kept (never named before the whole file has passed
// its checks); otherwise it begins a new one. A send does when the last
// attempt's STOR was accepted and the remote file is no longer than what
// went onto the wire: REST with the remote size, then STOR, or APPE when
// the server refuses REST. Anything else, an ASCII file included, begins
// again from its first byte.
#pragma once

#include <cstdint>

#include "ops/job_retry.h"
#include "transport/byte_observer.h"
#include "transport/control_session.h"
#include "transport/send_source.h"

namespace vorsal::ops {

struct FileJob;

// Sets resume.offset for this attempt, once its source and destination are
// known (a receive's SIZE in job.SourceBytes, a send's remote size in
// resume.remote_size) and a send's source is open: that source is placed at
// the offset. With an offset, REST goes out (expecting 350); a receive
// whose REST is refused begins again with a new staged file, a send goes on
// with APPE (resume.by_append). With -c the observer is first told the
// bytes kept (the local file's or the staged file's first offset bytes),
// so that its digest covers the whole file. 0; a transport code of REST
// (as the step's lower code); -103 when the kept bytes cannot be read.
int StartAtResumePoint(transport::ControlSession& control, const FileJob& job, FileResume& resume, bool send,
                       transport::SendSource& source, transport::ByteObserver* observer);

}  // namespace vorsal::ops
