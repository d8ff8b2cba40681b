#include "transport/tls/tls_context.h"

#include <utility>

#include "transport/tls/openssl_library.h"

namespace vorsal::transport::tls {
namespace {

constexpr const char* kSuites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

}  // namespace

std::string LibraryVersion() {
  const OpenSsl* ssl = LoadOpenSsl();
  if (ssl == nullptr) return std::string(OpenSslFileName()) + " cannot be loaded";
  return ssl->OpenSSL_version(OPENSSL_VERSION);
}

TlsContext::~TlsContext() { Free(); }

TlsContext::TlsContext(TlsContext&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

TlsContext& TlsContext::operator=(TlsContext&& other) noexcept {
  if (this != &other) {
    Free();
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void TlsContext::Free() {
  if (ctx_ != nullptr) LoadedOpenSsl().SSL_CTX_free(std::exchange(ctx_, nullptr));
}

int TlsContext::Create(std::string_view ca_file) {
  Free();
  if (LoadOpenSsl() == nullptr) return kSetupFailed;
  const OpenSsl& ssl = LoadedOpenSsl();
  // Held from the start, so a step that fails below frees it (Free).
  ctx_ = ssl.SSL_CTX_new(ssl.TLS_client_method());
  if (ctx_ == nullptr) return kSetupFailed;
  SSL_CTX* const ctx = ctx_;
  const std::string file(ca_file);
  const bool trusted = file.empty() ? ssl.SSL_CTX_set_default_verify_paths(ctx) == 1
                                    : ssl.SSL_CTX_load_verify_file(ctx, file.c_str()) == 1;
  if (!trusted || ssl.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) != 1 ||
      ssl.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_3_VERSION, nullptr) != 1) {
    Free();
    return kSetupFailed;
  }
  ssl.SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // TLS 1.3: AES-128-GCM offered first (OpenSSL's default order starts with
  // AES-256-GCM). Both are strong; 128 takes 10 AES rounds a block where 256
  // takes 14, and in FTP's bulk transfers the server's side of the cipher is
  // what limits an upload. Servers that order the suites themselves still do.
  if (ssl.SSL_CTX_set_ciphersuites(ctx, kSuites) != 1) {
    Free();
    return kSetupFailed;
  }
  // Partial writes let a large buffer go out record by record while the
  // socket has room; the caller offers the same bytes again after a wait.
  ssl.SSL_CTX_ctrl(ctx, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
  // A server that closes a data connection without close_notify still ends
  // the stream: FTP marks a complete transfer by the 226 reply on the
  // protected control connection, and servers commonly skip the alert.
  ssl.SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Read-ahead takes a record's header and body, and the start of the next
  // record, in one receive call. The buffer stays at OpenSSL's default of
  // about one record: at the start of every record OpenSSL moves the bytes
  // read ahead to the front of its buffer, so a larger buffer is copied over
  // and over (a 256 KiB one copied each downloaded byte about eight times).
  ssl.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
  // Sessions are kept by the job itself (TlsSession), not by a cache.
  ssl.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SESS_CACHE_MODE, SSL_SESS_CACHE_OFF, nullptr);
  return 0;
}

void TlsSession::Free() {
  if (session_ != nullptr) LoadedOpenSsl().SSL_SESSION_free(std::exchange(session_, nullptr));
}

TlsSession::~TlsSession() { Free(); }

TlsSession::TlsSession(TlsSession&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)) {}

TlsSession& TlsSession::operator=(TlsSession&& other) noexcept {
  if (this != &other) {
    Free();
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

}  // namespace vorsal::transport::tls
