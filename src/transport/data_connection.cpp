#include "transport/data_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "transport/sockets.h"
#include "transport/trace.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

constexpr int kPassiveReplyArea = 512;
constexpr std::size_t kPieceMax = 7;

// Cuts the reply at runs of '(', ',' and ')'; no piece is empty.
std::vector<std::string_view> CutPieces(std::string_view text) {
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
  if (piece.size() > kPieceMax || first == std::string_view::npos) return false;
  const std::string_view digits = piece.substr(first, last - first + 1);
  if (digits.size() > 3) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

}  // namespace

int OpenListenSocket(int port, int& chosen_port, std::FILE* trace, std::string_view local_address) {
  platform::Descriptor listener(wire::KeepAboveStdio(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!listener.valid()) return -21;
  const int fd = listener.get();
  const int on = 1;
  int failure = 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!local_address.empty()) local.sin_addr.s_addr = inet_addr(std::string(local_address).c_str());
  std::string ignored;
  if (local.sin_addr.s_addr == INADDR_NONE) {
    failure = -30;
  } else if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    failure = -22;
  } else if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    failure = -30;
  } else if (listen(fd, SOMAXCONN) != 0) {
    failure = -31;
  } else if (!wire::LocalAddress(fd, ignored, &chosen_port)) {
    failure = -50;
  }
  if (failure != 0) return failure;
  TraceLine(kTraceStampLine, trace, "%4d     Listen on port %d", fd, chosen_port);
  return listener.Release();
}

int SendPortCommand(ControlSession& control, int port) {
  std::string local;
  if (!control.connector().LocalAddress(control.socket(), local)) return -52;
  for (char& c : local) {
    if (c == '.') c = ',';
  }
  const std::string command = "PORT " + local + "," + std::to_string(port / 256) + "," +
                              std::to_string(port % 256) + "\r\n";
  const int outcome = control.CommandReply(command, {}, "200");
  if (outcome == 1) return -5000;
  return outcome;
}

int RequestPassive(ControlSession& control, std::string& address, int& port) {
  std::array<char, kPassiveReplyArea + 1> reply{};
  const int outcome = control.CommandReply("PASV\r\n", reply, "227");
  if (outcome == 1) return -5000;
  if (outcome < 0) return outcome;
  const std::vector<std::string_view> pieces = CutPieces(reply.data());
  std::array<int, 6> values{};
  if (pieces.size() < 7) return -25;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!ByteValue(pieces[i + 1], values[i])) return -25;
  }
  const std::string named = std::to_string(values[0]) + "." + std::to_string(values[1]) + "." +
                            std::to_string(values[2]) + "." + std::to_string(values[3]);
  // The data connection goes to the host we are already talking to, whatever
  // the reply names: a reply must not point the client at a third host.
  if (!control.connector().PeerAddress(control.socket(), address)) return -25;
  if (named != address) {
    TraceLine(kTraceStampLine, control.trace(), "%4d     PASV names %s; using %s", control.socket(),
              named.c_str(),
              address.c_str());
  }
  port = values[4] * 256 + values[5];
  return 0;
}

int OpenDataConnection(ControlSession& control, int mode, int& first, int& data) {
  std::FILE* trace = control.trace();
  if (mode == kActiveMode) {
    // Listen only where the server reaches us: the control connection's own
    // address, which PORT announces.
    std::string local;
    if (!control.connector().LocalAddress(control.socket(), local)) return -52;
    int port = 0;
    first = control.connector().Listen(local, port, trace);
    if (first < 0) return first;
    const int announced = SendPortCommand(control, port);
    if (announced < 0) {
      CloseSocket(first, trace);
      return announced;
    }
    return 0;
  }
  std::string address;
  int port = 0;
  const int passive = RequestPassive(control, address, port);
  if (passive < 0) return passive - 100;
  data = control.connector().Connect(address, port, control.wait_count(), trace);
  if (data < 0) return data - 100;
  first = data;
  return 0;
}

int AcceptDataConnection(ControlSession& control, int mode, int listen_socket, int& data) {
  if (mode != kActiveMode) return 0;
  std::string peer;
  if (!control.connector().PeerAddress(control.socket(), peer)) {
    CloseSocket(listen_socket, control.trace());
    return -60;
  }
  data = control.connector().Accept(listen_socket, control.wait_count(), control.trace(), peer);
  return data < 0 ? data : 0;
}

}  // namespace vorsal::transport
