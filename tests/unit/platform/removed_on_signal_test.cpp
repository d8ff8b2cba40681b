#include "platform/removed_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/descriptor.h"
#include "test_directory.h"

namespace vorsal::platform {
namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Runs body in a child process and answers its wait status.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  return waitpid(child, &status, 0) == child ? status : -1;
}

// Whether this test process was started with the signal ignored (a test
// runner started in the background, or under nohup): vorsal keeps such a
// signal ignored, so a run of this process cannot end by it.
bool IgnoredAtStart(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

class RemovedOnSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    folder_ = Descriptor(open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder_.valid());
  }
  // Creates name in the folder under a RemovedOnSignal.
  int Create(RemovedOnSignal& removal, const std::string& name) const {
    return removal.Create(folder_.get(), name, [&] {
      return Descriptor(openat(folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)).valid() ? 0 : -1;
    });
  }

  vorsal::testing::TestDirectory dir_{"signal"};
  Descriptor folder_;
};

TEST_F(RemovedOnSignalTest, EachSignalThatEndsTheRunRemovesTheFileAndStillEndsIt) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    if (IgnoredAtStart(signal_number)) continue;  // the end-to-end test covers it from a fresh start
    const std::string name = std::string(".f.vorsal-") + sigabbrev_np(signal_number);
    const int status = InChild([&] {
      RemovedOnSignal removal;
      if (Create(removal, name) != 0 || !Exists(dir_.File(name))) return 3;
      kill(getpid(), signal_number);
      return 4;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << sigabbrev_np(signal_number) << ": exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(Exists(dir_.File(name))) << sigabbrev_np(signal_number);
  }
}

// The files of several connections, each made on its own thread, go with
// the signal; a name already renamed or removed (forgotten) is left alone.
TEST_F(RemovedOnSignalTest, EveryThreadsFileGoesAndAForgottenNameStays) {
  const int status = InChild([&] {
    RemovedOnSignal kept;
    if (Create(kept, "committed") != 0) return 3;
    kept.Forget();
    RemovedOnSignal removals[4];
    for (int i = 0; i < 4; ++i) {
      std::thread([&, i] { Create(removals[i], ".part-" + std::to_string(i)); }).join();
    }
    kill(getpid(), SIGTERM);
    return 4;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(Exists(dir_.File("committed")));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Exists(dir_.File(".part-" + std::to_string(i)))) << i;
}

// A name that was not created (taken already) is not entered: the signal
// leaves the file that holds it.
TEST_F(RemovedOnSignalTest, ANameTheCreationFailedForIsNotRemoved) {
  const int status = InChild([&] {
    RemovedOnSignal first;
    RemovedOnSignal second;
    if (Create(first, "taken") != 0) return 3;
    first.Forget();
    if (Create(second, "taken") != -1) return 4;
    kill(getpid(), SIGTERM);
    return 5;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_TRUE(Exists(dir_.File("taken")));
}

}  // namespace
}  // namespace vorsal::platform
