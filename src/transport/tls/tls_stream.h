// One TLS client connection over a Carrier. Every call tries once and never
// blocks: kWantRead / kWantWrite tell the caller which readiness wait to run
// on the carrier's descriptor before it calls again with the same arguments.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <span>
#include <string_view>

#include "transport/tls/tls_context.h"
#include "transport/tls/tls_io.h"

namespace vorsal::transport::tls {

struct CarrierLink;

class TlsStream {
 public:
  TlsStream();
  ~TlsStream();
  TlsStream(TlsStream&& other) noexcept;
  TlsStream& operator=(TlsStream&& other) noexcept;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Prepares the client side over carrier, which must outlive the stream.
  // host: the server as the user wrote it (a DNS name, or a dotted IPv4
  // address checked against the certificate's IP entries); it is also sent
  // as the server name unless it is an address. reuse: a session to resume,
  // or nullptr. 0; kSetupFailed.
  int Begin(const TlsContext& context, Carrier& carrier, std::string_view host,
            const TlsSession* reuse);

  // One step of the handshake: kDone when it is complete; kFailed with
  // kHandshakeFailed, kUntrusted, kExpired or kNameMismatch.
  IoResult Handshake();

  // kDone with the count taken (at least one byte); kFailed with -40.
  IoResult Send(std::span<const char> bytes);
  // kDone with the count received (at least one byte); kEnd when the peer
  // sent close_notify or closed the connection (EndWithoutNotify tells
  // which); kFailed with -45.
  IoResult Receive(std::span<char> into);
  // After Receive gave kEnd: the peer closed the plain connection without
  // close_notify, so nothing in TLS says the stream is whole (it may have
  // been cut, even inside a record).
  [[nodiscard]] bool EndWithoutNotify() const { return end_without_notify_; }
  // Sends close_notify (once); kDone when it has gone out; kFailed with -40.
  // Receive still works afterwards, to wait for the peer's end.
  IoResult SendCloseNotify();

  // Bytes already taken off the carrier and not yet handed out: a readiness
  // wait on the descriptor would not see them.
  [[nodiscard]] bool Buffered() const;
  // The session to resume on the next connection (empty before one exists).
  [[nodiscard]] TlsSession Session() const;
  [[nodiscard]] bool Reused() const;
  // "TLSv1.3" and the like, for the trace.
  [[nodiscard]] const char* Protocol() const;
  [[nodiscard]] bool Active() const { return ssl_ != nullptr; }

 private:
  void Release();
  [[nodiscard]] IoResult Stopped(int r, int failure, bool end_allowed);

  SSL* ssl_ = nullptr;
  std::unique_ptr<CarrierLink> link_;  // the BIO's view of the carrier
  bool close_sent_ = false;
  bool end_without_notify_ = false;
};

// Runs one operation of a TlsStream to its end: while it wants to read or
// write, wait(direction) runs the caller's bounded readiness wait (direction
// 1 writable, 2 readable) and returns 0, or a negative code that ends it.
template <typename Op, typename Wait>
IoResult Complete(Op op, Wait wait) {
  for (;;) {
    IoResult r = op();
    if (r.status != IoStatus::kWantRead && r.status != IoStatus::kWantWrite) return r;
    const int ready = wait(r.status == IoStatus::kWantWrite ? 1 : 2);
    if (ready != 0) return {IoStatus::kFailed, 0, ready};
  }
}

}  // namespace vorsal::transport::tls
