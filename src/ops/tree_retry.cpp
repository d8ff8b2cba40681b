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
  const int c = transport::SimpleCommand(control, "CWD", start, "250");
  return c < 0 ? c - 400 : 0;
}

}  // namespace

bool TreeStepRetried(const transport::ControlSession& control, const FtpJob& job, int code) {
  return job.Retry != nullptr && (job.Retry->pending() || job.Retry->Takes(code, control.last_reply_code(), job));
}

int ReopenForRetry(transport::ControlSession& control, const FtpJob& job, const std::string& start) {
  for (;;) {
    control.Drop();
    job.Retry->AnnounceAndWait();
    const int r = Reopen(control, job, start);
    if (r == 0 || !job.Retry->Takes(r, control.last_reply_code(), job)) return r;
  }
}

int TransferTreeFile(transport::ControlSession& control, FileJob& file, const FtpJob& job, const std::string& start) {
  int r = TransferOneFile(control, file);
  while (r < 0 && file.Retry != nullptr && file.Retry->pending()) {
    r = ReopenForRetry(control, job, start);
    if (r == 0) r = TransferOneFile(control, file);
  }
  return r;
}

}  // namespace vorsal::ops
