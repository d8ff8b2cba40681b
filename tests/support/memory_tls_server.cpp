/*
 * Runs an OpenSSL server over two memory BIOs. Feed, installed by Serve as the end's send hook,
 * writes the client's new bytes into one, advances the handshake and reads, then queues what the
 * other holds. Serve has to come before the client's first TLS byte. Seal and CloseNotify use the
 * same SSL object but return their bytes to the caller.
 */
#include "memory_tls_server.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>

namespace vorsal::transport::testing {

MemoryTlsServer::MemoryTlsServer()
    : ca_(tls::testing::MakeCa("vorsal memory CA")),
      server_(tls::testing::MakeServer(&ca_, "IP:127.0.0.1")) {
  std::array<char, 32> path{"/tmp/vorsal-memtls-XXXXXX"};
  const int fd = mkstemp(path.data());
  // Without a file ca_file_ stays empty, and the destructor removes nothing.
  if (fd >= 0) {
    close(fd);
    ca_file_ = path.data();
    tls::testing::WritePem(ca_.cert.get(), ca_file_);
  }
  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx_, server_.cert.get());
  SSL_CTX_use_PrivateKey(ctx_, server_.key.get());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  ssl_ = SSL_new(ctx_);
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl_, in_, out_);  // the SSL object owns both now
  SSL_set_accept_state(ssl_);
}

MemoryTlsServer::~MemoryTlsServer() {
  // Frees both BIOs too, so they must not be freed separately.
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
  if (!ca_file_.empty()) unlink(ca_file_.c_str());
}

void MemoryTlsServer::Serve(MemoryEnd& end) {
  fed_ = end.received().size();  // what came before (AUTH TLS) was clear text
  // The hook holds this object's address, so the server must outlive the client's sends on the
  // end.
  end.on_send = [this](MemoryEnd& e) { Feed(e); };
}

std::string MemoryTlsServer::TakeOutput() {
  std::string bytes;
  std::array<char, 4096> chunk{};
  for (int n; (n = BIO_read(out_, chunk.data(), static_cast<int>(chunk.size()))) > 0;) {
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

void MemoryTlsServer::Feed(MemoryEnd& end) {
  const std::string& sent = end.received();
  if (sent.size() > fed_) {
    BIO_write(in_, sent.data() + fed_, static_cast<int>(sent.size() - fed_));
    fed_ = sent.size();
  }
  // May stop for lack of client bytes; what it wrote so far is still queued below.
  if (SSL_is_init_finished(ssl_) == 0) SSL_do_handshake(ssl_);
  std::array<char, 4096> plain{};
  for (int n; (n = SSL_read(ssl_, plain.data(), static_cast<int>(plain.size()))) > 0;) {
    plain_received_.append(plain.data(), static_cast<std::size_t>(n));
  }
  const std::string answer = TakeOutput();
  if (piece_ == 0) {
    end.Queue(answer);
    return;
  }
  // Ten bytes in pieces of 4 become chunks of 4, 4 and 2, the last arriving after three delays.
  for (std::size_t at = 0; at < answer.size(); at += piece_) {
    end.Queue(answer.substr(at, piece_), piece_delay_ms_);
  }
}

std::string MemoryTlsServer::Seal(std::string_view plain) {
  SSL_write(ssl_, plain.data(), static_cast<int>(plain.size()));
  return TakeOutput();
}

std::string MemoryTlsServer::CloseNotify() {
  SSL_shutdown(ssl_);
  return TakeOutput();
}

}  // namespace vorsal::transport::testing
