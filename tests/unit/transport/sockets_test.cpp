/*
 * Exercises connecting, listening, accepting, shutting down, closing, name lookup and tracing
 * against real loopback sockets. ConnectFrom picks the client's source address and
 * DroppingListener imitates a silent host, so the tests can tell peers apart by their 127.0.0.x
 * address and reach time-outs without an outside network. Calls that yield a socket return a
 * descriptor or a negative code that names the failing step; MemoryTrace captures the trace text
 * for comparison.
 */
#include "transport/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "transport/data_connection.h"
#include "transport/resolve.h"
#include "transport/trace.h"

namespace vorsal::transport {
namespace {

using MemoryTrace = vorsal::testing::MemoryStream;

int ConnectFrom(const char* source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
  return fd;
}

TEST(TraceLine, KindsAndNoStream) {
  // Without a stream the call does nothing and still reports success, so callers need not test for
  // one.
  EXPECT_EQ(TraceLine(kTraceStampLine, nullptr, "%d", 1), 0);
  MemoryTrace trace;
  SetTraceStartTime(platform::NowMs());
  EXPECT_EQ(TraceLine(kTraceStampLine, trace.stream(), "%4d     Closed", 7), 0);
  EXPECT_EQ(TraceLine(kTraceMoreLine, trace.stream(), "%s", "more"), 0);
  EXPECT_EQ(TraceLine(kTraceStamp, trace.stream(), "%s", "open"), 0);
  const std::string text = trace.Text();
  // "YYYY/MM/DD-hh:mm:ss.cc  eeeeee  :    7     Closed\r\n"
  ASSERT_GE(text.size(), 34u);
  EXPECT_EQ(text[4], '/');
  EXPECT_EQ(text[10], '-');
  EXPECT_EQ(text[19], '.');
  EXPECT_EQ(text.substr(22, 2), "  ");
  // The prefix takes 34 characters: 22 for the stamp, 2 spaces, 6 for the elapsed time and 4 for "
  // : ". The elapsed digits at 24 to 29 vary and are not compared. "%4d" then pads 7 to four
  // places.
  EXPECT_EQ(text.substr(30, 11), "  :    7   ");
  const std::size_t second = text.find("\r\n") + 2;
  // A continuation line puts dashes where the stamp and elapsed time would stand, keeping the
  // columns aligned: 34 + 4 for "more" + 2 for CR LF = 40.
  EXPECT_EQ(text.substr(second, 40), "----------------------  ------  : more\r\n");
  // This kind adds no line end, so the trace stops right after the message.
  EXPECT_EQ(text.substr(text.size() - 4), "open");
}

TEST(WaitReady, NoSocket) {
  // Descriptor 0 counts as no socket, just like kNoSocket; the tests here accordingly expect real
  // sockets above 2.
  EXPECT_EQ(WaitReady(0, kSendSide, 1), -11);
  EXPECT_EQ(WaitReady(kNoSocket, kReceiveSide, 1), -11);
}

TEST(ConnectTo, RefusesAddressesThatAreNotNumeric) {
  // The first entry is well formed but is the limited broadcast address, and it gets the same -20
  // as text that is no address. Brackets and an unknown interface after % are refused too.
  for (const char* text : {"255.255.255.255", "ftp.example", "[::1]", "::1%no-such-if", ""}) {
    EXPECT_EQ(ConnectTo(text, 21, 1, nullptr), -20) << text;
  }
}

TEST(ConnectTo, TracesAndReportsARefusedConnect) {
  int port = 0;
  platform::Descriptor listener(OpenListenSocket({}, port, nullptr));
  ASSERT_GT(listener.get(), 2);
  // Closing the listener leaves a port number with nobody behind it, so loopback refuses the
  // connect at once.
  listener.Close();
  MemoryTrace trace;
  EXPECT_EQ(ConnectTo("127.0.0.1", port, 1, trace.stream()), -25);
  const std::string text = trace.Text();
  EXPECT_NE(text.find("     Try to connect with 127.0.0.1:" + std::to_string(port) + "\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("** ERROR!! "), std::string::npos);
  EXPECT_NE(text.find(" ** (Connect to 127.0.0.1:"), std::string::npos);
}

// A listener whose accept queue is full drops every further SYN, as a host
// behind a dropping firewall does. Bound to address (a loopback address of
// IPv4), port 0: the system's choice.
class DroppingListener {
 public:
  DroppingListener(const char* address, int port) : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &local.sin_addr);
    const int on = 1;
    setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(bind(listener_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    // With a backlog of 0 Linux still queues one connection, so three fillers are more than enough
    // to fill it. Nothing ever accepts them, and the queue stays full.
    EXPECT_EQ(listen(listener_.get(), 0), 0);
    socklen_t length = sizeof local;
    // Reads the chosen port back into local, which the fillers below use as their destination.
    EXPECT_EQ(getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    port_ = ntohs(local.sin_port);
    for (int i = 0; i < 3; ++i) {
      fillers_.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
      // Non-blocking: in progress or queued, either way it fills the backlog.
      (void)connect(fillers_.back().get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
  }
  int port() const { return port_; }

 private:
  platform::Descriptor listener_;
  std::vector<platform::Descriptor> fillers_;
  int port_ = 0;
};

TEST(ConnectTo, DroppedConnectEndsWithinTheWaitBudget) {
  const DroppingListener dropping("127.0.0.1", 0);
  MemoryTrace trace;
  const uint32_t start = platform::NowMs();
  EXPECT_EQ(ConnectTo("127.0.0.1", dropping.port(), 1, trace.stream()), -25);
  const uint32_t took = platform::NowMs() - start;
  // A wait count of 1 allows about 4 s. The lower bound proves the attempt was really waited for,
  // the upper one that it ended on budget; a refusal would give the same -25, so the trace is
  // checked for ETIMEDOUT.
  EXPECT_GE(took, 3900u);
  EXPECT_LT(took, 6000u);
  EXPECT_NE(trace.Text().find("** ERROR!! " + std::to_string(ETIMEDOUT) + ","), std::string::npos);
}

// The first address drops the attempt: the second starts kAttemptDelayMs
// later, connects, and the first attempt is given up.
TEST(ConnectFirst, AnAddressThatDropsTheAttemptCostsOneAttemptDelay) {
  const DroppingListener dropping("127.0.0.3", 0);
  int live_port = 0;
  const platform::Descriptor live(
      OpenListenSocket({dropping.port(), dropping.port()}, live_port, nullptr, "127.0.0.1"));
  ASSERT_GT(live.get(), 2);
  const std::vector<std::string> addresses{"127.0.0.3", "127.0.0.1"};
  MemoryTrace trace;
  std::string used;
  const uint32_t start = platform::NowMs();
  const platform::Descriptor connected(ConnectFirst(addresses, dropping.port(), 2, trace.stream(), used));
  const uint32_t took = platform::NowMs() - start;
  ASSERT_GT(connected.get(), 2) << trace.Text();
  EXPECT_EQ(used, "127.0.0.1");
  // Allows 5 ms for clock and timer rounding. The 1000 ms limit below is far under the dropped
  // attempt's own wait, so it shows that the second address did not have to wait for the first to
  // time out.
  EXPECT_GE(took, static_cast<uint32_t>(kAttemptDelayMs) - 5);
  EXPECT_LT(took, 1000u);
  const std::string text = trace.Text();
  const std::size_t first = text.find("Try to connect with 127.0.0.3:");
  const std::size_t second = text.find("Try to connect with 127.0.0.1:");
  // A missing text gives npos, the largest value, so this also fails when the first address was
  // never tried.
  EXPECT_LT(first, second);
  EXPECT_NE(text.find(std::to_string(connected.get()) + "     Connected\r\n"), std::string::npos);
  EXPECT_EQ(fcntl(connected.get(), F_GETFL) & O_NONBLOCK, 0);  // handed back blocking
}

// A refused attempt starts the next one at once; an address that is not
// numeric is passed over; every address failing gives the last failure.
TEST(ConnectFirst, RefusedAndUnusableAddressesPassToTheNext) {
  int port = 0;
  platform::Descriptor live(OpenListenSocket({}, port, nullptr, "127.0.0.1"));
  const std::vector<std::string> addresses{"not-an-address", "127.0.0.4", "127.0.0.1"};
  std::string used;
  const uint32_t start = platform::NowMs();
  const platform::Descriptor connected(ConnectFirst(addresses, port, 1, nullptr, used));
  EXPECT_GT(connected.get(), 2);
  // Staying under one attempt delay shows that neither the unusable address nor the refused one
  // cost a wait.
  EXPECT_LT(platform::NowMs() - start, static_cast<uint32_t>(kAttemptDelayMs));
  EXPECT_EQ(used, "127.0.0.1");
  live.Close();
  // With the listener gone every numeric address refuses, hence the connect failure -25. The list
  // below holds no numeric address, so no connect is tried and the answer is -20.
  EXPECT_EQ(ConnectFirst(addresses, port, 1, nullptr, used), -25);
  const std::vector<std::string> none{"x", "y"};
  EXPECT_EQ(ConnectFirst(none, port, 1, nullptr, used), -20);
}

TEST(OpenListenSocket, ARangeSkipsBusyPortsAndFailsWhenNoneIsFree) {
  int busy_port = 0;
  const platform::Descriptor busy(OpenListenSocket({}, busy_port, nullptr, "127.0.0.1"));
  ASSERT_GT(busy.get(), 2);
  // The range below ends at busy_port + 1, which must still be a valid port number.
  ASSERT_LT(busy_port, 65535);
  MemoryTrace trace;
  int chosen = 0;
  const platform::Descriptor next(
      OpenListenSocket({busy_port, busy_port + 1}, chosen, trace.stream(), "127.0.0.1"));
  ASSERT_GT(next.get(), 2);
  EXPECT_EQ(chosen, busy_port + 1);
  EXPECT_NE(trace.Text().find("Port " + std::to_string(busy_port) + " in use"), std::string::npos);
  // Both ports are now held by busy and next, which stay open to the end of the test, so the range
  // is exhausted.
  EXPECT_EQ(OpenListenSocket({busy_port, busy_port + 1}, chosen, nullptr, "127.0.0.1"), -35);
  // An address that cannot be used has its own code, distinct from a range without a free port.
  EXPECT_EQ(OpenListenSocket({}, chosen, nullptr, "not-an-address"), -30);
}

TEST(AcceptConnection, ForeignPeerIsClosedAndTheWaitGoesOn) {
  int port = 0;
  platform::Descriptor listener(OpenListenSocket({}, port, nullptr));
  ASSERT_GT(listener.get(), 2);
  // Connects first and so stands at the head of the accept queue; the call has to deal with it
  // before it can reach the expected peer.
  const platform::Descriptor foreign(ConnectFrom("127.0.0.2", port));
  const platform::Descriptor expected(ConnectFrom("127.0.0.1", port));
  MemoryTrace trace;
  const platform::Descriptor accepted(AcceptConnection(listener, 1, trace.stream(), "127.0.0.1"));
  ASSERT_GT(accepted.get(), 2);
  char byte = 0;
  EXPECT_EQ(recv(foreign.get(), &byte, 1, 0), 0);  // closed by the client side
  EXPECT_NE(trace.Text().find("Refused connection from 127.0.0.2"), std::string::npos);
  EXPECT_NE(trace.Text().find("Accepted for 127.0.0.1:"), std::string::npos);
  EXPECT_TRUE(listener.valid());  // still the caller's
}

// Anybody who can reach the port may connect and reset at once: the
// connection is gone before its peer can be read, and the wait goes on for
// the server's own.
TEST(AcceptConnection, ConnectionResetBeforeTheAcceptIsPassedOver) {
  int port = 0;
  platform::Descriptor listener(OpenListenSocket({}, port, nullptr));
  ASSERT_GT(listener.get(), 2);
  platform::Descriptor foreign(ConnectFrom("127.0.0.2", port));
  // Lingering switched on with a time of 0 makes close send a reset instead of the normal end of
  // stream.
  const linger reset{1, 0};
  ASSERT_EQ(setsockopt(foreign.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  foreign.Close();
  // Queued behind the reset connection, so accepting it proves that the failure before it did not
  // end the wait.
  const platform::Descriptor expected(ConnectFrom("127.0.0.1", port));
  MemoryTrace trace;
  const platform::Descriptor accepted(AcceptConnection(listener, 1, trace.stream(), "127.0.0.1"));
  ASSERT_GT(accepted.get(), 2) << trace.Text();
  EXPECT_NE(trace.Text().find("Accepted for 127.0.0.1:"), std::string::npos);
}

TEST(AcceptConnection, NobodyConnectsWithWaitCountOne) {
  int port = 0;
  platform::Descriptor listener(OpenListenSocket({}, port, nullptr));
  ::testing::internal::CaptureStderr();
  const uint32_t start = platform::NowMs();
  EXPECT_EQ(AcceptConnection(listener, 1, nullptr), -34);
  const uint32_t took = platform::NowMs() - start;
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Shows that the call waited for a client before it gave up with -34.
  EXPECT_GE(took, 4400u);
  // The 15 characters carry the return code as five digits, -34 becoming 00034. The 7 at the end
  // give the try and the wait count, here 1 of 1.
  EXPECT_EQ(err.substr(0, 15), "Vorsal-W00034: ");
  EXPECT_EQ(err.substr(err.size() - 7), " [1/1]\n");
  EXPECT_EQ(err.find('\n'), err.size() - 1);  // one warning line
  EXPECT_TRUE(listener.valid());  // a time-out leaves it with its owner
}

TEST(ShutdownAndClose, TraceTheirLines) {
  int port = 0;
  platform::Descriptor listener(OpenListenSocket({}, port, nullptr));
  platform::Descriptor client(ConnectTo("127.0.0.1", port, 1, nullptr));
  // Held until the test ends, so the shutdown and close act on a connection whose other end is
  // still open.
  const platform::Descriptor server(AcceptConnection(listener, 1, nullptr));
  // Saved beforehand because CloseSocket empties client, while the trace lines to look for contain
  // the number.
  const int fd = client.get();
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // handed back blocking
  MemoryTrace trace;
  EXPECT_EQ(ShutdownSocket(fd, kSendSide, trace.stream()), 0);
  EXPECT_EQ(CloseSocket(client, trace.stream()), 0);
  const std::string text = trace.Text();
  EXPECT_NE(text.find(std::to_string(fd) + "     Shutdown\r\n"), std::string::npos);
  EXPECT_NE(text.find(std::to_string(fd) + "     Closed\r\n"), std::string::npos);
  EXPECT_FALSE(client.valid());
  EXPECT_EQ(CloseSocket(client, nullptr), 0);  // nothing held: nothing to close
}

TEST(ResolveHostName, LocalhostAndAFailure) {
  std::vector<std::string> addresses;
  MemoryTrace trace;
  EXPECT_EQ(ResolveHostName(addresses, "localhost", 1, trace.stream()), 0);
  // The name may also resolve to ::1, so the list is searched instead of compared as a whole.
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
  EXPECT_NE(trace.Text().find("         Translated hostname (localhost -> "), std::string::npos);
  // The .invalid domain is reserved for names that do not exist, so the lookup has to fail.
  EXPECT_EQ(ResolveHostName(addresses, "no-such-host.invalid", 1, nullptr), -1);
}

struct InterleaveCase {
  std::vector<std::string> resolved;
  std::vector<std::string> tried;
};

// The first address's family leads, each family keeps its own order, and once one runs out the
// rest of the other follows. Two IPv6 then two IPv4 addresses become 6, 4, 6, 4; one IPv4 before
// three IPv6 stays as it is.
TEST(InterleaveFamilies, TheFamiliesTakeTurnsFromTheFirstAddress) {
  const std::vector<InterleaveCase> cases{
      {{}, {}},
      {{"192.0.2.1"}, {"192.0.2.1"}},
      {{"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"},
       {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
      {{"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"},
       {"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"}},
      {{"192.0.2.1", "192.0.2.2", "::1"}, {"192.0.2.1", "::1", "192.0.2.2"}},
  };
  for (const InterleaveCase& c : cases) EXPECT_EQ(InterleaveFamilies(c.resolved), c.tried);
}

// Holds with or without an entry for the service, since the usual entry and the fallback are both
// 21.
TEST(FtpServicePort, TheServicesDatabaseOrTwentyOne) { EXPECT_EQ(FtpServicePort(), 21); }

}  // namespace
}  // namespace vorsal::transport
