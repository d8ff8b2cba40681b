#include <array>
#include <cstdio>
#include <string>

#include "cli/paths.h"
#include "ops/operations.h"
#include "ops/transfer.h"
#include "ops/transfer_report.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

// Extensions sent and received as text; everything else is binary.
constexpr std::array<std::string_view, 26> kAsciiExtensions = {
    "html", "htm", "css", "cgi", "js",  "jsp", "asp", "pl",   "csv", "txt", "log", "ini", "cnf",
    "conf", "cfg", "c",   "h",   "cpp", "mk",  "sh",  "csh",  "awk", "java", "jav", "sql", "bat"};

bool IsReceive(const FtpJob& job) {
  return job.Operation == kGetFile || job.Operation == kGetDirectory;
}

}  // namespace

int IsBinaryByExtension(std::string_view path) {
  const std::string_view base = cli::BaseName(path);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == base.size()) return 1;
  const std::string_view extension = base.substr(dot + 1);
  for (const std::string_view ascii : kAsciiExtensions) {
    if (extension == ascii) return 0;
  }
  return 1;
}

int SetRemotePermission(int control, std::string_view remote_path, int permission,
                        charconv::ConvCode conv, int wait_count, std::FILE* trace) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d ", permission);
  std::string argument = digits;
  argument.append(remote_path);
  const int c = transport::SimpleCommand(control, "SITE CHMOD", argument, {}, "200", conv,
                                         wait_count, trace);
  return c < 0 ? c : 0;
}

int TransferFile(int control, FtpJob& job) {
  const int r = IsReceive(job) ? GetFile(control, job) : PutFile(control, job);
  if (r != 0) return r;
  // Standard output carries the file when a receive goes to "-".
  std::FILE* const report = IsReceive(job) && job.DestPath == "-" ? stderr : stdout;
  if (job.ReportFlag == 1) {
    if (job.ElapsedMs < 1) job.ElapsedMs = 1;
    PrintTransferReport(report, job);
  }
  job.ProgressMark = 27;
  return 0;
}

}  // namespace vorsal::ops
