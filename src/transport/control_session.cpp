#include "transport/control_session.h"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/terminal.h"
#include "transport/sockets.h"
#include "transport/texts.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

constexpr int kDefaultFtpPort = 21;
constexpr int kPasswordMax = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A final reply line: three digits and a space.
bool IsFinalLine(std::string_view line) {
  return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
         line[3] == ' ';
}

// The text after the last CR LF that does not end the chunk.
std::string_view LastLineOfChunk(std::string_view chunk) {
  std::size_t search_end = chunk.size();
  if (chunk.ends_with("\r\n")) search_end -= 2;
  const std::size_t cut = chunk.substr(0, search_end).rfind("\r\n");
  return cut == std::string_view::npos ? chunk : chunk.substr(cut + 2);
}

bool Matches(std::string_view line, std::string_view expected) {
  for (std::size_t at = 0; at < expected.size(); at += 4) {
    if (line.substr(0, 3) == expected.substr(at, 3)) return true;
  }
  return false;
}

// CR or LF inside the line, before its closing CR LF.
bool HasInnerLineBreak(std::string_view bytes) {
  if (bytes.ends_with("\r\n")) bytes.remove_suffix(2);
  return bytes.find_first_of("\r\n") != std::string_view::npos;
}

int ServicePort(std::string_view port_text) {
  if (!port_text.empty()) {
    int port = 0;
    std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    return port;
  }
  const servent* entry = getservbyname("ftp", "tcp");
  return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : kDefaultFtpPort;
}

}  // namespace

// Without a connection the link stands on no socket, and every exchange fails
// as one on a closed socket does.
ControlSession::ControlSession(const SessionSettings& settings)
    : settings_(settings), link_(std::make_unique<SocketLink>(kNoSocket)) {}

ControlSession::ControlSession(const SessionSettings& settings, platform::Descriptor socket)
    : settings_(settings),
      socket_(std::move(socket)),
      link_(std::make_unique<SocketLink>(socket_.get())) {}

ControlSession::ControlSession(const SessionSettings& settings, std::unique_ptr<ByteLink> link,
                               platform::Descriptor socket)
    : settings_(settings), socket_(std::move(socket)), link_(std::move(link)) {}

IoControl ControlSession::LineIo(LineCode code) const {
  IoControl io;
  io.Code = code == LineCode::kNames ? settings_.NameConv : 0;
  io.WaitCount = static_cast<int16_t>(settings_.WaitCount);
  return io;
}

// Sends a command line with the checks and trace of SendData.
int ControlSession::SendCommandLine(std::string_view command, IoControl& io) {
  io.State = 0;
  std::string_view bytes;
  if (const int failed = wire::ConvertOutgoing(command, io, send_area_, bytes); failed != 0) {
    return failed;
  }
  if (HasInnerLineBreak(bytes)) return -49;
  const int sent = wire::SendAll(*link_, bytes, io, settings_.Trace);
  if (sent < 0) return sent;
  wire::TraceSent(link_->Label(), command, sent, io, settings_.Trace);
  return sent;
}

// One chunk for a reader: the kept text first, else one ReceiveData.
int ControlSession::ReadChunk(std::span<char> into, int capacity, IoControl& io) {
  if (!unread_.empty() && capacity > 0) {
    const std::size_t n = std::min(unread_.size(), static_cast<std::size_t>(capacity));
    std::copy_n(unread_.data(), n, into.data());
    into[n] = '\0';
    unread_.erase(0, n);
    return static_cast<int>(n);
  }
  return ReceiveData(*link_, into, capacity, nullptr, io, settings_.Trace);
}

