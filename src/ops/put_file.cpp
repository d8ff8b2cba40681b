#include <sys/stat.h>

#include <string>

#include "ops/data_sockets.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "ops/tree_entry_steps.h"
#include "ops/transfer.h"
#include "platform/clock.h"
#include "text/paths.h"
#include "transport/control_commands.h"
#include "transport/control_session.h"
#include "transport/transfer_loops.h"

namespace vorsal::ops {
namespace {

constexpr int kNgReply = 1;

// Only a regular file has an end that a send can reach: a device such as
// /dev/zero never ends and a FIFO without a writer blocks the open.
bool LocalSourcePresent(const std::string& path) {
  if (path == "-") return true;  // standard input
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// STOR or APPE with the destination's base name (the probe left the control
// connection in its directory). 0, -37100/-37101 refused, or c - 32100.
int SendStoreCommand(transport::ControlSession& control, const FtpJob& job) {
  const bool append = job.AppendOrLong != 0;
  std::string line = append ? "APPE " : "STOR ";
  line.append(text::BaseName(job.DestPath));
  line.append("\r\n");
  const int c = control.CommandReply(line, {}, "150,125", transport::LineCode::kNames);
  if (c == kNgReply) return append ? -37101 : -37100;
  if (c < 0) return c - 32100;
  return 0;
}

// Probe, questions and directory creation: marks 9 and 11.
int PrepareDestination(transport::ControlSession& control, FtpJob& job) {
  // Asking the size sends TYPE I before SIZE: many servers refuse SIZE in ASCII
  // mode, and an existing file must never look absent to the overwrite check.
  int64_t existing_size = 0;
  int probe = ProbeRemotePath(control, job.DestPath,
                              {.TestDirectory = true, .ReturnToStart = false}, &existing_size);
  if (probe < 0) return probe - 30000;
  if (probe == kParentMissing) {
    if (!TurnForMissingDir(job)) return kCancelDir;
    probe = RecheckRemoteDir(control, job);
    if (probe < 0) return probe;
  }
  job.ActionKind = static_cast<int16_t>(probe);
  if (probe == kIsDirectory) return -33100;
  job.ProgressMark = 9;
  const int answer = AskOverwriteInTurn(probe, job);
  if (answer != 0) return answer > 0 ? answer : answer - 30000;
  if (probe == kParentMissing) {
    const int make = AskMakeDirInTurn(job);
    if (make != 0) return make > 0 ? make : make - 30000;
    const int c = transport::EnterOrMakeDirs(control, job.DestPath);
    if (c < 0) return c - 31000;
    NoteRemoteDirMade(job);
  }
  job.ProgressMark = 11;
  return 0;
}

int MoveData(transport::ControlSession& control, FtpJob& job, DataSockets& sockets) {
  const uint32_t start = platform::NowMs();
  transport::TransferCounts counted;
  const int64_t sent = transport::SendFileData(control, sockets.TakeData(),
                                               TransferRequestOf(job, job.SourcePath), counted);
  if (sent < 0) return static_cast<int>(sent) - 32100;
  job.SourceBytes = counted.SourceBytes;
  job.DestBytes = counted.DestBytes;
  job.ElapsedMs = static_cast<uint32_t>(platform::NowMs() - start);
  return 0;
}

}  // namespace

int PutFile(transport::ControlSession& control, FtpJob& job) {
  if (!LocalSourcePresent(job.SourcePath)) return -33000;
  if (const int r = PrepareDestination(control, job); r != 0) return r;

  if (const int c = transport::SetTransferType(control, job.Type == kBinary);
      c < 0) {
    return c - 31300;
  }
  DataSockets sockets(job);
  if (const int c = sockets.Open(control); c < 0) return c - 31400;
  if (const int r = SendStoreCommand(control, job); r < 0) {
    sockets.Abandon();
    return r;
  }
  job.ProgressMark = 15;
  if (const int c = sockets.Accept(control); c < 0) return c - 31700;
  if (const int r = MoveData(control, job, sockets); r < 0) return r;
  if (const int c = sockets.CloseListener(); c < 0) return c - 31900;
  job.ProgressMark = 21;  // beyond 17: data moved, data connection closed
  if (job.Permission > 0) {
    const int c = SetRemotePermission(control, text::BaseName(job.DestPath), job.Permission);
    if (c < 0) return c - 34300;
  }
  job.ProgressMark = 25;
  return 0;
}

}  // namespace vorsal::ops
