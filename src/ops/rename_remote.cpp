// RENAME and DRENAME: check both names with the probes, settle the new
// name (refuse, DELE an existing file, create its missing directory), then
// RNFR/RNTO and SITE CHMOD.
#include <string>

#include "ops/operations.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "ops/rename_texts.h"
#include "ops/transfer.h"
#include "platform/clock.h"
#include "text/paths.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

constexpr int kRenameBase = 20000;

bool WantsPermission(const FtpJob& job) { return job.Permission >= 1 && job.Permission <= 998; }

// What stands under the old name must be of the expected kind.
int CheckOldName(transport::ControlSession& control, FtpJob& job, int expected) {
  const int probe = ProbeRemotePath(control, job.SourcePath,
                                    {.TestDirectory = true, .ReturnToStart = true}, &job.SourceBytes);
  if (probe < 0) return probe - kRenameBase;
  if (probe == kAbsent || probe == kParentMissing) return -23000;
  if (probe != expected) return probe == kIsFile ? -23002 : -23001;
  return 0;
}

// The new name may be free, a file to replace (file rename only) or lie in
// a missing directory; the probe result goes to ActionKind.
int CheckNewName(transport::ControlSession& control, FtpJob& job, int expected) {
  const int probe = ProbeRemotePath(control, job.DestPath,
                                    {.TestDirectory = true, .ReturnToStart = true}, nullptr);
  if (probe < 0) return probe - 20500;
  job.ActionKind = static_cast<int16_t>(probe);
  if (probe == kIsDirectory) return -23100;
  if (probe == kIsFile && expected == kIsDirectory) return -23101;
  return 0;
}

int AskQuestions(FtpJob& job) {
  job.ProgressMark = 9;
  int answer = AskOverwrite(job.ActionKind, job.DestPath, job.Operation, 0, job.OverwriteLevel);
  if (answer != 0) return answer > 0 ? answer : answer - kRenameBase;
  if (job.ActionKind == kParentMissing) {
    answer = AskMakeDir(job.DestPath, job.Operation, job.MkdirLevel);
    if (answer != 0) return answer > 0 ? answer : answer - kRenameBase;
  }
  return 0;
}

// Creates the new name's directories and comes back to where we were.
int MakeNewNameDirs(transport::ControlSession& control, const FtpJob& job) {
  std::string saved;
  int c = transport::GetRemoteDir(control, saved);
  if (c != 0) return c - 21000;
  c = transport::EnterOrMakeDirs(control, job.DestPath);
  if (c != 0) return c - 21000;
  c = transport::SimpleCommand(control, "CWD", saved, "250");
  return c != 0 ? c - 21300 : 0;
}

int PrepareNewName(transport::ControlSession& control, const FtpJob& job) {
  if (job.ActionKind == kIsFile) {
    const int c = transport::SimpleCommand(control, "DELE", job.DestPath, "250");
    return c != 0 ? c - 21000 : 0;
  }
  return job.ActionKind == kParentMissing ? MakeNewNameDirs(control, job) : 0;
}

int RenameCore(transport::ControlSession& control, FtpJob& job, int expected) {
  int c = CheckOldName(control, job, expected);
  if (c != 0) return c;
  c = CheckNewName(control, job, expected);
  if (c != 0) return c;
  c = AskQuestions(job);
  if (c != 0) return c;
  job.ProgressMark = 11;
  const uint32_t start = platform::NowMs();
  c = PrepareNewName(control, job);
  if (c != 0) return c;
  c = transport::SimpleCommand(control, "RNFR", job.SourcePath, "350");
  if (c != 0) return c - 22100;
  job.ProgressMark = 15;
  c = transport::SimpleCommand(control, "RNTO", job.DestPath, "250");
  if (c != 0) return c - 22200;
  job.ProgressMark = 17;
  job.ElapsedMs = static_cast<uint32_t>(platform::NowMs() - start);
  if (WantsPermission(job)) {
    c = SetRemotePermission(control, job.DestPath, job.Permission);
    if (c != 0) return c - 24300;
  }
  job.ProgressMark = 25;
  return 0;
}

// A directory cannot move inside itself.
bool IsInsideOldDirectory(const std::string& oldName, const std::string& newName) {
  std::string inside = oldName;
  text::AppendSeparator(inside);
  return newName.starts_with(inside);
}

}  // namespace

int RenameRemote(transport::ControlSession& control, FtpJob& job) {
  const int expected = job.Operation == kRenameFile ? kIsFile : kIsDirectory;
  if (expected == kIsDirectory && IsInsideOldDirectory(job.SourcePath, job.DestPath)) {
    return -20000;
  }
  text::StripTrailingSeparator(job.SourcePath);
  text::StripTrailingSeparator(job.DestPath);
  const int c = RenameCore(control, job, expected);
  if (c != 0) return c;
  if (job.ReportFlag == 1) PrintRenameReport(job);
  job.ProgressMark = 27;
  return 0;
}

}  // namespace vorsal::ops
