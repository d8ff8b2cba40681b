#include "transport/tls/tls_context.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <utility>

namespace vorsal::transport::tls {
namespace {

constexpr const char* kSuites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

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
  // TLS 1.3: AES-128-GCM offered first (OpenSSL's default order starts with
  // AES-256-GCM). Both are strong; 128 takes 10 AES rounds a block where 256
  // takes 14, and in FTP's bulk transfers the server's side of the cipher is
  // what limits an upload. Servers that order the suites themselves still do.
  if (SSL_CTX_set_ciphersuites(ctx, kSuites) != 1) {
    SSL_CTX_free(ctx);
    return kSetupFailed;
  }
  // Partial writes let a large buffer go out record by record while the
  // socket has room; the caller offers the same bytes again after a wait.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A server that closes a data connection without close_notify still ends
  // the stream: FTP marks a complete transfer by the 226 reply on the
  // protected control connection, and servers commonly skip the alert.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Read-ahead takes a record's header and body, and the start of the next
  // record, in one receive call. The buffer stays at OpenSSL's default of
  // about one record: at the start of every record OpenSSL moves the bytes
  // read ahead to the front of its buffer, so a larger buffer is copied over
  // and over (a 256 KiB one copied each downloaded byte about eight times).
  SSL_CTX_set_read_ahead(ctx, 1);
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
