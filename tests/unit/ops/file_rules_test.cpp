/*
 * Checks two rules about file paths: which extensions make a transfer ASCII, and which local
 * directories are made for a file about to be written. The extension cases are a plain table,
 * while the directory cases work on real directories in a scratch folder that the fixture makes
 * and removes around each test. MakeLocalDirs takes the path of a file, makes the directories
 * above it and returns 0, or -206 when a component cannot be used.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ops/local_dirs.h"
#include "ops/transfer.h"

namespace vorsal::ops {
namespace {

namespace fs = std::filesystem;

struct ExtensionCase {
  const char* path;
  // 1 for binary and 0 for ASCII.
  int binary;
};

// The extension is compared with its case and as a whole, so TXT and config are binary although
// txt and conf are text. A dot in a directory name does not count, and neither a missing nor an
// empty extension is text.
TEST(IsBinaryByExtension, TextExtensionsAreAsciiEverythingElseBinary) {
  const ExtensionCase cases[] = {
      {"report.txt", 0},        {"src/main.c", 0},     {"a\\b\\page.html", 0},
      {"x.conf", 0},            {"run.bat", 0},        {"dir.txt/data", 1},
      {"report.TXT", 1},        {"archive.tar.gz", 1}, {"Makefile", 1},
      {"name.", 1},             {"photo.jpeg", 1},     {"x.config", 1},
      {"app.js", 0},            {"Main.java", 0},      {".profile", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBinaryByExtension(c.path), c.binary) << c.path;
}

class MakeLocalDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders; leftovers under the same name are removed first.
    root_ = fs::temp_directory_path() /
            ("vorsal-mkdirs-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "in");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(MakeLocalDirsTest, CreatesOnlyTheMissingTailOfAnAbsolutePath) {
  const std::string path = (root_ / "in" / "new" / "deeper" / "a.txt").string();
  EXPECT_EQ(MakeLocalDirs(path), 0);
  EXPECT_TRUE(fs::is_directory(root_ / "in" / "new" / "deeper"));
  EXPECT_FALSE(fs::exists(root_ / "in" / "new" / "deeper" / "a.txt"));
}

// The path reads root//in/x\f.bin, so x is the last directory and f.bin is not made.
TEST_F(MakeLocalDirsTest, RepeatedAndMixedSeparatorsMakeNoEmptyComponents) {
  const std::string path = root_.string() + "//in/x\\" ;
  // The backslash separates components too; the text after it is the file name.
  EXPECT_EQ(MakeLocalDirs(path + "f.bin"), 0);
  EXPECT_TRUE(fs::is_directory(root_ / "in" / "x"));
}

TEST_F(MakeLocalDirsTest, FailsWhenAComponentIsAFile) {
  fs::create_directories(root_ / "in" / "sub");
  { std::FILE* f = std::fopen((root_ / "in" / "plain").c_str(), "w"); std::fclose(f); }
  EXPECT_EQ(MakeLocalDirs((root_ / "in" / "plain" / "new" / "a").string()), -206);
}

TEST_F(MakeLocalDirsTest, RelativePathStartsAtTheCurrentDirectory) {
  const fs::path saved = fs::current_path();
  fs::current_path(root_);
  EXPECT_EQ(MakeLocalDirs("rel/one/a.txt"), 0);
  // Restored before the scratch folder is removed. The check above is a non-fatal EXPECT, so this
  // line runs even when it fails.
  fs::current_path(saved);
  EXPECT_TRUE(fs::is_directory(root_ / "rel" / "one"));
}

// In a tree, the tree's folder (root_/tree, here named by a link) is made or
// followed as named; below it, a link is never entered.
TEST_F(MakeLocalDirsTest, InATreeNoDirectoryIsMadeThroughALink) {
  fs::create_directories(root_ / "outside");
  fs::create_directories(root_ / "real" / "sub");
  fs::create_directory_symlink(root_ / "real", root_ / "tree");
  fs::create_directory_symlink(root_ / "outside", root_ / "real" / "away");
  const std::string tree = (root_ / "tree").string();
  // The second argument is the length of the tree folder's part of the path; links are followed up
  // to there and refused after it.
  EXPECT_EQ(MakeLocalDirs(tree + "/sub/new/deeper/a.bin", tree.size()), 0);
  EXPECT_TRUE(fs::is_directory(root_ / "real" / "sub" / "new" / "deeper"));
  EXPECT_EQ(MakeLocalDirs(tree + "/away/new/a.bin", tree.size()), -206);
  // Refused even though no directory is missing here: the link itself would be the file's parent.
  EXPECT_EQ(MakeLocalDirs(tree + "/away/a.bin", tree.size()), -206);
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  const std::string fresh = (root_ / "in" / "fresh").string();  // a missing tree folder is made too
  EXPECT_EQ(MakeLocalDirs(fresh + "/s/a.bin", fresh.size()), 0);
  EXPECT_TRUE(fs::is_directory(root_ / "in" / "fresh" / "s"));
}

}  // namespace
}  // namespace vorsal::ops
