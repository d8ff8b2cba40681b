/*
 * Walks a local directory tree and either counts its regular files or hands each to a visitor.
 * Both entry points fill a Walk and go through WalkRoot, which checks the starting directory, to
 * the recursive WalkDirectory; the Walk carries the counts across all levels. Each level handles
 * its files in name order before it enters its subdirectories. The first negative status ends the
 * whole walk and is passed up unchanged.
 */
#include "ops/local_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "ops/dir_transfer_texts.h"
#include "ops/tree_names.h"
#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/directory_stream.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

using platform::DirectoryStream;

struct Walk {
  const LocalFileVisitor* visit;  // nullptr: count only
  bool report_skips;
  int files = 0;
  int skipped = 0;  // entries left out with a skip line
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
DirectoryStream OpenSubdirectory(const std::string& path) {
  return DirectoryStream(
      platform::Descriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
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

// Leaving out names with a leading dot also drops "." and "..", which would make the walk recurse
// without end. Sorting gives an order that does not depend on the file system.
std::vector<std::string> SortedNames(DIR* dir, bool& complete) {
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* found = readdir(dir);
    if (found == nullptr) break;
    if (found->d_name[0] != '.') names.emplace_back(found->d_name);
  }
  complete = errno == 0;
  std::sort(names.begin(), names.end());
  return names;
}

int WalkDirectory(const std::string& directory, DirectoryStream dir, Walk& walk) {
  bool complete = false;
  const std::vector<std::string> names = SortedNames(dir.get(), complete);
  // The names are in memory now, so closing here keeps a deep tree from holding one descriptor per
  // level.
  dir.Close();
  if (!complete) return ReportUnreadable(directory);
  std::vector<std::string> subdirectories;
  for (const std::string& name : names) {
    const std::string path = directory + name;
    struct stat info {};
    // An entry that vanished since the names were read ends the walk too. lstat describes a link
    // itself, so a link gets the skip line below.
    if (lstat(path.c_str(), &info) != 0) return ReportUnreadable(directory);
    const char* skip = nullptr;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) skip = kTextLocalEntrySkipped;
    else if (HasBareBackslash(name)) skip = kTextLocalNameSkipped;
    if (skip != nullptr) {
      if (walk.report_skips) platform::ConsolePrint(stdout, skip, EscapedName(path, false).c_str());
      ++walk.skipped;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      subdirectories.push_back(path + "/");
      continue;
    }
    ++walk.files;
    if (walk.visit != nullptr) {
      const LocalFileEntry entry{path, static_cast<int64_t>(info.st_size), LocalTimeText(info.st_mtime)};
      // The file is already counted when its visitor runs. A positive result does not stop the
      // walk and is dropped.
      const int r = (*walk.visit)(entry);
      if (r < 0) return r;
    }
  }
  for (const std::string& sub : subdirectories) {
    DirectoryStream stream = OpenSubdirectory(sub);
    if (!stream.valid()) return ReportUnreadable(sub);
    const int r = WalkDirectory(sub, std::move(stream), walk);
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
    // With the separator appended, a plain file also fails with ENOTDIR. The bare path then
    // decides: an existing "a.txt" gives kWalkNotADirectory, while "a.txt/b" gives
    // kWalkPathNotFound.
    if (errno != ENOTDIR) return ReportUnreadable(root);
    std::string bare = directory;
    text::StripTrailingSeparator(bare);
    return stat(bare.c_str(), &info) == 0 ? kWalkNotADirectory : kWalkPathNotFound;
  }
  DirectoryStream dir(opendir(root.c_str()));
  if (!dir.valid()) return ReportUnreadable(root);
  return WalkDirectory(root, std::move(dir), walk);
}

}  // namespace

int CountLocalFiles(const std::string& directory) {
  // Counting prints no skip lines, but an unreadable directory is still reported.
  Walk walk{nullptr, false};
  const int r = WalkRoot(directory, walk);
  return r < 0 ? r : walk.files;
}

int WalkLocalFiles(const std::string& directory, const LocalFileVisitor& visit, int* skipped) {
  Walk walk{&visit, true};
  const int r = WalkRoot(directory, walk);
  // Set after a failed or stopped walk as well, with the entries skipped up to that point.
  if (skipped != nullptr) *skipped = walk.skipped;
  return r;
}

}  // namespace vorsal::ops
