#include "ops/tree_retry.h"

#include "ops/job_retry.h"
#include "ops/operations.h"
#include "ops/transfer.h"
#include "ops/result_codes.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

// One more connection: 0, or its failure code.
int Reopen(transport::ControlSession& control, const FtpJob& job, const std::string& start) {
  const int opened = control.Open(job.HostAddress, job.PortText);
  if (opened < 0) return opened + code::kConnectArea;
  if (const int login = control.Login(job.UserName, job.Password); login < 0) return login + code::kLoginStage;
  if (start.empty()) return 0;  // a -par receive's connection works from its login directory
  const int c = transport::SimpleCommand(control, "CWD", start, "250");
  return c < 0 ? c - 400 : 0;
}

// ReopenForRetry with retry's count; job_step: a failure of the new
// connection is judged as the job's own step's (one connection), else as a
// -par connection's, which has nothing to take back.
int ReopenWith(transport::ControlSession& control, const FtpJob& job, JobRetry& retry, const std::string& start,
               bool job_step) {
  for (;;) {
    control.Drop();
    retry.AnnounceAndWait();
    const int r = Reopen(control, job, start);
    if (r == 0) return 0;
    const int reply = control.last_reply_code();
    if (!(job_step ? retry.Takes(r, reply, job) : retry.TakesReconnect(r, reply))) return r;
  }
}

}  // namespace

bool TreeStepRetried(const transport::ControlSession& control, const FtpJob& job, int code) {
  return job.Retry != nullptr && (job.Retry->pending() || job.Retry->Takes(code, control.last_reply_code(), job));
}

int ReopenForRetry(transport::ControlSession& control, const FtpJob& job, const std::string& start) {
  return ReopenWith(control, job, *job.Retry, start, true);
}

int ReopenConnection(transport::ControlSession& control, const FtpJob& job, JobRetry& retry,
                     const std::string& start) {
  return ReopenWith(control, job, retry, start, false);
}

int TransferTreeFile(transport::ControlSession& control, FileJob& file, const FtpJob& job, const std::string& start) {
  int r = TransferOneFile(control, file);
  while (r < 0 && file.Retry != nullptr && file.Retry->pending()) {
    // One connection: the job's retry; -par: the connection's own.
    r = file.Retry == job.Retry ? ReopenForRetry(control, job, start)
                                : ReopenConnection(control, job, *file.Retry, start);
    if (r == 0) r = TransferOneFile(control, file);
  }
  return r;
}

}  // namespace vorsal::ops
