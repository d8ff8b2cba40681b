/*
 * Receives one remote file into a local path or standard output. GetFile runs the steps in
 * protocol order: PrepareDestination probes the source and settles the local end, then come the
 * transfer type, the data socket, RETR, the accept, the data loop and the close. The job carries
 * the shared state, and sizes, elapsed time and the progress mark reach the caller through it.
 * Each step shifts its negative failures by its own offset, so the result tells where the transfer
 * stopped.
 */
#include <sys/stat.h>

#include <string>

#include "ops/data_sockets.h"
#include "ops/local_dirs.h"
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

bool IsLocalDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What stands at the local destination: 0 absent, 1 file, 2 directory,
// 3 parent directory missing. Standard output ("-") is never a file.
int ProbeLocalPath(const std::string& path) {
  if (path == "-") return kAbsent;
  std::string parent = path;
  // The parent is tested before the path, because stat fails alike for a missing file and a
  // missing directory, and only the second needs directories made.
  if (text::CutLastComponent(parent) > 0 && !IsLocalDirectory(parent)) return kParentMissing;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kAbsent;
  return S_ISDIR(st.st_mode) ? kIsDirectory : kIsFile;
}

// RETR with the whole source path (the probe returned to the start directory).
int SendRetrieveCommand(transport::ControlSession& control, const FtpJob& job) {
  std::string line = "RETR ";
  line.append(job.SourcePath);
  line.append("\r\n");
  const int c = control.CommandReply(line, {}, "150,125", transport::LineCode::kNames);
  // A reply of 1 becomes a fixed code, while a negative failure keeps its detail: -5 gives -42105.
  if (c == kNgReply) return -47100;
  if (c < 0) return c - 42100;
  return 0;
}

// Remote source probe, local destination check, questions and local
// directory creation: marks 9 and 11.
int PrepareDestination(transport::ControlSession& control, FtpJob& job) {
  int64_t size = 0;
  const int remote = ProbeRemotePath(control, job.SourcePath,
                                     {.TestDirectory = false, .ReturnToStart = true}, &size);
  if (remote < 0) return remote - 40000;
  if (remote != kIsFile) return -43000;
  job.SourceBytes = size;

  int local = ProbeLocalPath(job.DestPath);
  if (local == kParentMissing && job.Entry != nullptr) {
    // Another connection may have made it since: look again in turn.
    if (!TurnForMissingDir(job)) return kCancelDir;
    local = ProbeLocalPath(job.DestPath);
  }
  // Recorded after the second look and before the directory check, so the caller also sees
  // kIsDirectory when -43100 is returned.
  job.ActionKind = static_cast<int16_t>(local);
  if (local == kIsDirectory) return -43100;
  job.ProgressMark = 9;
  const int answer = AskOverwriteInTurn(local, job);
  // Positive answers pass through unchanged, which lets GetFile's r != 0 test stop on them too.
  if (answer != 0) return answer > 0 ? answer : answer - 40000;
  if (local == kParentMissing) {
    const int make = AskMakeDirInTurn(job);
    if (make != 0) return make > 0 ? make : make - 40000;
    if (const int c = MakeLocalDirs(job.DestPath); c < 0) return c - 41000;
  }
  job.ProgressMark = 11;
  return 0;
}

int MoveData(transport::ControlSession& control, FtpJob& job, DataSockets& sockets) {
  const uint32_t start = platform::NowMs();
  transport::TransferCounts counted;
  const int64_t received = transport::ReceiveFileData(control, sockets.TakeData(),
                                                      TransferRequestOf(job, job.DestPath), counted);
  // Narrowed to int only when negative, so a large byte count is never cut.
  if (received < 0) return static_cast<int>(received) - 42100;
  job.SourceBytes = counted.SourceBytes;
  job.DestBytes = counted.DestBytes;
  // Unsigned subtraction survives a wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x10 gives 32.
  job.ElapsedMs = static_cast<uint32_t>(platform::NowMs() - start);
  return 0;
}

}  // namespace

int GetFile(transport::ControlSession& control, FtpJob& job) {
  if (const int r = PrepareDestination(control, job); r != 0) return r;

  if (const int c = transport::SetTransferType(control, job.Type == kBinary);
      c < 0) {
    return c - 41300;
  }
  DataSockets sockets(job);
  // FTP agrees the data port before RETR, so the socket must be open first.
  if (const int c = sockets.Open(control); c < 0) return c - 41400;
  if (const int r = SendRetrieveCommand(control, job); r < 0) {
    sockets.Abandon();
    return r;
  }
  job.ProgressMark = 15;
  if (const int c = sockets.Accept(control); c < 0) return c - 41700;
  if (const int r = MoveData(control, job, sockets); r < 0) return r;
  if (const int c = sockets.CloseListener(); c < 0) return c - 41900;
  job.ProgressMark = 25;  // beyond 17 and 21; a receive sets no permission
  return 0;
}

}  // namespace vorsal::ops
