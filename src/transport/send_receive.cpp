#include "transport/send_receive.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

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

void TraceReceived(int socket, std::string_view text, int64_t raw, const IoControl& io,
                   std::FILE* trace) {
  if (trace == nullptr) return;
  if (io.TraceMode == 1) {
    TraceLine(kTraceStampLine, trace, "%4d     Received data (%d bytes) -> (%d bytes)", socket,
              static_cast<int>(raw), static_cast<int>(text.size()));
    return;
  }
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    TraceLine(first ? kTraceStampLine : kTraceMoreLine, trace, "%4d <-- %.*s", socket,
              static_cast<int>(line.size()), line.data());
    first = false;
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
  }
}

}  // namespace

int SendData(int socket, std::string_view data, IoControl& io, std::FILE* trace) {
  std::string_view bytes;
  if (const int failed = wire::ConvertOutgoing(data, io, bytes); failed != 0) return failed;
  const int sent = wire::SendAll(socket, bytes, io, trace);
  if (sent < 0) return sent;
  wire::TraceSent(socket, data, sent, io, trace);
  return sent;
}

int ReceiveData(int socket, std::span<char> destination, int capacity, int64_t* raw_count,
                IoControl& io, std::FILE* trace) {
  if (destination.empty()) return 0;
  destination[0] = '\0';
  const charconv::Converter convert = charconv::ReceiveConverter(io.Code);
  static char internal[kInternalReceiveLimit + 1];
  char* landing = destination.data();
  int limit = std::min<int64_t>(capacity, static_cast<int64_t>(destination.size()) - 1);
  if (convert != nullptr) {
    if (io.Buffer != nullptr) {
      io.Buffer->resize(static_cast<std::size_t>(std::max(capacity, 0)) + 1);
      landing = io.Buffer->data();
      limit = capacity;
    } else {
      landing = internal;
      limit = std::min(capacity, kInternalReceiveLimit);
    }
    limit = FittingInput(convert, limit, destination.size());
  }
  limit = std::max(limit, 0);
  // A data stream (trace mode 1) mostly has bytes waiting, so it receives
  // first and waits only when nothing has arrived; a reply is never there yet
  // right after its command, so the control side waits first.
  bool wait_first = socket <= 0 || io.TraceMode != 1;
  ssize_t received = 0;
  for (;;) {
    if (wait_first) {
      const int ready = wire::WaitWithRetry(socket, kReceiveSide, io.WaitCount, io.HashFlag, trace);
      if (ready != 0) return ready;
    }
    received = recv(socket, landing, static_cast<std::size_t>(limit), MSG_DONTWAIT);
    if (received >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    wait_first = true;
  }
  if (received < 0) {
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Recieve)", socket, errno);
    return -45;
  }
  int length = static_cast<int>(received);
  if (convert != nullptr) {
    length = convert(reinterpret_cast<unsigned char*>(destination.data()),
                     reinterpret_cast<const unsigned char*>(landing), length, &io.State);
    if (length < 0) return charconv::TransportFailure(length);
  }
  if (raw_count != nullptr) *raw_count = received;
  destination[static_cast<std::size_t>(length)] = '\0';
  TraceReceived(socket, std::string_view(destination.data(), static_cast<std::size_t>(length)),
                received, io, trace);
  return length;
}

}  // namespace vorsal::transport
