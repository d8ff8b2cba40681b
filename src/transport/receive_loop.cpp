#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <vector>

#include "charconv/converters.h"
#include "platform/staged_file.h"
#include "platform/std_descriptors.h"
#include "transport/control_session.h"
#include "transport/sockets.h"
#include "transport/trace.h"
#include "transport/transfer_loops.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

// A receive takes up to kMostUnits units and, past one unit, no more than
// kBlockBytes.
constexpr std::size_t kMostUnits = 64;
constexpr std::size_t kBlockBytes = std::size_t{128} << 10;

// The local end of a receive: a staged file (see platform::StagedFile), or
// standard output.
class Destination {
 public:
  explicit Destination(const TransferRequest& request)
      : to_stdout_(request.LocalPath == "-"), file_(request.Staged != nullptr ? *request.Staged : own_) {
    if (to_stdout_) return;
    fd_ = file_.fd();
    if (fd_ < 0) fd_ = file_.Open(request.LocalPath, request.Append, request.TreeRoot);
  }

  // Standard output that was closed when the run began (it writes to
  // /dev/null since) keeps nothing: no destination.
  bool ok() const {
    return to_stdout_ ? !platform::StandardDescriptorWasClosed(STDOUT_FILENO) : fd_ >= 0;
  }
  bool to_stdout() const { return to_stdout_; }

  // Writes count CR bytes.
  bool WriteCrs(std::size_t count) {
    static constexpr std::string_view kCrs = "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r";
    for (; count > kCrs.size(); count -= kCrs.size()) {
      if (!Write(kCrs)) return false;
    }
    return Write(kCrs.substr(0, count));
  }

  bool Write(std::string_view bytes) {
    if (to_stdout_) return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // 0; -104 when buffered output to standard output fails; -105 when
  // closing the file fails.
  int Close() {
    if (to_stdout_) return std::fflush(stdout) == 0 ? 0 : -104;
    fd_ = -1;
    return file_.Close() == 0 ? 0 : -105;
  }

  // Once the whole transfer has succeeded: the received file takes the
  // destination's place. 0; -105 when it cannot.
  int Keep() { return to_stdout_ || file_.Commit() == 0 ? 0 : -105; }

 private:
  bool to_stdout_;
  platform::StagedFile own_;
  platform::StagedFile& file_;  // own_, or the caller's (TransferRequest::Staged)
  int fd_ = -1;
};

// Doubles the text's room, but never past limit: a fresh string takes the
// room asked for exactly, where reserve on a full one may double it anyway.
void GrowWithin(std::string& text, std::size_t needed, std::size_t limit) {
  std::string bigger;
  bigger.reserve(std::min(limit, std::max(needed, 2 * text.capacity())));
  bigger.append(text);
  text.swap(bigger);
}

// What the size the server gave (TransferRequest::ExpectedBytes) allows of
// the bytes on the wire: nothing is known without it.
struct SizeRule {
  int64_t expected;
  bool ascii;

