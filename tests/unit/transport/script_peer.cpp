/*
 * Plays the server end of an FTP dialogue over loopback. The ScriptPeer constructor opens a
 * listener and starts a thread that accepts one control connection, wraps it in a PeerSession and
 * runs the test's script on it. ReadLine collects the received lines, and Finish joins the thread
 * before handing them out. A script can also open data connections, either with ListenForData
 * followed by AcceptData or with ConnectForPort.
 */
#include "script_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "transport/sockets.h"

namespace vorsal::transport::testing {

int ListenLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The zeroed sin_port lets bind pick a free port; getsockname later writes the chosen number
  // into this same struct. The port argument is set only on success.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  port = ntohs(local.sin_port);
  return fd;
}

int AcceptWithin(int listen_fd) {
  pollfd entry{listen_fd, POLLIN, 0};
  if (poll(&entry, 1, 20000) <= 0) return -1;
  const int fd = accept(listen_fd, nullptr, nullptr);
  const int on = 1;
  // Without Nagle's delay, small pieces go out at once instead of being merged, which SendSplit
  // depends on.
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Bytes after the first CR LF stay in pending_, so one recv that brings two lines serves two
// calls. A time-out, an error and a blank line all return "", but only the blank line is recorded.
std::string PeerSession::ReadLine() {
  for (;;) {
    const std::size_t end = pending_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      // The lock guards lines_, which Lines copies; pending_ is touched by ReadLine alone.
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      return line;
    }
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, 20000) <= 0) return "";
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void PeerSession::Send(std::string_view bytes) { WriteAll(fd_, bytes); }

bool PeerSession::TrySend(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test process.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void PeerSession::SendSplit(const std::vector<std::string>& pieces, int pause_ms) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    Send(pieces[i]);
  }
}

void PeerSession::Close() {
  CloseFd(fd_);
  // Makes a second Close harmless: ScriptPeer closes the session after the script, even when the
  // script has already done so.
  fd_ = -1;
}

int PeerSession::ListenForData() {
  int port = 0;
  data_listen_ = ListenLoopback(port);
  return port;
}

// The listener is closed whether or not a client came, so each data connection needs its own
// ListenForData. The caller owns the returned descriptor.
int PeerSession::AcceptData() {
  const int fd = AcceptWithin(data_listen_);
  CloseFd(data_listen_);
  data_listen_ = -1;
  return fd;
}

int PeerSession::ConnectForPort(std::string_view port_line) {
  // "PORT h1,h2,h3,h4,p1,p2"
  std::array<unsigned, 6> v{};
  std::string_view rest = port_line;
  if (!rest.starts_with("PORT ")) return -1;
  rest.remove_prefix(5);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) {
      if (rest.empty() || rest.front() != ',') return -1;
      rest.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), v[i]);
    if (error != std::errc{}) return -1;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  const unsigned* h = v.data();
  const unsigned* p = v.data() + 4;
  const std::string address = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." +
                              std::to_string(h[2]) + "." + std::to_string(h[3]);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // The port travels as two decimal bytes, high one first: "78,32" gives 78 * 256 + 32 = 20000.
  peer.sin_port = htons(static_cast<uint16_t>(p[0] * 256 + p[1]));
  inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string PeerSession::ReadAll(int fd) {
  std::string all;
  char buffer[65536];
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    // A time-out ends the loop like a close does, so the result may be only part of the stream.
    if (poll(&entry, 1, 20000) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

void PeerSession::WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PeerSession::CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

std::vector<std::string> PeerSession::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

ScriptPeer::ScriptPeer(Script script) {
  listen_fd_ = ListenLoopback(port_);
  // Starts after listen_fd_ and port_ are set, because the thread uses the listener at once. A
  // client may connect before accept runs; the listen queue holds it.
  thread_ = std::thread([this, script = std::move(script)] {
    const int fd = AcceptWithin(listen_fd_);
    if (fd < 0) return;
    PeerSession session(fd);
    script(session);
    lines_ = session.Lines();
    session.Close();
  });
}

ScriptPeer::~ScriptPeer() {
  // The thread may still be polling the listener, so it is joined before the descriptor is closed.
  Finish();
  PeerSession::CloseFd(listen_fd_);
}

std::vector<std::string> ScriptPeer::Finish() {
  // The join makes reading lines_ without a lock correct, and joinable lets the destructor call
  // Finish again after a test has.
  if (thread_.joinable()) thread_.join();
  return lines_;
}

int ConnectToPeer(const ScriptPeer& peer) { return ConnectTo("127.0.0.1", peer.port(), 1, nullptr); }

ScriptPeer::Script ReplyChunks(std::vector<std::string> chunks, bool read_command,
                               bool close_after) {
  return [chunks = std::move(chunks), read_command, close_after](PeerSession& s) {
    if (read_command) s.ReadLine();
    s.SendSplit(chunks);
    if (close_after) {
      s.Close();
      return;
    }
    s.ReadLine();  // hold the connection until the client is done
  };
}

}  // namespace vorsal::transport::testing
