#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "charconv/converters.h"
#include "platform/descriptor.h"
#include "platform/tree_path.h"
#include "transport/control_session.h"
#include "transport/sockets.h"
#include "transport/trace.h"
#include "transport/transfer_loops.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

// Plain byte copies move this many units per call; the unit stays visible in
// the hash marks and the counts, not in the number of system calls.
constexpr int kUnitsPerCopy = 32;
constexpr std::size_t kKernelChunk = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr && f != stdin) std::fclose(f);
  }
};
using SourceFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a local file to send: a regular file only (a FIFO that no process
// writes would hold the open, a device may never end), and for a tree's file
// none reached through a symbolic link below the tree's folder. nullptr
// otherwise.
std::FILE* OpenSource(const std::string& path, std::size_t tree_root) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = -1;
  if (tree_root == platform::kNotInTree) {
    fd = open(path.c_str(), kFlags);
  } else {
    std::string base;
    const platform::Descriptor folder(platform::OpenFolderInTree(path, tree_root, base));
    if (folder.valid()) fd = openat(folder.get(), base.c_str(), kFlags | O_NOFOLLOW);
  }
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !platform::SetBlocking(fd, true)) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// fread semantics: fills the chunk unless the input ends or fails first.
std::size_t ReadChunk(std::FILE* source, char* into, std::size_t size) {
  return std::fread(into, 1, size, source);
}

// While alive, a peer that resets the connection cannot kill the process
// with SIGPIPE during sendfile (which has no MSG_NOSIGNAL); the failure comes
// back as EPIPE instead.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~PipeSignalBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

struct SendRun {
  ByteLink& link;
  std::FILE* trace;
  IoControl io;
  wire::HashMarks hash;
  BytesMoved* observer = nullptr;
  int64_t source_bytes = 0;
  int64_t dest_bytes = 0;
  bool read_error = false;
};

enum class KernelOutcome { kDone, kUnsupported, kFailed };

// A regular file with nothing to convert: the kernel copies it. Returns
// kUnsupported (nothing sent yet) when the source cannot be sent this way.
KernelOutcome SendByKernel(SendRun& run, int fd, int& failure) {
  const int data = run.link.KernelDescriptor();
  if (data < 0) return KernelOutcome::kUnsupported;
  const PipeSignalBlock no_sigpipe;
  const NonBlocking no_block(data);
  std::FILE* trace = run.trace;
  for (;;) {
    const ssize_t n = sendfile(data, fd, nullptr, kKernelChunk);
    if (n > 0) {
      run.source_bytes += n;
      run.dest_bytes += n;
      if (trace != nullptr) {
        TraceLine(kTraceStampLine, trace, "%4d     Sent data (%d bytes) -> (%d bytes)", data,
                  static_cast<int>(n), static_cast<int>(n));
      }
      run.hash.Count(n);
      if (run.observer != nullptr) run.observer->Moved(nullptr, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return KernelOutcome::kDone;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      const int ready = wire::WaitWithRetry(run.link, kSendSide, run.io, trace);
      if (ready == 0) continue;
      failure = ready - 100;
      return KernelOutcome::kFailed;
    }
    if ((error == EINVAL || error == ENOSYS) && run.source_bytes == 0) {
      return KernelOutcome::kUnsupported;
    }
    if (error == EIO) {
      run.read_error = true;
      return KernelOutcome::kDone;
    }
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Send)", data, error);
    failure = -140;
    return KernelOutcome::kFailed;
  }
}

// Reads, expands (ASCII), converts and sends chunk by chunk.
// 0 at the end of the input; a negative code when sending failed.
int SendByChunks(SendRun& run, std::FILE* source, std::size_t chunk, bool expand) {
  std::vector<char> raw(chunk);
  std::vector<char> expanded(expand ? 2 * chunk : 0);
  bool after_cr = false;
  for (;;) {
    const std::size_t n = ReadChunk(source, raw.data(), chunk);
    std::string_view text(raw.data(), n);
    if (expand) {
      text = std::string_view(expanded.data(),
                              wire::ExpandLineEnds(text, expanded.data(), after_cr));
    }
    // Standard input counts its text as expanded, a file its own bytes.
    run.source_bytes += static_cast<int64_t>(source == stdin ? text.size() : n);
    if (text.empty()) {
      run.read_error = std::ferror(source) != 0;
      return 0;
    }
    const int sent = SendData(run.link, text, run.io, run.trace);
    if (sent <= 0) return sent - 100;
    run.dest_bytes += sent;
    if (run.observer != nullptr) {
      // What went onto the wire: the converted bytes when a converter ran.
      const bool converted = charconv::SendConverter(run.io.Code) != nullptr;
      const char* const wire = converted ? run.io.Buffer->data() : text.data();
      run.observer->Moved(wire, static_cast<std::size_t>(sent));
    }
    run.hash.Count(static_cast<int64_t>(n));
  }
}

