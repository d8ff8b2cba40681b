// The FTP-job mode: every parameter is checked in a fixed order, the job
// record is filled, the host resolved and the dispatcher called once.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/driver_helpers.h"
#include "cli/driver_state.h"
#include "cli/driver_texts.h"
#include "cli/help_texts.h"
#include "messages/messages.h"
#include "cli/usage.h"
#include "ops/confirm_file.h"
#include "ops/run_job.h"
#include "ops/run_record.h"
#include "ops/worker_pool.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/file_stream.h"
#include "platform/own_log_file.h"
#include "platform/wipe.h"
#include "text/local_code.h"
#include "text/paths.h"
#include "transport/host_text.h"
#include "transport/resolve.h"
#include "transport/trace.h"

namespace vorsal::cli {
namespace {

using TraceFile = platform::Stream;

bool IsListing(int op) { return op == ops::kList || op == ops::kListRecursive; }
bool IsRename(int op) { return op == ops::kRenameFile || op == ops::kRenameDirectory; }

// Reports a parameter error against a row of the option table: its name,
// and either the given text or its keyword.
int Refuse(const DriverState& state, int code, int row, const char* text, const char* hint) {
  messages::PrintParamError(code, state.RowOf(row).Name, text, hint);
  return -1;
}

int CheckMode(const DriverState& state, ops::FtpJob& job) {
  const std::string mode = UpperCopy(state.Value(kRowMode));
  if (mode == "PASV" || mode == "PAS") {
    job.ActiveMode = 0;
  } else if (mode == "ACTV" || mode == "ACT") {
    job.ActiveMode = 1;
  } else {
    Refuse(state, -1004, kRowMode, state.Value(kRowMode), nullptr);
    platform::ConsoleWrite(stdout, kAdviceMode);
    return -1;
  }
  return 0;
}

int CheckCommand(const DriverState& state, const std::string& command, ops::FtpJob& job) {
  const CommandEntry* const entry = FindCommand(command);
  if (entry == nullptr) {
    Refuse(state, -1005, kRowCommand, state.Value(kRowCommand), nullptr);
    platform::ConsoleWrite(stdout, kCommandListHead);
    for (const CommandEntry& row : CommandTable()) platform::ConsolePrint(stdout, ", %s", row.name);
    platform::ConsoleWrite(stdout, kCommandListTail);
    return -1;
  }
  job.Operation = entry->operation;
  job.Type = entry->type;
  return 0;
}

// A single file or a renamed file must be named, not given as a directory.
bool EndsInSeparator(const std::string& path) { return text::EndsWithSeparator(path); }

int CheckPaths(const DriverState& state, const std::string& command, ops::FtpJob& job) {
  job.SourcePath = state.Value(kRowSource);
  const int op = job.Operation;
  if ((op == ops::kPutFile || op == ops::kGetFile || op == ops::kRenameFile) && EndsInSeparator(job.SourcePath)) {
    Refuse(state, -1006, kRowSource, job.SourcePath.c_str(), nullptr);
    platform::ConsoleWrite(stdout, kAdviceSourceEnd);
    return -1;
  }
  if (IsListing(op)) {
    job.DestPath.clear();
    return 0;
  }
  if (!state.Given(kRowDest)) return Refuse(state, -1007, kRowDest, nullptr, command.c_str());
  job.DestPath = state.Value(kRowDest);
  return 0;
}

int CheckLevels(const DriverState& state, const std::string& command, ops::FtpJob& job) {
  const int overwrite = DecimalValue(state.Value(kRowOverwrite));
  if (overwrite > 2) return Refuse(state, -1009, kRowOverwrite, "w", command.c_str());
  const int mkdir = DecimalValue(state.Value(kRowMkdir));
  if (mkdir > 2) return Refuse(state, -1010, kRowMkdir, "d", command.c_str());
  const int wait = DecimalValue(state.Value(kRowWait));
  if (wait < 1 || wait > 99) return Refuse(state, -1011, kRowWait, "wt", "");
  job.OverwriteLevel = static_cast<int16_t>(overwrite);
  job.MkdirLevel = static_cast<int16_t>(mkdir);
  job.WaitCount = static_cast<int16_t>(wait);
  return 0;
}

// -cp: the control connection's port, 1 to 65535 (the parser has already
// allowed only digits, at most five of them).
int CheckPort(const DriverState& state, ops::FtpJob& job) {
  job.PortText.clear();
  if (!state.Given(kRowControlPort)) return 0;
  const int port = DecimalValue(state.Value(kRowControlPort));
  if (port < 1 || port > 65535) return Refuse(state, -1013, kRowControlPort, "cp", "");
  job.PortText = std::to_string(port);
  return 0;
}

// -dp <from>-<to> (or one port): the local ports of active-mode listeners,
// 1..65535, from not above to.
int CheckDataPorts(const DriverState& state, ops::FtpJob& job) {
  job.DataPortFirst = job.DataPortLast = 0;
  if (!state.Given(kRowDataPorts)) return 0;
  const std::string_view text = state.Value(kRowDataPorts);
  const std::size_t dash = text.find('-');
  const std::string_view from = text.substr(0, dash);
  const std::string_view to = dash == std::string_view::npos ? from : text.substr(dash + 1);
  const auto port = [](std::string_view digits) {
    const bool plain = !digits.empty() && digits.size() <= 5 && digits.find('-') == std::string_view::npos;
    return plain ? DecimalValue(digits) : 0;
  };
  const int first = port(from);
  const int last = port(to);
  if (first < 1 || last > 65535 || first > last) {
    return Refuse(state, -1014, kRowDataPorts, state.Value(kRowDataPorts), "");
  }
  job.DataPortFirst = first;
  job.DataPortLast = last;
  return 0;
}

// -par: the control connections of a tree job, 1 (the default) to 16.
int CheckConnections(const DriverState& state, const std::string& command, ops::FtpJob& job) {
  const int connections = DecimalValue(state.Value(kRowConnections));
  if (connections < 1 || connections > ops::kMaxConnections) {
    return Refuse(state, -1034, kRowConnections, "par", command.c_str());
  }
  job.Connections = static_cast<int16_t>(connections);
  return 0;
}

int CheckConversions(const DriverState& state, const std::string& command, ops::FtpJob& job) {
  const std::string conv = UpperCopy(state.Value(kRowConv));
  job.DataConv = 0;
  if (conv != "NONE") {
    const int16_t code = ParseCodePair(conv);
    if (code < 0) return Refuse(state, -1020, kRowConv, "conv", command.c_str());
    // The first digit always names the local file's encoding.
    job.DataConv = ops::IsReceive(job.Operation) ? static_cast<int16_t>(code % 10 * 10 + code / 10) : code;
  }
  job.NameConv = 0;
  if (state.Given(kRowNameCode)) {
    // Local names are in the local code; -cs names the server's.
    const std::string local =
        text::CurrentLocalCode() == text::LocalCode::kUtf8 ? "UTF." : "SJIS.";
    const int16_t code = ParseCodePair(local + RemoteCodeName(state.Value(kRowNameCode)));
    if (code < 0) return Refuse(state, -1032, kRowNameCode, "cs", "");
    job.NameConv = code;
  }
  return 0;
}

int CheckPermission(const DriverState& state, const std::string& command, ops::FtpJob& job) {
  job.Permission = 0;
  if (!state.Given(kRowPermission)) return 0;
  const std::string value = state.Value(kRowPermission);
  const int op = job.Operation;
  if (value.empty()) {
    if (ops::IsSend(op) || IsRename(op)) return Refuse(state, -1026, kRowPermission, "p", command.c_str());
    job.Permission = 999;
  } else {
    if (value.find_first_of("89") != std::string::npos) {
      return Refuse(state, -1026, kRowPermission, "p", command.c_str());
    }
    job.Permission = static_cast<int16_t>(DecimalValue(value));
  }
  if (ops::IsReceive(op)) job.Permission = 0;
  return 0;
}

// -tls asks for FTP over TLS; -tlsca names the CA file to trust instead of
// the system's store, and means nothing without -tls.
int CheckTls(const DriverState& state, ops::FtpJob& job) {
  job.TlsMode = state.Given(kRowTls) ? 1 : 0;
  job.TlsCaFile.clear();
  if (!state.Given(kRowTlsCaFile)) return 0;
  if (job.TlsMode == 0) return Refuse(state, -1050, kRowTls, "tls", "");
  const char* file = state.Value(kRowTlsCaFile);
  const platform::Stream readable(std::fopen(file, "rb"));
  if (!readable) return Refuse(state, -1051, kRowTlsCaFile, file, "");
  job.TlsCaFile = file;
  return 0;
}

void SetFlags(const DriverState& state, ops::FtpJob& job) {
  const int op = job.Operation;
  job.AppendOrLong = 0;
  if ((ops::IsSend(op) || ops::IsReceive(op)) && state.Given(kRowAppend)) job.AppendOrLong = 1;
  if (IsListing(op) && state.Given(kRowLong)) job.AppendOrLong = 1;
  const bool directory = op == ops::kPutDirectory || op == ops::kGetDirectory;
  job.ReportFlag = directory ? (state.Given(kRowDirDetail) ? 1 : 0) : 1;
  job.HashFlag = state.Given(kRowHash) ? 1 : 0;
  job.ProgressFlag = state.Given(kRowProgress) ? 1 : 0;
  // -retry <n>: one digit, so 0 to 9 (the parser allows nothing else).
  job.RetryCount = state.Given(kRowRetry) ? static_cast<int16_t>(DecimalValue(state.Value(kRowRetry))) : 0;
  if ((ops::IsSend(op) || ops::IsReceive(op)) && state.Given(kRowConfirm)) {
    job.Confirm = std::make_shared<ops::ConfirmPlan>();
  }
  job.BufferSize = 2048;
  job.TraceStream = nullptr;
}

// -plog: the protocol trace goes to this file, opened only after every
// check has passed, so a refused command line creates nothing.
int OpenProtocolLog(const DriverState& state, TraceFile& trace) {
  if (!state.Given(kRowProtocolLog)) return 0;
  const char* const path = state.Value(kRowProtocolLog);
  platform::Descriptor file(platform::OpenOwnLogFile(path));  // a refusal holds nothing
  if (file.valid()) {
    trace.reset(fdopen(file.get(), "a"));
    if (trace != nullptr) file.Release();  // the stream closes it now
  }
  if (trace == nullptr) {
    Refuse(state, -1008, kRowProtocolLog, path, nullptr);
    platform::ConsoleWrite(stdout, kAdviceProtocolLog);
    return -1;
  }
  return 0;
}

// -report: the job's record file, opened as the -plog file is (and after
// it), so a refused file stops the run before it connects.
int OpenReport(const DriverState& state, const std::string& command, ops::FtpJob& job) {
  if (!state.Given(kRowReport)) return 0;
  const char* const path = state.Value(kRowReport);
  auto record = std::make_shared<ops::RunRecord>();
  record->file = platform::Descriptor(platform::OpenOwnLogFile(path));  // a refusal holds nothing
  if (!record->file.valid()) {
    Refuse(state, -1060, kRowReport, path, nullptr);
    platform::ConsoleWrite(stdout, kAdviceReport);
    return -1;
  }
  record->command = command;
  record->host = state.Value(kRowHost);
  record->user = state.Value(kRowUser);
  record->port_text = job.PortText;
  record->start_ms = platform::NowMs();
  job.Record = std::move(record);
  return 0;
}

// The run's exit status for a job's result.
int ExitStatus(int result) {
  if (result < 0) return 255;
  return result > 0 ? 1 : 0;
}

// The host's addresses: the address given, or every address of the name.
int ResolveAddress(const std::string& host, ops::FtpJob& job) {
  std::string text;
  const transport::HostKind kind = transport::ReadHostText(host, text);
  if (kind == transport::HostKind::kAddress) {
    job.HostAddress = text;
    return 0;
  }
  if (kind == transport::HostKind::kName &&
      transport::ResolveHostName(job.HostAddresses, host.c_str(), job.WaitCount, job.TraceStream) == 0) {
    job.HostAddress = job.HostAddresses.front();
    return 0;
  }
  messages::PrintParamError(-1002, host.c_str(), nullptr, nullptr);
  platform::ConsoleWrite(stdout, kAdviceHostName);
  return -1;
}

// Runs the checks in their order; 0 when the job may run.
int PrepareJob(DriverState& state, const std::string& command, ops::FtpJob& job) {
  if (CheckMode(state, job) != 0) return -1;
  if (CheckCommand(state, command, job) != 0) return -1;
  if (CheckPaths(state, command, job) != 0) return -1;
  if (CheckLevels(state, command, job) != 0) return -1;
  if (CheckPort(state, job) != 0) return -1;
  if (CheckDataPorts(state, job) != 0) return -1;
  if (CheckConnections(state, command, job) != 0) return -1;
  if (CheckConversions(state, command, job) != 0) return -1;
  if (CheckPermission(state, command, job) != 0) return -1;
  if (CheckTls(state, job) != 0) return -1;
  SetFlags(state, job);
  return 0;
}

}  // namespace

int RunFtpJob(DriverState& state) {
  const std::string host = state.Value(kRowHost);
  const std::string user = state.Value(kRowUser);
  if (state.Given(kRowPasswordFile)) {
    const int result = password::PasswordLookup(state.password.data(), state.image, host.c_str(), user.c_str(),
                                                state.ProgramPath(), state.system_flag);
    if (result < 0) {
      messages::PrintError(state.message, result);
      PrintUsage(kUsageAbort);
      return -1;
    }
  }
  ops::FtpJob job;
  const std::string command = UpperCopy(state.Value(kRowCommand));
  if (PrepareJob(state, command, job) != 0) return -1;
  TraceFile trace;  // closed when the run ends, on every path
  if (OpenProtocolLog(state, trace) != 0) return -1;
  job.TraceStream = trace.get();
  if (OpenReport(state, command, job) != 0) return -1;
  transport::SetTraceStartTime(platform::NowMs());
  job.HostName = host;
  job.UserName = user;
  if (ResolveAddress(host, job) != 0) {
    ops::WriteJobRecord(job, -1002, ExitStatus(-1));
    return -1;
  }

  job.Password = state.password;
  const int result = ops::RunJob(job);
  platform::WipeBytes(job.Password.data(), job.Password.size());
  ops::WriteJobRecord(job, result, ExitStatus(result));
  if (result < 0) return -1;
  return result > 0 ? 1 : 0;
}

}  // namespace vorsal::cli
