/*
 * Runs the local directory walk on real trees in a temporary directory and checks which files it
 * reports, in what order and with which status. WalkLocalFiles hands each file to a visitor and
 * prints a line for links, special files and names it leaves out, whereas CountLocalFiles gives
 * the number of files without printing. The fixture builds trees with File, collects entries with
 * Walk and strips the root with RelativePaths. Expected lines are built from the program's own
 * format texts.
 */
#include "ops/local_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ops/dir_transfer_texts.h"
#include "test_directory.h"

namespace fs = std::filesystem;
using vorsal::ops::CountLocalFiles;
using vorsal::ops::LocalFileEntry;
using vorsal::ops::WalkLocalFiles;

namespace {

class LocalTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty base_ the root would become /root/, a real system directory, so the test must
    // stop here.
    ASSERT_FALSE(base_.empty());
    root_ = base_ + "/root/";
    fs::create_directories(root_);
  }

  void File(const std::string& relative, const std::string& content = "x") {
    const fs::path path = root_ + relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  std::vector<LocalFileEntry> Walk(const std::string& directory, int* status = nullptr) {
    std::vector<LocalFileEntry> entries;
    const int r = WalkLocalFiles(directory, [&](const LocalFileEntry& e) {
      // Returning 0 tells the walk to go on; another value would end it.
      entries.push_back(e);
      return 0;
    });
    if (status != nullptr) *status = r;
    return entries;
  }

  std::vector<std::string> RelativePaths(const std::vector<LocalFileEntry>& entries) {
    std::vector<std::string> paths;
    for (const auto& e : entries) {
      EXPECT_EQ(e.Path.compare(0, root_.size(), root_), 0) << e.Path;
      paths.push_back(e.Path.substr(root_.size()));
    }
    return paths;
  }

  // Declared before base_, because members are initialized in this order and base_ takes its path
  // from temp_.
  vorsal::testing::TestDirectory temp_{"walk"};
  std::string base_ = temp_.path();
  std::string root_;
};

std::string Line(const char* format, const std::string& path) {
  char line[4096];
  std::snprintf(line, sizeof line, format, path.c_str());
  return line;
}

// A dot name hides a directory with all that is below it, and empty directories add nothing. A
// directory's own files come before those of its subdirectories, so b.txt precedes a/z.jpg.
TEST_F(LocalTree, FindsEveryFileBelowTheRootExceptDotNames) {
  File("b.txt", "12345");
  File("a/z.jpg");
  File("a/deep/c.c");
  File(".hidden");
  File(".dotdir/x.txt");
  File("a/.inner");
  fs::create_directories(root_ + "empty/sub");

  EXPECT_EQ(CountLocalFiles(root_), 3);
  int status = 1;
  const auto entries = Walk(root_, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RelativePaths(entries), (std::vector<std::string>{"b.txt", "a/z.jpg", "a/deep/c.c"}));
  EXPECT_EQ(entries[0].Size, 5);
}

TEST_F(LocalTree, RootWithoutTrailingSlashGetsOne) {
  File("a.txt");
  root_.pop_back();
  const auto entries = Walk(root_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Path, root_ + "/a.txt");
}

TEST_F(LocalTree, EmptyTreeCountsZero) { EXPECT_EQ(CountLocalFiles(root_), 0); }

// The count returns a negative outcome's status in place of a number. A file named as root is "not
// a directory" with or without a trailing slash, but a path that goes on below a file is "not
// found".
TEST_F(LocalTree, MissingRootAndFileRootHaveTheirStatuses) {
  File("plain.txt");
  const struct {
    std::string path;
    int status;
  } cases[] = {
      {base_ + "/absent", vorsal::ops::kWalkPathNotFound},
      {base_ + "/absent/", vorsal::ops::kWalkPathNotFound},
      {root_ + "plain.txt", vorsal::ops::kWalkNotADirectory},
      {root_ + "plain.txt/", vorsal::ops::kWalkNotADirectory},
      {root_ + "plain.txt/below", vorsal::ops::kWalkPathNotFound},
      {"", vorsal::ops::kWalkPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountLocalFiles(c.path), c.status) << c.path;
    EXPECT_EQ(Walk(c.path).size(), 0u);
  }
}

