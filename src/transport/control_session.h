// One control connection and everything that belongs to it: the socket and
// the link its bytes pass through, the name conversion, the wait count, the
// trace stream, reply text that arrived ahead of its reader and the readers'
// reply area. Two sessions in one process share nothing.
//
// Reader outcome: 0 expected reply (or any final reply when nothing is
// expected), 1 NG reply (a final reply with an unexpected code), or a negative
// transport code of SendData/ReceiveData.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charconv/conv_code.h"
#include "platform/descriptor.h"
#include "transport/byte_link.h"
#include "transport/connector.h"
#include "transport/send_receive.h"
#include "transport/tls/tls_context.h"

namespace vorsal::transport {

namespace wire {
class WaitBudget;
}
// Size of the session's own reply area (capacity 1023 plus the NUL).
inline constexpr int kReplyAreaSize = 1024;
// How long the reply to a command sent ahead may be late, beyond twice what
// the first reply of its write took, before the command counts as dropped.
inline constexpr int kAheadReplyWaitMs = 2000;

// Whether a job's commands may go out before the reply to the one before
// them (docs/ARCHITECTURE.md, "Commands sent ahead"). One record for every
// connection of a job: a server found unfit for it is asked one command at a
// time on all of them from then on.
struct SendAheadRecord {
  std::atomic<bool> allowed{false};  // the job sends ahead (a tree job)
  std::atomic<bool> unfit{false};    // a server mishandled commands sent ahead
};

struct SessionSettings {
  charconv::ConvCode NameConv = 0;  // conversion of names in commands and listings
  int WaitCount = 6;                // 4 s readiness waits before a time-out
  std::FILE* Trace = nullptr;       // protocol trace; nullptr: none
  // FTP over TLS on the control and every data connection: the certificate
  // must be valid for TlsHost (the host as the user wrote it) and lead to a
  // CA of TlsCaFile (PEM), or of the system's store when it is empty.
  bool Tls = false;
  std::string TlsHost{};
  std::string TlsCaFile{};
  // Where the control and data connections come from; nullptr: the system's
  // sockets (SystemConnector).
  Connector* Connections = nullptr;
  // The local ports of active-mode listeners (-dp); {0, 0}: the system's choice.
  PortRange DataPorts{};
  // Shared by the connections of one job; made by the first session when
  // nullptr.
  std::shared_ptr<SendAheadRecord> Ahead{};
};

// Whether a command line goes out with the session's name conversion.
enum class LineCode { kPlain, kNames };

// Whether a command may go out a second time with the same effect (TYPE,
// SIZE, PASV, EPSV, CWD to an absolute path) or only once (CWD to a path
// relative to where the connection stands).
enum class Repeat { kSafe, kOnce };

class ControlSession {
 public:
  explicit ControlSession(const SessionSettings& settings);
  // A session over a socket that is already connected (its greeting read);
  // its link comes from the settings' connector.
  ControlSession(const SessionSettings& settings, platform::Descriptor socket);
  ControlSession(const ControlSession&) = delete;
  ControlSession& operator=(const ControlSession&) = delete;

  // Connects (port from port_text, else the "ftp"/"tcp" service, else 21) and
  // reads the 220 greeting. 0; -120..-125 connect; -140..-148 greeting
  // transport; -5100 greeting not 220 (the socket is closed on failure).
  // With Tls: AUTH TLS (234) and the handshake before anything else is
  // sent: -340..-349 AUTH TLS transport; -5300 AUTH TLS refused; -370
  // handshake failed; -371 untrusted certificate; -372 certificate out of its
  // validity; -373 name mismatch; -374 setup; -341, -342, -346, -347 waits.
  int Open(std::string_view address, std::string_view port_text);
  // Open with the first of several addresses that answers (Connector::
  // ConnectFirst); used receives that address.
  int Open(std::span<const std::string> addresses, std::string_view port_text, std::string& used);

  // USER (331), password prompt when password is empty, PASS (230). password
  // is the job's zero-filled area of 33 bytes; a typed password stays in it.
  // 0; -140..-149 and -5100 (USER); -5201 nothing typed; -240..-249 and -5200 (PASS).
  // With Tls, then PBSZ 0 and PROT P (200), so that every data connection is
  // encrypted: -340..-349 and -5300 (PBSZ); -440..-449 and -5400 (PROT).
  int Login(std::string_view user, std::span<char> password);

  // The link one data connection's bytes pass through: the plain socket, or
  // with Tls a handshake that resumes the control connection's session.
  // 0 with link set; -70..-74, -41, -42, -46, -47 (handshake).
  int OpenDataLink(int data, std::unique_ptr<ByteLink>& link);

  // QUIT (221) and close of the socket, which is closed on every path.
  // 0; -140..-148 and -5100 (QUIT); -193 close failed.
  int Close();

  // Closes the socket without QUIT and without a trace line (a connection
  // that is no longer fit for a command).
  void Drop();

  // Sends one command line (with its CR LF) and reads up to its final reply.
  // reply: the caller's area (capacity reply.size() - 1) or empty for the
  // session's 1024-byte area; it keeps the whole reply text, NUL-terminated.
  // expected: codes such as "150,125"; empty accepts any final reply; a 1xx
  // reply that is not expected is preliminary and the next final line decides.
  // The first deciding final line ends the reply; text that arrived after it
  // (a fast server's "226" behind its "150") is kept for the next reader
  // without a command (AwaitReply). Text that came before the command was
  // sent, kept or waiting on the link, answers no command of this one: it
  // is traced as dropped and never read as this command's reply.
  // The reply must be complete within one wire::WaitBudget (wait count x
  // 4 s, however slowly or in how many pieces it arrives) and fit the area.
  // Outcome 0 / 1 / transport code; -45 also when the reply fills the area;
  // -47 when the budget is spent; -49 when the line (after name conversion) holds CR or LF before its final
  // CR LF (nothing is sent then).
  // wait_count above 0 gives this reply that many 4 s waits instead of the
  // session's (a server that digests a large file before it answers).
  int CommandReply(std::string_view command, std::span<char> reply, std::string_view expected,
                   LineCode code = LineCode::kPlain, int wait_count = 0);

