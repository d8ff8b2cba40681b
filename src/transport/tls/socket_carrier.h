// A Carrier over a connected TCP socket: send and receive with MSG_DONTWAIT
// (the socket may stay blocking for everybody else) and MSG_NOSIGNAL (a peer
// that resets the connection gives a failure, not SIGPIPE).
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
