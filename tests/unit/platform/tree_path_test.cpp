/*
 * Checks which folder OpenFolderInTree opens for a path whose first root_length bytes name the
 * root. Links within those bytes are followed, while below them a link, a dot-dot or an empty last
 * name makes the call fail. The fixture lays out two folders and two links on disk, and Reached
 * turns the returned descriptor back into a path that the tests can compare.
 */
#include "platform/tree_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_directory.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vorsal::platform {
namespace {

namespace fs = std::filesystem;

class TreePath : public ::testing::Test {
 protected:
  // The link "named" leads to the root itself, while "away" sits below the root and leads out of
  // it.
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/root/sub");
    fs::create_directories(dir_ + "/outside");
    fs::create_directory_symlink(dir_ + "/root", dir_ + "/named");
    fs::create_directory_symlink(dir_ + "/outside", dir_ + "/root/sub/away");
  }

  // The folder OpenFolderInTree reaches, or "" when it fails.
  static std::string Reached(const std::string& path, std::size_t root_length, std::string& base) {
    const int fd = OpenFolderInTree(path, root_length, base);
    if (fd < 0) return "";
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating NUL, so the string is built from the length it returns.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    close(fd);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
  }

  // Declared before dir_, because members are initialised in declaration order and dir_ takes its
  // path from this one.
  vorsal::testing::TestDirectory temp_{"tree"};
  std::string dir_ = temp_.path();
};

TEST_F(TreePath, FolderBelowTheRootNamedByALinkIsReached) {
  std::string base;
  const std::string root = dir_ + "/named";
  EXPECT_EQ(Reached(root + "/sub/f.bin", root.size(), base), dir_ + "/root/sub");
  EXPECT_EQ(base, "f.bin");
  EXPECT_EQ(Reached(root + "//f.bin", root.size(), base), dir_ + "/root");
  EXPECT_EQ(Reached(dir_ + "/root/sub/f.bin", 0, base), dir_ + "/root/sub");  // from "/"
}

TEST_F(TreePath, LinksDotDotAndEmptyNamesBelowTheRootFail) {
  const std::string root = dir_ + "/root";
  for (const char* rest : {"/sub/away/f.bin", "/../outside/f.bin", "/sub/..", "/sub/", "/missing/f.bin"}) {
    std::string base;
    EXPECT_EQ(OpenFolderInTree(root + rest, root.size(), base), -1) << rest;
  }
  std::string base;  // the same path with the link inside the root's own name is followed
  EXPECT_EQ(Reached(root + "/sub/away/f.bin", (root + "/sub/away").size(), base), dir_ + "/outside");
}

}  // namespace
}  // namespace vorsal::platform
