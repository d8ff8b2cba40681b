// The client side of FTP over TLS on OpenSSL: one context per job holds the
// protocol range (TLS 1.2 and 1.3) and the certificates trusted.
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

// <openssl/ssl.h> declares it too; this header stays light without it.
typedef struct ssl_session_st SSL_SESSION;  // NOLINT(modernize-use-using)

namespace vorsal::transport::tls {

// Result codes of this module (negative; the last two digits name the kind).
inline constexpr int kHandshakeFailed = -70;   // protocol failure, or the peer speaks no TLS
inline constexpr int kUntrusted = -71;         // the certificate chain leads to no trusted CA
inline constexpr int kExpired = -72;           // a certificate is expired or not yet valid
inline constexpr int kNameMismatch = -73;      // the certificate is not for the host
inline constexpr int kSetupFailed = -74;       // the library or the trusted CA file failed
// After the handshake a broken stream gives the plain transport's codes,
// -40 (send) and -45 (receive), so callers need no TLS-specific handling.

// The library's name and version, for -detailv ("OpenSSL 3.0.x ..."), or
// that it cannot be loaded.
std::string LibraryVersion();

class TlsContext {
 public:
  TlsContext() = default;
  ~TlsContext();
  TlsContext(TlsContext&& other) noexcept;
  TlsContext& operator=(TlsContext&& other) noexcept;
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // ca_file: a PEM file of CA or server certificates trusted instead of the
  // system's store; empty: the system's store. 0; kSetupFailed (also when
  // the library cannot be loaded).
  int Create(std::string_view ca_file);

  [[nodiscard]] bool Ready() const { return ctx_ != nullptr; }
  [[nodiscard]] SSL_CTX* Handle() const { return ctx_; }

 private:
  void Free();

  SSL_CTX* ctx_ = nullptr;
};

// A TLS session that a later connection may resume (the data connections
// resume the control connection's session, as servers such as vsftpd demand).
class TlsSession {
 public:
  TlsSession() = default;
  explicit TlsSession(SSL_SESSION* owned) : session_(owned) {}
  ~TlsSession();
  TlsSession(TlsSession&& other) noexcept;
  TlsSession& operator=(TlsSession&& other) noexcept;
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  [[nodiscard]] SSL_SESSION* Handle() const { return session_; }
  [[nodiscard]] bool Empty() const { return session_ == nullptr; }

 private:
  void Free();

  SSL_SESSION* session_ = nullptr;
};

}  // namespace vorsal::transport::tls
