/*
 * Runs ControlSession against scripted servers and checks the code a call returns, the reply text
 * left in the caller's area and the lines the server read. Some tests talk to a ScriptPeer over a
 * real socket; those that need an exact order or time of arrival use MemoryConnector, whose clock
 * they can read. In the reader tests 0 stands for an expected reply, 1 for another final reply,
 * -45 for a failed receive, -47 for a timeout and -49 for a command that was not sent. Where a
 * test calls both, Drop comes before Finish, so the connection has ended before the peer's record
 * is read.
 */
#include "transport/control_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "memory_connector.h"
#include "script_peer.h"
#include "transport/sockets.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::PeerSession;
using testing::ReplyChunks;
using testing::ScriptPeer;

// The expected field is a comma-separated list of reply codes, and an empty one accepts whichever
// final reply comes. The outcome is 0 for a listed code, 1 for a final reply outside the list and
// negative when no whole reply was read.
struct ReaderCase {
  const char* name;
  std::vector<std::string> chunks;
  const char* expected;
  bool close_after;
  int outcome;
};

class CommandReplyTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(CommandReplyTest, JudgesTheFinalLine) {
  const ReaderCase& c = GetParam();
  // The second argument is true here because the peer has to read a command before it answers; the
  // greeting tests pass false, since there the server speaks first.
  ScriptPeer peer(ReplyChunks(c.chunks, true, c.close_after));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  ASSERT_GT(control.socket(), 2);
  std::array<char, 1024> reply{};
  EXPECT_EQ(control.CommandReply("NOOP\r\n", reply, c.expected), c.outcome);
  // On success the area holds all that was read, not just the deciding line: 150 Opening followed
  // by 226 Done leaves both lines in it. The comparison works because no case with outcome 0 sends
  // anything after its final line.
  if (c.outcome == 0) {
    std::string all;
    for (const auto& chunk : c.chunks) all += chunk;
    EXPECT_EQ(std::string(reply.data()), all);
  }
  control.Drop();
  EXPECT_EQ(peer.Finish().at(0), "NOOP");
}