int64_t SendFileLoop(ControlSession& control, platform::Descriptor& data_socket,
                     const TransferRequest& request, TransferCounts& counted) {
  const int data = data_socket.get();
  std::unique_ptr<ByteLink> link;
  const int opened = control.OpenDataLink(data, link);
  if (opened < 0) return opened - 100;
  const int unit = UnitSize(request);
  const bool from_stdin = request.LocalPath == "-";
  SourceFile source(from_stdin ? stdin : OpenSource(request.LocalPath, request.TreeRoot));
  if (!source) return -102;
  const charconv::Converter convert = charconv::SendConverter(request.DataConv);
  // ASCII mode: local text has LF lines, the wire CR LF, from a file as
  // from standard input.
  const bool expand = request.Ascii;
  // Standard input is read in half units less one, so that an expanded chunk
  // still fits one unit.
  const std::size_t read_unit = from_stdin ? static_cast<std::size_t>(unit / 2 - 1) : unit;
  std::vector<char> conversion_area;
  SendRun run{*link, control.trace(), IoControl{},
              wire::HashMarks(request.HashMarks, MarksOut(request), read_unit)};
  run.io.Code = request.DataConv;
  run.io.Buffer = &conversion_area;
  run.io.WaitCount = static_cast<int16_t>(control.wait_count());
  run.io.HashFlag = request.HashMarks ? 1 : 0;
  run.io.TraceMode = 1;
  run.observer = request.Observer;

  int failure = 0;
  KernelOutcome kernel = KernelOutcome::kUnsupported;
  const bool bytes_wanted = request.Observer != nullptr && request.Observer->WantsBytes();
  if (!from_stdin && convert == nullptr && !expand && !bytes_wanted) kernel = SendByKernel(run, fileno(source.get()), failure);
  if (kernel == KernelOutcome::kFailed) return failure;
  if (kernel == KernelOutcome::kUnsupported) {
    // Converted and expanded text keeps the chunking of the unit: the
    // converters end a chunk at a NUL byte, so the chunk size is visible there.
    const std::size_t chunk =
        (convert != nullptr || expand) ? read_unit : read_unit * kUnitsPerCopy;
    failure = SendByChunks(run, source.get(), chunk, expand);
    if (failure < 0) return failure;
    // A character the file ends inside of is not sent as a fragment.
    if (const int32_t open = charconv::EndOfStream(convert, run.io.State); open < 0) {
      return charconv::TransportFailure(open) - 100;
    }
  }
  run.hash.Finish();
  TraceLine(kTraceStampLine, control.trace(),
            "%4d     Sent complete (total:%lld bytes) -> (total:%lld bytes, buffer:%d bytes)", data,
            static_cast<long long>(run.source_bytes), static_cast<long long>(run.dest_bytes), unit);
  // A read that failed is no end of the input, from standard input either:
  // what was sent is only part of it.
  if (run.read_error) return -103;
  if (!from_stdin && std::fclose(source.release()) != 0) return -105;
  const int finished = wire::FinishTransfer(control, *link, data_socket, kSendSide, 200, -5200);
  if (finished < 0) return finished;
  counted.DestBytes = run.dest_bytes;
  counted.SourceBytes = run.source_bytes;
  return run.dest_bytes;
}

}  // namespace

int64_t SendFileData(ControlSession& control, platform::Descriptor data,
                     const TransferRequest& request, TransferCounts& counted) {
  const wire::LeftoverSocketClose leftover(control, data);
  return SendFileLoop(control, data, request, counted);
}

}  // namespace vorsal::transport
