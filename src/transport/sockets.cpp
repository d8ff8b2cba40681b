#include "transport/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/descriptor.h"
#include "transport/texts.h"
#include "transport/trace.h"
#include "transport/wire.h"

namespace vorsal::transport {

int WaitReady(int socket, int direction, int seconds) {
  return wire::WaitReadyMs(socket, direction, seconds * 1000);
}

int wire::WaitReadyMs(int socket, int direction, int budget_ms) {
  if (socket <= 0) return -11;
  pollfd entry{socket, static_cast<short>(direction == kSendSide ? POLLOUT : POLLIN), 0};
  const uint32_t start = platform::NowMs();
  int result = 0;
  for (;;) {
    const int elapsed = static_cast<int>(platform::NowMs() - start);
    result = poll(&entry, 1, elapsed >= budget_ms ? 0 : budget_ms - elapsed);
    if (result >= 0 || errno != EINTR) break;
  }
  if (result == 0) return -12;
  if (result < 0 || (entry.revents & POLLNVAL) != 0) return -13;
  const short ready = entry.events | POLLERR | POLLHUP;
  return (entry.revents & ready) != 0 ? 0 : -14;
}

int ShutdownSocket(int socket, int direction, std::FILE* trace) {
  const int wait = WaitReady(socket, direction, kWaitSeconds);
  if (wait == -12) return -93;
  if (wait != 0) return -91;
  if (shutdown(socket, direction == kSendSide ? SHUT_WR : SHUT_RD) != 0) {
    TraceLine(kTraceStampLine, trace, "%4d     ** ERROR!! %d ** (Shutdown)", socket, errno);
    return -90;
  }
  TraceLine(kTraceStampLine, trace, "%4d     Shutdown", socket);
  return 0;
}

int CloseSocket(int socket, std::FILE* trace) {
  if (close(socket) != 0) {
    TraceLine(kTraceStampLine, trace, "%4d     ** ERROR!! %d ** (Close)", socket, errno);
    return -93;
  }
  TraceLine(kTraceStampLine, trace, "%4d     Closed", socket);
  return 0;
}

int CloseSocket(platform::Descriptor& socket, std::FILE* trace) {
  return socket.valid() ? CloseSocket(socket.Release(), trace) : 0;
}

namespace {

int NewStreamSocket() {
  return wire::KeepAboveStdio(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool SetReuseAddress(int socket) {
  const int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

// Connects without letting the kernel's SYN retries decide how long a host
// that drops the attempt can hold the run: the same budget as the other waits
// (wait_count waits of 4 s), then the socket is blocking again.
// 0, or the error number of the failure (ETIMEDOUT when the budget ran out).
int ConnectWithin(int socket, const sockaddr_in& peer, int wait_count) {
  if (!platform::SetBlocking(socket, false)) return errno;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    // An interrupted connect goes on in the background, as one in progress.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    const int wait = wire::WaitReadyMs(socket, kSendSide, std::max(wait_count, 1) * kWaitSeconds * 1000);
    if (wait == -12) return ETIMEDOUT;
    if (wait != 0) return errno != 0 ? errno : EIO;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  return platform::SetBlocking(socket, true) ? 0 : errno;
}

}  // namespace

int ConnectTo(std::string_view address, int port, int wait_count, std::FILE* trace) {
  const std::string text(address);
  const in_addr_t ip = inet_addr(text.c_str());
  if (ip == INADDR_NONE) return -20;
  platform::Descriptor connection(NewStreamSocket());
  if (!connection.valid()) return -21;
  if (!SetReuseAddress(connection.get())) return -22;
  const int fd = connection.get();
  TraceLine(kTraceStampLine, trace, "%4d     Try to connect with %s:%d", fd, text.c_str(), port);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr.s_addr = ip;
  const int error = ConnectWithin(fd, peer, wait_count);
  if (error != 0) {
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d,%d ** (Connect to %s:%d)", fd, error,
              error, text.c_str(), port);
    return -25;
  }
  TraceLine(kTraceStampLine, trace, "%4d     Connected", fd);
  return connection.Release();
}

namespace {

// Accepts one pending connection. The new socket; -32 or -60 with the
// listening socket (and an accepted one) closed, as neither is of further
// use; 0 when it came from a foreign address, or was reset before its peer
// could be read, and was closed.
int AcceptOne(int listen_socket, std::FILE* trace, std::string_view expected_peer) {
  platform::Descriptor accepted(
      wire::KeepAboveStdio(accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC)));
  const int fd = accepted.get();
  if (fd < 0) {
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Accept)", listen_socket, errno);
    CloseSocket(listen_socket, trace);
    return -32;
  }
  std::string peer;
  int port = 0;
  if (!wire::PeerAddress(fd, peer, &port)) {
    const int error = errno;
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Accept-getpeername)",
              listen_socket, error);
    // Gone already (anybody may connect and reset at once): not the
    // server's connection, which may still come.
    if (error == ENOTCONN) return 0;
    CloseSocket(listen_socket, trace);
    return -60;
  }
  if (!expected_peer.empty() && peer != expected_peer) {
    TraceLine(kTraceStampLine, trace, "%4d     Refused connection from %s:%d", listen_socket,
              peer.c_str(), port);
    return 0;
  }
  TraceLine(kTraceStampLine, trace, "%4d     Accepted for %s:%d. Create socket %d", listen_socket,
            peer.c_str(), port, fd);
  return accepted.Release();
}

}  // namespace

int AcceptConnection(int listen_socket, int wait_count, std::FILE* trace,
                     std::string_view expected_peer) {
  for (int attempt = 1; attempt <= wait_count; ++attempt) {
    // A connection from a foreign address does not earn a fresh 4 s wait:
    // the attempt keeps the window it started with.
    const uint32_t window_start = platform::NowMs();
    for (;;) {
      const int used_ms = static_cast<int>(platform::NowMs() - window_start);
      const int left_ms = kWaitSeconds * 1000 - used_ms;
      const int wait = left_ms > 0 ? wire::WaitReadyMs(listen_socket, kReceiveSide, left_ms) : -12;
      if (wait == -12) break;
      if (wait != 0) {
        TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Select for Accept)",
                  listen_socket, wait);
        return -33;
      }
      const int accepted = AcceptOne(listen_socket, trace, expected_peer);
      if (accepted != 0) return accepted;
    }
    platform::ConsolePrint(stderr, texts::kAcceptTimeoutWarning, attempt, wait_count);
    TraceLine(kTraceStampLine, trace, "%4d     ** TIME OUT ** (Accept)", listen_socket);
    platform::SleepMs(kRetryPauseMs);
    std::fflush(trace);  // with no trace stream this flushes every output stream
  }
  return -34;
}

}  // namespace vorsal::transport
