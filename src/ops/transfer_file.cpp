#include <cstdio>
#include <string>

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
namespace {

bool IsReceive(const FtpJob& job) {
  return job.Operation == kGetFile || job.Operation == kGetDirectory;
}

}  // namespace

transport::TransferRequest TransferRequestOf(const FtpJob& job, const std::string& local_path) {
  return {.LocalPath = local_path,
          .Ascii = job.Type == kAscii,
          .Append = job.AppendOrLong > 0,
          // A tree's files are checked for links when found; one planted
          // since must not lead the transfer out of the local tree.
          .TreeRoot = job.LocalTreeRoot,
          .DataConv = job.Type == kBinary ? charconv::ConvCode{0} : job.DataConv,
          .HashMarks = job.HashFlag == 1,
          .Marks = job.ReportStream,
          .BufferSize = job.BufferSize,
          // A receive's SourceBytes holds the size SIZE gave (in binary
          // mode, for an ASCII receive too) until the loop counts the bytes
          // that came; the loop holds the data to it.
          .ExpectedBytes = IsReceive(job) ? job.SourceBytes : -1,
          // A tree's file over several connections takes its place in turn.
          .MayKeep = IsReceive(job) ? KeepInTurn(job) : std::function<bool()>()};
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

int TransferFile(transport::ControlSession& control, FtpJob& job) {
  job.Confirmation = {};
  if (job.Retry != nullptr) job.Retry->BeginFile(job.SourcePath + '\n' + job.DestPath);
  const int r = IsReceive(job) ? GetFile(control, job) : PutFile(control, job);
  // A failure tried again (-retry) is no outcome of the file: the record and
  // the lines are those of the attempt that ends the job.
  if (r < 0 && job.Retry != nullptr && job.Retry->Takes(r, control.last_reply_code(), job)) return r;
  WriteFileRecord(job, r);
  if (r != 0) return r;
  // Standard output carries the file when a receive goes to "-".
  std::FILE* const report = IsReceive(job) && job.DestPath == "-" ? stderr : ReportOut(job);
  if (job.ReportFlag == 1) {
    if (job.ElapsedMs < 1) job.ElapsedMs = 1;
    PrintTransferReport(report, job);
    if (job.Confirmation.matched == 1) PrintConfirmedLine(report, job);
  }
  job.ProgressMark = mark::kReported;
  return 0;
}

}  // namespace vorsal::ops
