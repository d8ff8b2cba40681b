// Keys and certificates made in memory for the TLS tests: a CA, and server
// certificates it signs (or that sign themselves) with the names and
// validity a case needs. Nothing is read from or written to disk except the
// PEM file a test asks for.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace vorsal::transport::tls::testing {

struct KeyFree {
  void operator()(EVP_PKEY* key) const;
};
struct CertFree {
  void operator()(X509* cert) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

struct Identity {
  Key key;
  Cert cert;
};

// A self-signed CA.
Identity MakeCa(const std::string& name);

// A server certificate for subject_alt_name ("IP:127.0.0.1", "DNS:ftp.test")
// signed by issuer (or by itself when issuer is nullptr), valid from
// not_before_days to not_after_days relative to now.
Identity MakeServer(const Identity* issuer, const std::string& subject_alt_name,
                    long not_before_days = -1, long not_after_days = 30);

// Writes the certificate as PEM to path; false when that fails.
bool WritePem(const X509* cert, const std::string& path);

}  // namespace vorsal::transport::tls::testing
