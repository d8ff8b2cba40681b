#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "charconv/converters.h"
#include "platform/descriptor.h"
#include "transport/control_session.h"
#include "transport/send_source.h"
#include "transport/sockets.h"
#include "transport/trace.h"
#include "transport/transfer_loops.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

// Reads and sends move this many units per call (fewer for large units, so
// that a block stays within kBlockBytes); the unit stays visible in the hash
// marks, the counts and the converted text, not in the number of system calls.
constexpr std::size_t kUnitsPerCopy = 32;
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kKernelChunk = 1 << 20;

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
  IoControl& io;
  SendSource& source;
  wire::HashMarks hash;
  const ByteObservers* observers = nullptr;
  int64_t source_bytes = 0;
  int64_t dest_bytes = 0;
};

enum class KernelOutcome { kDone, kUnsupported, kFailed };

// A regular file with nothing to convert: the kernel copies it. Returns
// kUnsupported (nothing sent yet) when the source cannot be sent this way.
KernelOutcome SendByKernel(SendRun& run, int& failure) {
  const int fd = run.source.descriptor();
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
      run.observers->Moved({n, nullptr, static_cast<std::size_t>(n)});
      run.hash.Count(n);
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
      run.source.NoteReadFailure();
      return KernelOutcome::kDone;
    }
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Send)", data, error);
    failure = -140;
    return KernelOutcome::kFailed;
  }
}

// One block of the source on its way: each unit expanded (ASCII) and
// converted by itself into the block's wire text, which goes in one send.
struct SendBlock {
  std::size_t wire = 0;      // bytes of wire text made
  std::size_t raw = 0;       // source bytes they were made of
  std::size_t text = 0;      // those bytes after the line-end expansion
  int failure = 0;           // what stopped the rest of the block (0: nothing)
  std::vector<int> made_of;  // traced: per unit its expanded bytes, then its wire bytes

  void Start() {
    wire = raw = text = 0;
    failure = 0;
    made_of.clear();
  }
};

// How a unit of the source becomes wire text, and the areas it is made in:
// the line-end expansion (ASCII), the converter, and the CR a unit ended on.
struct UnitShaping {
  std::size_t unit = 0;                  // source bytes a unit
  charconv::Converter convert = nullptr; // null: no conversion
  bool expand = false;                   // LF to CR LF
  bool after_cr = false;                 // the last unit ended on a CR
  std::vector<char> expanded;            // one unit expanded, before conversion
  std::vector<char> wire;                // the block's wire text
};

// Makes the wire text of raw unit by unit: a converter ends its input at a
// NUL byte, so the unit is visible in the converted text. A unit that fails
// to convert (-143, -144, -148) or converts to nothing (-100, nothing to
// send) stops the block; the units before it stand.
void MakeWireText(SendRun& run, std::string_view raw, UnitShaping& shaping, SendBlock& block) {
  block.Start();
  const charconv::Converter convert = shaping.convert;
  char* const wire = shaping.wire.data();
  for (std::size_t at = 0; at < raw.size(); at += shaping.unit) {
    const std::string_view slice = raw.substr(at, shaping.unit);
    std::string_view text = slice;
    if (shaping.expand) {
      char* const into = convert != nullptr ? shaping.expanded.data() : wire + block.wire;
      text = std::string_view(into, wire::ExpandLineEnds(slice, into, shaping.after_cr));
    }
    std::size_t made = text.size();
    if (convert != nullptr) {
      const int32_t converted = convert(reinterpret_cast<unsigned char*>(wire + block.wire),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int32_t>(text.size()), &run.io.State);
      if (converted < 0) {
        block.failure = charconv::TransportFailure(converted) - 100;
        return;
      }
      if (converted == 0) {
        block.failure = -100;
        return;
      }
      made = static_cast<std::size_t>(converted);
    }
    block.wire += made;
    block.raw += slice.size();
    block.text += text.size();
    if (run.trace != nullptr) {
      block.made_of.push_back(static_cast<int>(text.size()));
      block.made_of.push_back(static_cast<int>(made));
    }
  }
}

