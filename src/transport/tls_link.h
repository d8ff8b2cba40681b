// FTP over TLS in the one place a connection's bytes pass: a ByteLink that
// carries TLS records over the plain link beneath it. Everything above sees
// a ByteLink like any other.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "transport/byte_link.h"
#include "transport/send_receive.h"
#include "transport/tls/tls_context.h"
#include "transport/tls/tls_stream.h"

namespace vorsal::transport {

class TlsLink final : public ByteLink {
 public:
  explicit TlsLink(std::unique_ptr<ByteLink> plain);
  ~TlsLink() override;
  TlsLink(const TlsLink&) = delete;
  TlsLink& operator=(const TlsLink&) = delete;

  // The client handshake, all its waits within one budget of io's wait count
  // (4 s each, a warning per time-out; wire::WaitBudget). host: the server as the user
  // wrote it; reuse: the session to resume, or nullptr.
  // 0; -70 handshake failed; -71 untrusted certificate; -72 certificate out of
  // its validity; -73 name mismatch; -74 setup; -41/-42/-46/-47 waits.
  int Start(const tls::TlsContext& context, std::string_view host, const tls::TlsSession* reuse,
            const IoControl& io, std::FILE* trace);

  ssize_t SendSome(const char* bytes, std::size_t size) override;
  ssize_t ReceiveSome(char* into, std::size_t size) override;
  int WaitReady(int direction, int budget_ms) override;
  int Label() const override { return plain_->Label(); }
  int Shutdown(int direction, const IoControl& io, std::FILE* trace) override;
  bool EndUnconfirmed() const override { return stream_.EndWithoutNotify(); }
  uint32_t NowMs() const override { return plain_->NowMs(); }
  void Pause(int milliseconds) override { plain_->Pause(milliseconds); }

  // The session a data connection resumes.
  [[nodiscard]] tls::TlsSession Session() const { return stream_.Session(); }

 private:
  class PlainCarrier final : public tls::Carrier {
   public:
    explicit PlainCarrier(ByteLink& link) : link_(link) {}
    tls::IoResult TrySend(std::span<const char> bytes) override;
    tls::IoResult TryReceive(std::span<char> into) override;
    [[nodiscard]] int Descriptor() const override { return link_.Label(); }

   private:
    ByteLink& link_;
  };

  ssize_t Outcome(const tls::IoResult& r);

  std::unique_ptr<ByteLink> plain_;
  PlainCarrier carrier_;
  tls::TlsStream stream_;
  int want_ = 0;  // the direction the last call needs before it can go on; 0 none
  bool closing_ = false;  // Shutdown has run: nothing more is sent
};

}  // namespace vorsal::transport
