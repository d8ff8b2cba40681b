// Runs the run driver on any argument vector (arguments separated by NUL
// bytes): parsing, mode selection, every parameter check and the reports.
// What would leave the process (name resolution, the FTP job, the password
// file, the privilege check, the protocol log's file) is replaced below by
// stand-ins that check what the driver hands over; what it prints is
// discarded.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/run_driver.h"
#include "ops/run_job.h"
#include "password/password_store.h"
#include "platform/own_log_file.h"
#include "platform/privilege.h"
#include "transport/resolve.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Bounded(const char* text, std::size_t limit) { return text != nullptr && std::strlen(text) <= limit; }

}  // namespace

namespace vorsal::ops {
int RunJob(FtpJob& job) {
  Check(job.WaitCount >= 1 && job.WaitCount <= 99);
  Check(job.OverwriteLevel >= 0 && job.OverwriteLevel <= 2 && job.MkdirLevel >= 0 && job.MkdirLevel <= 2);
  Check(job.UserName.size() <= kUserTextMax && job.Password[kPasswordTextMax] == '\0');
  Check(job.SourcePath.size() <= 256 && job.DestPath.size() <= 256);
  Check(job.Permission >= 0 && job.Permission <= 999);
  return 0;
}
}  // namespace vorsal::ops

namespace vorsal::transport {
int ResolveHostName(std::vector<std::string>& addresses, const char* host, int, std::FILE*) {
  Check(Bounded(host, 64));
  if (host[0] == '\0') return -1;
  addresses = {"127.0.0.1"};
  return 0;
}
}  // namespace vorsal::transport

namespace vorsal::password {
int PasswordCommand(FileImage&, const char* host, const char* user, const char* password, const char*,
                    const char* command, int) {
  Check(Bounded(host, 64) && Bounded(user, 32) && Bounded(password, 32));
  Check(std::strcmp(command, "add") == 0 || std::strcmp(command, "del") == 0 ||
        std::strcmp(command, "list") == 0);
  return -83400;
}

int PasswordLookup(char* out, FileImage&, const char* host, const char* user, const char*, int) {
  Check(Bounded(host, 64) && Bounded(user, 32));
  std::strcpy(out, "secret");
  return 0;
}
}  // namespace vorsal::password

namespace vorsal::platform {
int CheckSystemPrivilege() { return -1; }

// The real one creates the file the argument names, anywhere the fuzzer's
// account may write: the log goes nowhere instead, or, chosen by the path's
// first byte, is refused for each of the reasons the real one has.
int OpenOwnLogFile(const char* path) {
  Check(path != nullptr);
  const int refusal = static_cast<unsigned char>(path[0]) % 6;
  if (refusal != 0) return -refusal;  // kLogOpenFailed .. kLogLinkedElsewhere
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Check(fd >= 0);
  return fd;
}
}  // namespace vorsal::platform

// The driver prints on every run; what it prints is not checked here, so the
// fuzzer is told to send the target's standard output and error stream to
// /dev/null (it keeps its own and the sanitizers' reports on a copy).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char quiet[] = "-close_fd_mask=3";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, quiet);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"vorsal"};
  args.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status = vorsal::cli::RunDriver(static_cast<int>(args.size()), argv.data());
  Check(status == 0 || status == 1 || status == -1);
  return 0;
}
