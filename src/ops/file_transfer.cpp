// PutFile and GetFile: one step sequence (source, destination probe,
// questions, directories, type, data connection, command, data, close,
// permission) driven by a record of what differs between the directions.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ops/confirm_file.h"
#include "ops/data_sockets.h"
#include "ops/job_progress.h"
#include "ops/job_retry.h"
#include "ops/local_dirs.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "ops/resume_steps.h"
#include "ops/result_codes.h"
#include "ops/transfer.h"
#include "ops/tree_entry_steps.h"
#include "platform/clock.h"
#include "platform/std_descriptors.h"
#include "text/paths.h"
#include "transport/control_commands.h"
#include "transport/control_session.h"
#include "transport/data_connection.h"
#include "transport/transfer_loops.h"

namespace vorsal::ops {
namespace {

constexpr int kNgReply = 1;

using DataLoop = int64_t (*)(transport::ControlSession&, platform::Descriptor,
                             const transport::TransferRequest&, transport::TransferCounts&);

// What differs between a send and a receive.
struct Direction {
  int area;  // code::kSendArea or code::kReceiveArea
  // 0 when the source can be transferred, else a built failure code.
  int (*check_source)(transport::ControlSession&, FileJob&);
  // What stands at the destination (kAbsent .. kParentMissing) or a built
  // failure code.
  int (*probe_destination)(transport::ControlSession&, FileJob&);
  // Looks again at a missing parent once this entry has its turn: another
  // connection may have made it.
  int (*recheck_parent)(transport::ControlSession&, FileJob&);
  // Makes the destination's missing directories: 0 or a lower layer's code.
  int (*make_dirs)(transport::ControlSession&, const FileJob&);
  // The transfer command line and the code for its refusal.
  std::string (*command)(const FileJob&, int& refused);
  DataLoop loop;
  std::string FileFacts::*local_path;  // the loop's local end
  bool sets_permission;
  // The local end is a source to open before any command of the transfer
  // (a send): one that cannot be read must not cost the remote file.
  bool opens_source;
  // The remote copy's name as the confirmation (-c) asks for it, the control
  // connection standing where the transfer command left it.
  std::string (*remote_name)(const FileJob&);
};

// Only a regular file has an end that a send can reach: a device such as
// /dev/zero never ends and a FIFO without a writer blocks the open.
bool LocalSourcePresent(const std::string& path) {
  // Standard input, unless the run began without one (then it reads /dev/null).
  if (path == "-") return !platform::StandardDescriptorWasClosed(STDIN_FILENO);
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsLocalDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What stands at the local destination: 0 absent, 1 file, 2 directory,
// 3 parent directory missing. Standard output ("-") is never a file.
int ProbeLocalPath(const std::string& path) {
  if (path == "-") return kAbsent;
  std::string parent = path;
  if (text::CutLastComponent(parent) > 0 && !IsLocalDirectory(parent)) return kParentMissing;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return kAbsent;
  return S_ISDIR(st.st_mode) ? kIsDirectory : kIsFile;
}

// --- send

int CheckLocalSource(transport::ControlSession& /*control*/, FileJob& job) {
  return LocalSourcePresent(job.SourcePath) ? 0 : code::kSendArea + code::kSourceMissing;
}

// Asking the size sends TYPE I before SIZE: many servers refuse SIZE in ASCII
// mode, and an existing file must never look absent to the overwrite check.
// The probe leaves the control connection in the destination's directory.
int ProbeRemoteDestination(transport::ControlSession& control, FileJob& job) {
  int64_t existing_size = 0;
  const int probe = ProbeRemotePath(control, job.DestPath,
                                    {.TestDirectory = true, .ReturnToStart = false}, &existing_size);
  // -retry: what an earlier attempt left of the file there.
  if (job.Retry != nullptr) job.Retry->file().remote_size = probe == kIsFile ? existing_size : -1;
  return probe < 0 ? probe + code::kSendArea : probe;
}

int MakeRemoteDirs(transport::ControlSession& control, const FileJob& job) {
  return transport::EnterOrMakeDirs(control, job.DestPath);
}

// STOR or APPE with the destination's base name (the probe left the control
// connection in its directory).
std::string StoreCommand(const FileJob& job, int& refused) {
  // A send that goes on where the remote file ends (-retry) may append.
  const bool append = job.settings.AppendOrLong != 0 || (job.Retry != nullptr && job.Retry->file().by_append);
  refused = code::kSendArea + code::kCommandRefused - (append ? 1 : 0);
  std::string line = append ? "APPE " : "STOR ";
  line.append(text::BaseName(job.DestPath));
  line.append("\r\n");
  return line;
}

std::string StoredName(const FileJob& job) { return std::string(text::BaseName(job.DestPath)); }

constexpr Direction kSend{.area = code::kSendArea,
                          .check_source = CheckLocalSource,
                          .probe_destination = ProbeRemoteDestination,
                          .recheck_parent = RecheckRemoteDir,
                          .make_dirs = MakeRemoteDirs,
                          .command = StoreCommand,
                          .loop = transport::SendFileData,
                          .local_path = &FileFacts::SourcePath,
                          .sets_permission = true,
                          .opens_source = true,
                          .remote_name = StoredName};

// --- receive

// The remote source must be a file; its size is the job's SourceBytes.
// The probe returns to the start directory.
int CheckRemoteSource(transport::ControlSession& control, FileJob& job) {
  int64_t size = 0;
  const int remote = ProbeRemotePath(control, job.SourcePath,
                                     {.TestDirectory = false, .ReturnToStart = true}, &size);
  if (remote < 0) return remote + code::kReceiveArea;
  if (remote != kIsFile) return code::kReceiveArea + code::kSourceMissing;
  job.SourceBytes = size;
  return 0;
}

int ProbeLocalDestination(transport::ControlSession& /*control*/, FileJob& job) {
  return ProbeLocalPath(job.DestPath);
}

int RecheckLocalParent(transport::ControlSession& /*control*/, FileJob& job) {
  return job.Entry != nullptr ? ProbeLocalPath(job.DestPath) : kParentMissing;
}

int MakeLocalDestinationDirs(transport::ControlSession& /*control*/, const FileJob& job) {
  return MakeLocalDirs(job.DestPath, job.settings.LocalTreeRoot);
}

// RETR with the whole source path.
std::string RetrieveCommand(const FileJob& job, int& refused) {
  refused = code::kReceiveArea + code::kCommandRefused;
  std::string line = "RETR ";
  line.append(job.SourcePath);
  line.append("\r\n");
  return line;
}

std::string SourceName(const FileJob& job) { return job.SourcePath; }

constexpr Direction kReceive{.area = code::kReceiveArea,
                             .check_source = CheckRemoteSource,
                             .probe_destination = ProbeLocalDestination,
                             .recheck_parent = RecheckLocalParent,
                             .make_dirs = MakeLocalDestinationDirs,
                             .command = RetrieveCommand,
                             .loop = transport::ReceiveFileData,
                             .local_path = &FileFacts::DestPath,
                             .sets_permission = false,
                             .opens_source = false,
                             .remote_name = SourceName};

// --- the one sequence

// A positive answer is a stop; a negative one a failure of the area.
int Answered(int answer, const Direction& direction) {
  return answer > 0 ? answer : answer + direction.area;
}

// Source, destination probe, questions and directory creation: marks 9 and 11.
int PrepareDestination(transport::ControlSession& control, FileJob& job, const Direction& direction) {
  if (const int r = direction.check_source(control, job); r != 0) return r;
  int probe = direction.probe_destination(control, job);
  if (probe < 0) return probe;
  if (probe == kParentMissing) {
    // Another connection may have made it since: look again once it has, or in turn.
    if (!TurnForMissingDir(job)) return kCancelDir;
    probe = direction.recheck_parent(control, job);
    if (probe < 0) return probe;
  }
  if (probe != kParentMissing) NoteDestDirExists(job);
  job.ActionKind = static_cast<int16_t>(probe);
  if (probe == kIsDirectory) return direction.area + code::kDestIsDirectory;
  job.ProgressMark = mark::kDestinationProbed;
  // A later attempt (-retry) stands by the first one's answers: what it
  // finds at the destination may be its own partial file.
  const bool answered = job.Retry != nullptr && job.Retry->file().asked;
  if (answered) {
    job.ActionKind = job.Retry->file().action_kind;  // the report names what the job found
  } else if (job.Retry != nullptr) {
    job.Retry->file().action_kind = job.ActionKind;
  }
  if (const int answer = answered ? 0 : AskOverwriteInTurn(probe, job); answer != 0) {
    return Answered(answer, direction);
  }
  if (probe == kParentMissing) {
    if (const int make = answered ? 0 : AskMakeDirInTurn(job); make != 0) return Answered(make, direction);
    if (const int c = direction.make_dirs(control, job); c < 0) {
      return c + direction.area + code::kMakeDirsStep;
    }
    NoteDestDirExists(job);
  }
  job.ProgressMark = mark::kDestinationReady;
  NoteQuestionsAsked(job);
  if (job.Retry != nullptr) job.Retry->file().asked = true;
  return 0;
}

int SendTransferCommand(transport::ControlSession& control, const FileJob& job,
                        const Direction& direction) {
  int refused = 0;
  const std::string line = direction.command(job, refused);
  const int c = control.CommandReply(line, {}, "150,125", transport::LineCode::kNames);
  if (c == kNgReply) return refused;
  if (c < 0) return c + direction.area + code::kTransferStep;
  return 0;
}

// -c: the method the job confirms with, and the observer of this file's
// bytes (nullptr without -c, and for an append send, whose remote copy
// holds more than the bytes sent). 0 or a built failure code of FEAT.
int StartConfirmation(transport::ControlSession& control, const FileJob& job, const Direction& direction,
                      std::unique_ptr<ConfirmObserver>& observer) {
  if (!job.settings.Confirm || (direction.sets_permission && job.settings.AppendOrLong != 0)) return 0;
  const DigestMethod* method = nullptr;
  std::string hash_selected;
  if (const int c = job.settings.Confirm->Method(control, direction.area, method, hash_selected); c < 0) {
    return c + direction.area + code::kConfirmStep;
  }
  observer = std::make_unique<ConfirmObserver>(method, std::move(hash_selected), job.Type == kAscii);
  return 0;
}

int MoveData(transport::ControlSession& control, FileJob& job, DataSockets& sockets,
             const Direction& direction, transport::SendSource& source, ConfirmObserver* confirm) {
  const uint32_t start = platform::NowMs();
  transport::TransferCounts counted;
  transport::TransferRequest request = TransferRequestOf(job, job.*direction.local_path);
  FileProgress progress(job, direction.area == code::kReceiveArea);
  request.Observers.Add(progress.observer());
  request.Source = &source;
  request.Observers.Add(confirm);
  // -retry: the data begins at the resume point; a send counts what it put
  // on the wire, a receive writes on in the staged file it keeps.
  FileResume* const resume = job.Retry != nullptr ? &job.Retry->file() : nullptr;
  const int64_t offset = resume != nullptr ? resume->offset : 0;
  CountedBytes sent;
  if (resume != nullptr && direction.sets_permission) request.Observers.Add(&sent);
  if (resume != nullptr && !direction.sets_permission) {
    request.Staged = resume->staged.get();
    if (request.ExpectedBytes >= 0) request.ExpectedBytes -= offset;
  }
  // A receive is confirmed before the received file replaces the old one;
  // the transfer's time ends where the confirmation begins, once the digest
  // (on a thread of its own) has caught up with the data.
  int confirm_failure = 0;
  std::optional<uint32_t> moved_at;
  if (confirm != nullptr && !direction.sets_permission) {
    request.BeforeKeep = [&]() {
      confirm->Finish();
      moved_at = platform::NowMs();
      confirm_failure = ConfirmRemoteCopy(control, job, *confirm, direction.remote_name(job), direction.area);
      return confirm_failure < 0 ? -1 : 0;
    };
  }
  const int64_t moved = direction.loop(control, sockets.TakeData(), request, counted);
  if (confirm != nullptr) confirm->Finish();
  if (resume != nullptr) {
    if (direction.sets_permission) resume->sent_end = offset + sent.moved();
    if (moved < 0) resume->earlier_ms += platform::NowMs() - start;
  }
  if (confirm_failure < 0) return confirm_failure;
  if (moved == transport::kKeepRefused) return kCancelFile;  // an earlier file ended the job
  if (moved < 0) return static_cast<int>(moved) + direction.area + code::kTransferStep;
  NoteDestReached(job);
  job.SourceBytes = counted.SourceBytes + offset;
  job.DestBytes = counted.DestBytes + offset;
  job.ElapsedMs = static_cast<uint32_t>(moved_at.value_or(platform::NowMs()) - start);
  if (resume != nullptr) job.ElapsedMs += resume->earlier_ms;  // the file's time over its attempts
  return 0;
}

int RunSteps(transport::ControlSession& control, FileJob& job, const Direction& direction) {
  if (const int r = PrepareDestination(control, job, direction); r != 0) return r;
  // A send changes the server's file: not past a question still open.
  if (direction.sets_permission && !TurnForTransferCommand(job)) return kCancelFile;
  const int area = direction.area;
  transport::SendSource source;
  if (direction.opens_source) {
    if (const int c = source.Open(job.*direction.local_path, job.settings.LocalTreeRoot); c < 0) {
      return c + area + code::kTransferStep;
    }
  }
  std::unique_ptr<ConfirmObserver> confirm;
  if (const int c = StartConfirmation(control, job, direction, confirm); c < 0) return c;
  // TYPE accepts any reply: the data connection's request goes with it.
  transport::SendPassiveRequestAhead(control, job.settings.ActiveMode);
  if (const int c = transport::SetTransferType(control, job.Type == kBinary); c < 0) {
    return c + area + code::kTypeStep;
  }
  DataSockets sockets(job.settings);
  if (const int c = sockets.Open(control); c < 0) return c + area + code::kOpenDataStep;
  if (job.Retry != nullptr) {
    const int c = StartAtResumePoint(control, job, job.Retry->file(), direction.sets_permission, source, confirm.get());
    if (c < 0) {
      sockets.Abandon();
      return c + area + code::kTransferStep;
    }
  }
  if (const int r = SendTransferCommand(control, job, direction); r < 0) {
    sockets.Abandon();
    return r;
  }
  job.ProgressMark = mark::kCommandAccepted;
  if (job.Retry != nullptr && direction.sets_permission) {
    FileResume& resume = job.Retry->file();
    resume.remote_written = true;  // the remote file holds this file's bytes only, up to here
    resume.sent_end = resume.offset;
  }
  if (direction.sets_permission) NoteDestReached(job);  // the server's file has changed
  if (const int c = sockets.Accept(control); c < 0) return c + area + code::kAcceptDataStep;
  if (const int r = MoveData(control, job, sockets, direction, source, confirm.get()); r < 0) return r;
  if (const int c = sockets.CloseListener(); c < 0) return c + area + code::kCloseListenerStep;
  if (confirm != nullptr && direction.sets_permission) {
    job.ProgressMark = mark::kDataMoved;
    if (const int c = ConfirmRemoteCopy(control, job, *confirm, direction.remote_name(job), area); c < 0) return c;
  }
  if (direction.sets_permission) {
    job.ProgressMark = mark::kTransferFinished;  // beyond kDataMoved
    if (job.settings.Permission > 0) {
      const int c = SetRemotePermission(control, text::BaseName(job.DestPath), job.settings.Permission);
      if (c < 0) return c + area + code::kPermissionStep;
    }
  }
  job.ProgressMark = mark::kPermissionSet;  // a receive sets none
  return 0;
}

}  // namespace

int PutFile(transport::ControlSession& control, FileJob& file) {
  return RunSteps(control, file, kSend);
}

int GetFile(transport::ControlSession& control, FileJob& file) {
  return RunSteps(control, file, kReceive);
}

}  // namespace vorsal::ops
