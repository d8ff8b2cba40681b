#include "transport/control_session.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/terminal.h"
#include "platform/wipe.h"
#include "transport/reply_lines.h"
#include "transport/resolve.h"
#include "transport/sockets.h"
#include "transport/texts.h"
#include "transport/trace.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

constexpr int kPasswordMax = 32;
// The most early reply text dropped before one command: a server that never
// stops talking meets the reply's own limits after it.
constexpr std::size_t kEarlyReplyLimit = 64 * 1024;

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
  return FtpServicePort();
}

// The three-digit code of the last line of judged reply text (the deciding
// final line, which ends it); 0 when that line has no code.
int DecidingReplyCode(std::string_view judged) {
  while (judged.ends_with('\r') || judged.ends_with('\n')) judged.remove_suffix(1);
  const std::size_t start = judged.find_last_of('\n');
  const std::string_view line = judged.substr(start == std::string_view::npos ? 0 : start + 1);
  if (line.size() < 3) return 0;
  int code = 0;
  for (const char c : line.substr(0, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace

// Without a connection the link stands on no socket, and every exchange fails
// as one on a closed socket does.
ControlSession::ControlSession(const SessionSettings& settings)
    : settings_(settings),
      connector_(settings.Connections != nullptr ? settings.Connections : &SystemConnector()),
      link_(std::make_unique<SocketLink>(kNoSocket)) {
  if (settings_.Ahead == nullptr) settings_.Ahead = std::make_shared<SendAheadRecord>();
}

ControlSession::ControlSession(const SessionSettings& settings, platform::Descriptor socket)
    : ControlSession(settings) {
  socket_ = std::move(socket);
  link_ = connector_->Link(socket_.get());
}

IoControl ControlSession::LineIo(LineCode code) const {
  IoControl io;
  io.Code = code == LineCode::kNames ? settings_.NameConv : 0;
  io.WaitCount = static_cast<int16_t>(settings_.WaitCount);
  return io;
}

// A command line as it goes on the wire (converted, in send_area_): 0, a
// conversion failure, or -49 for a line break inside it.
int ControlSession::ConvertLine(std::string_view command, IoControl& io, std::string_view& bytes) {
  io.State = 0;
  if (const int failed = wire::ConvertOutgoing(command, io, send_area_, bytes); failed != 0) {
    return failed;
  }
  return HasInnerLineBreak(bytes) ? -49 : 0;
}

// Sends a command line with the checks and trace of SendData.
int ControlSession::SendCommandLine(std::string_view command, IoControl& io) {
  std::string_view bytes;
  if (const int failed = ConvertLine(command, io, bytes); failed != 0) return failed;
  const int sent = wire::SendAll(*link_, bytes, io, settings_.Trace);
  if (sent < 0) return sent;
  wire::TraceSent(link_->Label(), command, sent, io, settings_.Trace);
  return sent;
}

// One chunk for a reader: the kept text first, else one receive once the
// link is readable, every wait within the reply's budget.
int ControlSession::ReadChunk(std::span<char> into, int capacity, IoControl& io,
                              wire::WaitBudget& budget) {
  if (!unread_.empty() && capacity > 0) {
    const std::size_t n = std::min(unread_.size(), static_cast<std::size_t>(capacity));
    std::copy_n(unread_.data(), n, into.data());
    into[n] = '\0';
    unread_.erase(0, n);
    return static_cast<int>(n);
  }
  if (capacity <= 0) return 0;
  for (;;) {
    const int ready = budget.Wait(kReceiveSide);
    if (ready != 0) return ready;
    int64_t raw = 0;
    // A readable link may still give nothing (part of a TLS record): the
    // receive's own waits count against the reply's budget too.
    const int got = wire::ReceiveWithin(*link_, into, capacity, &raw, io, settings_.Trace, budget);
    // Bytes that convert to nothing yet: the rest of the character follows.
    if (got != 0 || raw == 0) return got;
  }
}

// Reads into area until its complete lines hold a deciding final line
// (JudgeReplyLines), all within one WaitBudget and the area's capacity.
// The text after the deciding line is kept for the next reader.
int ControlSession::ReadReply(std::span<char> area, std::string_view expected, IoControl& io) {
  const std::size_t capacity = area.size() - 1;
  area[0] = '\0';
  wire::WaitBudget budget(*link_, io, settings_.Trace);
  std::size_t filled = 0;
  std::size_t scanned = 0;  // start of the first line not yet judged
  for (;;) {
    io.State = 0;
    const int got = ReadChunk(area.subspan(filled), static_cast<int>(capacity - filled), io, budget);
    if (got <= 0) {
      if (io.TraceMode == kTraceJudged) TraceJudged(std::string_view(area.data(), filled));
      return got < 0 ? got : -45;  // 0: the peer closed, or the reply fills the area
    }
    filled += static_cast<std::size_t>(got);
    const std::string_view text(area.data(), filled);
    const ReplyEnd end = JudgeReplyLines(text, scanned, expected);
    scanned = end.scanned;
    if (end.outcome == kReplyIncomplete) continue;
    last_reply_code_ = DecidingReplyCode(text.substr(0, scanned));
    // Kept text the area had no room for is still in unread_, after this.
    unread_.insert(0, text.substr(scanned));
    area[scanned] = '\0';
    if (io.TraceMode == kTraceJudged) TraceJudged(text.substr(0, scanned));
    return end.outcome;
  }
}

// A reply read while commands sent ahead wait for theirs is traced once it
// is judged, so that the trace shows it before the next command as one
// command at a time would, however the replies arrived together. Text kept
// after the last of them is traced with it, as it arrived.
void ControlSession::TraceJudged(std::string_view reply) {
  wire::TraceReplyText(link_->Label(), reply, settings_.Trace);
  if (sent_ahead_.empty()) wire::TraceReplyText(link_->Label(), unread_, settings_.Trace);
}

// Reply text that came before a command went out answers no command of this
// one (a second 226 after a transfer, say): read as its reply, it would
// shift every reply after it onto the wrong command. What the readers kept
// and what the link holds now (no wait) is traced and dropped.
void ControlSession::DropEarlyReplies() {
  std::string early;
  early.swap(unread_);
  std::array<char, 1024> chunk{};
  while (early.size() < kEarlyReplyLimit) {
    const ssize_t n = link_->ReceiveSome(chunk.data(), chunk.size());
    // Nothing more now, the end or a failure: the command's own exchange
    // meets what stands.
    if (n <= 0) break;
    early.append(chunk.data(), static_cast<std::size_t>(n));
  }
  TraceDropped(early);
}

void ControlSession::TraceDropped(std::string_view early) const {
  if (early.empty()) return;
  std::string_view shown(early);
  while (shown.ends_with('\r') || shown.ends_with('\n')) shown.remove_suffix(1);
  TraceLine(kTraceStampLine, settings_.Trace, "%4d <-- (before the command; dropped) %.*s", link_->Label(),
            static_cast<int>(shown.size()), shown.data());
}

int ControlSession::CommandReply(std::string_view command, std::span<char> reply,
                                 std::string_view expected, LineCode code, int wait_count) {
  const std::span<char> area = reply.empty() ? std::span<char>(reply_area_) : reply;
  if (!sent_ahead_.empty()) {
    const SentAhead& next = sent_ahead_.front();
    if (next.command == command && next.code == code) return ReadAheadReply(area, expected, code, wait_count);
    // Only a failed reply leads off the planned path: what went ahead of it
    // is never read, and no later reply can be trusted to be in its turn.
    sent_ahead_.clear();
    settings_.Ahead->unfit = true;
  }
  IoControl io = LineIo(code);
  DropEarlyReplies();
  if (wait_count > 0) io.WaitCount = static_cast<int16_t>(std::min(wait_count, 9999));
  const int sent = planned_.empty() ? SendCommandLine(command, io) : SendBatch(command, io);
  if (sent < 0) return sent;
  if (sent_ahead_.empty()) return ReadReply(area, expected, io);
  io.TraceMode = kTraceJudged;
  const int outcome = ReadReply(area, expected, io);
  batch_first_reply_ms_ = link_->NowMs() - batch_sent_at_;
  return JudgeAheadOutcome(command, Repeat::kSafe, area, expected, io, outcome);
}

int ControlSession::AwaitReply(std::span<char> reply, std::string_view expected_code,
                               LineCode code) {
  IoControl io = LineIo(code);
  return ReadReply(reply.empty() ? std::span<char>(reply_area_) : reply, expected_code, io);
}

int ControlSession::CloseSocketTraced(std::FILE* trace) {
  secured_ = false;
  link_ = std::make_unique<SocketLink>(kNoSocket);
  unread_.clear();
  planned_.clear();
  sent_ahead_.clear();
  proven_ = false;
  return CloseSocket(socket_, trace);
}

void ControlSession::Drop() { CloseSocketTraced(nullptr); }

int ControlSession::Open(std::string_view address, std::string_view port_text) {
  const std::string only(address);
  std::string used;
  return Open(std::span<const std::string>(&only, 1), port_text, used);
}

int ControlSession::Open(std::span<const std::string> addresses, std::string_view port_text,
                         std::string& used) {
  Drop();
  const int control = connector_->ConnectFirst(addresses, ServicePort(port_text), settings_.WaitCount,
                                               settings_.Trace, used);
  if (control < 0) return control - 100;
  socket_ = platform::Descriptor(control);
  link_ = connector_->Link(control);
  const int outcome = AwaitReply({}, "220");
  if (outcome != 0) {
    CloseSocketTraced(settings_.Trace);
    return outcome == 1 ? -5100 : outcome - 100;
  }
  if (!settings_.Tls) return 0;
  const int secured = StartTls();
  if (secured != 0) CloseSocketTraced(settings_.Trace);
  return secured;
}

// AUTH TLS and the handshake: after this every byte of the control
// connection, USER and PASS first, is encrypted.
int ControlSession::StartTls() {
  const int outcome = CommandReply("AUTH TLS\r\n", {}, "234");
  if (outcome == 1) return -5300;
  if (outcome < 0) return outcome - 300;
  // Text the server sent behind its 234 would be clear text inside the
  // encrypted stream: anybody's, not the server's.
  if (!unread_.empty()) return -370;
  if (!tls_context_.Ready()) {
    const int created = tls_context_.Create(settings_.TlsCaFile);
    if (created != 0) return created - 300;
  }
  const int started = connector_->Secure(link_, tls_context_, settings_.TlsHost, nullptr,
                                         LineIo(LineCode::kPlain), settings_.Trace);
  if (started != 0) return started - 300;
  secured_ = true;
  return 0;
}

int ControlSession::OpenDataLink(int data, std::unique_ptr<ByteLink>& link) {
  link = connector_->Link(data);
  if (!secured_) return 0;
  return connector_->Secure(link, tls_context_, settings_.TlsHost, link_.get(),
                            LineIo(LineCode::kPlain), settings_.Trace);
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
  platform::WipeBytes(command.data(), command.size());
  if (pass_outcome == 1) return -5200;
  if (pass_outcome < 0) return pass_outcome - 200;
  if (!secured_) return 0;
  // Data connections are encrypted too (PBSZ 0 must come before PROT).
  const int size_outcome = CommandReply("PBSZ 0\r\n", {}, "200");
  if (size_outcome == 1) return -5300;
  if (size_outcome < 0) return size_outcome - 300;
  const int prot_outcome = CommandReply("PROT P\r\n", {}, "200");
  if (prot_outcome == 1) return -5400;
  if (prot_outcome < 0) return prot_outcome - 400;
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
