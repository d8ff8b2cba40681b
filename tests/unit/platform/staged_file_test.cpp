#include "platform/staged_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_directory.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorsal::platform {
namespace {

namespace fs = std::filesystem;

class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static mode_t Mode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static void Write(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  vorsal::testing::TestDirectory temp_{"staged"};
  std::string dir_ = temp_.path();
};

TEST_F(StagedFileTest, NewFileAppearsOnlyOnCommitWithTheUsualMode) {
  const std::string dest = Path("new.bin");
  StagedFile file;
  const int fd = file.Open(dest, false);
  ASSERT_GE(fd, 0);
  Write(fd, "fresh");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Commit(), 0);
  EXPECT_EQ(Read(dest), "fresh");
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(Mode(dest), 0666 & ~mask);
  EXPECT_EQ(Names(), std::vector<std::string>{"new.bin"});
}

TEST_F(StagedFileTest, ReplacementKeepsTheOldPermissionBits) {
  const std::string dest = Path("old.txt");
  Put(dest, "old contents");
  ASSERT_EQ(chmod(dest.c_str(), 0640), 0);
  StagedFile file;
  const int fd = file.Open(dest, false);
  ASSERT_GE(fd, 0);
  Write(fd, "new");
  EXPECT_EQ(Read(dest), "old contents");
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Commit(), 0);
  EXPECT_EQ(Read(dest), "new");
  EXPECT_EQ(Mode(dest), 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"old.txt"});
}

TEST_F(StagedFileTest, UnfinishedReceiveLeavesTheOldFileAndNoTemporary) {
  const std::string dest = Path("keep.txt");
  Put(dest, "precious");
  {
    StagedFile file;
    const int fd = file.Open(dest, false);
    ASSERT_GE(fd, 0);
    Write(fd, "partial");
    // The file being written has no name yet: a killed run leaves nothing.
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
  }
  EXPECT_EQ(Read(dest), "precious");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
  {
    StagedFile file;  // a missing destination stays missing
    ASSERT_GE(file.Open(Path("none.txt"), false), 0);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
}

// Whether this test process was started with the signal ignored (a test
// runner started in the background, or under nohup): vorsal keeps such a
// signal ignored, so a run of this process cannot end by it.
bool IgnoredAtStart(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Runs body in a child process that sees no /proc, as on a file system
// that cannot make a file without a name: the child's wait status, or -1
// when this system gives the child no mount namespace of its own.
template <typename Body>
int WithoutProc(Body body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Only this process's view of the mounts changes.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/proc", MNT_DETACH) != 0) {
      _exit(2);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 2 ? -1 : status;
}

// Without /proc (a chroot, say) a file without a name could never be linked
// into place: the receive is written under a temporary name instead.
TEST_F(StagedFileTest, WithoutProcTheFileIsWrittenUnderATemporaryName) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  const std::string dest = Path("keep.txt");
  Put(dest, "old");
  const int status = WithoutProc([&] {
    StagedFile file;
    const int fd = file.Open(dest, false);
    if (fd < 0 || Names().size() != 2 || Read(dest) != "old") return 3;
    if (write(fd, "new", 3) != 3 || file.Close() != 0 || file.Commit() != 0) return 4;
    return Read(dest) == "new" && Names() == std::vector<std::string>{"keep.txt"} ? 0 : 5;
  });
  if (status == -1) GTEST_SKIP() << "no mount namespace of its own here";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no temporary name while written, 4: not committed, 5: wrong result";
}

// A scheduler's SIGTERM, a user's Ctrl-C or a closed terminal's SIGHUP in
// the middle of such a receive ends the run as the signal says and leaves
// neither the temporary file nor a changed destination.
TEST_F(StagedFileTest, WithoutProcASignalThatEndsTheRunRemovesTheTemporaryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  const std::string dest = Path("keep.txt");
  Put(dest, "old");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    if (IgnoredAtStart(signal_number)) continue;  // the end-to-end test covers it from a fresh start
    const int status = WithoutProc([&] {
      StagedFile file;
      const int fd = file.Open(dest, false);
      if (fd < 0 || Names().size() != 2 || write(fd, "partial", 7) != 7) return 3;
      kill(getpid(), signal_number);
      return 4;  // still running
    });
    if (status == -1) GTEST_SKIP() << "no mount namespace of its own here";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << " (3: no temporary name, 4: not ended)";
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"}) << sigabbrev_np(signal_number);
    EXPECT_EQ(Read(dest), "old");
  }
}

