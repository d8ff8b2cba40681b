// DPUT, DPUTA, DPUTB: every file of a local tree, one TransferOneFile each, in
// path order, returning to the start directory after every file.
#include <algorithm>
#include <string>
#include <vector>

#include "ops/dir_transfer_report.h"
#include "ops/dir_transfer_texts.h"
#include "ops/job_progress.h"
#include "ops/local_tree.h"
#include "ops/operations.h"
#include "ops/result_codes.h"
#include "ops/transfer.h"
#include "ops/tree_connections.h"
#include "ops/tree_files.h"
#include "ops/tree_names.h"
#include "ops/tree_retry.h"
#include "platform/console.h"
#include "text/paths.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

int CountStatusCode(int count) {
  if (count == 0) return -33012;
  if (count == kWalkPathNotFound) return -33010;
  if (count == kWalkNotADirectory) return -33011;
  return -30003;
}

int CollectLocalFiles(const std::string& root, std::vector<LocalFileEntry>& files, int& skipped) {
  const int count = CountLocalFiles(root);
  if (count <= 0) return CountStatusCode(count);
  const int r = WalkLocalFiles(root, [&files](const LocalFileEntry& entry) {
    files.push_back(entry);
    return 0;
  }, &skipped);
  if (r < 0) return CountStatusCode(r);
  if (files.empty()) return -33012;  // emptied between the count and the walk
  std::sort(files.begin(), files.end(),
            [](const LocalFileEntry& a, const LocalFileEntry& b) { return a.Path < b.Path; });
  return 0;
}

// Leaves out, with a skip line each, the files whose path below the root
// the server's code cannot carry there and back, or that would land on the
// name another file of their directory gets there. The number left out.
int LeaveOutNamesThatCannotTravel(std::size_t root_length, charconv::ConvCode code,
                                  std::vector<LocalFileEntry>& files) {
  GivenNames given;
  const std::size_t before = files.size();
  std::erase_if(files, [&](const LocalFileEntry& file) {
    std::string remote;
    const NameCrossing crossing = LocalToRemote(std::string_view(file.Path).substr(root_length), code, remote);
    const char* skip = crossing == NameCrossing::kNotRepresentable ? kTextNameNotRepresentable
                       : crossing == NameCrossing::kNoRoundTrip    ? kTextNameNoRoundTrip
                       : !given.Take(remote)                       ? kTextNameCollision
                                                                   : nullptr;
    if (skip != nullptr) platform::ConsolePrint(stdout, skip, EscapedName(file.Path, false).c_str());
    return skip != nullptr;
  });
  return static_cast<int>(before - files.size());
}

int ReturnToStart(transport::ControlSession& control, const std::string& start) {
  const int c = transport::SimpleCommand(control, "CWD", start, "250");
  return c < 0 ? c - 400 : 0;
}

}  // namespace

int PutDirectory(transport::ControlSession& control, FtpJob& job) {
  std::string local_root = job.SourcePath;
  text::AppendSeparator(local_root);
  std::vector<LocalFileEntry> files;
  int skipped = 0;  // every entry left out with a line counts among those found
  if (const int r = CollectLocalFiles(local_root, files, skipped); r < 0) return r;
  skipped += LeaveOutNamesThatCannotTravel(local_root.size(), job.NameConv, files);
  if (job.Progress != nullptr) job.Progress->SetFileCount(static_cast<int>(files.size()));

  job.ProgressMark = mark::kFileListBuilt;
  job.LocalTreeRoot = local_root.size();
  job.DestBytes = 0;
  job.ElapsedMs = 0;
  // What each file reads: the access rights are the tree's, set once at the end.
  TransferSettings file_settings = job;
  file_settings.Permission = 0;

  std::string start;
  if (const int c = transport::GetRemoteDir(control, start);
      c < 0) {
    return c - 30100;
  }
  control.AllowSendingAhead();  // many files: round trips are what they cost
  std::string remote_root = job.DestPath;
  text::ReplaceChar(remote_root, '\\', '/');
  text::AppendSeparator(remote_root);

  DirTotals totals{0, static_cast<int>(files.size()) + skipped};
  const std::vector<TreeFile> tree = SendFiles(local_root, remote_root, files, job.Type);
  if (job.Connections > 1) {
    job.ProgressMark = mark::kFileStarted;
    if (const int r = SendOverConnections(control, job, start, tree, totals); r != 0) return r;
    job.ProgressMark = mark::kFileHandled;
  } else {
    for (const TreeFile& each : tree) {
      FileJob file(file_settings,
                   {.Type = each.Type, .SourcePath = each.Source, .DestPath = each.Dest, .Retry = job.Retry});
      job.ProgressMark = mark::kFileStarted;
      const int r = TransferTreeFile(control, file, job, start);
      if (const int stop = TakeFileResult(r, file, job, totals); stop != 0) return stop;
      if (const int c = ReturnToStart(control, start); c < 0) {
        // -retry: a new connection stands in the start directory.
        if (!TreeStepRetried(control, job, c)) return c;
        if (const int again = ReopenForRetry(control, job, start); again < 0) return again;
      }
      job.ProgressMark = mark::kFileHandled;
    }
  }

  if (job.Permission > 0) {
    const int c = SetRemotePermission(control, job.DestPath, job.Permission);
    if (c < 0) return c - 34400;
  }
  job.ProgressMark = mark::kAllFilesHandled;
  PrintDirSummary(job, "DPUT", totals, true);
  job.ProgressMark = mark::kSummaryPrinted;
  return 0;
}

}  // namespace vorsal::ops
