// Commands sent ahead (ControlSession::SendWithNext) against an in-memory
// server that answers in turn, out of turn, or drops a command.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "memory_connector.h"
#include "memory_stream.h"
#include "transport/control_session.h"

namespace vorsal::transport {
namespace {

using MemoryTrace = vorsal::testing::MemoryStream;

enum class Manner { kInTurn, kTogether, kOutOfTurn, kDropsFirstSize };

// TYPE I 200, SIZE 213 (550 for "SIZE gone"), CWD 250; the first TYPE's
// reply goes with the reply to the SIZE after it, in one piece (together),
// or after it (out of turn), or the first SIZE is never answered (dropped).
class AheadPeer final : public testing::MemoryPeer {
 public:
  explicit AheadPeer(Manner manner) : manner_(manner) {}
  void Command(std::string_view line, testing::MemoryEnd& control,
               testing::MemoryConnector& /*connector*/) override {
    lines.emplace_back(line);
    const bool first_size = line.starts_with("SIZE") && !size_seen_;
    if (line.starts_with("SIZE")) size_seen_ = true;
    if (line == "TYPE I") {
      if (manner_ == Manner::kTogether && !size_seen_) {
        ahead_ = "200 Type set\r\n";
        return;
      }
      if (manner_ == Manner::kOutOfTurn && !size_seen_) {
        held_ = "200 Type set\r\n";
        return;
      }
      control.Queue("200 Type set\r\n");
    } else if (line == "SIZE gone") {
      control.Queue("550 No such file\r\n");
    } else if (line.starts_with("SIZE")) {
      if (first_size && manner_ == Manner::kDropsFirstSize) return;
      control.Queue(ahead_ + "213 5\r\n" + held_);
      ahead_.clear();
      held_.clear();
    } else if (line.starts_with("CWD")) {
      control.Queue("250 ok\r\n");
    }
  }
  std::vector<std::string> lines;

 private:
  Manner manner_;
  bool size_seen_ = false;
  std::string ahead_;  // goes before the next SIZE's reply
  std::string held_;   // goes after it
};

struct Session {
  explicit Session(Manner manner, bool allow = true)
      : peer(manner),
        connector(peer),
        control({.WaitCount = 1, .Trace = trace.stream(), .Connections = &connector}, connector.OpenControl()) {
    if (allow) control.AllowSendingAhead();
  }
  int Probe(std::string_view path, std::array<char, 128>& reply) {
    control.SendWithNext("SIZE " + std::string(path) + "\r\n", LineCode::kNames);
    const int type = control.CommandReply("TYPE I\r\n", reply, {});
    sent_with_type = connector.control()->received();
    if (type != 0) return type;
    return control.CommandReply("SIZE " + std::string(path) + "\r\n", reply, "213", LineCode::kNames);
  }
  MemoryTrace trace;
  AheadPeer peer;
  testing::MemoryConnector connector;
  ControlSession control;
  std::string sent_with_type;  // what had gone out when TYPE's reply was read
};

// The trace's commands and replies in their order, stamps left out.
std::vector<std::string> Exchanges(const std::string& trace) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < trace.size()) {
    const std::size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? trace.size() : end + 1;
    for (const char* arrow : {"--> ", "<-- "}) {
      const std::size_t found = line.find(arrow);
      if (found == std::string::npos) continue;
      std::string shown = line.substr(found);
      while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
      out.push_back(shown);
    }
  }
  return out;
}

TEST(SendAhead, TheCommandGoesWithTheOneBeforeAndTheTraceKeepsTheOrderOfOneAtATime) {
  // Both replies arrive in one piece: the trace still shows each before the
  // next command.
  Session s(Manner::kTogether);
  std::array<char, 128> reply{};
  EXPECT_FALSE(s.control.ProvenAhead());
  EXPECT_EQ(s.Probe("a.bin", reply), 0);
  EXPECT_EQ(std::string(reply.data()), "213 5\r\n");
  EXPECT_EQ(s.sent_with_type, "TYPE I\r\nSIZE a.bin\r\n");
  EXPECT_EQ(s.peer.lines, (std::vector<std::string>{"TYPE I", "SIZE a.bin"}));
  EXPECT_EQ(Exchanges(s.trace.Text()),
            (std::vector<std::string>{"--> TYPE I", "<-- 200 Type set", "--> SIZE a.bin", "<-- 213 5"}));
  EXPECT_TRUE(s.control.ProvenAhead());
  s.control.Drop();
}

TEST(SendAhead, ARefusalInTheBatchIsTheSameRefusalAndTheServerStaysFit) {
  Session s(Manner::kInTurn);
  std::array<char, 128> reply{};
  EXPECT_EQ(s.Probe("gone", reply), 1);
  EXPECT_EQ(std::string(reply.data()), "550 No such file\r\n");
  EXPECT_TRUE(s.control.ProvenAhead());
  // After it the next command goes out alone as before.
  EXPECT_EQ(s.control.CommandReply("CWD /x\r\n", reply, "250"), 0);
  EXPECT_EQ(s.peer.lines, (std::vector<std::string>{"TYPE I", "SIZE gone", "CWD /x"}));
  s.control.Drop();
}

TEST(SendAhead, NothingGoesAheadUnlessTheJobAllowsIt) {
  Session s(Manner::kInTurn, false);
  std::array<char, 128> reply{};
  EXPECT_EQ(s.Probe("a.bin", reply), 0);
  EXPECT_EQ(s.sent_with_type, "TYPE I\r\n");
  EXPECT_FALSE(s.control.ProvenAhead());
  s.control.Drop();
}

