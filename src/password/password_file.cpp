#include "password/password_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "password/crypto/sha1.h"
#include "password/password_entries.h"

namespace vorsal::password {
namespace {

constexpr int kNoFile = -10;
constexpr int kOpenError = -2;
constexpr int kReadError = -3;
constexpr int kWriteError = -4;
constexpr int kCloseError = -5;
constexpr int kSizeError = -20;
constexpr int kDigestMismatch = -80;

using Digest = std::array<uint8_t, crypto::kSha1Size>;

Digest DigestOfEntries(const FileImage& image) {
  crypto::Sha1Context context;
  crypto::Sha1Begin(&context);
  crypto::Sha1Add(&context, image.data(), kEntriesSize);
  Digest digest{};
  crypto::Sha1End(&context, digest.data());
  return digest;
}

// Reads up to image.size() bytes: the count, or -1 on a read error.
long ReadAll(int fd, FileImage& image) {
  std::size_t filled = 0;
  while (filled < image.size()) {
    const ssize_t got = ::read(fd, image.data() + filled, image.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<long>(filled);
}

// Writes all of image: 0, kWriteError, or kSizeError when the system stops accepting bytes.
int WriteAll(int fd, const FileImage& image) {
  std::size_t written = 0;
  while (written < image.size()) {
    const ssize_t put = ::write(fd, image.data() + written, image.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return kWriteError;
    if (put == 0) return kSizeError;
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Makes the rename itself durable; a failure here loses nothing already written.
void SyncDirectory(const std::string& path) {
  const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes image into a new temporary file beside path and renames it over path.
int ReplaceFile(const FileImage& image, const std::string& path) {
  std::vector<char> temporary(path.begin(), path.end());
  for (const char c : std::string_view(".XXXXXX")) temporary.push_back(c);
  temporary.push_back('\0');
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return kOpenError;
  int result = WriteAll(fd, image);
  if (result == 0 && ::fsync(fd) != 0) result = kWriteError;
  if (::close(fd) != 0 && result == 0) result = kCloseError;
  if (result == 0 && ::rename(temporary.data(), path.c_str()) != 0) result = kOpenError;
  if (result != 0) {
    ::unlink(temporary.data());
    return result;
  }
  SyncDirectory(path);
  return 0;
}

}  // namespace

bool DigestMatches(const FileImage& image) {
  const Digest digest = DigestOfEntries(image);
  return std::equal(digest.begin(), digest.end(), image.begin() + kEntriesSize);
}

int LoadPasswordFile(FileImage& image, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kNoFile : kOpenError;
  const long got = ReadAll(fd, image);
  if (got < 0 || static_cast<std::size_t>(got) < image.size()) {
    ::close(fd);
    return got < 0 ? kReadError : kSizeError;
  }
  if (::close(fd) != 0) return kCloseError;
  return DigestMatches(image) ? 0 : kDigestMismatch;
}

int SavePasswordFile(FileImage& image, const std::string& path, const AccountKey& key) {
  if (!RefreshCells(image, key)) return kWriteError;
  const Digest digest = DigestOfEntries(image);
  std::copy(digest.begin(), digest.end(), image.begin() + kEntriesSize);
  return ReplaceFile(image, path);
}

PasswordFileLock::PasswordFileLock(const std::string& path) {
  const std::string lock_path = path + ".lock";
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) fd_ = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

PasswordFileLock::~PasswordFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace vorsal::password
