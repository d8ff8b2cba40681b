// RENAME and DRENAME: check both names with the probes, settle the new
// name (refuse, DELE an existing file, create its missing directory), then
// RNFR/RNTO and SITE CHMOD.
#include <string>

#include "ops/operations.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "ops/rename_texts.h"
#include "ops/result_codes.h"
#include "ops/transfer.h"
#include "platform/clock.h"
#include "text/paths.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

constexpr int kArea = code::kRenameArea;
// Steps of a rename besides the shared ones of result_codes.h.
constexpr int kNewNameProbeStep = -500;
constexpr int kReturnStep = -1300;  // CWD back after making directories
constexpr int kRnfrStep = -2100;
constexpr int kRntoStep = -2200;
// The old name stands as the other kind; the new name is a file where a
// directory is renamed.
constexpr int kOldNameIsDirectory = kArea + code::kSourceMissing - 1;
constexpr int kOldNameIsFile = kArea + code::kSourceMissing - 2;
constexpr int kNewNameIsFile = kArea + code::kDestIsDirectory - 1;

bool WantsPermission(const FtpJob& job) { return job.Permission >= 1 && job.Permission <= 998; }

// What stands under the old name must be of the expected kind.
int CheckOldName(transport::ControlSession& control, FtpJob& job, int expected) {
  const int probe = ProbeRemotePath(control, job.SourcePath,
                                    {.TestDirectory = true, .ReturnToStart = true}, &job.SourceBytes);
  if (probe < 0) return probe + kArea;
  if (probe == kAbsent || probe == kParentMissing) return kArea + code::kSourceMissing;
  if (probe != expected) return probe == kIsFile ? kOldNameIsFile : kOldNameIsDirectory;
  return 0;
}

// The new name may be free, a file to replace (file rename only) or lie in
// a missing directory; the probe result goes to ActionKind.
int CheckNewName(transport::ControlSession& control, FtpJob& job, int expected) {
  const int probe = ProbeRemotePath(control, job.DestPath,
                                    {.TestDirectory = true, .ReturnToStart = true}, nullptr);
  if (probe < 0) return probe + kArea + kNewNameProbeStep;
  job.ActionKind = static_cast<int16_t>(probe);
  if (probe == kIsDirectory) return kArea + code::kDestIsDirectory;
  if (probe == kIsFile && expected == kIsDirectory) return kNewNameIsFile;
  return 0;
}

int AskQuestions(FtpJob& job) {
  job.ProgressMark = mark::kDestinationProbed;
  int answer = AskOverwrite(job.ActionKind, job.DestPath, job.Operation, 0, job.OverwriteLevel, job.WaitCount);
  if (answer != 0) return answer > 0 ? answer : answer + kArea;
  if (job.ActionKind == kParentMissing) {
    answer = AskMakeDir(job.DestPath, job.Operation, job.MkdirLevel, job.WaitCount);
    if (answer != 0) return answer > 0 ? answer : answer + kArea;
  }
  return 0;
}

// Creates the new name's directories and comes back to where we were.
int MakeNewNameDirs(transport::ControlSession& control, const FtpJob& job) {
  std::string saved;
  int c = transport::GetRemoteDir(control, saved);
  if (c != 0) return c + kArea + code::kMakeDirsStep;
  c = transport::EnterOrMakeDirs(control, job.DestPath);
  if (c != 0) return c + kArea + code::kMakeDirsStep;
  c = transport::SimpleCommand(control, "CWD", saved, "250");
  return c != 0 ? c + kArea + kReturnStep : 0;
}

int PrepareNewName(transport::ControlSession& control, const FtpJob& job) {
  if (job.ActionKind == kIsFile) {
    const int c = transport::SimpleCommand(control, "DELE", job.DestPath, "250");
    return c != 0 ? c + kArea + code::kMakeDirsStep : 0;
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
  job.ProgressMark = mark::kDestinationReady;
  const uint32_t start = platform::NowMs();
  c = PrepareNewName(control, job);
  if (c != 0) return c;
  c = transport::SimpleCommand(control, "RNFR", job.SourcePath, "350");
  if (c != 0) return c + kArea + kRnfrStep;
  job.ProgressMark = mark::kCommandAccepted;
  c = transport::SimpleCommand(control, "RNTO", job.DestPath, "250");
  if (c != 0) return c + kArea + kRntoStep;
  job.ProgressMark = mark::kDataMoved;
  job.ElapsedMs = static_cast<uint32_t>(platform::NowMs() - start);
  if (WantsPermission(job)) {
    c = SetRemotePermission(control, job.DestPath, job.Permission);
    if (c != 0) return c + kArea + code::kPermissionStep;
  }
  job.ProgressMark = mark::kPermissionSet;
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
    return kArea;
  }
  text::StripTrailingSeparator(job.SourcePath);
  text::StripTrailingSeparator(job.DestPath);
  const int c = RenameCore(control, job, expected);
  if (c != 0) return c;
  if (job.ReportFlag == 1) PrintRenameReport(job);
  job.ProgressMark = mark::kReported;
  return 0;
}

}  // namespace vorsal::ops
