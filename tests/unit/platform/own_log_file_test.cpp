/*
 * Checks that OpenOwnLogFile opens a regular file of the user's own for appending, creating it if
 * needed, and answers anything else with a kLog code that tells why. The refusal tests also read
 * the file back, to show that a refused open has not changed it. Each test works in a fresh
 * directory that the fixture removes.
 */
#include "platform/own_log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vorsal::platform {
namespace {

class OwnLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("own-log-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Takes over fd and closes it, so the next write needs a new open.
  static void Append(int fd, const char* text) {
    ASSERT_EQ(write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    close(fd);
  }
  std::filesystem::path dir_;
};

TEST_F(OwnLogFile, CreatesPrivateFileAndAppendsToIt) {
  const std::string path = Path("trace.log");
  // With an empty mask the file gets exactly the mode the open asks for, so 0600 below cannot be
  // the work of the user's umask. The old mask is put back before the first assertion, which could
  // leave the test early.
  const mode_t old_mask = umask(0);
  const int fd = OpenOwnLogFile(path.c_str());
  umask(old_mask);
  ASSERT_GE(fd, 0);
  Append(fd, "one\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Opening the existing file again must neither truncate it nor start at its beginning, or "one"
  // would be lost.
  const int again = OpenOwnLogFile(path.c_str());
  ASSERT_GE(again, 0);
  Append(again, "two\n");
  EXPECT_EQ(Read(path), "one\ntwo\n");
}

TEST_F(OwnLogFile, RefusesWhatIsNotTheUsersOwnPlainFile) {
  std::ofstream(Path("target")) << "keep";
  std::filesystem::create_symlink(Path("target"), Path("link"));
  // The second name raises the link count of the file to 2, which is what the "hard" case is
  // refused for.
  std::filesystem::create_hard_link(Path("target"), Path("hard"));
  std::filesystem::create_directory(Path("dir"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenOwnLogFile(Path("link").c_str()), kLogSymlink);
  EXPECT_EQ(OpenOwnLogFile(Path("hard").c_str()), kLogLinkedElsewhere);
  EXPECT_EQ(OpenOwnLogFile(Path("dir").c_str()), kLogOpenFailed);  // a directory cannot be opened for writing
  EXPECT_EQ(OpenOwnLogFile(Path("fifo").c_str()), kLogOpenFailed);  // no reader: the open itself fails
  EXPECT_EQ(OpenOwnLogFile(Path("missing/trace.log").c_str()), kLogOpenFailed);
  // The device can be opened for writing, so this case reaches the check of the file type.
  EXPECT_EQ(OpenOwnLogFile("/dev/null"), kLogNotRegular);
  EXPECT_EQ(Read(Path("target")), "keep");
}

TEST_F(OwnLogFile, RefusesAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  const std::string path = Path("theirs.log");
  std::ofstream(path) << "theirs";
  // Root may write to the file whoever owns it, so the refusal must come from comparing owners and
  // not from a failed open.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(OpenOwnLogFile(path.c_str()), kLogForeignOwner);
  EXPECT_EQ(Read(path), "theirs");
}

}  // namespace
}  // namespace vorsal::platform
