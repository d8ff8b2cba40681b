/*
 * Checks the control commands against a scripted server, both by the result each call returns and
 * by the exact lines the server received. Answers builds the script, a ControlSession is opened on
 * a connection to that peer, and the calls then use up the replies in order. Replies must
 * therefore be listed in the order the commands go out. Where lines are compared, the session is
 * dropped first, because the script ends on one more read that waits for a further line or the
 * close.
 */
#include "transport/control_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "script_peer.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::PeerSession;
using testing::ScriptPeer;

// Answers each command line with the next reply, then records until closed.
ScriptPeer::Script Answers(std::vector<std::string> replies) {
  // The replies are moved into the closure, so the script owns them after Answers has returned.
  return [replies = std::move(replies)](PeerSession& s) {
    for (const auto& reply : replies) {
      // An empty line ends the script early, leaving the other replies unsent.
      if (s.ReadLine().empty()) return;
      s.Send(reply);
    }
    // This read takes in a command beyond the scripted ones, so that an unexpected line shows up
    // in the comparison.
    s.ReadLine();
  };
}

std::vector<std::string> Sent(ScriptPeer& peer) {
  std::vector<std::string> lines = peer.Finish();
  return lines;
}

// Even a refusal such as 504 gives 0, so a caller cannot tell from the result whether the server
// took the type.
TEST(SetTransferType, AnyFinalReplyIsAccepted) {
  ScriptPeer peer(Answers({"504 Not for you\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(SetTransferType(control, true), 0);
  control.Drop();
  EXPECT_EQ(Sent(peer), (std::vector<std::string>{"TYPE I"}));
}

// The result is the size itself, so 0 means an empty file and a refusal has to be negative. The
// second size does not fit in 32 bits.
TEST(QueryRemoteFile, SizesAndRefusal) {
  ScriptPeer peer(Answers({"213 0\r\n", "213 123456789012\r\n", "550 No such file\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(QueryRemoteFile(control, "a.txt"), 0);
  EXPECT_EQ(QueryRemoteFile(control, "big.bin"), 123456789012);
  EXPECT_EQ(QueryRemoteFile(control, "none"), -5000);
  control.Drop();
  EXPECT_EQ(Sent(peer), (std::vector<std::string>{"SIZE a.txt", "SIZE big.bin", "SIZE none"}));
}

// The name may stand in double quotes, single quotes or none. A name with a space gives -5001
// although the reply is 257, while a refused command gives -5000.
TEST(GetRemoteDir, QuotedPlainAndBrokenNames) {
  ScriptPeer peer(Answers({"257 \"/home/ftp\" is the current directory\r\n",
                           "257 /plain is current\r\n", "257 '/single' ok\r\n",
                           "257 \"/with space\" is current\r\n", "550 No\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  std::string path;
  EXPECT_EQ(GetRemoteDir(control, path), 0);
  EXPECT_EQ(path, "/home/ftp");
  EXPECT_EQ(GetRemoteDir(control, path), 0);
  EXPECT_EQ(path, "/plain");
  EXPECT_EQ(GetRemoteDir(control, path), 0);
  EXPECT_EQ(path, "/single");
  EXPECT_EQ(GetRemoteDir(control, path), -5001);
  EXPECT_EQ(GetRemoteDir(control, path), -5000);
  control.Drop();
}

struct DirsCase {
  const char* name;
  const char* path;
  std::vector<std::string> replies;
  int result;
  // What the server must have received, in order; empty when the call has to end without sending.
  std::vector<std::string> lines;
};

class EnterOrMakeDirsTest : public ::testing::TestWithParam<DirsCase> {};

TEST_P(EnterOrMakeDirsTest, WalksTheComponents) {
  const DirsCase& c = GetParam();
  ScriptPeer peer(Answers(c.replies));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(EnterOrMakeDirs(control, c.path), c.result);
  control.Drop();
  EXPECT_EQ(Sent(peer), c.lines);
}

// The last component is taken as the file name and never sent. In these rows the folder just
// before it goes straight to MKD and then CWD, while an earlier one is tried with CWD first and
// made only if that is refused: "a/b/file" enters a, then makes and enters b. A refused MKD gives
// -5200, a refused CWD after it -5100, and a line break in a name stops the call before anything
// is sent.
INSTANTIATE_TEST_SUITE_P(
    Paths, EnterOrMakeDirsTest,
    ::testing::Values(
        DirsCase{"FirstExistsSecondMissing", "a/b/file",
                 {"250 ok\r\n", "257 made\r\n", "250 ok\r\n"}, 0,
                 {"CWD a", "MKD b", "CWD b"}},
        DirsCase{"AbsoluteFirstMissing", "/x/y/file",
                 {"550 no\r\n", "257 made\r\n", "250 ok\r\n", "257 made\r\n", "250 ok\r\n"}, 0,
                 {"CWD /x", "MKD /x", "CWD /x", "MKD y", "CWD y"}},
        DirsCase{"NoSeparator", "file", {}, 0, {}},
        DirsCase{"MkdRefused", "d/file", {"550 denied\r\n"}, -5200, {"MKD d"}},
        DirsCase{"CwdAfterMkdRefused", "d/file", {"257 made\r\n", "550 no\r\n"}, -5100,
                 {"MKD d", "CWD d"}},
        DirsCase{"NameWithLineBreak", "a\nb/c/file", {}, -149, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestListAndSimpleCommand, CommandLines) {
  ScriptPeer peer(Answers({"150 here\r\n", "125 open\r\n", "550 none\r\n", "200 ok\r\n",
                           "250 ok\r\n", "250 ok\r\n"}));
  // Names travel in the server's code (here EUC-JP); ASCII names are unchanged.
  ControlSession control({.NameConv = 12, .WaitCount = 2},
                         platform::Descriptor(ConnectToPeer(peer)));
  // An empty argument sends a bare LIST with no space after it. Both 150 and 125 count as success.
  EXPECT_EQ(RequestList(control, ""), 0);
  EXPECT_EQ(RequestList(control, "dir"), 0);
  EXPECT_EQ(RequestList(control, "gone"), -5000);
  // The command and its argument are joined by one space, and the last argument is the reply code
  // that counts as success.
  EXPECT_EQ(SimpleCommand(control, "SITE CHMOD", "644 f", "200"), 0);
  // Shift-JIS "日本" goes out as EUC-JP; "CWD .." is never converted.
  EXPECT_EQ(SimpleCommand(control, "CWD", "\x93\xFA\x96\x7B", "250"), 0);
  EXPECT_EQ(ChangeToParent(control), 0);
  control.Drop();
  EXPECT_EQ(Sent(peer), (std::vector<std::string>{"LIST", "LIST dir", "LIST gone",
                                                  "SITE CHMOD 644 f", "CWD \xC6\xFC\xCB\xDC",
                                                  "CWD .."}));
}

}  // namespace
}  // namespace vorsal::transport
