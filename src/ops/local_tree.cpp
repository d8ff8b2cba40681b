#include "ops/local_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "ops/dir_transfer_texts.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct Walk {
  const LocalFileVisitor* visit;  // nullptr: count only
  bool report_skips;
  int files = 0;
};

std::string LocalTimeText(time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
  return text;
}

// Opens a directory of the tree without following a symbolic link put in
// its place after it was examined.
DirHandle OpenSubdirectory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) close(fd);
  return DirHandle(dir);
}

int ReportUnreadable(const std::string& directory) {
  std::printf("%s*\n", directory.c_str());
  return kWalkAccessError;
}

// A backslash inside a name is part of the name here, but the remote side
// reads it as a separator: such a name would land at another path.
bool HasBareBackslash(const std::string& name) {
  return text::FindSeparator(name, '\\', '\\') != text::kNoPosition;
}

std::vector<std::string> SortedNames(DIR* dir, bool& complete) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(dir);
    if (found == nullptr) break;
    if (found->d_name[0] != '.') names.emplace_back(found->d_name);
  }
  complete = errno == 0;
  std::sort(names.begin(), names.end());
  return names;
}

int WalkDirectory(const std::string& directory, DirHandle dir, Walk& walk) {
  bool complete = false;
  const std::vector<std::string> names = SortedNames(dir.get(), complete);
  dir.reset();
  if (!complete) return ReportUnreadable(directory);
  std::vector<std::string> subdirectories;
  for (const std::string& name : names) {
    const std::string path = directory + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return ReportUnreadable(directory);
    const char* skip = nullptr;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) skip = kTextLocalEntrySkipped;
    else if (HasBareBackslash(name)) skip = kTextLocalNameSkipped;
    if (skip != nullptr) {
      if (walk.report_skips) std::printf(skip, path.c_str());
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      subdirectories.push_back(path + "/");
      continue;
    }
    ++walk.files;
    if (walk.visit != nullptr) {
      const LocalFileEntry entry{path, static_cast<int64_t>(info.st_size), LocalTimeText(info.st_mtime)};
      const int r = (*walk.visit)(entry);
      if (r < 0) return r;
    }
  }
  for (const std::string& sub : subdirectories) {
    DirHandle handle = OpenSubdirectory(sub);
    if (!handle) return ReportUnreadable(sub);
    const int r = WalkDirectory(sub, std::move(handle), walk);
    if (r < 0) return r;
  }
  return 0;
}

// The directory named by the caller is followed even when it is a link.
int WalkRoot(const std::string& directory, Walk& walk) {
  if (directory.empty()) return kWalkPathNotFound;
  std::string root = directory;
  text::AppendSeparator(root);
  struct stat info {};
  if (stat(root.c_str(), &info) != 0) {
    if (errno == ENOENT) return kWalkPathNotFound;
    if (errno != ENOTDIR) return ReportUnreadable(root);
    std::string bare = directory;
    text::StripTrailingSeparator(bare);
    return stat(bare.c_str(), &info) == 0 ? kWalkNotADirectory : kWalkPathNotFound;
  }
  DirHandle dir(opendir(root.c_str()));
  if (!dir) return ReportUnreadable(root);
  return WalkDirectory(root, std::move(dir), walk);
}

}  // namespace

int CountLocalFiles(const std::string& directory) {
  Walk walk{nullptr, false};
  const int r = WalkRoot(directory, walk);
  return r < 0 ? r : walk.files;
}

int WalkLocalFiles(const std::string& directory, const LocalFileVisitor& visit) {
  Walk walk{&visit, true};
  return WalkRoot(directory, walk);
}

}  // namespace vorsal::ops
