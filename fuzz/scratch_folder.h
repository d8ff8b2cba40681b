// A folder of the target's own in tmpfs (else /tmp), removed with everything
// in it when the fuzzer exits.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vorsal::fuzzing {

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

inline int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// The folder's path; aborts when it cannot be made.
inline const std::string& MakeScratchFolder(const char* name) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string& path = ScratchPath();
  path = std::string(base) + "/" + name + "-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) std::abort();
  std::atexit([] { nftw(ScratchPath().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
  return path;
}

}  // namespace vorsal::fuzzing
