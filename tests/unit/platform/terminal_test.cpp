#include "platform/terminal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vorsal::platform {
namespace {

// A process in a session of its own has no controlling terminal: nothing can
// be typed, and the prompt must not wait.
TEST(Terminal, WithoutATerminalNothingIsTyped) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    char buffer[33] = "stale";
    const int count = ReadHiddenInput(buffer, 32, "");
    _exit(count == 0 && buffer[0] == '\0' ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vorsal::platform