// A code followed by a hyphen opens a multi-line reply that lasts until the same code comes with a
// blank. A 1xx line outside the list is read over, so 150 then 226 against "226" gives 0 and 150
// then 451 gives 1. If the list names the 1xx code, as "150,125" does, that line already ends the
// call.
INSTANTIATE_TEST_SUITE_P(
    Replies, CommandReplyTest,
    ::testing::Values(
        ReaderCase{"MultiLineAcrossChunks", {"230-Welcome\r\n", "230-more\r\n230 Done\r\n"}, "230",
                   false, 0},
        ReaderCase{"LineSplitMidCode", {"22", "6 ok\r\n"}, "226", false, 0},
        ReaderCase{"PreliminaryThenFinal", {"150 Opening\r\n", "226 Done\r\n"}, "226", false, 0},
        ReaderCase{"PreliminaryThenNg", {"150 Opening\r\n", "451 Aborted\r\n"}, "226", false, 1},
        ReaderCase{"ListMatchesFirst", {"150 Opening\r\n"}, "150,125", false, 0},
        ReaderCase{"ListMatchesSecond", {"125 Already open\r\n"}, "150,125", false, 0},
        ReaderCase{"NgAgainstList", {"550 No such file\r\n"}, "150,125", false, 1},
        ReaderCase{"AnyFinalWithoutList", {"502 Not implemented\r\n"}, "", false, 0},
        ReaderCase{"TextLinesInsideMultiLine", {"211-Features:\r\n MDTM\r\n", " SIZE\r\n211 End\r\n"},
                   "211", false, 0},
        ReaderCase{"PeerClosesMidReply", {"230-Welcome\r\n"}, "230", true, -45}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty area the caller gets no text, yet the length of a reply stays bounded. The two
// lines make 3014 bytes, and the call fails as a receive error instead of reading on to the valid
// last line.
TEST(CommandReply, ReplyLongerThanTheAreaFailsWithReceiveCode) {
  ScriptPeer peer(ReplyChunks({"200-" + std::string(3000, 'x') + "\r\n200 ok\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(control.CommandReply("NOOP\r\n", {}, "200"), -45);
  control.Drop();
}

TEST(CommandReply, SmallCallerAreaIsNeverOverrun) {
  ScriptPeer peer(ReplyChunks({"200 " + std::string(100, 'y') + "\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  std::array<char, 20> area{};
  // The span covers 17 of the 20 bytes, and the reply is 106 bytes long. Text may fill indexes 0
  // to 15, index 16 must stay free for the terminator, and index 17 lies outside the span, where a
  // write would go unnoticed without the spare bytes.
  EXPECT_EQ(control.CommandReply("NOOP\r\n", std::span<char>(area.data(), 17), "200"),
            -45);
  EXPECT_EQ(area[16], '\0');
  EXPECT_EQ(area[17], '\0');
  control.Drop();
}

// Only the line break that ends the command is allowed. A CR LF further in would make the server
// see two commands, here CWD and DELE, and a lone CR is refused in the same way.
TEST(CommandReply, LineBreakInsideTheArgumentIsRefusedBeforeSending) {
  ScriptPeer peer([](PeerSession& s) { s.ReadLine(); });
  ControlSession control({.WaitCount = 1}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(control.CommandReply("CWD a\r\nDELE b\r\n", {}, "250"), -49);
  EXPECT_EQ(control.CommandReply("CWD a\rb\r\n", {}, "250"), -49);
  control.Drop();
  // An empty record shows that the check covers the whole text before the first byte goes out;
  // sending up to the first break would have left "CWD a" here.
  EXPECT_TRUE(peer.Finish().empty());
}

struct AwaitCase {
  const char* name;
  std::vector<std::string> chunks;
  int outcome;
};

class AwaitReplyTest : public ::testing::TestWithParam<AwaitCase> {};

// No command is sent here. AwaitReply judges what the server says by itself, and the empty area
// means that only the code matters.
TEST_P(AwaitReplyTest, JudgesCompleteLines) {
  ScriptPeer peer(ReplyChunks(GetParam().chunks, false));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(control.AwaitReply({}, "220"), GetParam().outcome);
  control.Drop();
}

// The splits fall inside the code, inside a hyphen line and between CR and LF, so a line may be
// judged only once its LF is there. A reader that judged the piece "22" by itself would refuse a
// good greeting. Text lines without a code inside a multi-line reply are read over, and 120 is
// passed by like other preliminary replies.
INSTANTIATE_TEST_SUITE_P(
    Greetings, AwaitReplyTest,
    ::testing::Values(AwaitCase{"Plain", {"220 Ready\r\n"}, 0},
                      AwaitCase{"HyphenThenFinal", {"220-Hello\r\n", "220 Ready\r\n"}, 0},
                      AwaitCase{"IncompleteHyphenLine", {"220-Hel", "lo\r\n220 Ready\r\n"}, 0},
                      AwaitCase{"TextLineOfMultiLineReadsOn",
                                {"220-Hello\r\nsecond line\r\n", "220 Ready\r\n"}, 0},
                      AwaitCase{"SplitAfterFirstDigit", {"2", "20 ready\r\n"}, 0},
                      AwaitCase{"SplitInsideTheCode", {"22", "0 ready\r\n"}, 0},
                      AwaitCase{"SplitBeforeLf", {"220 ready\r", "\n"}, 0},
                      AwaitCase{"RefusalAfterContinuation", {"421-Busy\r\n", "421 Later\r\n"}, 1},
                      AwaitCase{"PreliminaryFirst", {"120 Soon\r\n", "220 Ready\r\n"}, 0},
                      AwaitCase{"Refused", {"421 Too many users\r\n"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AwaitReply, SilentPeerTimesOutAfterTheWaitCount) {
  // The peer waits for a line that does not come, which keeps the connection open and silent. If
  // it closed instead, the reader would report -45 and not the timeout.
  ScriptPeer peer([](PeerSession& s) { s.ReadLine(); });
  ControlSession control({.WaitCount = 1}, platform::Descriptor(ConnectToPeer(peer)));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(control.AwaitReply({}, "226"), -47);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find("Vorsal-W00047: "), std::string::npos);
  // The bracket shows the current wait and the limit, so a WaitCount of 1 gives [1/1]. The warning
  // belongs on stderr, and stdout has to stay empty because no hash marks are in use.
  EXPECT_NE(err.find(" [1/1]\n"), std::string::npos);
  control.Drop();
}

TEST(ReceiveData, TimeOutEndsALineOfHashMarksFirst) {
  ScriptPeer peer([](PeerSession& s) { s.ReadLine(); });
  const platform::Descriptor socket(ConnectToPeer(peer));
  // The link is built from the bare descriptor number, so the Descriptor above must stay alive for
  // as long as the link is used.
  SocketLink link(socket.get());
  IoControl io;
  io.WaitCount = 1;
  io.HashFlag = 1;
  std::array<char, 64> area{};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReceiveData(link, area, 63, nullptr, io, nullptr), -47);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // With HashFlag set, a line of marks may be open on stdout when the wait runs out. The line
  // break closes it, so the warning on stderr does not land behind the marks on a terminal.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
  EXPECT_NE(err.find("Vorsal-W00047: "), std::string::npos);
}

// The greeting is judged like other replies: a refusal such as 421 gives -5100, and a server that
// closes without a word gives -145, which is the reader's -45 lowered by 100. Failures to connect
// have codes of their own, -125 and -120.
TEST(SessionOpen, GreetingDecidesTheResult) {
  {
    ScriptPeer peer(ReplyChunks({"220-Welcome\r\n", "220 Ready\r\n"}, false));
    ControlSession control({.WaitCount = 2});
    EXPECT_EQ(control.Open("127.0.0.1", std::to_string(peer.port())), 0);
    EXPECT_GT(control.socket(), 2);
    control.Drop();
  }
  {
    ScriptPeer peer(ReplyChunks({"421 Busy\r\n"}, false));
    EXPECT_EQ(ControlSession({.WaitCount = 2}).Open("127.0.0.1", std::to_string(peer.port())), -5100);
  }
  {
    ScriptPeer peer(ReplyChunks({}, false, true));
    EXPECT_EQ(ControlSession({.WaitCount = 2}).Open("127.0.0.1", std::to_string(peer.port())), -145);
  }
  // Holds a port that had a listener a moment ago. Once the probe has gone out of scope, a connect
  // to it should be refused, provided that no other process takes the port in between.
  int unused_port = 0;
  {
    ScriptPeer probe(ReplyChunks({}, false, true));
    unused_port = probe.port();
    close(ConnectToPeer(probe));
  }
  EXPECT_EQ(ControlSession({.WaitCount = 2}).Open("127.0.0.1", std::to_string(unused_port)), -125);
  EXPECT_EQ(ControlSession({.WaitCount = 2}).Open("255.255.255.255", "21"), -120);
}

struct LoginCase {
  const char* name;
  std::vector<std::string> replies;  // one per command read
  int result;
  std::vector<std::string> lines;
};

class SessionLoginTest : public ::testing::TestWithParam<LoginCase> {};

// The peer answers one command with one reply, so the recorded lines show how far the login went
// before it stopped.
TEST_P(SessionLoginTest, ExchangesUserAndPass) {
  const LoginCase& c = GetParam();
  ScriptPeer peer([replies = c.replies](PeerSession& s) {
    for (const auto& reply : replies) {
      s.ReadLine();
      s.Send(reply);
    }
    // One more read keeps the connection open until the client drops it, and it would also record
    // a command too many, such as a PASS sent after USER had already failed.
    s.ReadLine();
  });
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  // The array starts zeroed, so the six letters copied into it are followed by a terminator.
  std::array<char, 33> password{};
  std::copy_n("secret", 6, password.begin());
  EXPECT_EQ(control.Login("alice", password), c.result);
  control.Drop();
  std::vector<std::string> lines = peer.Finish();
  // The extra read at the end of the script can leave an empty line when the connection closes. It
  // is no command, so it is removed before the comparison.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  EXPECT_EQ(lines, c.lines);
}

// The hundreds tell the steps apart: -5100 means that USER did not get the reply it needs, -5200
// that PASS did not. A 230 straight after USER counts as a failure too, and no password is sent
// then.
INSTANTIATE_TEST_SUITE_P(
    Logins, SessionLoginTest,
    ::testing::Values(
        LoginCase{"Accepted", {"331 Password\r\n", "230 Welcome\r\n"}, 0,
                  {"USER alice", "PASS secret"}},
        LoginCase{"UserAnswered230", {"230 No password needed\r\n"}, -5100, {"USER alice"}},
        LoginCase{"PasswordRefused", {"331 Password\r\n", "530 Bad\r\n"}, -5200,
                  {"USER alice", "PASS secret"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionLogin, UserNameWithLineBreakIsNotSent) {
  ScriptPeer peer([](PeerSession& s) { s.ReadLine(); });
  ControlSession control({.WaitCount = 1}, platform::Descriptor(ConnectToPeer(peer)));
  std::array<char, 33> password{'p'};
  // The refusal is the -49 that CommandReply gives for a line break inside its argument, lowered
  // by 100 as the -45 of a lost greeting is in Open.
  EXPECT_EQ(control.Login("bob\r\nDELE x", password), -149);
  control.Drop();
}

// Close sends QUIT and reports what came of it: 0 for 221, -5100 for another final reply and -145
// if the server hangs up without answering.
TEST(SessionClose, QuitReplies) {
  {
    ScriptPeer peer(ReplyChunks({"221 Bye\r\n"}));
    EXPECT_EQ(ControlSession({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer))).Close(), 0);
    EXPECT_EQ(peer.Finish().at(0), "QUIT");
  }
  {
    ScriptPeer peer(ReplyChunks({"500 What\r\n"}));
    EXPECT_EQ(ControlSession({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer))).Close(), -5100);
  }
  {
    ScriptPeer peer(ReplyChunks({}, true, true));
    EXPECT_EQ(ControlSession({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer))).Close(), -145);
  }
}

}  // namespace
}  // namespace vorsal::transport

namespace vorsal::transport {
namespace {

// The first call must stop after the 150 line, because its list names that code. The 226 behind it
// has already been received and cannot be read from the socket again, so the session keeps it for
// AwaitReply; if it were lost, that call would time out.
TEST(CommandReply, ReplyThatArrivesWithTheNextOneLeavesItForTheNextReader) {
  // A fast server sends the end of a small transfer with its start.
  ScriptPeer peer(ReplyChunks({"150 Opening\r\n226 Transfer complete\r\n"}));
  ControlSession control({.WaitCount = 1}, platform::Descriptor(ConnectToPeer(peer)));
  std::array<char, 128> reply{};
  EXPECT_EQ(control.CommandReply("RETR x\r\n", reply, "150,125"), 0);
  EXPECT_EQ(std::string(reply.data()), "150 Opening\r\n");
  EXPECT_EQ(control.AwaitReply(reply, "226"), 0);
  EXPECT_EQ(std::string(reply.data()), "226 Transfer complete\r\n");
  control.Drop();
}

// Two replies of 9 bytes each are kept after the 150. An area of 12 holds 11 bytes of text, that
// is the first reply and "22" of the second. Those two bytes must go back in front of the rest, or
// the last call would find "6 two" and no code.
TEST(CommandReply, TextKeptForLaterReadersOutlivesASmallerArea) {
  ScriptPeer peer(ReplyChunks({"150 Opening\r\n226 one\r\n226 two\r\n"}));
  ControlSession control({.WaitCount = 1}, platform::Descriptor(ConnectToPeer(peer)));
  std::array<char, 128> reply{};
  EXPECT_EQ(control.CommandReply("RETR x\r\n", reply, "150,125"), 0);
  // Room for the first kept reply and two bytes of the second.
  std::array<char, 12> small{};
  EXPECT_EQ(control.AwaitReply(small, "226"), 0);
  EXPECT_EQ(std::string(small.data()), "226 one\r\n");
  EXPECT_EQ(control.AwaitReply(reply, "226"), 0);
  EXPECT_EQ(std::string(reply.data()), "226 two\r\n");
  control.Drop();
}

// A server that answers a transfer twice: the second 226 came before the
// next command went out, kept by the reader (in the same piece as the first)
// or waiting on the link (a piece of its own). It is no reply to TYPE I, and
// every reply after it stays with its own command.
class TwiceDonePeer final : public testing::MemoryPeer {
 public:
  explicit TwiceDonePeer(bool same_piece) : same_piece_(same_piece) {}
  // Queues the greeting that Open waits for, before a command has been read.
  void Connected(testing::MemoryEnd& control) override { control.Queue("220 ready\r\n"); }
  void Command(std::string_view line, testing::MemoryEnd& control,
               testing::MemoryConnector& /*connector*/) override {
    // The line arrives without its CR LF, so it is compared with the bare command text.
    if (line == "RETR x") {
      if (same_piece_) {
        control.Queue("150 Opening\r\n226 Done\r\n226 Done again\r\n");
      } else {
        control.Queue("150 Opening\r\n226 Done\r\n");
        // The delay of 100 makes this a piece of its own that has not arrived yet when the first
        // 226 is read.
        control.Queue("226 Done again\r\n", 100);
      }
    } else if (line == "TYPE I") {
      control.Queue("200 Type set\r\n");
    } else if (line == "SIZE y") {
      control.Queue("213 5\r\n");
    }
  }

 private:
  bool same_piece_;
};

TEST(CommandReply, ReplyThatCameBeforeTheCommandIsDropped) {
  for (const bool same_piece : {true, false}) {
    TwiceDonePeer peer(same_piece);
    testing::MemoryConnector connector(peer);
    ControlSession control({.WaitCount = 1, .Connections = &connector});
    ASSERT_EQ(control.Open("127.0.0.1", "21"), 0);
    std::array<char, 128> reply{};
    EXPECT_EQ(control.CommandReply("RETR x\r\n", reply, "150,125"), 0);
    EXPECT_EQ(control.AwaitReply(reply, "226"), 0);
    EXPECT_EQ(std::string(reply.data()), "226 Done\r\n");
    if (!same_piece) {
      // The second 226 arrives while the client is busy elsewhere.
      EXPECT_EQ(connector.Link(control.socket())->WaitReady(kReceiveSide, 1000), 0);
    }
    // The empty list would accept the old 226 as well, so the 0 proves little here; it is the text
    // checked next that shows whose reply was read.
    EXPECT_EQ(control.CommandReply("TYPE I\r\n", reply, {}), 0) << same_piece;
    EXPECT_EQ(std::string(reply.data()), "200 Type set\r\n") << same_piece;
    EXPECT_EQ(control.CommandReply("SIZE y\r\n", reply, "213"), 0) << same_piece;
    EXPECT_EQ(std::string(reply.data()), "213 5\r\n") << same_piece;
    control.Drop();
  }
}

// A reply must be whole within its budget, however its bytes arrive: the
// peer below never ends it.
struct EndlessCase {
  const char* name;
  std::string unit;  // sent again and again
  bool bytewise;     // one byte at a time
  int pause_ms;      // between two sends
  int outcome;
  int max_ms;        // the run ends well before this
};

class EndlessReplyTest : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessReplyTest, EndsWithinTheBudget) {
  const EndlessCase& c = GetParam();
  ScriptPeer peer([&c](PeerSession& s) {
    s.ReadLine();
    for (int i = 0; i < 100000; ++i) {
      const std::size_t step = c.bytewise ? 1 : c.unit.size();
      for (std::size_t at = 0; at < c.unit.size(); at += step) {
        // TrySend reports failure once the client has gone, which ends the script; the loop count
        // is only an upper limit.
        if (!s.TrySend(std::string_view(c.unit).substr(at, step))) return;
        if (c.pause_ms > 0) usleep(static_cast<useconds_t>(c.pause_ms) * 1000);
      }
    }
  });
  ControlSession control({.WaitCount = 1}, platform::Descriptor(ConnectToPeer(peer)));
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(control.CommandReply("USER u\r\n", {}, "331"), c.outcome);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(ms, c.max_ms);
  if (c.outcome == -47) {
    // A single wait lasts 4000 ms, so an earlier end would mean that the budget was cut short. The
    // upper limit catches the opposite mistake, a wait that starts afresh with each byte.
    EXPECT_GE(ms, 4000);
    EXPECT_NE(err.find(" [1/1]\n"), std::string::npos) << err;
  } else {
    EXPECT_EQ(err, "");
  }
  control.Drop();
}

// The trickled reply has 24 bytes, so at 300 ms a byte it needs about 7200 ms and is still
// incomplete when the budget ends. No single gap comes near the limit, so only a budget for the
// whole reply can stop it.
INSTANTIATE_TEST_SUITE_P(
    Peers, EndlessReplyTest,
    ::testing::Values(
        // Continuation lines at full speed fill the reply area.
        EndlessCase{"FastContinuation", "331-more\r\n", false, 0, -45, 2000},
        // A valid reply one byte at a time, each byte well inside a single wait.
        EndlessCase{"Trickle", "331 Password required.\r\n", true, 300, -47, 6000},
        // Slow continuation lines that would fill the area only after minutes.
        EndlessCase{"SlowContinuation", "331-x\r\n", false, 300, -47, 6000}),
    [](const auto& info) { return std::string(info.param.name); });

// A piece of a reply that is only the start of a character converts to
// nothing yet; the reader waits for the rest (it failed with -45, taking the
// empty piece for a closed connection).
TEST(AwaitReply, PieceInsideACharacterIsNotTheEnd) {
  testing::MemoryPeer quiet;
  testing::MemoryConnector connector(quiet);
  ControlSession control({.NameConv = 12, .WaitCount = 1, .Connections = &connector},
                         connector.OpenControl());
  // The bytes C6 and FC form one character and arrive in separate pieces. The first must be held
  // back until the second is there, and together they come out as the pair 93 FA.
  for (const char* piece : {"257 \"", "\xC6", "\xFC\" made\r\n"}) connector.control()->Queue(piece);
  std::array<char, 64> reply{};
  EXPECT_EQ(control.AwaitReply(reply, "257", LineCode::kNames), 0);
  EXPECT_EQ(std::string(reply.data()), "257 \"\x93\xFA\" made\r\n");
  control.Drop();
}

// The budget on the link's own clock (the in-memory link's, so exact): the
// pieces of a reply arrive after the given delays.
struct TimedCase {
  const char* name;
  int wait_count;
  std::vector<std::pair<std::string, int>> pieces;
  int outcome;
  uint32_t elapsed_ms;  // waits and pauses
  int warnings;
};

class TimedReplyTest : public ::testing::TestWithParam<TimedCase> {};

TEST_P(TimedReplyTest, BudgetRunsOnTheLinksClock) {
  const TimedCase& c = GetParam();
  testing::MemoryPeer quiet;
  testing::MemoryConnector connector(quiet);
  ControlSession control({.WaitCount = c.wait_count, .Connections = &connector}, connector.OpenControl());
  // Everything is queued before the read starts, and the peer itself says nothing, so the delays
  // of the case alone decide when bytes arrive.
  for (const auto& [bytes, delay] : c.pieces) connector.control()->Queue(bytes, delay);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(control.AwaitReply({}, "331"), c.outcome);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(connector.now(), c.elapsed_ms);
  int warnings = 0;
  // A warning takes one line, so counting line breaks counts the waits that ran out.
  for (std::size_t at = err.find('\n'); at != std::string::npos; at = err.find('\n', at + 1)) ++warnings;
  EXPECT_EQ(warnings, c.warnings) << err;
  control.Drop();
}

// The totals follow from waits of 4000 ms and a pause of 500 ms after a timeout. Pieces due after
// 3000 and 1500 ms exceed a single wait: 4000 + 500 = 4500. A reply due after 5000 ms costs 4000 +
// 500 + 1000 = 5500 with two waits, and silence costs twice 4500, or 9000. Two pieces of 3000 ms
// each pass without a warning, since neither gap reaches 4000 and the sum stays below 8000.
INSTANTIATE_TEST_SUITE_P(
    Timings, TimedReplyTest,
    ::testing::Values(
        TimedCase{"WholeWithinOneWait", 1, {{"331 Pass", 3000}, {"word\r\n", 900}}, 0, 3900, 0},
        TimedCase{"PiecesPastTheBudget", 1, {{"331 Pass", 3000}, {"word\r\n", 1500}}, -47, 4500, 1},
        TimedCase{"TwoWaitsOfTwo", 2, {{"331 Pass", 3000}, {"word\r\n", 3000}}, 0, 6000, 0},
        // The first wait times out (warning, 500 ms pause); the second gets the reply.
        TimedCase{"SecondWaitGetsIt", 2, {{"331 Password.\r\n", 5000}}, 0, 5500, 1},
        TimedCase{"SilentPeer", 2, {}, -47, 9000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorsal::transport
