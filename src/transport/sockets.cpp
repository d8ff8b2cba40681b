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
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/descriptor.h"
#include "transport/ip_address.h"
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

int CloseSocket(platform::Descriptor& socket, std::FILE* trace) {
  if (!socket.valid()) return 0;
  const int fd = socket.get();
  if (socket.Close() != 0) {
    TraceLine(kTraceStampLine, trace, "%4d     ** ERROR!! %d ** (Close)", fd, errno);
    return -93;
  }
  TraceLine(kTraceStampLine, trace, "%4d     Closed", fd);
  return 0;
}

namespace {

bool SetReuseAddress(int socket) {
  const int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

// One connection attempt under way: its socket (non-blocking until it wins)
// and the address it goes to.
struct Attempt {
  platform::Descriptor socket;
  const std::string* address = nullptr;
};

void TraceConnectFailure(const Attempt& attempt, int port, int error, std::FILE* trace) {
  TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d,%d ** (Connect to %s)", attempt.socket.get(),
            error, error, EndpointText(*attempt.address, port).c_str());
}

// Starts connecting to one address without waiting: 0 with the attempt
// under way (or already connected: connected is true), else its failure
// code (-20, -21, -22, -25).
int StartAttempt(const std::string& address, int port, std::FILE* trace, Attempt& attempt,
                 bool& connected) {
  IpEndpoint peer;
  if (!ParseIpAddress(address, port, peer)) return -20;
  attempt.address = &address;
  attempt.socket = platform::Descriptor(
      wire::KeepAboveStdio(socket(peer.family(), SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!attempt.socket.valid()) return -21;
  const int fd = attempt.socket.get();
  if (!SetReuseAddress(fd)) return -22;
  TraceLine(kTraceStampLine, trace, "%4d     Try to connect with %s", fd, EndpointText(address, port).c_str());
  if (!platform::SetBlocking(fd, false)) {
    TraceConnectFailure(attempt, port, errno, trace);
    return -25;
  }
  connected = connect(fd, peer.get(), peer.length) == 0;
  // An interrupted connect goes on in the background, as one in progress.
  if (connected || errno == EINPROGRESS || errno == EINTR) return 0;
  TraceConnectFailure(attempt, port, errno, trace);
  return -25;
}

// The outcome of an attempt its socket reported on: 0 connected, else the
// error number.
int AttemptError(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

int ConnectTo(std::string_view address, int port, int wait_count, std::FILE* trace) {
  const std::string text(address);
  std::string used;
  return ConnectFirst(std::span<const std::string>(&text, 1), port, wait_count, trace, used);
}

namespace {

// Waits up to timeout_ms for the running attempts to answer. An attempt that
// failed is traced and dropped (failed is set); one that connected becomes
// the only one left. True when one connected.
bool ReapAttempts(std::vector<Attempt>& running, int port, int timeout_ms, std::FILE* trace, bool& failed) {
  std::vector<pollfd> entries;
  entries.reserve(running.size());
  for (const Attempt& attempt : running) entries.push_back({attempt.socket.get(), POLLOUT, 0});
  if (poll(entries.data(), entries.size(), timeout_ms) <= 0) return false;  // EINTR: the caller waits again
  std::vector<int> errors(entries.size(), -1);  // -1: no answer yet
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].revents == 0) continue;
    errors[i] = AttemptError(entries[i].fd);
    if (errors[i] == 0) {
      Attempt winner = std::move(running[i]);
      running.clear();  // the others are closed unannounced
      running.push_back(std::move(winner));
      return true;
    }
  }
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (errors[i] < 0) continue;
    TraceConnectFailure(running[i], port, errors[i], trace);
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    failed = true;
  }
  return false;
}

// The attempt that connected, handed over in blocking mode.
int HandOver(Attempt& won, int port, std::FILE* trace, std::string& used) {
  const int fd = won.socket.get();
  if (!platform::SetBlocking(fd, true)) {
    TraceConnectFailure(won, port, errno, trace);
    return -25;
  }
  TraceLine(kTraceStampLine, trace, "%4d     Connected", fd);
  used = *won.address;
  return won.socket.Release();
}

}  // namespace

int ConnectFirst(std::span<const std::string> addresses, int port, int wait_count, std::FILE* trace,
                 std::string& used) {
  // The same budget as the other waits: the kernel's SYN retries would
  // otherwise let a host that drops the attempt hold the run for minutes.
  const uint32_t start = platform::NowMs();
  const int64_t budget_ms = static_cast<int64_t>(std::max(wait_count, 1)) * kWaitSeconds * 1000;
  std::vector<Attempt> running;
  std::size_t next = 0;
  int64_t next_start_ms = 0;  // since start
  int failure = -20;
  for (;;) {
    const int64_t now_ms = platform::NowMs() - start;
    if (next < addresses.size() && (running.empty() || now_ms >= next_start_ms)) {
      Attempt attempt;
      bool connected = false;
      const int started = StartAttempt(addresses[next++], port, trace, attempt, connected);
      if (started != 0) {
        if (started != -20 || failure == -20) failure = started;
        continue;  // the next address starts at once
      }
      if (connected) return HandOver(attempt, port, trace, used);  // the others close unannounced
      running.push_back(std::move(attempt));
      next_start_ms = now_ms + kAttemptDelayMs;
      continue;
    }
    if (running.empty()) return failure;
    if (now_ms >= budget_ms) {
      for (const Attempt& attempt : running) TraceConnectFailure(attempt, port, ETIMEDOUT, trace);
      return -25;
    }
    const int64_t until_ms = next < addresses.size() ? std::min(next_start_ms, budget_ms) : budget_ms;
    bool failed = false;
    if (ReapAttempts(running, port, static_cast<int>(until_ms - now_ms), trace, failed)) {
      return HandOver(running.front(), port, trace, used);
    }
    if (failed) {
      failure = -25;
      next_start_ms = 0;  // a failure starts the next attempt at once
    }
  }
}

namespace {

// Accepts one pending connection. The new socket; -32 or -60 with the
// listener (and an accepted socket) closed, as neither is of further use; 0
// when it came from a foreign address, or was reset before its peer could be
// read, and was closed.
int AcceptOne(platform::Descriptor& listener, std::FILE* trace, std::string_view expected_peer) {
  const int listen_socket = listener.get();
  platform::Descriptor accepted(
      wire::KeepAboveStdio(accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC)));
  const int fd = accepted.get();
  if (fd < 0) {
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Accept)", listen_socket, errno);
    CloseSocket(listener, trace);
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
    CloseSocket(listener, trace);
    return -60;
  }
  if (!expected_peer.empty() && peer != expected_peer) {
    TraceLine(kTraceStampLine, trace, "%4d     Refused connection from %s", listen_socket,
              EndpointText(peer, port).c_str());
    return 0;
  }
  TraceLine(kTraceStampLine, trace, "%4d     Accepted for %s. Create socket %d", listen_socket,
            EndpointText(peer, port).c_str(), fd);
  return accepted.Release();
}

}  // namespace

int AcceptConnection(platform::Descriptor& listener, int wait_count, std::FILE* trace,
                     std::string_view expected_peer) {
  const int listen_socket = listener.get();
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
      const int accepted = AcceptOne(listener, trace, expected_peer);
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
