// Directories a tree job has made on one side (remote for a send, local for a
// receive). An entry that found its directory missing, and whose turn comes
// after another entry made it, goes on into it instead of making it again.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vorsal::ops {

class MadeDirs {
 public:
  // Registers path and every directory above it (all exist once it is made).
  void Add(std::string_view path);
  bool Contains(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> made_;
};

}  // namespace vorsal::ops
