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

constexpr int kUnitsPerCopy = 64;

// The local end of a receive: a staged file (see platform::StagedFile), or
// standard output.
class Destination {
 public:
  explicit Destination(const TransferRequest& request) : to_stdout_(request.LocalPath == "-") {
    if (!to_stdout_) fd_ = file_.Open(request.LocalPath, request.Append, request.TreeRoot);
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
  platform::StagedFile file_;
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

int64_t ReceiveFileLoop(ControlSession& control, platform::Descriptor& data_socket,
                        const TransferRequest& request, TransferCounts& counted) {
  const int data = data_socket.get();
  std::unique_ptr<ByteLink> link;
  const int opened = control.OpenDataLink(data, link);
  if (opened < 0) return opened - 100;
  const int unit = UnitSize(request);
  Destination destination(request);
  if (!destination.ok()) return -102;
  // ASCII mode: the wire's CR LF lines become LF lines, in a file as on
  // standard output.
  const bool strip = request.Ascii;
  const charconv::Converter convert = charconv::ReceiveConverter(request.DataConv);
  // Converted text keeps the receive size of the unit; plain bytes move in
  // larger receives, with hash marks still drawn per unit.
  const int capacity = convert != nullptr ? unit : unit * kUnitsPerCopy;
  // Not zero-filled: every receive writes the bytes it hands back, and
  // clearing the large area cost more than a whole short job's own work.
  const std::size_t area_size = charconv::OutputAreaSize(convert, capacity);
  const auto area = std::make_unique_for_overwrite<char[]>(area_size);
  const std::span<char> text(area.get(), area_size);
  std::vector<char> raw_area;
  IoControl io;
  io.Code = request.DataConv;
  io.Buffer = &raw_area;
  io.WaitCount = static_cast<int16_t>(control.wait_count());
  io.HashFlag = request.HashMarks ? 1 : 0;
  io.TraceMode = 1;
  wire::HashMarks hash(request.HashMarks, destination.to_stdout() ? stderr : MarksOut(request), unit);
  int64_t source_bytes = 0;
  int64_t dest_bytes = 0;
  std::size_t held_crs = 0;
  for (;;) {
    int64_t raw = 0;
    const int n = ReceiveData(*link, text, capacity, &raw, io, control.trace());
    if (n < 0) return n - 100;
    if (n == 0) break;
    dest_bytes += n;
    source_bytes += raw;
    std::size_t length = static_cast<std::size_t>(n);
    if (strip) {
      std::size_t release = 0;
      length = wire::DropLineEndCrs(std::string_view(text.data(), length), text.data(), held_crs,
                                    release);
      if (!destination.WriteCrs(release)) return -104;
    }
    if (!destination.Write(std::string_view(text.data(), length))) return -104;
    hash.Count(raw);
  }
  // A character the data ends inside of is a fault of the data, as a bad one is.
  if (const int32_t open = charconv::EndOfStream(convert, io.State); open < 0) {
    return charconv::TransportFailure(open) - 100;
  }
  if (!destination.WriteCrs(held_crs)) return -104;
  hash.Finish();
  const int closed = destination.Close();
  if (closed < 0) return closed;
  TraceLine(kTraceStampLine, control.trace(),
            "%4d     Received complete (total:%lld bytes, buffer:%d bytes) -> (total:%lld bytes)",
            data, static_cast<long long>(source_bytes), unit, static_cast<long long>(dest_bytes));
  const int finished = wire::FinishTransfer(control, *link, data_socket, kReceiveSide, 200, -5200);
  if (finished < 0) return finished;
  // A data connection that ended early looks like a complete one to a
  // server that sends 226 regardless: the size it gave tells them apart.
  if (request.ExpectedBytes >= 0 && source_bytes < request.ExpectedBytes) {
    TraceLine(kTraceStampLine, control.trace(), "%4d     ** SHORT DATA ** (%lld of %lld bytes)", data,
              static_cast<long long>(source_bytes), static_cast<long long>(request.ExpectedBytes));
    return -145;
  }
  if (request.MayKeep && !request.MayKeep()) return kKeepRefused;
  if (const int kept = destination.Keep(); kept < 0) return kept;
  counted.DestBytes = dest_bytes;
  counted.SourceBytes = source_bytes;
  return source_bytes;
}

int64_t ReceiveListingLoop(ControlSession& control, platform::Descriptor& data_socket,
                           std::FILE* marks, std::string& text, std::size_t limit) {
  const bool hash_marks = marks != nullptr;
  const int data = data_socket.get();
  std::unique_ptr<ByteLink> link;
  const int opened = control.OpenDataLink(data, link);
  if (opened < 0) return opened;
  constexpr int kListingReceive = 512;
  constexpr std::size_t kChunkArea = 1025;
  constexpr std::size_t kFirstSize = 4096;
  IoControl io;
  io.Code = control.name_conv();
  io.WaitCount = static_cast<int16_t>(control.wait_count());
  io.HashFlag = hash_marks ? 1 : 0;
  io.TraceMode = 1;
  std::vector<char> chunk(kChunkArea);
  std::string().swap(text);  // a fresh text: its room counts from nothing
  try {
    text.reserve(std::min(kFirstSize, limit));
    for (;;) {
      const int n = ReceiveData(*link, chunk, kListingReceive, nullptr, io, control.trace());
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
  const int finished = wire::FinishTransfer(control, *link, data_socket, kReceiveSide, 100, -5100);
  if (finished < 0) return finished;
  return static_cast<int64_t>(text.size());
}

}  // namespace

int64_t ReceiveFileData(ControlSession& control, platform::Descriptor data,
                        const TransferRequest& request, TransferCounts& counted) {
  const wire::LeftoverSocketClose leftover(control, data);
  return ReceiveFileLoop(control, data, request, counted);
}

int64_t ReceiveListingData(ControlSession& control, platform::Descriptor data, std::FILE* marks,
                           std::string& text, std::size_t limit) {
  const wire::LeftoverSocketClose leftover(control, data);
  return ReceiveListingLoop(control, data, marks, text, limit);
}

}  // namespace vorsal::transport