int ControlSession::CommandReply(std::string_view command, std::span<char> reply,
                                 std::string_view expected, LineCode code) {
  IoControl io = LineIo(code);
  const int sent = SendCommandLine(command, io);
  if (sent < 0) return sent;
  const std::span<char> area = reply.empty() ? std::span<char>(reply_area_) : reply;
  const std::size_t capacity = area.size() - 1;
  area[0] = '\0';
  std::size_t filled = 0;
  std::size_t scanned = 0;  // start of the first line not yet judged
  for (;;) {
    io.State = 0;
    const int got = ReadChunk(area.subspan(filled), static_cast<int>(capacity - filled), io);
    if (got < 0) return got;
    if (got == 0) return -45;
    filled += static_cast<std::size_t>(got);
    const std::string_view text(area.data(), filled);
    // Judge the complete lines in order: the first final line that is not
    // preliminary ends the reply, and whatever came after it (a server may
    // send "150" and "226" together) is kept for the next reader.
    for (std::size_t end; (end = text.find("\r\n", scanned)) != std::string_view::npos;) {
      const std::string_view line = text.substr(scanned, end - scanned);
      scanned = end + 2;
      if (!IsFinalLine(line)) continue;
      int outcome = 0;
      if (!expected.empty() && !Matches(line, expected)) {
        if (line[0] == '1') continue;
        outcome = 1;
      }
      unread_.assign(text.substr(scanned));
      area[scanned] = '\0';
      return outcome;
    }
  }
}

int ControlSession::AwaitReply(std::span<char> reply, std::string_view expected_code,
                               LineCode code) {
  const std::span<char> area = reply.empty() ? std::span<char>(reply_area_) : reply;
  const int capacity = static_cast<int>(area.size()) - 1;
  IoControl io = LineIo(code);
  for (;;) {
    io.State = 0;
    const int got = ReadChunk(area, capacity, io);
    if (got < 0) return got;
    if (got == 0) return -45;
    const std::string_view last =
        LastLineOfChunk(std::string_view(area.data(), static_cast<std::size_t>(got)));
    if (last.starts_with(expected_code)) {
      if (last.size() > 3 && last[3] == '-') continue;
      return 0;
    }
    if (!last.starts_with('1')) return 1;
  }
}

int ControlSession::CloseSocketTraced(std::FILE* trace) {
  link_ = std::make_unique<SocketLink>(kNoSocket);
  unread_.clear();
  return CloseSocket(socket_, trace);
}

void ControlSession::Drop() { CloseSocketTraced(nullptr); }

int ControlSession::Open(std::string_view address, std::string_view port_text) {
  Drop();
  const int control = ConnectTo(address, ServicePort(port_text), settings_.WaitCount, settings_.Trace);
  if (control < 0) return control - 100;
  socket_ = platform::Descriptor(control);
  link_ = std::make_unique<SocketLink>(control);
  const int outcome = AwaitReply({}, "220");
  if (outcome == 0) return 0;
  CloseSocketTraced(settings_.Trace);
  return outcome == 1 ? -5100 : outcome - 100;
}

int ControlSession::Login(std::string_view user, std::span<char> password) {
  const int user_outcome = CommandReply("USER " + std::string(user) + "\r\n", {}, "331");
  if (user_outcome == 1) return -5100;
  if (user_outcome < 0) return user_outcome - 100;
  if (password.empty()) return -5201;
  if (password[0] == '\0') {
    const int max_length = std::min<int>(kPasswordMax, static_cast<int>(password.size()) - 1);
    platform::ReadHiddenInput(password.data(), max_length, texts::kPasswordPrompt);
    std::fputc('\n', stdout);
    if (password[0] == '\0') return -5201;
  }
  std::string command = "PASS ";
  const std::string_view typed(password.data(), password.size());
  command += typed.substr(0, typed.find('\0'));
  command += "\r\n";
  const int pass_outcome = CommandReply(command, {}, "230");
  wire::Wipe(command);
  if (pass_outcome == 1) return -5200;
  if (pass_outcome < 0) return pass_outcome - 200;
  return 0;
}

int ControlSession::Close() {
  const int outcome = CommandReply("QUIT\r\n", {}, "221");
  if (outcome == 1) {
    CloseSocketTraced(settings_.Trace);
    return -5100;
  }
  if (outcome < 0) {
    CloseSocketTraced(nullptr);
    return outcome - 100;
  }
  const int closed = CloseSocketTraced(settings_.Trace);
  return closed < 0 ? closed - 100 : 0;
}

}  // namespace vorsal::transport
