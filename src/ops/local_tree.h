// The local tree walk of the directory send: every regular file below a
// directory, with its path, size and modification time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorsal::ops {

struct LocalFileEntry {
  std::string Path;      // the directory path followed by the relative path ('/' between names)
  int64_t Size = 0;
  std::string Modified;  // local time, "YYYY/MM/DD hh:mm:ss"
};

// Negative statuses of the walk.
inline constexpr int kWalkPathNotFound = -2;
inline constexpr int kWalkNotADirectory = -3;
inline constexpr int kWalkAccessError = -4;

// Called once per file; a negative result stops the walk and is returned.
using LocalFileVisitor = std::function<int(const LocalFileEntry&)>;

// Both walk the same files: names beginning with "." are left out, symbolic
// links are never followed (the directory named by the caller may itself be
// one), and anything that is neither a regular file nor a directory, or whose
// name holds a backslash, is left out with a skip line on standard output.
// A subdirectory that cannot be opened prints its path and fails with
// kWalkAccessError. Paths have no length limit of their own. skipped
// (optional) gets the number of entries left out with a skip line.
int CountLocalFiles(const std::string& directory);
int WalkLocalFiles(const std::string& directory, const LocalFileVisitor& visit, int* skipped = nullptr);

}  // namespace vorsal::ops
