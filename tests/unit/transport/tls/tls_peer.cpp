/*
 * Runs the server side of the tests with blocking calls on a thread of its own, beside the client
 * in the test's thread. The constructor listens before it starts that thread, so a client can
 * connect at once. Scripts run one at a time, in the order of the connections, and a script that
 * blocks holds up the next accept.
 */
#include "tls_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../script_peer.h"

namespace vorsal::transport::tls::testing {

LoopbackPeer::LoopbackPeer(int connections, Script script) {
  listen_fd_ = transport::testing::ListenLoopback(port_);
  thread_ = std::thread([this, connections, script = std::move(script)] {
    // OpenSSL writes with write(): a client that has gone away must give
    // EPIPE here, not a SIGPIPE that ends the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (int i = 0; i < connections; ++i) {
      const int fd = transport::testing::AcceptWithin(listen_fd_);
      // Without a connection the thread ends here, and the remaining scripts do not run.
      if (fd < 0) return;
      script(fd, i);
      // The descriptor is closed here, not by the script; SSL_free leaves it open, because
      // SSL_set_fd does not hand over ownership.
      close(fd);
    }
  });
}

LoopbackPeer::~LoopbackPeer() {
  // The thread accepts on listen_fd_, so it must end before that is closed.
  Join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

void LoopbackPeer::Join() {
  if (thread_.joinable()) thread_.join();
}

SSL_CTX* ServerContext(const Identity& id, int max_version) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, id.cert.get());
  SSL_CTX_use_PrivateKey(ctx, id.key.get());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, max_version);
  static const unsigned char kContext[] = "vorsal-test";
  // A session resumes only under the context id it was made with; the length leaves out the
  // closing NUL, so 11 bytes.
  SSL_CTX_set_session_id_context(ctx, kContext, sizeof kContext - 1);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
  return ctx;
}

SSL* AcceptTls(SSL_CTX* ctx, int fd) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return nullptr;
  }
  return ssl;
}

std::string ReadToEnd(SSL* ssl) {
  std::string all;
  char buffer[65536];
  for (;;) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    // Zero and errors both end the loop; SSL_get_shutdown tells the caller whether close_notify
    // came.
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

void WriteAll(SSL* ssl, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vorsal::transport::tls::testing
