// Directories a tree job has made on one side (remote for a send, local for a
// receive). An entry that found its directory missing goes on into it once
// another entry has made it instead of making it again. The one-connection
// job makes a directory with the first file that needs it, and that file's
// report says so: the registry knows each directory's first entry. Making is
// one entry at a time (the maker's claim): two makers would both try a parent
// they share, and the second MKD would fail.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vorsal::ops {

class MadeDirs {
 public:
  // Registers path and every directory above it as existing (made, or found).
  void Add(std::string_view path);
  bool Contains(std::string_view path) const;
  // Entry seq will write into dir: the first entry so named for dir and for
  // every directory above it is the one that would make it. Entries are
  // named in order.
  void Need(std::string_view dir, int seq);
  // Whether entry seq is the one to make path: no entry before it needs path
  // or a directory above it that is not known to exist yet (such an entry
  // would make that directory itself, and the one-connection job's report
  // says which file made what).
  bool FirstNeeds(std::string_view path, int seq) const;
  // The claim to make directories: true when nobody held it (the caller now
  // does), false while another entry holds it.
  bool Claim();
  void Release();

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> made_;
  std::map<std::string, int, std::less<>> first_need_;
  bool claimed_ = false;
};

}  // namespace vorsal::ops
