// The server side of TLS for the in-memory connector: an OpenSSL server in
// the client's own thread. What the client sends on the connection it serves
// is fed to it as it arrives, and what it answers is queued there at once, so
// a handshake runs inside the client's calls on the connector's clock. A test
// seals records itself and queues them whole, in pieces, or half.
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

#include "memory_connector.h"
#include "test_certs.h"

namespace vorsal::transport::testing {

class MemoryTlsServer {
 public:
  // A server for 127.0.0.1 whose certificate a CA of its own signed; the
  // CA's PEM file (ca_file()) lives as long as the server.
  MemoryTlsServer();
  ~MemoryTlsServer();
  MemoryTlsServer(const MemoryTlsServer&) = delete;
  MemoryTlsServer& operator=(const MemoryTlsServer&) = delete;

  const std::string& ca_file() const { return ca_file_; }
  // From now on the client's bytes on end are this server's.
  void Serve(MemoryEnd& end);
  // What the server answers from now on is queued in pieces of piece bytes,
  // each after delay_ms (0: whole, at once).
  void Trickle(std::size_t piece, int delay_ms) {
    piece_ = piece;
    piece_delay_ms_ = delay_ms;
  }
  // The wire bytes of plain as records of this connection; nothing is queued.
  std::string Seal(std::string_view plain);
  // The wire bytes of the server's close_notify alert; nothing is queued.
  std::string CloseNotify();
  // The application data the client has sent, decrypted.
  const std::string& plain_received() const { return plain_received_; }

 private:
  void Feed(MemoryEnd& end);
  std::string TakeOutput();

  tls::testing::Identity ca_;
  tls::testing::Identity server_;
  std::string ca_file_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // the client's bytes, for the server to read
  BIO* out_ = nullptr;  // what the server wrote
  std::size_t fed_ = 0;  // bytes of the end's received() already fed
  std::string plain_received_;
  std::size_t piece_ = 0;
  int piece_delay_ms_ = 0;
};

}  // namespace vorsal::transport::testing
