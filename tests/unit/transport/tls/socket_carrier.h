// The TLS module's tests run it over a plain TCP socket: send and receive
// with MSG_DONTWAIT and MSG_NOSIGNAL (a reset peer gives a failure, not
// SIGPIPE). The program itself carries TLS over its ByteLink (TlsLink).
#pragma once

#include "transport/tls/tls_io.h"

namespace vorsal::transport::tls {

class SocketCarrier final : public Carrier {
 public:
  explicit SocketCarrier(int socket) : socket_(socket) {}
  IoResult TrySend(std::span<const char> bytes) override;
  IoResult TryReceive(std::span<char> into) override;
  [[nodiscard]] int Descriptor() const override { return socket_; }

 private:
  int socket_;
};

}  // namespace vorsal::transport::tls
