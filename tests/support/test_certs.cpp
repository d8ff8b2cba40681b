/*
 * Builds P-256 keys and X.509 certificates with OpenSSL. MakeCa and MakeServer both go through
 * Make, where order matters: names and public key go in before the extensions that draw on them,
 * and the signature comes last because it covers them all. The returned Identity owns the key and
 * the certificate.
 */
#include "test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace vorsal::transport::tls::testing {

void KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void CertFree::operator()(X509* cert) const { X509_free(cert); }

namespace {

// Gives each certificate made in this process its own serial number, even under the same issuer.
long next_serial = 1;

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Lets "hash" and "keyid" values be worked out from the subject's and issuer's certificates.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // Adds a copy at the end of the list, so ext is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Identity Make(const std::string& common_name, const Identity* issuer, bool ca,
              const std::string& alt_name, long not_before_days, long not_after_days) {
  Identity id;
  id.key.reset(EVP_EC_gen("P-256"));
  id.cert.reset(X509_new());
  X509* cert = id.cert.get();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), next_serial++);
  // Days become seconds from now: -1 gives -86400, a certificate valid since yesterday.
  X509_gmtime_adj(X509_getm_notBefore(cert), not_before_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), not_after_days * 86400);
  X509_set_pubkey(cert, id.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509* signer_cert = issuer != nullptr ? issuer->cert.get() : cert;
  EVP_PKEY* signer_key = issuer != nullptr ? issuer->key.get() : id.key.get();
  X509_set_issuer_name(cert, X509_get_subject_name(signer_cert));
  AddExtension(cert, signer_cert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  AddExtension(cert, signer_cert, NID_subject_key_identifier, "hash");
  if (ca) {
    AddExtension(cert, signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Taken from the signer's subject key identifier; for a self-signed server that is the one
    // added just above, so it must come second.
    AddExtension(cert, signer_cert, NID_authority_key_identifier, "keyid");
    AddExtension(cert, signer_cert, NID_subject_alt_name, alt_name.c_str());
    AddExtension(cert, signer_cert, NID_ext_key_usage, "serverAuth");
  }
  X509_sign(cert, signer_key, EVP_sha256());
  return id;
}

}  // namespace

Identity MakeCa(const std::string& name) { return Make(name, nullptr, true, "", -1, 365); }

Identity MakeServer(const Identity* issuer, const std::string& subject_alt_name,
                    long not_before_days, long not_after_days) {
  return Make("vorsal test server", issuer, false, subject_alt_name, not_before_days,
              not_after_days);
}

bool WritePem(const X509* cert, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = PEM_write_X509(f, cert) == 1;
  // Closes the file even after a failed write, and counts an error while flushing as a failure.
  return std::fclose(f) == 0 && ok;
}

}  // namespace vorsal::transport::tls::testing
