// OpenSSL, loaded the first time a job needs TLS. A program linked against
// it pays for loading and binding the library on every run (about 3.4
// million instructions and 4.5 ms of processor time here, more than the
// rest of a one-shot job), and most jobs never encrypt.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace vorsal::transport::tls {

// Every OpenSSL function the TLS module and the digests of -c
// (transport/file_digest.cpp) call. The header macros that stand
// for calls (SSL_CTX_set_mode, BIO_set_retry_read and the like) are written
// out as the ctrl and flag calls they expand to.
#define VORSAL_OPENSSL_FUNCTIONS(X)                                                                   \
  X(OpenSSL_version)                                                                                  \
  X(ERR_clear_error)                                                                                  \
  X(BIO_new) X(BIO_get_data) X(BIO_set_data) X(BIO_set_init) X(BIO_set_flags) X(BIO_clear_flags)      \
  X(BIO_get_new_index) X(BIO_meth_new) X(BIO_meth_set_write_ex) X(BIO_meth_set_read_ex)               \
  X(BIO_meth_set_ctrl) X(BIO_meth_set_create)                                                         \
  X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_set_options)          \
  X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_load_verify_file) X(SSL_CTX_set_verify)               \
  X(SSL_CTX_set_ciphersuites)                                                                         \
  X(SSL_new) X(SSL_free) X(SSL_ctrl) X(SSL_set_bio) X(SSL_get0_param) X(X509_VERIFY_PARAM_set1_ip_asc) \
  X(SSL_set1_host) X(SSL_set_session) X(SSL_set_connect_state) X(SSL_do_handshake)                    \
  X(SSL_get_verify_result) X(SSL_get_error) X(SSL_write) X(SSL_read) X(SSL_shutdown)                  \
  X(SSL_has_pending) X(SSL_get1_session) X(SSL_session_reused) X(SSL_get_version) X(SSL_SESSION_free) \
  X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex) \
  X(EVP_sha256) X(EVP_sha1) X(EVP_md5)

struct OpenSsl {
// A member's name cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VORSAL_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
  VORSAL_OPENSSL_FUNCTIONS(VORSAL_OPENSSL_MEMBER)
#undef VORSAL_OPENSSL_MEMBER
};

// The library's functions, loaded on the first call (from any thread) and
// kept for the rest of the run; nullptr when it cannot be loaded.
const OpenSsl* LoadOpenSsl();

// The table of the library already loaded, for code that runs only on what
// it made (a context, a stream, a session, the stream's BIO).
inline const OpenSsl& LoadedOpenSsl() { return *LoadOpenSsl(); }

// The file LoadOpenSsl loads ("libssl.so.3").
const char* OpenSslFileName();

}  // namespace vorsal::transport::tls
