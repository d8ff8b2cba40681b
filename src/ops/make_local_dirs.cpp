#include <sys/stat.h>

#include <string>
#include <vector>

#include "ops/local_dirs.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Works on growing prefixes of the path instead of changing the process's
// working directory, so nothing has to be restored afterwards.
int MakeLocalDirs(std::string_view path) {
  // Ends of the directory components: every separator closing a non-empty one.
  std::size_t start = 0;
  std::string_view rest = path;
  bool created = false;
  std::vector<std::size_t> ends;
  while (true) {
    const std::size_t pos = text::FindSeparator(rest, '/', '\\');
    if (pos == text::kNoPosition) break;
    const std::size_t end = start + pos;
    if (pos > 0) ends.push_back(end);  // not an empty component
    start = end + 1;
    rest = path.substr(start);
  }
  for (std::size_t i = 0; i < ends.size(); ++i) {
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