struct UnfitCase {
  const char* name;
  Manner manner;
  std::vector<std::string> lines;  // what the server received
};

class UnfitServerTest : public ::testing::TestWithParam<UnfitCase> {};

// The server mishandles the first batch: the job still gets every reply to
// its own command, goes on one command at a time, and so does a further
// connection of the same job.
TEST_P(UnfitServerTest, FallsBackToOneAtATimeWithTheSameReplies) {
  const UnfitCase& c = GetParam();
  Session s(c.manner);
  std::array<char, 128> reply{};
  EXPECT_EQ(s.Probe("a.bin", reply), 0);
  EXPECT_EQ(std::string(reply.data()), "213 5\r\n");
  EXPECT_FALSE(s.control.SendsAhead());
  EXPECT_EQ(s.Probe("b.bin", reply), 0);
  EXPECT_EQ(std::string(reply.data()), "213 5\r\n");
  EXPECT_EQ(s.peer.lines, c.lines);
  EXPECT_NE(s.trace.Text().find("one command at a time from here"), std::string::npos);
  const ControlSession further(s.control.settings());
  EXPECT_FALSE(further.SendsAhead());
  s.control.Drop();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UnfitServerTest,
    ::testing::Values(
        // TYPE reads SIZE's 213, which does not fit it: TYPE goes again, the
        // late 200 is dropped, SIZE goes again.
        UnfitCase{"OutOfTurn", Manner::kOutOfTurn,
                  {"TYPE I", "SIZE a.bin", "TYPE I", "SIZE a.bin", "TYPE I", "SIZE b.bin"}},
        // No reply to SIZE within its time: it goes again, alone.
        UnfitCase{"Dropped", Manner::kDropsFirstSize,
                  {"TYPE I", "SIZE a.bin", "SIZE a.bin", "TYPE I", "SIZE b.bin"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendAhead, AFailedReplyLeavesWhatWentAheadUnreadAndFallsBack) {
  testing::ReplyPeer peer({});  // never answers
  testing::MemoryConnector connector(peer);
  ControlSession control({.WaitCount = 1, .Connections = &connector}, connector.OpenControl());
  control.AllowSendingAhead();
  control.SendWithNext("SIZE a\r\n", LineCode::kNames);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(control.CommandReply("TYPE I\r\n", {}, {}), -47);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(peer.lines, (std::vector<std::string>{"TYPE I", "SIZE a"}));
  // Another path (the job ends): the command goes out, nothing is taken as its reply.
  EXPECT_FALSE(control.SendsAhead());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(control.CommandReply("QUIT\r\n", {}, "221"), -47);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(peer.lines.back(), "QUIT");
  control.Drop();
}

// A CWD to a relative path may go only once: it waits until the connection
// has proven itself, and when its reply is out of turn it is not sent again
// (the server may have entered the folder already): its reader fails.
TEST(SendAhead, ACommandThatMayGoOnlyOnceIsNeverSentAgain) {
  testing::ReplyPeer peer({"200 ok\r\n", "200 ok\r\n", "213 5\r\n", "200 ok\r\n", "213 9\r\n"});
  testing::MemoryConnector connector(peer);
  ControlSession control({.WaitCount = 1, .Connections = &connector}, connector.OpenControl());
  control.AllowSendingAhead();
  control.SendWithNext("CWD sub\r\n", LineCode::kNames, Repeat::kOnce);  // not proven: not planned
  EXPECT_EQ(control.CommandReply("TYPE I\r\n", {}, {}), 0);
  EXPECT_EQ(connector.control()->received(), "TYPE I\r\n");
  control.SendWithNext("SIZE a\r\n", LineCode::kNames);
  EXPECT_EQ(control.CommandReply("TYPE I\r\n", {}, {}), 0);
  EXPECT_EQ(control.CommandReply("SIZE a\r\n", {}, "213", LineCode::kNames), 0);
  ASSERT_TRUE(control.ProvenAhead());
  control.SendWithNext("CWD sub\r\n", LineCode::kNames, Repeat::kOnce);
  EXPECT_EQ(control.CommandReply("TYPE I\r\n", {}, {}), 0);
  EXPECT_EQ(control.CommandReply("CWD sub\r\n", {}, "250", LineCode::kNames), -45);
  EXPECT_EQ(peer.lines, (std::vector<std::string>{"TYPE I", "TYPE I", "SIZE a", "TYPE I", "CWD sub"}));
  EXPECT_FALSE(control.SendsAhead());
  control.Drop();
}

TEST(SendAhead, APlannedLineWithALineBreakStaysForItsOwnReader) {
  Session s(Manner::kInTurn);
  std::array<char, 128> reply{};
  s.control.SendWithNext("SIZE a\r\nDELE b\r\n", LineCode::kNames);
  EXPECT_EQ(s.control.CommandReply("TYPE I\r\n", reply, {}), 0);
  EXPECT_EQ(s.control.CommandReply("SIZE a\r\nDELE b\r\n", reply, "213", LineCode::kNames), -49);
  EXPECT_EQ(s.peer.lines, (std::vector<std::string>{"TYPE I"}));
  s.control.Drop();
}

}  // namespace
}  // namespace vorsal::transport
