#include <cstdio>
#include <string>
#include <utility>

#include "ops/confirm_file.h"
#include "ops/job_retry.h"
#include "ops/operations.h"
#include "ops/run_record.h"
#include "ops/result_codes.h"
#include "ops/transfer.h"
#include "ops/transfer_report.h"
#include "ops/tree_entry_steps.h"
#include "text/paths.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
transport::TransferRequest TransferRequestOf(const FileJob& file, const std::string& local_path) {
  const TransferSettings& settings = file.settings;
  return {.LocalPath = local_path,
          .Ascii = file.Type == kAscii,
          .Append = settings.AppendOrLong > 0,
          // A tree's files are checked for links when found; one planted
          // since must not lead the transfer out of the local tree.
          .TreeRoot = settings.LocalTreeRoot,
          .DataConv = file.Type == kBinary ? charconv::ConvCode{0} : settings.DataConv,
          .HashMarks = settings.HashFlag == 1,
          .Marks = file.ReportStream,
          .BufferSize = settings.BufferSize,
          // A receive's SourceBytes holds the size SIZE gave (in binary
          // mode, for an ASCII receive too) until the loop counts the bytes
          // that came; the loop holds the data to it.
          .ExpectedBytes = IsReceive(settings.Operation) ? file.SourceBytes : -1,
          // A tree's file over several connections takes its place in turn.
          .MayKeep = IsReceive(settings.Operation) ? KeepInTurn(file) : std::function<bool()>()};
}

int SetRemotePermission(transport::ControlSession& control, std::string_view remote_path,
                        int permission) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d ", permission);
  std::string argument = digits;
  argument.append(remote_path);
  const int c = transport::SimpleCommand(control, "SITE CHMOD", argument, "200");
  return c < 0 ? c : 0;
}

int TransferOneFile(transport::ControlSession& control, FileJob& file) {
  file.Confirmation = {};
  if (file.Retry != nullptr) file.Retry->BeginFile(file.SourcePath + '\n' + file.DestPath);
  const bool receive = IsReceive(file.settings.Operation);
  const int r = receive ? GetFile(control, file) : PutFile(control, file);
  // A failure tried again (-retry) is no outcome of the file: the record and
  // the lines are those of the attempt that ends the job.
  if (r < 0 && file.Retry != nullptr && file.Retry->Takes(r, control.last_reply_code(), file)) return r;
  WriteFileRecord(file, r);
  if (r != 0) return r;
  // Standard output carries the file when a receive goes to "-".
  std::FILE* const report = receive && file.DestPath == "-" ? stderr : ReportOut(file);
  if (file.settings.ReportFlag == 1) {
    if (file.ElapsedMs < 1) file.ElapsedMs = 1;
    PrintTransferReport(report, file);
    if (file.Confirmation.matched == 1) PrintConfirmedLine(report, file);
  }
  file.ProgressMark = mark::kReported;
  return 0;
}

// The job's one file is the file: its facts and marks go back to the job,
// which the closing line and the record (-report) read.
int TransferFile(transport::ControlSession& control, FtpJob& job) {
  FileJob file(job, job);
  file.ProgressMark = job.ProgressMark;
  file.ActionKind = job.ActionKind;
  const int r = TransferOneFile(control, file);
  static_cast<FileFacts&>(job) = std::move(static_cast<FileFacts&>(file));
  job.ProgressMark = file.ProgressMark;
  job.ActionKind = file.ActionKind;
  return r;
}

}  // namespace vorsal::ops
