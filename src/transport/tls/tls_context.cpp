#include "transport/tls/tls_context.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <utility>

namespace vorsal::transport::tls {
namespace {

// Records are read this many bytes at a time (read-ahead), so a large
// download needs few receive calls; it is well above one 16 KiB record.
constexpr std::size_t kReadBufferBytes = 256 * 1024;

}  // namespace

const char* LibraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

TlsContext::TlsContext(TlsContext&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

TlsContext& TlsContext::operator=(TlsContext&& other) noexcept {
  if (this != &other) {
    SSL_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

int TlsContext::Create(std::string_view ca_file) {
  SSL_CTX_free(std::exchange(ctx_, nullptr));
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return kSetupFailed;
  const std::string file(ca_file);
  const bool trusted = file.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                    : SSL_CTX_load_verify_file(ctx, file.c_str()) == 1;
  if (!trusted || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
    SSL_CTX_free(ctx);
    return kSetupFailed;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Partial writes let a large buffer go out record by record while the
  // socket has room; the caller offers the same bytes again after a wait.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A server that closes a data connection without close_notify still ends
  // the stream: FTP marks a complete transfer by the 226 reply on the
  // protected control connection, and servers commonly skip the alert.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, kReadBufferBytes);
  // Sessions are kept by the job itself (TlsSession), not by a cache.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  ctx_ = ctx;
  return 0;
}

TlsSession::~TlsSession() { SSL_SESSION_free(session_); }

TlsSession::TlsSession(TlsSession&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)) {}

TlsSession& TlsSession::operator=(TlsSession&& other) noexcept {
  if (this != &other) {
    SSL_SESSION_free(session_);
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

}  // namespace vorsal::transport::tls