// The descriptor count of this process.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Closing twice keeps the file held for the commit and leaks nothing.
TEST_F(StagedFileTest, ASecondCloseChangesNothing) {
  const std::size_t before = OpenDescriptors();
  const std::string dest = Path("twice.txt");
  {
    StagedFile file;
    const int fd = file.Open(dest, false);
    ASSERT_GE(fd, 0);
    Write(fd, "whole");
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Close(), -1);
    EXPECT_EQ(file.Commit(), 0);
  }
  EXPECT_EQ(Read(dest), "whole");
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(StagedFileTest, AppendAndSymbolicLinksAreWrittenInPlace) {
  const std::string log = Path("log.txt");
  Put(log, "one\n");
  {
    StagedFile file;
    const int fd = file.Open(log, true);
    ASSERT_GE(fd, 0);
    Write(fd, "two\n");
    EXPECT_EQ(Read(log), "one\ntwo\n");  // in place: visible at once
    EXPECT_EQ(file.Close(), 0);
  }
  const std::string target = Path("target.bin");
  Put(target, "before");
  const std::string link = Path("link.bin");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  {
    StagedFile file;
    const int fd = file.Open(link, false);
    ASSERT_GE(fd, 0);
    Write(fd, "after");
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Commit(), 0);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target), "after");
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.bin", "log.txt", "target.bin"}));
}

// In a tree, neither the file's name nor a folder on its way is followed
// as a link; the tree's own folder is.
TEST_F(StagedFileTest, InATreeNoLinkIsWrittenThrough) {
  const std::string target = Path("target.bin");
  Put(target, "before");
  const std::string link = Path("link.bin");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(dir_.c_str(), Path("folder").c_str()), 0);
  for (const bool append : {false, true}) {
    for (const std::string& path : {link, Path("folder/target.bin")}) {
      StagedFile file;
      EXPECT_EQ(file.Open(path, append, dir_.size()), -1) << path;
    }
  }
  EXPECT_EQ(Read(target), "before");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "link.bin", "target.bin"}));
  StagedFile file;  // a plain file is replaced as ever, the tree's folder named by a link
  const int fd = file.Open(Path("folder/target.bin"), false, Path("folder").size());
  ASSERT_GE(fd, 0);
  Write(fd, "after");
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Commit(), 0);
  EXPECT_EQ(Read(target), "after");
}

// A FIFO is written in place when a process reads it; without a reader the
// open fails at once instead of waiting for one that may never come.
TEST_F(StagedFileTest, FifoWithoutAReaderFailsTheOpenAtOnce) {
  const std::string fifo = Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool append : {false, true}) {
    StagedFile file;
    errno = 0;
    EXPECT_EQ(file.Open(fifo, append), -1);
    EXPECT_EQ(errno, ENXIO);
  }
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    StagedFile file;
    const int fd = file.Open(fifo, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // writes wait for room, as on any pipe
    Write(fd, "through");
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Commit(), 0);
  }
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  close(reader);
  EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

TEST_F(StagedFileTest, MissingDirectoryFailsTheOpen) {
  StagedFile file;
  EXPECT_EQ(file.Open(Path("no/such/dir.bin"), false), -1);
}

TEST(StagingName, BesideTheDestinationAndWithinTheNameLimit) {
  EXPECT_EQ(StagingName("a.bin", "x1"), ".a.bin.vorsal-x1");
  EXPECT_EQ(StagingName("dir/sub/a.bin", "x1"), "dir/sub/.a.bin.vorsal-x1");
  EXPECT_EQ(StagingName("/a.bin", "x1"), "/.a.bin.vorsal-x1");
  EXPECT_EQ(StagingName("d/" + std::string(250, 'n'), "x1"), "d/.vorsal-x1");
}

}  // namespace
}  // namespace vorsal::platform
