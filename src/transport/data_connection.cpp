/*
 * Sets up FTP data connections next to a control session: in active mode it listens and announces
 * the port, otherwise it asks the server for a port and connects to it. OpenDataConnection comes
 * first and fills either the listener or the data descriptor, both held by the caller.
 * AcceptDataConnection then turns an active-mode listener into the data socket and has nothing to
 * do in passive mode. A passive request may be planned earlier with SendPassiveRequestAhead;
 * RequestPassive later reads its reply. Failures travel up as negative codes.
 */
#include "transport/data_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "transport/ip_address.h"
#include "transport/sockets.h"
#include "transport/trace.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

constexpr int kPassiveReplyArea = 512;
constexpr std::size_t kPieceMax = 7;

// Cuts the reply at runs of '(', ',' and ')'; no piece is empty.
std::vector<std::string_view> CutPieces(std::string_view text) {
  // "227 Mode (10,0,0,5,195,80)" yields "227 Mode ", "10", "0", "0", "5", "195", "80", so the text
  // before the parenthesis is piece 0 and the numbers start at piece 1.
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of("(,)", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = text.find_first_of("(,)", start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    at = end == std::string_view::npos ? text.size() : end;
  }
  return pieces;
}

// A piece holding one number 0..255 (blanks around it allowed).
bool ByteValue(std::string_view piece, int& value) {
  const std::size_t first = piece.find_first_not_of(' ');
  const std::size_t last = piece.find_last_not_of(' ');
  // The length limit counts the blanks too. An all-blank piece has to be turned away here, because
  // substr below would throw when first is npos.
  if (piece.size() > kPieceMax || first == std::string_view::npos) return false;
  const std::string_view digits = piece.substr(first, last - first + 1);
  // Three digits at most keep value at 999 or less, so the sum cannot overflow before the 255
  // check. A blank between digits fails in the loop.
  if (digits.size() > 3) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// Binds fd to address on a port of ports. 0 with chosen_port; -30 bind
// failed; -35 every port of the range is in use.
int BindInRange(int fd, IpEndpoint address, PortRange ports, std::FILE* trace) {
  // The address still carries port 0 here, which makes bind pick a free port; OpenListenSocket
  // reads the number back afterwards.
  if (ports.chosen_by_system()) {
    return bind(fd, address.get(), address.length) == 0 ? 0 : -30;
  }
  for (int port = ports.first; port <= ports.last; ++port) {
    auto* raw = reinterpret_cast<sockaddr*>(&address.storage);
    if (address.family() == AF_INET6) {
      reinterpret_cast<sockaddr_in6*>(raw)->sin6_port = htons(static_cast<uint16_t>(port));
    } else {
      reinterpret_cast<sockaddr_in*>(raw)->sin_port = htons(static_cast<uint16_t>(port));
    }
    if (bind(fd, raw, address.length) == 0) return 0;
    // Only a port in use leads on to the next one. Another error, such as an address this host
    // does not have, would fail on every port alike.
    if (errno != EADDRINUSE) return -30;
    TraceLine(kTraceStampLine, trace, "%4d     Port %d in use", fd, port);
  }
  return -35;
}

// The local address of a listener: the one given, or any IPv4 address.
bool ListenAddress(std::string_view local_address, IpEndpoint& address) {
  if (!local_address.empty()) return ParseIpAddress(local_address, 0, address);
  // Zeroed, so the port stays 0 until BindInRange sets one.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  std::memcpy(&address.storage, &any, sizeof any);
  address.length = sizeof any;
  return true;
}

// "fe80::1%eth0" becomes "fe80::1": a zone has meaning only on this host, so the server could not
// use it. Without a '%', find gives npos and substr keeps the whole text.
std::string WithoutZone(std::string_view address) {
  return std::string(address.substr(0, address.find('%')));
}

}  // namespace

// Returns a listening socket that the caller then owns, with its port in chosen_port, or a
// negative code. The Descriptor holds the socket until Release, so the early returns need no close
// of their own.
int OpenListenSocket(PortRange ports, int& chosen_port, std::FILE* trace, std::string_view local_address) {
  IpEndpoint address;
  if (!ListenAddress(local_address, address)) return -30;
  platform::Descriptor listener(
      wire::KeepAboveStdio(socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!listener.valid()) return -21;
  const int fd = listener.get();
  const int on = 1;
  // Has to come before bind. It lets a port be bound again while earlier connections on it are
  // still in TIME_WAIT, which matters when a small port range is reused for many transfers.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return -22;
  if (const int bound = BindInRange(fd, address, ports, trace); bound != 0) return bound;
  if (listen(fd, SOMAXCONN) != 0) return -31;
  std::string ignored;
  if (!wire::LocalAddress(fd, ignored, &chosen_port)) return -50;
  TraceLine(kTraceStampLine, trace, "%4d     Listen on port %d", fd, chosen_port);
  return listener.Release();
}

std::string PortCommandLine(std::string_view local_address, int port) {
  if (IsIpv6Text(local_address)) {
    return "EPRT |2|" + WithoutZone(local_address) + "|" + std::to_string(port) + "|\r\n";
  }
  std::string numbers(local_address);
  std::replace(numbers.begin(), numbers.end(), '.', ',');
  return "PORT " + numbers + "," + std::to_string(port / 256) + "," + std::to_string(port % 256) + "\r\n";
}

// Takes 50000 from "229 Mode (|||50000|)". port is written only on success.
bool ReadExtendedPassivePort(std::string_view reply, int& port) {
  const std::size_t open = reply.find('(');
  if (open == std::string_view::npos) return false;
  std::string_view rest = reply.substr(open + 1);
  if (rest.size() < 5) return false;
  const char d = rest[0];
  // The server chooses the delimiter, any printable character but a digit, which could not be told
  // from the port. Three in a row mean that the protocol and address fields are empty.
  if (d < 33 || d > 126 || (d >= '0' && d <= '9') || rest[1] != d || rest[2] != d) return false;
  rest.remove_prefix(3);
  const std::size_t end = rest.find(d);
  // At most five digits keep value within an int, and the size test has to precede the look at
  // rest[end + 1].
  if (end == std::string_view::npos || end == 0 || end > 5 || end + 1 >= rest.size() ||
      rest[end + 1] != ')') {
    return false;
  }
  int value = 0;
  for (const char c : rest.substr(0, end)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

int SendPortCommand(ControlSession& control, int port) {
  std::string local;
  if (!control.connector().LocalAddress(control.socket(), local)) return -52;
  const int outcome = control.CommandReply(PortCommandLine(local, port), {}, "200");
  // Turning the NG outcome into a negative code lets callers test for below 0 alone.
  if (outcome == 1) return -5000;
  return outcome;
}

namespace {

// PASV's six numbers: the port, and the address it names.
int ReadPassiveReply(std::string_view reply, std::string& named, int& port) {
  const std::vector<std::string_view> pieces = CutPieces(reply);
  std::array<int, 6> values{};
  // One leading text piece and six numbers. Without an opening parenthesis the first number stays
  // joined to the text, the count falls short and the reply is refused.
  if (pieces.size() < 7) return -25;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!ByteValue(pieces[i + 1], values[i])) return -25;
  }
  named = std::to_string(values[0]) + "." + std::to_string(values[1]) + "." +
          std::to_string(values[2]) + "." + std::to_string(values[3]);
  port = values[4] * 256 + values[5];
  return 0;
}

// EPSV over IPv6, PASV otherwise (or when the peer is unknown).
bool ExtendedPassive(const ControlSession& control, std::string& peer, bool& known) {
  known = control.connector().PeerAddress(control.socket(), peer);
  return known && IsIpv6Text(peer);
}

}  // namespace

void SendPassiveRequestAhead(ControlSession& control, int mode) {
  if (mode == kActiveMode || !control.ProvenAhead()) return;
  std::string peer;
  bool known = false;
  // CommandReply recognises a planned command by its line, so this must be the very line
  // RequestPassive sends; both choose it through ExtendedPassive.
  control.SendWithNext(ExtendedPassive(control, peer, known) ? "EPSV\r\n" : "PASV\r\n");
}

int RequestPassive(ControlSession& control, std::string& address, int& port) {
  std::string peer;
  bool known = false;
  const bool extended = ExtendedPassive(control, peer, known);
  // The extra byte is for the NUL, which the parsers below rely on when they take reply.data() as
  // a string.
  std::array<char, kPassiveReplyArea + 1> reply{};
  const int outcome = control.CommandReply(extended ? "EPSV\r\n" : "PASV\r\n", reply,
                                           extended ? "229" : "227");
  if (outcome == 1) return -5000;
  if (outcome < 0) return outcome;
  // The data connection goes to the host we are already talking to, whatever
  // the reply names: a reply must not point the client at a third host.
  if (!known) return -25;
  if (extended) {
    if (!ReadExtendedPassivePort(reply.data(), port)) return -25;
    address = peer;
    return 0;
  }
  std::string named;
  if (const int read = ReadPassiveReply(reply.data(), named, port); read != 0) return read;
  address = peer;
  if (named != address) {
    TraceLine(kTraceStampLine, control.trace(), "%4d     PASV names %s; using %s", control.socket(),
              named.c_str(), address.c_str());
  }
  return 0;
}

int OpenDataConnection(ControlSession& control, int mode, platform::Descriptor& listener,
                       platform::Descriptor& data) {
  std::FILE* trace = control.trace();
  if (mode == kActiveMode) {
    // Listen only where the server reaches us: the control connection's own
    // address, which PORT or EPRT announces.
    std::string local;
    if (!control.connector().LocalAddress(control.socket(), local)) return -52;
    int port = 0;
    const int listening = control.connector().Listen(local, control.settings().DataPorts, port, trace);
    if (listening < 0) return listening;
    // From here the caller's descriptor owns the listener, so a failed announcement below must
    // close it before returning.
    listener = platform::Descriptor(listening);
    const int announced = SendPortCommand(control, port);
    if (announced < 0) {
      CloseSocket(listener, trace);
      return announced;
    }
    return 0;
  }
  std::string address;
  int port = 0;
  const int passive = RequestPassive(control, address, port);
  // Passive failures are shifted by 100 to keep them apart from active ones: an unreadable reply,
  // -25, becomes -125, and a refused request, -5000, becomes -5100.
  if (passive < 0) return passive - 100;
  const int connected = control.connector().Connect(address, port, control.wait_count(), trace);
  if (connected < 0) return connected - 100;
  data = platform::Descriptor(connected);
  return 0;
}

// In active mode the server connects only after it has a transfer command, so this call belongs
// behind that command. data is set only on success.
int AcceptDataConnection(ControlSession& control, int mode, platform::Descriptor& listener,
                         platform::Descriptor& data) {
  if (mode != kActiveMode) return 0;
  std::string peer;
  if (!control.connector().PeerAddress(control.socket(), peer)) {
    CloseSocket(listener, control.trace());
    return -60;
  }
  const int accepted = control.connector().Accept(listener, control.wait_count(), control.trace(), peer);
  if (accepted < 0) return accepted;
  data = platform::Descriptor(accepted);
  return 0;
}

}  // namespace vorsal::transport
