// A loopback peer for the TLS tests: it listens on 127.0.0.1, accepts the
// given number of connections one after another on its own thread and runs
// the test's script on each; the TLS server side is plain OpenSSL.
#pragma once

#include <openssl/types.h>

#include <functional>
#include <string>
#include <thread>

#include "test_certs.h"

namespace vorsal::transport::tls::testing {

class LoopbackPeer {
 public:
  using Script = std::function<void(int fd, int index)>;
  LoopbackPeer(int connections, Script script);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  [[nodiscard]] int port() const { return port_; }
  void Join();

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A server context with the identity's key and certificate, TLS 1.2 up to
// max_version, session resumption on.
SSL_CTX* ServerContext(const Identity& id, int max_version);
// SSL_accept on a blocking socket; nullptr when the handshake fails.
SSL* AcceptTls(SSL_CTX* ctx, int fd);
// Reads until close_notify or the end of the connection.
std::string ReadToEnd(SSL* ssl);
void WriteAll(SSL* ssl, const std::string& bytes);

// A blocking client socket connected to 127.0.0.1:port.
int ConnectLoopback(int port);

}  // namespace vorsal::transport::tls::testing