// Following loop would lead back above the root and round again, and out.txt would bring in a file
// from outside the tree.
TEST_F(LocalTree, SymbolicLinksAndSpecialFilesAreLeftOutWithALine) {
  File("a.txt");
  std::ofstream(base_ + "/outside.txt") << "secret";
  fs::create_directory_symlink("..", root_ + "loop");
  fs::create_symlink(base_ + "/outside.txt", root_ + "out.txt");
  ASSERT_EQ(mkfifo((root_ + "pipe").c_str(), 0600), 0);

  EXPECT_EQ(CountLocalFiles(root_), 1);
  testing::internal::CaptureStdout();
  const auto entries = Walk(root_);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(RelativePaths(entries), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(out, Line(vorsal::ops::kTextLocalEntrySkipped, root_ + "loop") +
                     Line(vorsal::ops::kTextLocalEntrySkipped, root_ + "out.txt") +
                     Line(vorsal::ops::kTextLocalEntrySkipped, root_ + "pipe"));

  int skipped = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(WalkLocalFiles(root_, [](const LocalFileEntry&) { return 0; }, &skipped), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(skipped, 3);  // each counts among the entries a tree job found
}

// A count before the walk therefore does not make the skip lines appear twice.
TEST_F(LocalTree, CountingPrintsNoSkipLines) {
  fs::create_symlink("/", root_ + "up");
  testing::internal::CaptureStdout();
  EXPECT_EQ(CountLocalFiles(root_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Links are left out only below the root. The reported path keeps the link's name instead of the
// target's.
TEST_F(LocalTree, RootGivenAsALinkIsFollowed) {
  File("sub/a.txt");
  fs::create_directory_symlink(root_ + "sub", base_ + "/link");
  const auto entries = Walk(base_ + "/link");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Path, base_ + "/link/a.txt");
}

// On disk the first name is a single file, but MakeLocalDirs takes a backslash as a separator,
// which would make it a path with a step upwards. Names have to be read by character: the byte
// 0x5C after the lead byte 0x83 is half of a letter.
TEST_F(LocalTree, BackslashInANameIsLeftOutButAShiftJisTrailByteIsNot) {
  File("a\\..\\b.txt");
  File("\x83\x5C.txt");  // the katakana so, whose second byte is 0x5C
  EXPECT_EQ(CountLocalFiles(root_), 1);
  testing::internal::CaptureStdout();
  const auto entries = Walk(root_);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(RelativePaths(entries), std::vector<std::string>{"\x83\x5C.txt"});
  EXPECT_EQ(out, Line(vorsal::ops::kTextLocalNameSkipped, root_ + "a\\..\\b.txt"));
}

TEST_F(LocalTree, PathsLongerThan255BytesStayWhole) {
  // Each component stays within the usual 255-byte limit for a name, while the relative path alone
  // has 120 + 1 + 120 + 1 + 124 = 366 bytes.
  const std::string part(120, 'd');
  const std::string relative = part + "/" + part + "/" + part + ".txt";
  File(relative);
  const auto entries = Walk(root_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_GT(entries[0].Path.size(), 255u);
  EXPECT_EQ(RelativePaths(entries), std::vector<std::string>{relative});
}

TEST_F(LocalTree, ModificationTimeIsLocalTimeText) {
  File("a.txt");
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 6;
  when.tm_min = 7;
  when.tm_sec = 8;
  // Lets mktime find out whether daylight saving time applies. Set and read as local time, the
  // expected text holds in any ordinary time zone; month 2 counts from 0 and prints as 03.
  when.tm_isdst = -1;
  const timeval times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(utimes((root_ + "a.txt").c_str(), times), 0);
  const auto entries = Walk(root_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Modified, "2024/03/05 06:07:08");
}

// The visitor's own value comes back from the walk, and the second file is not visited.
TEST_F(LocalTree, AVisitorFailureStopsTheWalk) {
  File("a.txt");
  File("b.txt");
  int calls = 0;
  const int r = WalkLocalFiles(root_, [&](const LocalFileEntry&) {
    ++calls;
    return -7;
  });
  EXPECT_EQ(r, -7);
  EXPECT_EQ(calls, 1);
}

}  // namespace
