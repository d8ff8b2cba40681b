#include "password/password_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "password/crypto/sha1.h"
#include "password/password_entries.h"
#include "platform/descriptor.h"
#include "platform/directory_stream.h"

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

// The fuzz build saves thousands of times a second into tmpfs, where a
// flush is only cost; every other build flushes.
#ifdef VORSAL_SAVE_WITHOUT_FLUSH
int Flush(int /*fd*/) { return 0; }
#else
int Flush(int fd) { return ::fsync(fd); }
#endif

// Makes the rename itself durable; a failure here loses nothing already written.
void SyncDirectory(const std::string& path) {
  const platform::Descriptor directory(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) Flush(directory.get());
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

constexpr std::string_view kTemporarySuffix = ".XXXXXX";

// Whether name is a temporary copy of the file named base, as mkostemp
// makes them: base, ".", then six letters or digits.
bool IsTemporaryCopy(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kTemporarySuffix.size() || !name.starts_with(base)) return false;
  if (name[base.size()] != '.') return false;
  const std::string_view tail = name.substr(base.size() + 1);
  return std::all_of(tail.begin(), tail.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary copies that a run killed between writing and
// renaming left beside path. Saves run under the file lock, so no copy found
// here belongs to a save in progress.
void RemoveStaleCopies(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const platform::DirectoryStream listing(::opendir(directory.c_str()));
  if (!listing.valid()) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (IsTemporaryCopy(entry->d_name, base)) ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
  }
}

// Writes image into a new temporary file beside path and renames it over path.
int ReplaceFile(const FileImage& image, const std::string& path) {
  RemoveStaleCopies(path);
  std::vector<char> temporary(path.begin(), path.end());
  for (const char c : kTemporarySuffix) temporary.push_back(c);
  temporary.push_back('\0');
  platform::Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (!file.valid()) return kOpenError;
  int result = WriteAll(file.get(), image);
  if (result == 0 && Flush(file.get()) != 0) result = kWriteError;
  if (file.Close() != 0 && result == 0) result = kCloseError;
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
  // Without blocking, and only a regular file: a FIFO planted at the path
  // would otherwise hold the run forever.
  platform::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return errno == ENOENT ? kNoFile : kOpenError;
  if (!IsRegularFile(file.get())) return kOpenError;
  const long got = ReadAll(file.get(), image);
  if (got < 0) return kReadError;
  if (static_cast<std::size_t>(got) < image.size()) return kSizeError;
  if (file.Close() != 0) return kCloseError;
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
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  lock_ = platform::Descriptor(::open(lock_path.c_str(), O_RDWR | O_CREAT | kFlags, 0600));
  if (!lock_.valid()) lock_ = platform::Descriptor(::open(lock_path.c_str(), O_RDONLY | kFlags));
  if (!lock_.valid()) return;
  int locked = 0;
  while ((locked = ::flock(lock_.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0 || !IsRegularFile(lock_.get())) lock_.Close();
}

}  // namespace vorsal::password
