#include "transport/send_receive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "charconv/converters.h"
#include "transport/sockets.h"
#include "transport/trace.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

// One receive with conversion and no area of the caller's lands here, and
// takes at most 512 bytes.
constexpr int kInternalReceiveLimit = 512;

// Largest raw count whose converted form (with its NUL) fits the destination.
int FittingInput(charconv::Converter convert, int wanted, std::size_t room) {
  int n = wanted;
  while (n > 0 && charconv::OutputAreaSize(convert, n) > room) {
    const std::size_t need = charconv::OutputAreaSize(convert, n);
    const int scaled = static_cast<int>(static_cast<double>(n) * room / need);
    n = std::min(n - 1, scaled);
  }
  return std::max(n, 0);
}

void TraceReceived(int label, std::string_view text, int64_t raw, const IoControl& io,
                   std::FILE* trace) {
  if (trace == nullptr || io.TraceMode == 2) return;
  if (io.TraceMode == 1) {
    TraceLine(kTraceStampLine, trace, "%4d     Received data (%d bytes) -> (%d bytes)", label,
              static_cast<int>(raw), static_cast<int>(text.size()));
    return;
  }
  if (io.TraceMode == 0) wire::TraceReplyText(label, text, trace);
}

}  // namespace

void wire::TraceReplyText(int label, std::string_view text, std::FILE* trace) {
  if (trace == nullptr) return;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    TraceLine(first ? kTraceStampLine : kTraceMoreLine, trace, "%4d <-- %.*s", label,
              static_cast<int>(line.size()), line.data());
    first = false;
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
  }
}

int SendData(ByteLink& link, std::string_view data, IoControl& io, std::FILE* trace) {
  std::vector<char> own_area;
  std::string_view bytes;
  if (const int failed =
          wire::ConvertOutgoing(data, io, io.Buffer != nullptr ? *io.Buffer : own_area, bytes);
      failed != 0) {
    return failed;
  }
  const int sent = wire::SendAll(link, bytes, io, trace);
  if (sent < 0) return sent;
  wire::TraceSent(link.Label(), data, sent, io, trace);
  return sent;
}

namespace {

// Where a receive's raw bytes land and how many it may take: the
// destination itself, or (when they convert) the caller's area or the
// call's own, never more than the converted text can fit.
struct Landing {
  char* at;
  int limit;
};

Landing PrepareLanding(std::span<char> destination, int capacity, charconv::Converter convert,
                       IoControl& io, std::span<char> own_area) {
  if (convert == nullptr) {
    return {destination.data(),
            static_cast<int>(std::max<int64_t>(
                std::min<int64_t>(capacity, static_cast<int64_t>(destination.size()) - 1), 0))};
  }
  Landing landing{own_area.data(), std::min(capacity, kInternalReceiveLimit)};
  if (io.Buffer != nullptr) {
    io.Buffer->resize(static_cast<std::size_t>(std::max(capacity, 0)) + 1);
    landing = {io.Buffer->data(), capacity};
  }
  landing.limit = std::max(FittingInput(convert, landing.limit, destination.size()), 0);
  return landing;
}

// One receive call once the link is ready, every wait within budget: the
// count received (0: the peer closed), or a wait's failure; -45 when the
// receive failed.
ssize_t ReceiveOnce(ByteLink& link, Landing landing, bool wait_first, std::FILE* trace,
                    wire::WaitBudget& budget) {
  for (;;) {
    if (wait_first) {
      const int ready = budget.Wait(kReceiveSide);
      if (ready != 0) return ready;
    }
    const ssize_t received = link.ReceiveSome(landing.at, static_cast<std::size_t>(landing.limit));
    if (received >= 0) return received;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    wait_first = true;
  }
  TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Recieve)", link.Label(), errno);
  return -45;
}

// ReceiveData's work. shared: the budget every wait counts against (a
// control reply's); nullptr: each receive that brings bytes starts a budget
// of its own, as the plain readiness waits always had one per receive.
int Receive(ByteLink& link, std::span<char> destination, int capacity, int64_t* raw_count,
            IoControl& io, std::FILE* trace, wire::WaitBudget* shared) {
  if (destination.empty()) return 0;
  destination[0] = '\0';
  const charconv::Converter convert = charconv::ReceiveConverter(io.Code);
  std::array<char, kInternalReceiveLimit + 1> own_area;
  const Landing landing = PrepareLanding(destination, capacity, convert, io, own_area);
  // Receive first and wait only when nothing has arrived: a data stream
  // mostly has bytes waiting, and the control side's reader has already
  // waited for its reply within the reply's budget.
  const int label = link.Label();
  bool wait_first = label <= 0;
  ssize_t received = 0;
  int64_t taken = 0;
  int length = 0;
  // Bytes that convert to nothing yet (the start of a character, a shift
  // sequence) are held in io.State: a data stream receives again, so that 0
  // still means only the end of the stream; a control reader waits again
  // within its reply's budget (raw_count tells it bytes came).
  do {
    // A link that reports bytes may still have nothing to hand over (a TLS
    // record not yet complete): every wait until bytes come counts against
    // one budget, so a peer that stops half-way times out in time.
    std::optional<wire::WaitBudget> own;
    wire::WaitBudget& budget = shared != nullptr ? *shared : own.emplace(link, io, trace);
    received = ReceiveOnce(link, landing, wait_first, trace, budget);
    if (received < 0) return static_cast<int>(received);
    taken += received;
    length = static_cast<int>(received);
    if (convert != nullptr) {
      length = convert(reinterpret_cast<unsigned char*>(destination.data()),
                       reinterpret_cast<const unsigned char*>(landing.at), length, &io.State);
      if (length < 0) return charconv::TransportFailure(length);
    }
    wait_first = true;
  } while (length == 0 && received > 0 && (io.TraceMode == 1 || io.TraceMode == 2));
  if (raw_count != nullptr) *raw_count = taken;
  destination[static_cast<std::size_t>(length)] = '\0';
  TraceReceived(label, std::string_view(destination.data(), static_cast<std::size_t>(length)),
                taken, io, trace);
  return length;
}

}  // namespace

int ReceiveData(ByteLink& link, std::span<char> destination, int capacity, int64_t* raw_count,
                IoControl& io, std::FILE* trace) {
  return Receive(link, destination, capacity, raw_count, io, trace, nullptr);
}

namespace wire {

int ReceiveWithin(ByteLink& link, std::span<char> destination, int capacity, int64_t* raw_count,
                  IoControl& io, std::FILE* trace, WaitBudget& budget) {
  return Receive(link, destination, capacity, raw_count, io, trace, &budget);
}

}  // namespace wire

}  // namespace vorsal::transport
