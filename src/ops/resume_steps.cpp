#include "ops/resume_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "ops/ftp_job.h"
#include "platform/descriptor.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

constexpr int kNgReply = -5000;
constexpr std::size_t kSeedChunk = 1 << 20;

// Bytes that went to a standard stream or were appended cannot be taken
// back; an ASCII file's wire form is not its local one.
bool MayContinue(const FileJob& job) {
  return job.Type == kBinary && job.SourcePath != "-" && job.DestPath != "-" && job.settings.AppendOrLong == 0;
}

int64_t FileSize(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

// A receive: the staged file's bytes when it is kept for the same remote
// size, its descriptor placed at their end; else a new staged file and 0.
int64_t ReceivePoint(const FileJob& job, FileResume& resume) {
  if (!MayContinue(job)) {
    resume.staged.reset();
    return 0;
  }
  if (resume.staged != nullptr && job.SourceBytes == resume.receive_size) {
    const int fd = resume.staged->fd();
    const int64_t kept = FileSize(fd);
    if (kept > 0 && kept <= job.SourceBytes && ::lseek(fd, kept, SEEK_SET) == kept) return kept;
  }
  resume.staged = std::make_unique<platform::StagedFile>();
  resume.receive_size = job.SourceBytes;
  return 0;
}

// A send: the remote file's size when it holds only this file's first
// bytes (an earlier STOR was accepted and no more went out than that).
int64_t SendPoint(const FileJob& job, const FileResume& resume, const transport::SendSource& source) {
  if (!MayContinue(job) || !resume.remote_written) return 0;
  const int64_t remote = resume.remote_size;
  if (remote <= 0 || remote > resume.sent_end || remote > FileSize(source.descriptor())) return 0;
  return ::lseek(source.descriptor(), remote, SEEK_SET) == remote ? remote : 0;
}

// Tells observer the first `count` bytes of fd. 0; -103 when a read fails.
int SeedObserver(int fd, int64_t count, transport::ByteObserver& observer) {
  std::vector<char> chunk(kSeedChunk);
  for (int64_t at = 0; at < count;) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(count - at, kSeedChunk));
    const ssize_t n = ::pread(fd, chunk.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -103;
    observer.Moved({n, chunk.data(), static_cast<std::size_t>(n)});
    at += n;
  }
  return 0;
}

// A reader of the staged file's kept bytes (its descriptor may be open for
// writing only); invalid when it cannot be opened.
platform::Descriptor KeptReader(const platform::StagedFile& staged) {
  const std::string path = "/proc/self/fd/" + std::to_string(staged.fd());
  return platform::Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// The receive begins again: a new staged file (the old one is removed).
void BeginAgain(FileResume& resume) {
  resume.staged = std::make_unique<platform::StagedFile>();
  resume.offset = 0;
}

}  // namespace

int StartAtResumePoint(transport::ControlSession& control, const FileJob& job, FileResume& resume, bool send,
                       transport::SendSource& source, transport::ByteObserver* observer) {
  resume.by_append = false;
  resume.offset = send ? SendPoint(job, resume, source) : ReceivePoint(job, resume);
  if (resume.offset == 0) return 0;
  // -c digests the whole file: the kept bytes must be readable.
  platform::Descriptor reader;
  if (observer != nullptr && !send) {
    reader = KeptReader(*resume.staged);
    if (!reader.valid()) {
      BeginAgain(resume);
      return 0;
    }
  }
  const int rest = transport::SimpleCommand(control, "REST", std::to_string(resume.offset), "350");
  if (rest == kNgReply) {
    if (!send) {
      BeginAgain(resume);
      return 0;
    }
    resume.by_append = true;  // the remote file ends where the data goes on
  } else if (rest < 0) {
    return rest;
  }
  if (observer == nullptr) return 0;
  return SeedObserver(send ? source.descriptor() : reader.get(), resume.offset, *observer);
}

}  // namespace vorsal::ops
