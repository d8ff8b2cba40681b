/*
 * Turns the result of each file in a directory transfer into a report line, a count or a stop, and
 * prints the closing summary. TakeFileResult looks negative codes up in kSkipRules: a listed code
 * costs only that file, while an unlisted one ends the tree through NoteTreeStoppedAt. Successes
 * add up in DirTotals and the job, and PrintDirSummary reads both once the files are done.
 */
#include "ops/dir_transfer_report.h"

#include <cstdio>
#include <string>

#include "ops/confirm_texts.h"
#include "ops/dir_transfer_texts.h"
#include "ops/job_progress.h"
#include "ops/job_retry.h"
#include "ops/retry_texts.h"
#include "ops/tree_names.h"
#include "platform/console.h"
#include "text/paths.h"
#include "transport/trace.h"

namespace vorsal::ops {
namespace {

// Which path each skip line names: the destination, its parent directory, or the source.
enum class Names { kDest, kDestParent, kSource };

// text points to the text constant, not to its characters: the constants are defined in another
// source file, so only their addresses are known when the constexpr table is built.
struct SkipRule {
  int code;
  const char* const* text;
  Names names;
};

// Being listed here is what makes a failure a skip. Each text must hold exactly one %s, for the
// path chosen by the third column.
constexpr SkipRule kSkipRules[] = {
    {-33100, &kTextSkipDestIsDirectory, Names::kDest},
    {-33200, &kTextSkipDestExists, Names::kDest},
    {-33210, &kTextSkipAppendMissing, Names::kDest},
    {-33300, &kTextSkipDestDirMissing, Names::kDestParent},
    {-37100, &kTextSkipStorRefused, Names::kDest},
    {-37101, &kTextSkipAppeRefused, Names::kDest},
    {-43100, &kTextSkipDestIsDirectory, Names::kDest},
    {-43200, &kTextSkipDestExists, Names::kDest},
    {-43210, &kTextSkipAppendMissing, Names::kDest},
    {-43300, &kTextSkipDestDirMissing, Names::kDestParent},
    // SIZE refused for a listed entry: gone since the listing, a link to a
    // folder (never followed) or a dangling link.
    {-43000, &kTextSkipSourceNotFile, Names::kSource},
    {-47100, &kTextSkipRetrRefused, Names::kSource},
};

// Works on a copy, so cutting the last component leaves the file's own DestPath whole.
std::string NamedPath(Names names, const FileFacts& file) {
  if (names == Names::kSource) return file.SourcePath;
  std::string path = file.DestPath;
  if (names == Names::kDestParent) text::CutLastComponent(path);
  return path;
}

// Returns false, with nothing printed, when the code has no rule; TakeFileResult then treats it as
// a failure that ends the tree.
bool PrintSkipLine(int code, const FileFacts& file) {
  for (const SkipRule& rule : kSkipRules) {
    if (rule.code == code) {
      platform::ConsolePrint(ReportOut(file), *rule.text,
                             EscapedName(NamedPath(rule.names, file), false).c_str());
      return true;
    }
  }
  return false;
}

const char* TypeLetter(int type) {
  if (type == kAscii) return "A";
  if (type == kBinary) return "B";
  return "";
}

}  // namespace

// The report line depends on ReportFlag, but the trace line is requested either way and also
// carries the code.
void NoteTreeStoppedAt(const TransferSettings& settings, std::FILE* report, const std::string& path, int code) {
  if (settings.ReportFlag == 1) platform::ConsolePrint(report, kTextTreeStoppedAt, path.c_str());
  transport::TraceLine(transport::kTraceStampLine, settings.TraceStream, "     ** TREE STOPPED AT %s (%d) **",
                       path.c_str(), code);
}

// Adds to job and totals without taking a lock, so calls that share them must not overlap.
int TakeFileResult(int result, const FileJob& file, FtpJob& job, DirTotals& totals) {
  // Comes before any return, so skipped and failed files count as handled too.
  if (file.settings.Progress != nullptr) file.settings.Progress->FileHandled();
  if (result < 0) {
    if (PrintSkipLine(result, file)) return 0;
    NoteTreeStoppedAt(file.settings, ReportOut(file), file.SourcePath, result);
    return result;
  }
  // Answers 3 and 4 go back to the caller and end the transfer; 1 and 2 below pass over this file
  // only.
  if (result == 3 || result == 4) return result;
  if (result == 1 || result == 2) {
    platform::ConsolePrint(ReportOut(file), kTextSkipByUser, file.DestPath.c_str());
    return 0;
  }
  if (result != 0) return result;
  ++totals.succeeded;
  // matched is -1 when nothing was compared, so the test must be for 1, not for nonzero.
  if (file.Confirmation.matched == 1) ++totals.confirmed;
  job.DestBytes += file.DestBytes;
  job.ElapsedMs += file.ElapsedMs;
  return 0;
}

void PrintDirSummary(FtpJob& job, const char* label_stem, const DirTotals& totals,
                     bool with_permission) {
  // Keeps the division for the rate from dividing by zero, and the raised value stays in the job.
  // A time of 1 is then shown as 0.
  if (job.ElapsedMs < 1) job.ElapsedMs = 1;
  const std::string label = std::string(label_stem) + TypeLetter(job.Type);
  // Skipped files are missing from succeeded, so a single skip changes the status to the plain
  // "finished" one.
  const char* status = totals.succeeded == totals.found ? kTextStatusSucceeded : kTextStatusFinished;
  // Whole-number steps, each rounding down: 1048576 bytes in 2000 ms give 8388608 / 2000 = 4194,
  // then 4194000 / 1024 = 4095 Kbps.
  const long long rate = job.DestBytes * 8 / job.ElapsedMs * 1000 / 1024;
  const long long shown = job.ElapsedMs == 1 ? 0 : job.ElapsedMs;
  platform::ConsolePrint(stdout, kTextDirSummary, label.c_str(), platform::LocalText(status).c_str(), totals.succeeded,
              static_cast<long long>(job.DestBytes), shown, rate, job.HostAddress.c_str(),
              job.SourcePath.c_str(), totals.found, job.DestPath.c_str());
  // Values outside 1 to 998 leave the field out.
  if (with_permission && job.Permission >= 1 && job.Permission <= 998) {
    platform::ConsolePrint(stdout, kTextPermissionField, static_cast<int>(job.Permission));
  }
  if (job.Confirm) platform::ConsolePrint(stdout, kTextConfirmedFiles, totals.confirmed);
  if (job.Retry != nullptr) platform::ConsolePrint(stdout, kTextRetriesField, job.Retry->used());
  platform::ConsolePrint(stdout, "\n");
}

}  // namespace vorsal::ops
