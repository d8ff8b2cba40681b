#include "ops/result_codes.h"
#include "ops/run_job.h"

#include <memory>
#include <string>

#include "messages/messages.h"
#include "ops/job_progress.h"
#include "ops/job_retry.h"
#include "ops/closing_lines.h"
#include "ops/operations.h"
#include "platform/wipe.h"
#include "text/paths.h"
#include "transport/control_session.h"

namespace vorsal::ops {
namespace {

// Tens digit of the kind (the last two digits) of a failure code.
int KindTens(int code) { return (-code % 100) / 10; }

// The operations' copy of the job: collapsed separators, "!!" for the same
// path as the source, and a destination directory completed by the source's
// base name for single files and rename.
FtpJob WorkingCopy(const FtpJob& job) {
  FtpJob work = job;
  work.SourcePath = text::CollapseSeparators(job.SourcePath);
  work.DestPath = text::CollapseSeparators(job.DestPath);
  if (work.DestPath == "!!") work.DestPath = work.SourcePath;
  const bool single = job.Operation == kPutFile || job.Operation == kGetFile ||
                      job.Operation == kRenameFile;
  if (single && !work.DestPath.empty() && text::EndsWithSeparator(work.DestPath)) {
    work.DestPath.append(text::BaseName(work.SourcePath));
  }
  return work;
}

int Dispatch(transport::ControlSession& control, FtpJob& work) {
  switch (work.Operation) {
    case kPutFile:
    case kGetFile:
      return TransferFile(control, work);
    case kList:
    case kListRecursive:
      return ListRemote(control, work);
    case kRenameFile:
    case kRenameDirectory:
      return RenameRemote(control, work);
    case kPutDirectory:
      return PutDirectory(control, work);
    case kGetDirectory:
      return GetDirectory(control, work);
    default:
      return -1;  // the driver accepts no other operation
  }
}

int Fail(FtpJob& job, int code) {
  messages::PrintError(job.Message, code);
  PrintAbortLine();
  return code;
}

}  // namespace

// Transport failures of the forties kind leave the control connection unfit
// for a QUIT.
bool QuitAfterLoginFailure(int code) { return KindTens(code) != 4; }

// After a failed operation: no QUIT once the data connection could not be
// shut down, or after a failure of the kinds 30 to 49 (data connection set-up,
// sending and receiving).
bool QuitAfterOperationFailure(int code) {
  switch (code) {
    case -32390: case -32391: case -32392: case -42390: case -42391: case -42392:
      return false;
    default:
      return KindTens(code) != 3 && KindTens(code) != 4;
  }
}

namespace {

// The job's control connection; a tree job's further connections copy its
// settings (TLS included), so that no login of the job goes out in clear.
transport::SessionSettings SessionSettingsOf(const FtpJob& job) {
  return {.NameConv = job.NameConv,
          .WaitCount = job.WaitCount,
          .Trace = job.TraceStream,
          .Tls = job.TlsMode == 1,
          .TlsHost = job.HostName,
          .TlsCaFile = job.TlsCaFile,
          .DataPorts = {job.DataPortFirst, job.DataPortLast}};
}

}  // namespace

namespace {

// Ends an attempt whose failure is tried again: no lines, and QUIT only
// where the connection is fit for one.
int EndForRetry(transport::ControlSession& control, int code, bool fit) {
  if (fit) {
    control.Close();
  } else {
    control.Drop();
  }
  return code;
}

bool IsTree(const FtpJob& job) { return job.Operation == kPutDirectory || job.Operation == kGetDirectory; }

// One attempt of the job: connection, login, the operation and logout. A
// failure that retry takes is left unprinted (retry.pending()).
int RunAttempt(FtpJob& job, JobRetry& retry) {
  job.ProgressMark = mark::kStarted;
  job.ActionKind = 0;
  job.SourceBytes = job.LineCount = job.DestBytes = job.ElapsedMs = 0;

  transport::ControlSession control(SessionSettingsOf(job));
  // A name's addresses are tried in turn; the report, and a tree job's
  // further connections, take the one that answered.
  const int opened = job.HostAddresses.empty()
                         ? control.Open(job.HostAddress, job.PortText)
                         : control.Open(job.HostAddresses, job.PortText, job.HostAddress);
  if (opened < 0) {
    const int code = opened + code::kConnectArea;
    if (retry.Takes(code, control.last_reply_code(), job)) return code;
    return Fail(job, code);
  }
  job.ProgressMark = mark::kConnected;

  const int login = control.Login(job.UserName, job.Password);
  if (login < 0 && retry.Takes(login + code::kLoginStage, control.last_reply_code(), job)) {
    return EndForRetry(control, login + code::kLoginStage, QuitAfterLoginFailure(login));
  }
  // A tree job over several connections logs the further ones in with the
  // same password (typed at the prompt, perhaps), and wipes it once they
  // have; a job that may log in again (-retry) keeps it until it ends; any
  // other job needs it no more.
  const bool further = job.Connections > 1 && IsTree(job);
  if ((!further && !retry.enabled()) || login < 0) platform::WipeBytes(job.Password.data(), job.Password.size());
  if (login < 0) {
    if (QuitAfterLoginFailure(login)) {
      control.Close();
    } else {
      control.Drop();
    }
    return Fail(job, login + code::kLoginStage);
  }
  job.ProgressMark = mark::kLoggedIn;

  FtpJob work = WorkingCopy(job);
  // -retry reaches into a single file and into a tree (each of whose -par
  // connections reconnects on its own).
  const bool single = work.Operation == kPutFile || work.Operation == kGetFile;
  if (retry.enabled() && (single || IsTree(work))) work.Retry = &retry;
  const std::unique_ptr<JobProgress> progress = JobProgress::For(work);
  work.Progress = progress.get();
  const int r = Dispatch(control, work);
  if (retry.pending()) {
    const bool fit = work.ControlFit == 1 || (work.ControlFit == 0 && QuitAfterOperationFailure(r));
    return EndForRetry(control, r, fit);
  }
  if (!retry.enabled()) platform::WipeBytes(job.Password.data(), job.Password.size());  // further logins are over
  // What the job moved, for its record (-report).
  job.SourceBytes = work.SourceBytes;
  job.DestBytes = work.DestBytes;
  job.ElapsedMs = work.ElapsedMs;
  if (r < 0) {
    messages::PrintError(job.Message, r);
    PrintClosingLine(work.Operation, work.ProgressMark, r);
  } else if (r > 0) {
    PrintClosingLine(work.Operation, work.ProgressMark, r);
  } else {
    job.ProgressMark = mark::kOperationDone;
  }
  std::fflush(stdout);

  int result = r;
  if (r == 0) {
    // A QUIT that fails after a successful operation leaves the report
    // standing; the run still fails, and its error line says why.
    const int c = control.Close();
    if (c < 0) {
      result = c + code::kLogoutStage;
      messages::PrintError(job.Message, result);
    }
  } else if (r > 0 || work.ControlFit == 1 || (work.ControlFit == 0 && QuitAfterOperationFailure(r))) {
    control.Close();
  } else {
    control.Drop();  // no QUIT on a broken connection
  }
  if (result == 0) job.ProgressMark = mark::kLoggedOut;
  return result;
}

}  // namespace

int RunJob(FtpJob& job) {
  JobRetry retry(job.RetryCount);
  for (;;) {
    const int result = RunAttempt(job, retry);
    if (!retry.pending()) {
      platform::WipeBytes(job.Password.data(), job.Password.size());
      return result;
    }
    retry.AnnounceAndWait();
  }
}

}  // namespace vorsal::ops
