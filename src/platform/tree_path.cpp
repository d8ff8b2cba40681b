/*
 * Walks a path one folder at a time, opening each relative to the descriptor of the one before, so
 * a folder already entered cannot be swapped for another. OpenFolderInTree starts from
 * OpenTreeRoot, passes each inner name through EnterFolder and hands the last descriptor to the
 * caller, who must close it.
 */
#include "platform/tree_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/descriptor.h"

namespace vorsal::platform {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

int EnterFolder(int at, const std::string& name) {
  // O_NOFOLLOW would not stop "..", which is a real directory and could lead above the root.
  if (name == "..") {
    errno = EINVAL;
    return -1;
  }
  // O_DIRECTORY with O_NOFOLLOW refuses a link as it refuses a file (ENOTDIR).
  return openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
}

int OpenTreeRoot(const std::string& path, std::size_t root_length) {
  const char* const bare_root = path.starts_with('/') ? "/" : ".";
  const std::string root = root_length > 0 ? path.substr(0, root_length) : std::string(bare_root);
  return open(root.c_str(), kFolderFlags);
}

int OpenFolderInTree(const std::string& path, std::size_t root_length, std::string& base) {
  Descriptor folder(OpenTreeRoot(path, root_length));
  if (!folder.valid()) return -1;
  std::string_view rest = std::string_view(path).substr(root_length);
  // For "t/a/b.txt" with root_length 1, "a" is entered and "b.txt" remains as base.
  for (;;) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) break;
    Descriptor inner(EnterFolder(folder.get(), std::string(rest.substr(0, slash))));
    if (!inner.valid()) return -1;
    folder = std::move(inner);
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest == "..") {
    errno = rest.empty() ? ENOENT : EINVAL;
    return -1;
  }
  base = std::string(rest);
  return folder.Release();
}

}  // namespace vorsal::platform
