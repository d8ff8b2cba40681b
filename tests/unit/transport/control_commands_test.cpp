#include "transport/control_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "script_peer.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::PeerSession;
using testing::ScriptPeer;

// Answers each command line with the next reply, then records until closed.
ScriptPeer::Script Answers(std::vector<std::string> replies) {
  return [replies = std::move(replies)](PeerSession& s) {
    for (const auto& reply : replies) {
      if (s.ReadLine().empty()) return;
      s.Send(reply);
    }
    s.ReadLine();
  };
}

std::vector<std::string> Sent(ScriptPeer& peer) {
  std::vector<std::string> lines = peer.Finish();
  return lines;
}

TEST(SetTransferType, AnyFinalReplyIsAccepted) {
  ScriptPeer peer(Answers({"504 Not for you\r\n"}));
  const int control = ConnectToPeer(peer);
  EXPECT_EQ(SetTransferType(control, 1, 2, nullptr), 0);
  close(control);
  EXPECT_EQ(Sent(peer), (std::vector<std::string>{"TYPE I"}));
}

TEST(QueryRemoteFile, SizesAndRefusal) {
  ScriptPeer peer(Answers({"213 0\r\n", "213 123456789012\r\n", "550 No such file\r\n"}));
  const int control = ConnectToPeer(peer);
  EXPECT_EQ(QueryRemoteFile(control, "a.txt", "213", 0, 2, nullptr), 0);
  EXPECT_EQ(QueryRemoteFile(control, "big.bin", "213", 0, 2, nullptr), 123456789012);
  EXPECT_EQ(QueryRemoteFile(control, "none", "213", 0, 2, nullptr), -5000);
  close(control);
  EXPECT_EQ(Sent(peer), (std::vector<std::string>{"SIZE a.txt", "SIZE big.bin", "SIZE none"}));
}

TEST(GetRemoteDir, QuotedPlainAndBrokenNames) {
  ScriptPeer peer(Answers({"257 \"/home/ftp\" is the current directory\r\n",
                           "257 /plain is current\r\n", "257 '/single' ok\r\n",
                           "257 \"/with space\" is current\r\n", "550 No\r\n"}));
  const int control = ConnectToPeer(peer);
  std::string path;
  EXPECT_EQ(GetRemoteDir(control, path, 0, 2, nullptr), 0);
  EXPECT_EQ(path, "/home/ftp");
  EXPECT_EQ(GetRemoteDir(control, path, 0, 2, nullptr), 0);
  EXPECT_EQ(path, "/plain");
  EXPECT_EQ(GetRemoteDir(control, path, 0, 2, nullptr), 0);
  EXPECT_EQ(path, "/single");
  EXPECT_EQ(GetRemoteDir(control, path, 0, 2, nullptr), -5001);
  EXPECT_EQ(GetRemoteDir(control, path, 0, 2, nullptr), -5000);
  close(control);
}

struct DirsCase {
  const char* name;
  const char* path;
  std::vector<std::string> replies;
  int result;
  std::vector<std::string> lines;
};

class EnterOrMakeDirsTest : public ::testing::TestWithParam<DirsCase> {};

TEST_P(EnterOrMakeDirsTest, WalksTheComponents) {
  const DirsCase& c = GetParam();
  ScriptPeer peer(Answers(c.replies));
  const int control = ConnectToPeer(peer);
  EXPECT_EQ(EnterOrMakeDirs(control, c.path, 0, 2, nullptr), c.result);
  close(control);
  EXPECT_EQ(Sent(peer), c.lines);
}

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
                           "250 ok\r\n"}));
  const int control = ConnectToPeer(peer);
  EXPECT_EQ(RequestList(control, "", 0, 2, nullptr), 0);
  EXPECT_EQ(RequestList(control, "dir", 0, 2, nullptr), 0);
  EXPECT_EQ(RequestList(control, "gone", 0, 2, nullptr), -5000);
  EXPECT_EQ(SimpleCommand(control, "SITE CHMOD", "644 f", {}, "200", 0, 2, nullptr), 0);
  // Names travel in the server's code: Shift-JIS "日本" as EUC-JP.
  EXPECT_EQ(SimpleCommand(control, "CWD", "\x93\xFA\x96\x7B", {}, "250", 12, 2, nullptr), 0);
  close(control);
  EXPECT_EQ(Sent(peer), (std::vector<std::string>{"LIST", "LIST dir", "LIST gone",
                                                  "SITE CHMOD 644 f", "CWD \xC6\xFC\xCB\xDC"}));
}

}  // namespace
}  // namespace vorsal::transport
