#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "ops/local_dirs.h"
#include "platform/descriptor.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Ends of the directory components: every separator closing a non-empty one.
std::vector<std::size_t> ComponentEnds(std::string_view path) {
  std::size_t start = 0;
  std::string_view rest = path;
  std::vector<std::size_t> ends;
  while (true) {
    const std::size_t pos = text::FindSeparator(rest, '/', '\\');
    if (pos == text::kNoPosition) break;
    const std::size_t end = start + pos;
    if (pos > 0) ends.push_back(end);  // not an empty component
    start = end + 1;
    rest = path.substr(start);
  }
  return ends;
}

// The directories of a tree below its folder, each made or entered inside
// the one above it without following a symbolic link.
int MakeDirsInTree(std::string_view path, const std::vector<std::size_t>& ends, std::size_t first,
                   std::size_t tree_root, bool created) {
  platform::Descriptor folder(platform::OpenTreeRoot(std::string(path), tree_root));
  if (!folder.valid()) return -206;
  std::size_t from = tree_root;
  for (std::size_t i = first; i < ends.size(); ++i) {
    std::string name(path.substr(from, ends[i] - from));
    name.erase(0, name.find_first_not_of('/'));
    from = ends[i];
    const bool last = i + 1 == ends.size();
    if (!created && !last) {
      platform::Descriptor inner(platform::EnterFolder(folder.get(), name));
      if (inner.valid()) {
        folder = std::move(inner);
        continue;
      }
    }
    created = true;
    if (::mkdirat(folder.get(), name.c_str(), 0777) != 0) return -206;
    platform::Descriptor made(platform::EnterFolder(folder.get(), name));
    if (!made.valid()) return -207;
    folder = std::move(made);
  }
  return 0;
}

}  // namespace

// Works on growing prefixes of the path instead of changing the process's
// working directory, so nothing has to be restored afterwards.
int MakeLocalDirs(std::string_view path, std::size_t tree_root) {
  const std::vector<std::size_t> ends = ComponentEnds(path);
  bool created = false;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (tree_root != platform::kNotInTree && ends[i] > tree_root) {
      return MakeDirsInTree(path, ends, i, tree_root, created);
    }
    const std::string dir(path.substr(0, ends[i]));
    const bool last = i + 1 == ends.size();
    if (!created && !last && IsDirectory(dir)) continue;
    created = true;
    if (::mkdir(dir.c_str(), 0777) != 0) return -206;
    if (!IsDirectory(dir)) return -207;
  }
  return 0;
}

}  // namespace vorsal::ops
