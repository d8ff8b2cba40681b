#include "platform/staged_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/descriptor.h"
#include "platform/random.h"
#include "platform/tree_path.h"

namespace vorsal::platform {
namespace {

constexpr int kNameAttempts = 64;
constexpr std::size_t kSuffixBytes = 6;
constexpr int kNewFileMode = 0666;  // less the umask, as for any new file

std::string RandomSuffix() {
  std::array<uint8_t, kSuffixBytes> bytes{};
  if (!FillRandom(bytes)) {
    static unsigned counter = 0;
    return std::to_string(getpid()) + "-" + std::to_string(__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED));  // several connections name files at once
  }
  std::string text;
  for (const uint8_t b : bytes) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", b);
    text += hex.data();
  }
  return text;
}

// Calls make(name) with fresh temporary names for path until one is not
// taken: its result, or -1 with errno EEXIST once every attempt found its
// name taken.
template <typename Make>
int WithFreshName(const std::string& path, Make make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const int result = make(StagingName(path, RandomSuffix()));
    if (result >= 0 || errno != EEXIST) return result;
  }
  errno = EEXIST;
  return -1;
}

// The name under which an open file can be linked into a directory.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file in the folder that has no name yet, so that a run killed while it
// is written leaves nothing behind; -1 where the file system cannot make
// one, or where /proc (needed to link it) is missing.
int OpenUnnamed(int folder) {
  const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return -1;
  if (access(DescriptorPath(fd).c_str(), F_OK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The folder of path's last name as the name shows it (links followed).
int OpenFolderOf(const std::string& path, std::string& base) {
  const std::size_t slash = path.rfind('/');
  base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A directory that refuses a new name although its file may be written.
bool RefusedByDirectory(int error) { return error == EACCES || error == EPERM; }

// Gives the new file the owner and permission bits of the old one.
bool TakeOver(int fd, const struct stat& old) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

std::string StagingName(const std::string& path, const std::string& suffix) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string tail = ".vorsal-" + suffix;
  if (1 + base.size() + tail.size() <= NAME_MAX) return directory + "." + base + tail;
  return directory + tail;
}

StagedFile::~StagedFile() { Discard(); }

// Without O_NONBLOCK, opening a FIFO that nobody reads would wait forever;
// so it fails (ENXIO) instead. Every write then blocks as usual.
int StagedFile::OpenInPlace(int flags) {
  const int fd = openat(folder_.get(), base_.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | link_flag_ | flags, kNewFileMode);
  if (fd < 0) return -1;
  if (!SetBlocking(fd, true)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  fd_ = fd;
  return fd_;
}

int StagedFile::Open(const std::string& path, bool append, std::size_t tree_root) {
  // Every later step names the file relative to its folder, so the folder
  // cannot be swapped for another while the file is written.
  const bool in_tree = tree_root != kNotInTree;
  folder_ = Descriptor(in_tree ? OpenFolderInTree(path, tree_root, base_) : OpenFolderOf(path, base_));
  if (!folder_.valid()) return -1;
  link_flag_ = in_tree ? O_NOFOLLOW : 0;
  if (append) return OpenInPlace(O_APPEND);
  struct stat old {};
  const bool exists = fstatat(folder_.get(), base_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1)) return OpenInPlace(O_TRUNC);
  // A name no directory entry can hold could never be renamed into place:
  // the open fails now, as it always did, before anything is received.
  if (base_.size() > NAME_MAX) return OpenInPlace(O_TRUNC);
  if (exists) {
    // Writable as a write in place would need it; nothing is changed yet.
    const int check = openat(folder_.get(), base_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | link_flag_);
    if (check < 0) return -1;
    close(check);
  }
  int fd = OpenUnnamed(folder_.get());
  unnamed_ = fd >= 0;
  if (!unnamed_) {
    fd = WithFreshName(base_, [this](const std::string& name) {
      const int opened = openat(folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
      if (opened >= 0) temporary_ = name;
      return opened;
    });
  }
  if (fd < 0) {
    if (exists && RefusedByDirectory(errno)) return OpenInPlace(O_TRUNC);
    return -1;
  }
  fd_ = fd;
  if (exists && !TakeOver(fd, old)) {
    // The replacement could not look like the file it replaces (another
    // owner's file, say): write in place, as a user of that file expects.
    Discard();
    return OpenInPlace(O_TRUNC);
  }
  return fd;
}

int StagedFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (!unnamed_) return close(fd) == 0 ? 0 : -1;
  // An unnamed file is gone with its last descriptor, so it stays open
  // until the commit links it; closing a duplicate reports what closing it
  // would (a network file system's late write error).
  held_ = fd;
  const int copy = dup(fd);
  return copy >= 0 && close(copy) == 0 ? 0 : -1;
}

int StagedFile::LinkUnnamed() {
  const std::string source = DescriptorPath(held_);
  const int linked = WithFreshName(base_, [&](const std::string& name) {
    if (linkat(AT_FDCWD, source.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) return -1;
    temporary_ = name;
    return 0;
  });
  if (linked != 0) return -1;
  unnamed_ = false;
  const int fd = held_;
  held_ = -1;
  return close(fd) == 0 ? 0 : -1;
}

int StagedFile::Commit() {
  // Named only now, for the moment until the rename below.
  if (unnamed_ && (held_ < 0 || LinkUnnamed() != 0)) {
    Discard();
    return -1;
  }
  if (temporary_.empty()) return 0;
  if (renameat(folder_.get(), temporary_.c_str(), folder_.get(), base_.c_str()) != 0) {
    Discard();
    return -1;
  }
  temporary_.clear();
  return 0;
}

void StagedFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (held_ >= 0) close(held_);
  held_ = -1;
  unnamed_ = false;
  if (!temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
  temporary_.clear();
}

}  // namespace vorsal::platform
