// Digests of a file's bytes as they stream (-c): SHA-256, SHA-1 and MD5 from
// OpenSSL's libcrypto, CRC-32 from zlib, each library loaded the first time
// a job needs it (a job without -c never loads them).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vorsal::transport {

enum class DigestAlgorithm { kSha256, kSha1, kMd5, kCrc32 };

// True when the library that computes the algorithm can be loaded.
bool DigestAvailable(DigestAlgorithm algorithm);

class FileDigest {
 public:
  // A digest of nothing yet; valid() is false when the library is missing.
  explicit FileDigest(DigestAlgorithm algorithm);
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  bool valid() const;
  void Update(const char* bytes, std::size_t count);
  // The digest in lower-case hexadecimal (CRC-32: eight digits); empty when
  // not valid. Ends the digest: Update no longer counts after it.
  std::string FinishHex();

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace vorsal::transport
