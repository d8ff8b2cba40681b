// Expectations with program texts: compiled into Shift-JIS like the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "script_peer.h"
#include "transport/control_session.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::PeerSession;
using testing::ScriptPeer;

// The password prompt reads from the terminal, so the expected result depends on there being none.
TEST(SessionLogin, NothingTypedAtThePromptStopsBeforePass) {
  // Opening /dev/tty fails when the process has no controlling terminal, which is the state this
  // test needs.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    close(tty);
    GTEST_SKIP() << "a terminal is attached; the prompt would wait for keys";
  }
  ScriptPeer peer([](PeerSession& s) {
    s.ReadLine();
    s.Send("331 Password required\r\n");
    // Returns "" once the client goes away; only complete lines are recorded, so a missing PASS
    // leaves just the USER line.
    s.ReadLine();
  });
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  std::array<char, 33> password{};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(control.Login("alice", password), -5201);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "パスワードを入力してください： ");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
  // Must precede Finish, which joins the peer thread: that thread stays in its second ReadLine
  // until the connection ends or 20 s pass.
  control.Drop();
  EXPECT_EQ(peer.Finish(), (std::vector<std::string>{"USER alice"}));
}

}  // namespace
}  // namespace vorsal::transport
