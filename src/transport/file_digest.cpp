/*
 * Computes a digest over bytes that arrive in pieces, through zlib's crc32_z or an OpenSSL EVP
 * context, as the algorithm decides at construction. The public class forwards its calls to State,
 * which holds the running value and the finished flag. Feed Update the pieces in file order, then
 * call FinishHex once. If the library or its context could not be set up, Update does nothing and
 * FinishHex returns an empty text.
 */
#include "transport/file_digest.h"

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "transport/tls/openssl_library.h"

namespace vorsal::transport {
namespace {

// zlib's crc32_z (zlib 1.2.9 and later), declared here so that the build
// needs no zlib headers: uLong crc32_z(uLong crc, const Bytef* buf, z_size_t len).
using Crc32Function = unsigned long (*)(unsigned long, const unsigned char*, std::size_t);

// zlib, loaded once (from any thread) and kept for the run; nullptr when it
// cannot be loaded. Every Debian system has it (zlib1g is required).
Crc32Function LoadCrc32() {
  // A null result is kept too, so a failed load is not tried again. A zlib without crc32_z also
  // ends as null, through dlsym.
  static const Crc32Function loaded = []() -> Crc32Function {
    void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // dlsym hands back a data pointer; POSIX guarantees it converts.
    return reinterpret_cast<Crc32Function>(dlsym(library, "crc32_z"));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  }();
  return loaded;
}

const EVP_MD* EvpOf(const tls::OpenSsl& ssl, DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha256:
      return ssl.EVP_sha256();
    case DigestAlgorithm::kSha1:
      return ssl.EVP_sha1();
    case DigestAlgorithm::kMd5:
      return ssl.EVP_md5();
    case DigestAlgorithm::kCrc32:
      // CRC-32 has no EVP digest here; State takes the zlib branch before it would call this, so
      // the null never reaches EVP_DigestInit_ex.
      break;
  }
  return nullptr;
}

std::string Hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: 0xA7 becomes 'a', then '7'.
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

class FileDigest::State {
 public:
  explicit State(DigestAlgorithm algorithm) : crc_(algorithm == DigestAlgorithm::kCrc32) {
    if (crc_) {
      crc32_ = LoadCrc32();
      return;
    }
    ssl_ = tls::LoadOpenSsl();
    if (ssl_ == nullptr) return;
    context_ = ssl_->EVP_MD_CTX_new();
    // A context that fails to initialise is freed and nulled at once, so a non-null context_ is
    // ready for use; valid() relies on that.
    if (context_ != nullptr && ssl_->EVP_DigestInit_ex(context_, EvpOf(*ssl_, algorithm), nullptr) != 1) {
      ssl_->EVP_MD_CTX_free(context_);
      context_ = nullptr;
    }
  }
  ~State() {
    if (context_ != nullptr) ssl_->EVP_MD_CTX_free(context_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool valid() const { return crc_ ? crc32_ != nullptr : context_ != nullptr; }

  void Update(const char* bytes, std::size_t count) {
    if (finished_ || !valid()) return;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (crc_) {
      // crc32_z takes the value so far and returns it extended by these bytes, so the way the file
      // is cut into pieces does not change the result.
      crc_value_ = crc32_(crc_value_, data, count);
    } else {
      ssl_->EVP_DigestUpdate(context_, data, count);
    }
  }

  std::string FinishHex() {
    if (finished_ || !valid()) return {};
    finished_ = true;
    if (crc_) {
      std::array<char, 16> text{};
      // unsigned long may have 64 bits; the mask keeps the low 32, and leading zeros stay: 0x1a2b
      // gives "00001a2b".
      std::snprintf(text.data(), text.size(), "%08lx", crc_value_ & 0xFFFFFFFFUL);
      return text.data();
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (ssl_->EVP_DigestFinal_ex(context_, digest.data(), &length) != 1) return {};
    // length is the algorithm's real size, not the buffer's: 32 bytes for SHA-256, so 64 digits.
    return Hex(digest.data(), length);
  }

 private:
  bool crc_;
  bool finished_ = false;
  Crc32Function crc32_ = nullptr;
  unsigned long crc_value_ = 0;
  const tls::OpenSsl* ssl_ = nullptr;
  EVP_MD_CTX* context_ = nullptr;
};

bool DigestAvailable(DigestAlgorithm algorithm) {
  return algorithm == DigestAlgorithm::kCrc32 ? LoadCrc32() != nullptr : tls::LoadOpenSsl() != nullptr;
}

FileDigest::FileDigest(DigestAlgorithm algorithm) : state_(std::make_unique<State>(algorithm)) {}
FileDigest::~FileDigest() = default;
bool FileDigest::valid() const { return state_->valid(); }
void FileDigest::Update(const char* bytes, std::size_t count) { state_->Update(bytes, count); }
std::string FileDigest::FinishHex() { return state_->FinishHex(); }

}  // namespace vorsal::transport
