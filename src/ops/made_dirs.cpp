#include "ops/made_dirs.h"

#include "text/paths.h"

namespace vorsal::ops {

void MadeDirs::Add(std::string_view path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string dir(path);
  while (!dir.empty()) {
    made_.insert(dir);
    if (text::CutLastComponent(dir) <= 0) break;
  }
}

bool MadeDirs::Contains(std::string_view path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return made_.find(path) != made_.end();
}

}  // namespace vorsal::ops