  [[nodiscard]] bool Known() const { return expected >= 0; }
  // More than the file can give: binary data past its size, ASCII past twice it.
  [[nodiscard]] bool Passed(int64_t wire) const {
    // wire - expected > expected: twice the size without overflow.
    return Known() && wire > expected && (!ascii || wire - expected > expected);
  }
  [[nodiscard]] bool Short(int64_t wire) const { return Known() && wire < expected; }
};

// One file receive under way.
struct ReceiveRun {
  ByteLink& link;
  IoControl& io;
  Destination& destination;
  wire::HashMarks hash;
  SizeRule size;
  int label;
  std::FILE* trace;
  int64_t source_bytes = 0;
  int64_t dest_bytes = 0;
  std::size_t held_crs = 0;
  // Told of the file's bytes (TransferRequest::Observers).
  const ByteObservers* observers = nullptr;
  // Converted text: the converter, the unit it converts at a time, how far
  // the stream is into its current unit, and whether a NUL byte ended that
  // unit's text (the rest of the unit is dropped, as the converter drops
  // what follows a NUL in its input).
  charconv::Converter convert = nullptr;
  std::size_t unit = 0;
  std::size_t into_unit = 0;
  bool unit_ended = false;
};

void TraceSizeFault(const ReceiveRun& run, const char* what) {
  TraceLine(kTraceStampLine, run.trace, "%4d     ** %s ** (%lld bytes, size %lld)", run.label, what,
            static_cast<long long>(run.source_bytes), static_cast<long long>(run.size.expected));
}

// What one receive's bytes gave: the text made of them, the raw bytes it
// took them to make it, and the failure that stopped the rest (0: none).
struct Taken {
  std::size_t text = 0;
  std::size_t raw = 0;
  int failure = 0;
};

// Turns one receive's raw bytes into text slice by slice, each slice ending
// where the stream's unit ends, so that the text is what a receive of one
// unit at a time gives whatever the receives' sizes. Without a converter the
// whole receive is one slice and the text is raw itself. Every slice counts
// toward the size rule; the slice that fails (-143, -144, -148 conversion;
// -145 past the size) and those after it are not taken.
Taken TakeReceived(ReceiveRun& run, std::string_view raw, char* text) {
  Taken taken;
  while (taken.raw < raw.size()) {
    const std::size_t rest = raw.size() - taken.raw;
    const std::size_t length = run.convert != nullptr ? std::min(run.unit - run.into_unit, rest) : rest;
    const std::string_view slice = raw.substr(taken.raw, length);
    std::size_t made = length;
    if (run.convert != nullptr && !run.unit_ended) {
      const int32_t converted =
          run.convert(reinterpret_cast<unsigned char*>(text + taken.text),
                      reinterpret_cast<const unsigned char*>(slice.data()), static_cast<int32_t>(length),
                      &run.io.State);
      if (converted < 0) {
        taken.failure = charconv::TransportFailure(converted) - 100;
        return taken;
      }
      made = static_cast<std::size_t>(converted);
      run.unit_ended = slice.find('\0') != std::string_view::npos;
    } else if (run.convert != nullptr) {
      made = 0;
    }
    run.source_bytes += static_cast<int64_t>(length);
    // The file changed under the transfer, or the server never ends it:
    // stop before a byte past the size is written.
    if (run.size.Passed(run.source_bytes)) {
      TraceSizeFault(run, "DATA PAST THE SIZE");
      taken.failure = -145;
      return taken;
    }
    taken.text += made;
    taken.raw += length;
    if (run.convert != nullptr) {
      run.into_unit = (run.into_unit + length) % run.unit;
      if (run.into_unit == 0) run.unit_ended = false;
    }
  }
  return taken;
}

// Writes what a receive gave: its text (line ends made LF first when strip),
// then its hash marks. 0; -104 write.
int WriteTaken(ReceiveRun& run, std::string_view raw, char* text, const Taken& taken, bool strip) {
  run.dest_bytes += static_cast<int64_t>(taken.text);
  run.observers->Moved({static_cast<int64_t>(taken.raw), raw.data(), taken.raw});
  std::size_t length = taken.text;
  if (strip) {
    std::size_t release = 0;
    length = wire::DropLineEndCrs(std::string_view(text, length), text, run.held_crs, release);
    if (!run.destination.WriteCrs(release)) return -104;
  }
  if (!run.destination.Write(std::string_view(text, length))) return -104;
  run.hash.Count(static_cast<int64_t>(taken.raw));
  return 0;
}

// Receives to the end of the data, a block of units per receive, writing as
// it comes. raw takes the receives (capacity bytes and a NUL); text the
// converted slices when a converter runs (else it is raw). 0; a receive's
// failure c as c - 100; a conversion's failure; -104 write; -145 past the size.
int ReceiveAll(ReceiveRun& run, std::span<char> raw, int capacity, std::span<char> text, bool strip) {
  // The loop converts by itself: the receives take the bytes as they come.
  IoControl wire_io = run.io;
  if (run.convert != nullptr) {
    wire_io.Code = 0;
    wire_io.TraceMode = 2;
  }
  char* const text_at = run.convert != nullptr ? text.data() : raw.data();
  for (;;) {
    int64_t received = 0;
    const int n = ReceiveData(run.link, raw, capacity, &received, wire_io, run.trace);
    if (n < 0) return n - 100;
    if (n == 0) return 0;
    const std::string_view bytes(raw.data(), static_cast<std::size_t>(received));
    const Taken taken = TakeReceived(run, bytes, text_at);
    if (run.convert != nullptr && (taken.raw > 0 || taken.failure == 0)) {
      TraceLine(kTraceStampLine, run.trace, "%4d     Received data (%d bytes) -> (%d bytes)", run.label,
                static_cast<int>(taken.raw), static_cast<int>(taken.text));
    }
    // What came before a failure is written, as when each unit came by itself.
    if (const int written = WriteTaken(run, bytes, text_at, taken, strip); written < 0) return written;
    if (taken.failure < 0) return taken.failure;
  }
}

// After the last byte: what the converter and the line ends still hold,
// the last hash mark, the file closed. 0; -143, -144, -148; -104; -105.
int CloseReceivedData(ReceiveRun& run, charconv::Converter convert) {
  // A character the data ends inside of is a fault of the data, as a bad one is.
  if (const int32_t open = charconv::EndOfStream(convert, run.io.State); open < 0) {
    return charconv::TransportFailure(open) - 100;
  }
  if (!run.destination.WriteCrs(run.held_crs)) return -104;
  run.hash.Finish();
  return run.destination.Close();
}

// After the 226: data that ends short of its size is a broken transfer even
// when the server calls it complete, and a data connection whose end nothing
// confirmed (a TLS stream closed without close_notify) counts as whole only
// when the size says so. 0; -145.
int CheckWhole(const ReceiveRun& run, bool end_unconfirmed) {
  if (run.size.Short(run.source_bytes)) {
    TraceSizeFault(run, "SHORT DATA");
    return -145;
  }
  if (end_unconfirmed && !run.size.Known()) {
    TraceSizeFault(run, "END NOT CONFIRMED");
    return -145;
  }
  return 0;
}

int64_t ReceiveFileLoop(ControlSession& control, platform::Descriptor& data_socket,
                        const TransferRequest& request, TransferCounts& counted) {
  wire::DataLoopStart start;
  const int opened = wire::StartDataLoop(control, data_socket.get(), request.DataConv,
                                         request.HashMarks, start);
  if (opened < 0) return opened - 100;
  const int unit = UnitSize(request);
  Destination destination(request);
  if (!destination.ok()) return -102;
  const charconv::Converter convert = charconv::ReceiveConverter(request.DataConv);
  // Bytes move in receives of many units; converted text is made a unit of
  // the stream at a time, and hash marks are drawn per unit.
  const auto units = static_cast<int>(wire::UnitsPerBlock(static_cast<std::size_t>(unit), kBlockBytes, kMostUnits));
  const int capacity = unit * units;
  // Not zero-filled: every receive writes the bytes it hands back, and
  // clearing the large area cost more than a whole short job's own work.
  const std::size_t raw_size = static_cast<std::size_t>(capacity) + 1;
  const auto raw = std::make_unique_for_overwrite<char[]>(raw_size);
  // A receive's slices: at most one more than its units, as a receive may
  // start and end inside a unit.
  const std::size_t text_size =
      convert != nullptr ? static_cast<std::size_t>(units + 1) * charconv::OutputAreaSize(convert, unit) : 0;
  const auto text = std::make_unique_for_overwrite<char[]>(text_size);
  ReceiveRun run{*start.link,
                 start.io,
                 destination,
                 wire::HashMarks(request.HashMarks, destination.to_stdout() ? stderr : MarksOut(request), unit),
                 {request.ExpectedBytes, request.Ascii},
                 data_socket.get(),
                 control.trace()};
  run.observers = &request.Observers;
  run.convert = convert;
  run.unit = static_cast<std::size_t>(unit);
  // ASCII mode: the wire's CR LF lines become LF lines, in a file as on
  // standard output.
  if (const int r = ReceiveAll(run, std::span<char>(raw.get(), raw_size), capacity,
                               std::span<char>(text.get(), text_size), request.Ascii);
      r < 0) {
    return r;
  }
  const bool end_unconfirmed = start.link->EndUnconfirmed();
  if (const int closed = CloseReceivedData(run, convert); closed < 0) return closed;
  TraceLine(kTraceStampLine, control.trace(),
            "%4d     Received complete (total:%lld bytes, buffer:%d bytes) -> (total:%lld bytes)",
            run.label, static_cast<long long>(run.source_bytes), unit,
            static_cast<long long>(run.dest_bytes));
  const int finished = wire::FinishTransfer(control, *start.link, data_socket, kReceiveSide, wire::kFileFinishCodes);
  if (finished < 0) return finished;
  if (const int whole = CheckWhole(run, end_unconfirmed); whole < 0) return whole;
  if (request.BeforeKeep) {
    if (const int judged = request.BeforeKeep(); judged < 0) return judged;
  }
  if (request.MayKeep && !request.MayKeep()) return kKeepRefused;
  if (const int kept = destination.Keep(); kept < 0) return kept;
  counted.DestBytes = run.dest_bytes;
  counted.SourceBytes = run.source_bytes;
  return run.source_bytes;
}

int64_t ReceiveListingLoop(ControlSession& control, platform::Descriptor& data_socket, std::string& text,
                           const ListingReceive& how) {
  std::FILE* const marks = how.marks;
  const std::size_t limit = how.limit;
  const bool hash_marks = marks != nullptr;
  const int data = data_socket.get();
  wire::DataLoopStart start;
  const int opened = wire::StartDataLoop(
      control, data, how.names == ListingNames::kConverted ? control.name_conv() : charconv::ConvCode{0},
      hash_marks, start);
  if (opened < 0) return opened;
  ByteLink& link = *start.link;
  IoControl& io = start.io;
  constexpr int kListingReceive = 512;
  constexpr std::size_t kChunkArea = 1025;
  constexpr std::size_t kFirstSize = 4096;
  std::vector<char> chunk(kChunkArea);
  std::string().swap(text);  // a fresh text: its room counts from nothing
  try {
    text.reserve(std::min(kFirstSize, limit));
    for (;;) {
      const int n = ReceiveData(link, chunk, kListingReceive, nullptr, io, control.trace());
      if (n < 0) return n;
      if (n == 0) break;
      const std::size_t total = text.size() + static_cast<std::size_t>(n);
      if (total > limit) return -10;
      if (total > text.capacity()) GrowWithin(text, total, limit);
      text.append(chunk.data(), static_cast<std::size_t>(n));
      if (hash_marks) std::fputc('#', marks);
    }
  } catch (const std::bad_alloc&) {
    return -9;
  }
  if (hash_marks) {
    std::fputc('\n', marks);
    std::fflush(marks);
  }
  TraceLine(kTraceStampLine, control.trace(),
            "%4d     Received all data (total:%lld bytes, buffer:%d bytes)", data,
            static_cast<long long>(text.size()), kListingReceive);
  // A listing has no size to check: one whose end nothing confirmed (a TLS
  // stream closed without close_notify) counts as whole when it ends with
  // a line end and the 226 follows; cut inside a line it is broken.
  const bool cut = link.EndUnconfirmed() && !text.empty() && text.back() != '\n';
  const int finished = wire::FinishTransfer(control, link, data_socket, kReceiveSide, wire::kListingFinishCodes);
  if (finished < 0) return finished;
  if (cut) {
    TraceLine(kTraceStampLine, control.trace(), "%4d     ** END NOT CONFIRMED ** (%lld bytes)", data,
              static_cast<long long>(text.size()));
    return -45;
  }
  return static_cast<int64_t>(text.size());
}

}  // namespace

int64_t ReceiveFileData(ControlSession& control, platform::Descriptor data,
                        const TransferRequest& request, TransferCounts& counted) {
  const wire::LeftoverSocketClose leftover(control, data);
  return ReceiveFileLoop(control, data, request, counted);
}

int64_t ReceiveListingData(ControlSession& control, platform::Descriptor data, std::string& text,
                           const ListingReceive& how) {
  const wire::LeftoverSocketClose leftover(control, data);
  return ReceiveListingLoop(control, data, text, how);
}

}  // namespace vorsal::transport
