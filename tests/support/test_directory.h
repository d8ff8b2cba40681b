// A fresh directory for one test, removed with everything in it when the
// test ends: "vorsal-<purpose>-XXXXXX" under the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vorsal::testing {

class TestDirectory {
 public:
  explicit TestDirectory(const std::string& purpose) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("vorsal-" + purpose + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TestDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  // The directory; empty when it could not be made.
  const std::string& path() const { return path_; }
  // A name inside it.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vorsal::testing