  // Commands sent ahead. SendWithNext plans a command line that goes out in
  // the same write as the next CommandReply's own line; the CommandReply
  // called later with the same line and code sends nothing, traces the line
  // then (so the trace keeps the order of one command at a time) and reads
  // the reply that follows the one before it. Nothing is planned unless the
  // job sends ahead and its server has not been found unfit. A reply to a
  // command sent ahead whose code does not fit it (not an expected code, for
  // TYPE not 200 or 202, and not 4xx or 5xx), or that does not begin to
  // arrive within kAheadReplyWaitMs plus twice what the first reply of its
  // write took, marks the server unfit: the text that arrives until the
  // connection has been quiet that long is dropped (traced), and that
  // command and every later one go out again one at a time; a command that
  // may go only once is not sent again: its reader fails with -45. Callers
  // plan only where the commands that follow do not depend on the reply
  // before them, with a command line that may go again (TYPE in every use)
  // as the one they go with; a command that may go only once is planned
  // only on a connection that has proven itself (ProvenAhead).
  void SendWithNext(std::string_view command, LineCode code = LineCode::kPlain,
                    Repeat repeat = Repeat::kSafe);
  // Lets the job's connections send ahead (a tree job calls it once).
  void AllowSendingAhead() { settings_.Ahead->allowed = true; }
  // Planning has a point: the job sends ahead and the server is not unfit.
  bool SendsAhead() const { return settings_.Ahead->allowed && !settings_.Ahead->unfit; }
  // SendsAhead, and this connection has already answered a command sent
  // ahead in its turn with a reply that fits it.
  bool ProvenAhead() const { return proven_ && SendsAhead(); }

  // Reads a reply with no command before it (greeting, end of a transfer),
  // judged line by line against one code as CommandReply judges, with the
  // same budget and area. Outcome 0 / 1 / transport code (-45 also when the
  // peer closed or the reply fills the area; -47 when the budget is spent).
  int AwaitReply(std::span<char> reply, std::string_view expected_code,
                 LineCode code = LineCode::kPlain);

  // The code of the last final reply a reader judged (421, 226, ...); 0
  // before the first. What a failed exchange heard from the server.
  int last_reply_code() const { return last_reply_code_; }

  // The control socket (addresses for PORT and PASV); -1 when none.
  int socket() const { return socket_.get(); }
  Connector& connector() const { return *connector_; }
  // What a further connection of the same job is opened with.
  const SessionSettings& settings() const { return settings_; }
  charconv::ConvCode name_conv() const { return settings_.NameConv; }
  int wait_count() const { return settings_.WaitCount; }
  std::FILE* trace() const { return settings_.Trace; }

 private:
  IoControl LineIo(LineCode code) const;
  int ConvertLine(std::string_view command, IoControl& io, std::string_view& bytes);
  int SendCommandLine(std::string_view command, IoControl& io);
  void DropEarlyReplies();
  void TraceDropped(std::string_view early) const;
  void TraceJudged(std::string_view reply);
  // IoControl::TraceMode of a reader that traces each reply once judged.
  static constexpr int16_t kTraceJudged = 3;
  int ReadChunk(std::span<char> into, int capacity, IoControl& io, wire::WaitBudget& budget);
  int ReadReply(std::span<char> area, std::string_view expected, IoControl& io);
  int CloseSocketTraced(std::FILE* trace);
  int StartTls();
  int SendBatch(std::string_view command, IoControl& io);
  int ReadAheadReply(std::span<char> area, std::string_view expected, LineCode code, int wait_count);
  int JudgeAheadOutcome(std::string_view command, Repeat repeat, std::span<char> area,
                        std::string_view expected, IoControl& io, int outcome);
  int ResendOneAtATime(std::string_view command, Repeat repeat, std::span<char> area,
                       std::string_view expected, IoControl& io);
  void DrainUntilQuiet();

  // A command line that went out ahead of its reader.
  struct SentAhead {
    std::string command;
    LineCode code;
    Repeat repeat;
    int sent;  // bytes on the wire, for its trace line
  };

  SessionSettings settings_;
  Connector* connector_;
  platform::Descriptor socket_;
  std::unique_ptr<ByteLink> link_;
  tls::TlsContext tls_context_;
  bool secured_ = false;  // the control connection is encrypted
  int last_reply_code_ = 0;  // see last_reply_code()
  std::string unread_;  // reply text that arrived after the reply a reader judged
  std::array<char, kReplyAreaSize> reply_area_{};
  std::vector<char> send_area_;  // converted command lines
  struct Planned {
    std::string command;
    LineCode code;
    Repeat repeat;
  };
  std::vector<Planned> planned_;  // go out with the next command
  std::deque<SentAhead> sent_ahead_;  // sent, their replies not yet read
  uint32_t batch_sent_at_ = 0;        // when the last write of several lines went out
  uint32_t batch_first_reply_ms_ = 0;  // what the first reply of that write took
  bool proven_ = false;  // answered a command sent ahead in its turn
};

}  // namespace vorsal::transport
