/*
 * Keeps, under one mutex, the directories known to exist, the first entry needing each, and the
 * claim to make them. Paths are compared as text.
 */
#include "ops/made_dirs.h"

#include "text/paths.h"

namespace vorsal::ops {

void MadeDirs::Add(std::string_view path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string dir(path);
  while (!dir.empty()) {
    made_.insert(dir);
    // "/a/b" registers "/a/b" and "/a"; the cut at position 0 ends the climb before the root.
    if (text::CutLastComponent(dir) <= 0) break;
  }
}

bool MadeDirs::Contains(std::string_view path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return made_.find(path) != made_.end();
}

void MadeDirs::Need(std::string_view dir, int seq) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string path(dir);
  while (!path.empty()) {
    // try_emplace keeps the number already there, so the earliest caller stays first.
    first_need_.try_emplace(path, seq);
    if (text::CutLastComponent(path) <= 0) break;
  }
}

bool MadeDirs::FirstNeeds(std::string_view path, int seq) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string dir(path);
  while (!dir.empty() && made_.find(dir) == made_.end()) {  // above a known one all exist
    const auto found = first_need_.find(dir);
    // If entry 3 needs "/a/b/c" and entry 5 "/a/b/d", entry 5 meets 3 at "/a/b" and gets false.
    if (found != first_need_.end() && found->second < seq) return false;
    if (text::CutLastComponent(dir) <= 0) break;
  }
  return true;
}

// Does not block; a refused caller has to try again after Release.
bool MadeDirs::Claim() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (claimed_) return false;
  claimed_ = true;
  return true;
}

void MadeDirs::Release() {
  const std::lock_guard<std::mutex> lock(mutex_);
  claimed_ = false;
}

}  // namespace vorsal::ops
