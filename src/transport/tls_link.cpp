#include "transport/tls_link.h"

#include <cerrno>

#include "transport/sockets.h"
#include "transport/trace.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

// What a server may send on an upload's data connection before its end:
// session tickets and close_notify take a few hundred bytes.
constexpr std::size_t kDrainLimit = std::size_t{64} << 10;

}  // namespace

tls::IoResult TlsLink::PlainCarrier::TrySend(std::span<const char> bytes) {
  for (;;) {
    const ssize_t n = link_.SendSome(bytes.data(), bytes.size());
    if (n >= 0) return {tls::IoStatus::kDone, static_cast<std::size_t>(n), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {tls::IoStatus::kWantWrite, 0, 0};
    return {tls::IoStatus::kFailed, 0, -40};
  }
}

tls::IoResult TlsLink::PlainCarrier::TryReceive(std::span<char> into) {
  for (;;) {
    const ssize_t n = link_.ReceiveSome(into.data(), into.size());
    if (n > 0) return {tls::IoStatus::kDone, static_cast<std::size_t>(n), 0};
    if (n == 0) return {tls::IoStatus::kEnd, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {tls::IoStatus::kWantRead, 0, 0};
    return {tls::IoStatus::kFailed, 0, -45};
  }
}

TlsLink::TlsLink(std::unique_ptr<ByteLink> plain) : plain_(std::move(plain)), carrier_(*plain_) {}

TlsLink::~TlsLink() {
  // A connection given up on still gets its close_notify when there is room
  // for it at once; nothing waits here.
  if (stream_.Active() && !closing_) stream_.SendCloseNotify();
}

int TlsLink::Start(const tls::TlsContext& context, std::string_view host,
                   const tls::TlsSession* reuse, const IoControl& io, std::FILE* trace) {
  const int begun = stream_.Begin(context, carrier_, host, reuse);
  if (begun != 0) return begun;
  // The whole handshake within one budget: a server that sends a record in
  // pieces, or answers slowly step by step, cannot hold the job longer.
  wire::WaitBudget budget(*plain_, io, trace);
  const tls::IoResult r = tls::Complete([&] { return stream_.Handshake(); }, [&](int direction) {
    return budget.Wait(direction);
  });
  if (r.status != tls::IoStatus::kDone) {
    TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! %d ** (TLS handshake)", Label(), r.code);
    return r.code;
  }
  TraceLine(kTraceStampLine, trace, "%4d     TLS %s%s", Label(), stream_.Protocol(),
            stream_.Reused() ? " (session reused)" : "");
  return 0;
}

ssize_t TlsLink::Outcome(const tls::IoResult& r) {
  want_ = 0;
  switch (r.status) {
    case tls::IoStatus::kDone:
      return static_cast<ssize_t>(r.count);
    case tls::IoStatus::kEnd:
      return 0;
    case tls::IoStatus::kWantRead:
    case tls::IoStatus::kWantWrite:
      want_ = r.status == tls::IoStatus::kWantWrite ? kSendSide : kReceiveSide;
      errno = EAGAIN;
      return -1;
    case tls::IoStatus::kFailed:
      break;
  }
  errno = ECONNRESET;
  return -1;
}

ssize_t TlsLink::SendSome(const char* bytes, std::size_t size) {
  return Outcome(stream_.Send({bytes, size}));
}

ssize_t TlsLink::ReceiveSome(char* into, std::size_t size) {
  return Outcome(stream_.Receive({into, size}));
}

int TlsLink::WaitReady(int direction, int budget_ms) {
  // Records already taken off the socket are ready now; a call that stopped
  // half-way (a record to finish, a key update) needs its own direction.
  if (want_ == 0 && direction != kSendSide && stream_.Buffered()) return 0;
  return plain_->WaitReady(want_ != 0 ? want_ : direction, budget_ms);
}

int TlsLink::Shutdown(int direction, const IoControl& io, std::FILE* trace) {
  closing_ = true;
  if (direction != kSendSide) {
    // The server has ended its stream. Some servers (vsftpd) wait for our
    // close_notify before they close; others have closed already, and the
    // alert draws a reset that makes the socket's own shutdown fail, after
    // every byte has arrived: that failure is no failure of the transfer.
    stream_.SendCloseNotify();
    const int shut = plain_->Shutdown(direction, io, trace);
    return shut == -90 ? 0 : shut;
  }
  // The end of the connection, like a reply, within one budget: a server
  // that keeps sending (or sends its last records in pieces) cannot keep the
  // job reading here.
  wire::WaitBudget budget(*plain_, io, trace);
  const auto wait = [&](int d) { return budget.Wait(d); };
  const tls::IoResult notified = tls::Complete([&] { return stream_.SendCloseNotify(); }, wait);
  if (notified.status != tls::IoStatus::kDone) return notified.code == -42 ? -92 : -90;
  const int shut = plain_->Shutdown(direction, io, trace);
  if (shut != 0) return shut;
  // After an upload the server may still send (TLS 1.3 session tickets, its
  // close_notify). Closing with such bytes unread makes the kernel reset the
  // connection, and the reset throws away upload bytes the server has not
  // read yet: read the connection to its end first. Its end may come
  // without close_notify; the 226 reply says whether the upload arrived.
  // A server that keeps sending meets the budget's time (even when no wait
  // ever times out) and a limit of bytes far above what it has to say.
  char sink[4096];
  std::size_t drained = 0;
  for (;;) {
    if (budget.Spent()) {
      TraceLine(kTraceStampLine, trace, "%4d     ** TIME OUT ** (TLS end, %zu bytes read)", Label(), drained);
      return -92;
    }
    const tls::IoResult r = tls::Complete([&] { return stream_.Receive(sink); }, wait);
    if (r.status == tls::IoStatus::kEnd) return 0;
    if (r.status == tls::IoStatus::kFailed) return r.code == -47 ? -92 : -90;
    drained += r.count;
    if (drained > kDrainLimit) {
      TraceLine(kTraceStampLine, trace, "%4d      ** ERROR!! ** (TLS end: %zu bytes after the upload)", Label(),
                drained);
      return -90;
    }
  }
}

}  // namespace vorsal::transport