// Reads the source a block of units at a time, makes each unit's wire text
// (expanded, converted) and sends the block's with one call; without either
// the block goes as it was read. 0 at the end of the input; a negative code
// when sending failed.
int SendByBlocks(SendRun& run, std::size_t unit, bool expand) {
  const charconv::Converter convert = charconv::SendConverter(run.io.Code);
  const bool by_unit = convert != nullptr || expand;
  const std::size_t units = wire::UnitsPerBlock(unit, kBlockBytes, kUnitsPerCopy);
  std::vector<char> raw(unit * units);
  const std::size_t text_unit = expand ? 2 * unit : unit;
  const std::size_t wire_unit = convert != nullptr ? charconv::OutputAreaSize(convert, static_cast<int32_t>(text_unit))
                                                   : text_unit;
  UnitShaping shaping{.unit = unit,
                      .convert = convert,
                      .expand = expand,
                      .expanded = std::vector<char>(expand && convert != nullptr ? text_unit : 0),
                      .wire = std::vector<char>(by_unit ? units * wire_unit : 0)};
  SendBlock block;
  for (;;) {
    const std::size_t n = run.source.Read(raw.data(), raw.size());
    if (n == 0) return 0;
    const std::string_view bytes(raw.data(), n);
    std::string_view text = bytes;
    if (by_unit) {
      MakeWireText(run, bytes, shaping, block);
      text = std::string_view(shaping.wire.data(), block.wire);
    } else {
      block.Start();
      block.wire = block.raw = block.text = n;
      if (run.trace != nullptr) block.made_of = {static_cast<int>(n), static_cast<int>(n)};
    }
    // Standard input counts its text as expanded, a file its own bytes.
    run.source_bytes += static_cast<int64_t>(run.source.from_stdin() ? block.text : block.raw);
    std::size_t sent_count = 0;
    if (!text.empty()) {
      const int sent = wire::SendAll(run.link, text, run.io, run.trace);
      if (sent < 0) return sent - 100;
      for (std::size_t i = 0; i + 1 < block.made_of.size(); i += 2) {
        TraceLine(kTraceStampLine, run.trace, "%4d     Sent data (%d bytes) -> (%d bytes)", run.link.Label(),
                  block.made_of[i], block.made_of[i + 1]);
      }
      run.dest_bytes += sent;
      sent_count = static_cast<std::size_t>(sent);
    }
    run.observers->Moved({static_cast<int64_t>(block.raw), text.data(), sent_count});
    run.hash.Count(static_cast<int64_t>(block.raw));
    if (block.failure < 0) return block.failure;
  }
}

// Moves the source's bytes onto the link: the kernel's copy where nothing
// converts, else block by block. 0; a negative code when sending failed.
int SendAllOf(SendRun& run, const TransferRequest& request, std::size_t read_unit) {
  const charconv::Converter convert = charconv::SendConverter(request.DataConv);
  // ASCII mode: local text has LF lines, the wire CR LF, from a file as
  // from standard input.
  const bool expand = request.Ascii;
  int failure = 0;
  KernelOutcome kernel = KernelOutcome::kUnsupported;
  const bool bytes_wanted = request.Observers.WantsBytes();
  if (!run.source.from_stdin() && convert == nullptr && !expand && !bytes_wanted) kernel = SendByKernel(run, failure);
  if (kernel == KernelOutcome::kFailed) return failure;
  if (kernel == KernelOutcome::kDone) return 0;
  failure = SendByBlocks(run, read_unit, expand);
  if (failure < 0) return failure;
  // A character the file ends inside of is not sent as a fragment.
  if (const int32_t open = charconv::EndOfStream(convert, run.io.State); open < 0) {
    return charconv::TransportFailure(open) - 100;
  }
  return 0;
}

int64_t SendFileLoop(ControlSession& control, platform::Descriptor& data_socket,
                     const TransferRequest& request, TransferCounts& counted) {
  wire::DataLoopStart start;
  const int opened =
      wire::StartDataLoop(control, data_socket.get(), request.DataConv, request.HashMarks, start);
  if (opened < 0) return opened - 100;
  if (request.Source == nullptr || !request.Source->is_open()) return -102;
  SendSource& source = *request.Source;
  const int unit = UnitSize(request);
  // Standard input is read in half units less one, so that an expanded chunk
  // still fits one unit.
  const std::size_t read_unit =
      source.from_stdin() ? static_cast<std::size_t>(unit / 2 - 1) : static_cast<std::size_t>(unit);
  SendRun run{*start.link, control.trace(), start.io, source,
              wire::HashMarks(request.HashMarks, MarksOut(request), static_cast<int64_t>(read_unit))};
  run.observers = &request.Observers;
  if (const int failure = SendAllOf(run, request, read_unit); failure < 0) return failure;
  run.hash.Finish();
  TraceLine(kTraceStampLine, control.trace(),
            "%4d     Sent complete (total:%lld bytes) -> (total:%lld bytes, buffer:%d bytes)",
            data_socket.get(), static_cast<long long>(run.source_bytes),
            static_cast<long long>(run.dest_bytes), unit);
  // A read that failed is no end of the input, from standard input either:
  // what was sent is only part of it.
  if (source.failed()) return -103;
  if (const int closed = source.Close(); closed < 0) return closed;
  const int finished = wire::FinishTransfer(control, *start.link, data_socket, kSendSide, wire::kFileFinishCodes);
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
