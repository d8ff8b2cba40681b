/*
 * Waits on a transport link, sends bytes through it, and frames a data transfer from its start to
 * its final reply. SendAll tries the link first and turns to WaitWithRetry when it is full, each
 * time with a fresh round of attempts, while WaitBudget spreads one allowance over many waits.
 * Both report through AnnounceTimeout and WaitFailed, so a time-out reads the same from either.
 * StartDataLoop runs before a transfer's bytes and FinishTransfer after them; LeftoverSocketClose
 * covers a loop that stops in between.
 */
#include "transport/notes_route.h"
#include "transport/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "charconv/converters.h"
#include "platform/console.h"
#include "transport/control_session.h"
#include "transport/ip_address.h"
#include "transport/sockets.h"
#include "transport/texts.h"
#include "transport/trace.h"

namespace vorsal::transport::wire {

int KeepAboveStdio(int fd) {
  // A negative fd passes straight through, so the result of a failed call can be handed in
  // unchecked.
  if (fd < 0 || fd > 2) return fd;
  const platform::Descriptor low(fd);  // closed once its copy above 2 is made
  // Takes the lowest free number from 3 up. If that fails, the -1 goes back and low still closes
  // the original.
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

namespace {

bool AddressOf(int socket, bool peer, std::string& address, int* port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  auto* raw = reinterpret_cast<sockaddr*>(&storage);
  if ((peer ? getpeername(socket, raw, &length) : getsockname(socket, raw, &length)) != 0) return false;
  std::string text = IpText(raw);
  if (text.empty()) return false;
  // The outputs are written only from here on, so a failed lookup leaves the caller's address and
  // port as they were.
  address = std::move(text);
  if (port != nullptr) *port = IpPort(raw);
  return true;
}

}  // namespace

bool PeerAddress(int socket, std::string& address, int* port) {
  return AddressOf(socket, true, address, port);
}

bool LocalAddress(int socket, std::string& address, int* port) {
  return AddressOf(socket, false, address, port);
}

namespace {

// Which timed-out wait this is: attempt of the wait count.
struct TimeoutCount {
  int attempt;
  int of;
};

// One timed-out wait: a line of hash marks ends before the first warning,
// then the warning, the trace line and the pause.
void AnnounceTimeout(ByteLink& link, bool sending, TimeoutCount count, int hash_flag, std::FILE* trace) {
  if (hash_flag == 1 && count.attempt == 1) {
    std::fputc('\n', HashLineOut());
    std::fflush(HashLineOut());
  }
  platform::ConsolePrint(WarningsOut(), sending ? texts::kSendTimeoutWarning : texts::kReceiveTimeoutWarning,
                         count.attempt, count.of);
  TraceLine(kTraceStampLine, trace,
            sending ? "%4d     ** TIME OUT ** (Send)" : "%4d     ** TIME OUT ** (Recieve)",
            link.Label());
  link.Pause(kRetryPauseMs);
}

int WaitFailed(int socket, bool sending, int wait, std::FILE* trace) {
  TraceLine(kTraceStampLine, trace,
            sending ? "%4d      ** ERROR!! %d ** (Select for Send)"
                    : "%4d      ** ERROR!! %d ** (Select for recieve)",
            socket, wait);
  return sending ? -41 : -46;
}

}  // namespace

int WaitWithRetry(ByteLink& link, int direction, const IoControl& io, std::FILE* trace) {
  const bool sending = direction == kSendSide;
  const int socket = link.Label();
  const int wait_count = io.WaitCount;
  // With a wait count of 3, a silent peer costs three waits of 4 s and three pauses of 500 ms,
  // 13.5 s in all, before -42 or -47. A count below 1 skips the loop and returns that code at
  // once.
  for (int attempt = 1; attempt <= wait_count; ++attempt) {
    const int wait = link.WaitReady(direction, kWaitSeconds * 1000);
    if (wait == 0) return 0;
    // -12 is the link's time-out, the one result worth another attempt.
    if (wait != -12) return WaitFailed(socket, sending, wait, trace);
    AnnounceTimeout(link, sending, {attempt, wait_count}, io.HashFlag, trace);
  }
  return sending ? -42 : -47;
}

WaitBudget::WaitBudget(ByteLink& link, const IoControl& io, std::FILE* trace)
    : link_(link),
      wait_count_(io.WaitCount < 1 ? 1 : io.WaitCount),
      hash_flag_(io.HashFlag),
      trace_(trace),
      start_(link.NowMs()),
      allowed_ms_(static_cast<int64_t>(wait_count_) * kWaitSeconds * 1000) {}

int64_t WaitBudget::LeftMs() const {
  // The unsigned 32-bit difference stays right when the millisecond clock wraps: a start of
  // 4294967000 and a present value of 200 give 496 ms. The result is negative once the budget is
  // overspent.
  return allowed_ms_ - static_cast<int64_t>(static_cast<uint32_t>(link_.NowMs() - start_));
}

int WaitBudget::Wait(int direction) {
  const bool sending = direction == kSendSide;
  for (;;) {
    const int64_t left = LeftMs();
    // With a wait count of 2 the budget is 8000 ms. If 5000 have passed, this waits at most 3000;
    // when that times out nothing is left, so attempts_ goes straight to 2 and the call fails. A
    // budget already spent counts as a time-out without asking the link.
    const int wait =
        left > 0 ? link_.WaitReady(direction, static_cast<int>(std::min<int64_t>(left, kWaitSeconds * 1000)))
                 : -12;
    if (wait == 0) return 0;
    if (wait != -12) return WaitFailed(link_.Label(), sending, wait, trace_);
    // A wait cut short by the end of the budget is the last one.
    attempts_ = LeftMs() > 0 ? attempts_ + 1 : wait_count_;
    AnnounceTimeout(link_, sending, {attempts_, wait_count_}, hash_flag_, trace_);
    if (attempts_ >= wait_count_) return sending ? -42 : -47;
    allowed_ms_ += kRetryPauseMs;  // the pause is not waiting time
  }
}

int ConvertOutgoing(std::string_view data, IoControl& io, std::vector<char>& area,
                    std::string_view& out) {
  const charconv::Converter convert = charconv::SendConverter(io.Code);
  // Without a converter, out views the caller's own data; otherwise it views area, and is valid
  // only until area is next changed.
  if (convert == nullptr) {
    out = data;
    return 0;
  }
  const auto length = static_cast<int32_t>(data.size());
  area.resize(charconv::OutputAreaSize(convert, length));
  const int32_t converted =
      convert(reinterpret_cast<unsigned char*>(area.data()),
              reinterpret_cast<const unsigned char*>(data.data()), length, &io.State);
  // Checked before the cast below, which would turn a negative result into a huge length.
  if (converted < 0) return charconv::TransportFailure(converted);
  out = std::string_view(area.data(), static_cast<std::size_t>(converted));
  return 0;
}

int SendAll(ByteLink& link, std::string_view bytes, const IoControl& io, std::FILE* trace) {
  const int socket = link.Label();
  std::size_t sent = 0;
  // Send first and wait only when the socket is full: most sends go at once,
  // and a readiness check before each would double the system calls. Never
  // block in send: a stalled peer must meet the time-out of the wait.
  bool wait_first = socket <= 0;
  while (sent < bytes.size()) {
    if (wait_first) {
      const int ready = WaitWithRetry(link, kSendSide, io, trace);
      if (ready != 0) return ready;
    }
    const ssize_t taken = link.SendSome(bytes.data() + sent, bytes.size() - sent);
    if (taken < 0) {
      // An interrupted send took nothing, so it is repeated at once, with no wait unless one was
      // already due.
      if (errno == EINTR) continue;
      // Stays set for the rest of the call: once the link has been full, each further send waits
      // first. If 4000 of 10000 bytes went before that, the next send starts at offset 4000.
      wait_first = true;
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (Send)", socket, errno);
      return -40;
    }
    sent += static_cast<std::size_t>(taken);
  }
  return static_cast<int>(sent);
}

void TraceSent(int label, std::string_view input, int sent, const IoControl& io,
               std::FILE* trace) {
  if (trace == nullptr) return;
  // Mode 1 records only the sizes before and after conversion, never the content.
  if (io.TraceMode == 1) {
    TraceLine(kTraceStampLine, trace, "%4d     Sent data (%d bytes) -> (%d bytes)", label,
              static_cast<int>(input.size()), sent);
    return;
  }
  // One call, so that the command comes out whole beside other connections' lines.
  const std::string_view shown = input.starts_with("PASS ") ? std::string_view("PASS *********\r\n") : input;
  // The explicit length is needed because a string_view need not end in NUL. This line kind adds
  // no line end, which is why the password mask brings its own CR LF.
  TraceLine(kTraceStamp, trace, "%4d --> %.*s", label, static_cast<int>(shown.size()), shown.data());
}

int StartDataLoop(ControlSession& control, int data, charconv::ConvCode code, bool hash_marks,
                  DataLoopStart& start) {
  // Starts from a fresh IoControl, so no conversion state of an earlier transfer carries over.
  start.io = IoControl{};
  start.io.Code = code;
  start.io.WaitCount = static_cast<int16_t>(control.wait_count());
  start.io.HashFlag = hash_marks ? 1 : 0;
  start.io.TraceMode = 1;
  return control.OpenDataLink(data, start.link);
}

int FinishTransfer(ControlSession& control, ByteLink& link, platform::Descriptor& data, int direction,
                   FinishCodes codes) {
  IoControl io;
  io.WaitCount = static_cast<int16_t>(control.wait_count());
  // The order matters: in a send, the end of the connection tells the server that the file is
  // complete, so waiting for 226 before closing could leave both sides waiting. A failure here
  // returns without reading the reply.
  int closed = link.Shutdown(direction, io, control.trace());
  if (closed == 0) closed = CloseSocket(data, control.trace());
  if (closed < 0) return closed - codes.shift;
  const int outcome = control.AwaitReply({}, "226");
  if (outcome == 1) return codes.ng_code;
  // The shift shows which stage failed: a reply time-out of -47 becomes -247 for a file and -147
  // for a listing.
  return outcome < 0 ? outcome - codes.shift : 0;
}

// Works through references, so the descriptor and the control session must both outlive this
// object.
LeftoverSocketClose::~LeftoverSocketClose() { CloseSocket(data_, control_.trace()); }

}  // namespace vorsal::transport::wire
