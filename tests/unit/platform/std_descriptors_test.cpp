#include "platform/std_descriptors.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vorsal::platform {
namespace {

std::string Target(int fd) {
  char buffer[256] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// Runs in a child so the test process keeps its own descriptors.
int ChildStatus(void (*body)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EnsureStandardDescriptors, ReopensClosedOnesOnDevNull) {
  EXPECT_EQ(ChildStatus([] {
              close(0);
              close(2);
              if (EnsureStandardDescriptors() != 0) _exit(1);
              if (Target(0) != "/dev/null" || Target(2) != "/dev/null") _exit(2);
              // The next descriptor of the run is never one of the three.
              const int next = open("/dev/null", O_RDONLY);
              if (next <= 2) _exit(3);
              // Which ones stood in for a missing descriptor is remembered.
              if (!StandardDescriptorWasClosed(0) || StandardDescriptorWasClosed(1) ||
                  !StandardDescriptorWasClosed(2) || StandardDescriptorWasClosed(3)) {
                _exit(4);
              }
            }),
            0);
}

TEST(EnsureStandardDescriptors, LeavesOpenOnesAlone) {
  EXPECT_EQ(ChildStatus([] {
              const std::string before = Target(1);
              if (EnsureStandardDescriptors() != 0) _exit(1);
              if (Target(1) != before) _exit(2);
              if (StandardDescriptorWasClosed(0) || StandardDescriptorWasClosed(1)) _exit(3);
            }),
            0);
}

}  // namespace
}  // namespace vorsal::platform
