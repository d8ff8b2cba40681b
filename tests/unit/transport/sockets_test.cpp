#include "transport/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "transport/data_connection.h"
#include "transport/resolve.h"
#include "transport/trace.h"

namespace vorsal::transport {
namespace {

// A trace stream in memory.
class MemoryTrace {
 public:
  MemoryTrace() : stream_(open_memstream(&data_, &size_)) {}
  ~MemoryTrace() {
    std::fclose(stream_);
    std::free(data_);
  }
  std::FILE* get() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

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
  EXPECT_EQ(TraceLine(kTraceStampLine, nullptr, "%d", 1), 0);
  MemoryTrace trace;
  SetTraceStartTime(platform::NowMs());
  EXPECT_EQ(TraceLine(kTraceStampLine, trace.get(), "%4d     Closed", 7), 0);
  EXPECT_EQ(TraceLine(kTraceMoreLine, trace.get(), "%s", "more"), 0);
  EXPECT_EQ(TraceLine(kTraceStamp, trace.get(), "%s", "open"), 0);
  const std::string text = trace.text();
  // "YYYY/MM/DD-hh:mm:ss.cc  eeeeee  :    7     Closed\r\n"
  ASSERT_GE(text.size(), 34u);
  EXPECT_EQ(text[4], '/');
  EXPECT_EQ(text[10], '-');
  EXPECT_EQ(text[19], '.');
  EXPECT_EQ(text.substr(22, 2), "  ");
  EXPECT_EQ(text.substr(30, 11), "  :    7   ");
  const std::size_t second = text.find("\r\n") + 2;
  EXPECT_EQ(text.substr(second, 40), "----------------------  ------  : more\r\n");
  EXPECT_EQ(text.substr(text.size() - 4), "open");
}

TEST(WaitReady, NoSocket) {
  EXPECT_EQ(WaitReady(0, kSendSide, 1), -11);
  EXPECT_EQ(WaitReady(kNoSocket, kReceiveSide, 1), -11);
}

TEST(ConnectTo, RefusesAddressesThatAreNotDotted) {
  EXPECT_EQ(ConnectTo("255.255.255.255", 21, 1, nullptr), -20);
  EXPECT_EQ(ConnectTo("ftp.example", 21, 1, nullptr), -20);
}

TEST(ConnectTo, TracesAndReportsARefusedConnect) {
  int port = 0;
  const int listener = OpenListenSocket(0, port, nullptr);
  ASSERT_GT(listener, 2);
  close(listener);
  MemoryTrace trace;
  EXPECT_EQ(ConnectTo("127.0.0.1", port, 1, trace.get()), -25);
  const std::string text = trace.text();
  EXPECT_NE(text.find("     Try to connect with 127.0.0.1:" + std::to_string(port) + "\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("** ERROR!! "), std::string::npos);
  EXPECT_NE(text.find(" ** (Connect to 127.0.0.1:"), std::string::npos);
}

// A listener whose accept queue is full drops every further SYN, as a host
// behind a dropping firewall does: the connect ends with the wait budget.
TEST(ConnectTo, DroppedConnectEndsWithinTheWaitBudget) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof local;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    // Non-blocking: in progress or queued, either way it fills the backlog.
    (void)connect(fillers.back(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  MemoryTrace trace;
  const uint32_t start = platform::NowMs();
  EXPECT_EQ(ConnectTo("127.0.0.1", ntohs(local.sin_port), 1, trace.get()), -25);
  const uint32_t took = platform::NowMs() - start;
  EXPECT_GE(took, 3900u);
  EXPECT_LT(took, 6000u);
  EXPECT_NE(trace.text().find("** ERROR!! " + std::to_string(ETIMEDOUT) + ","), std::string::npos);
  for (const int fd : fillers) close(fd);
  close(listener);
}

TEST(AcceptConnection, ForeignPeerIsClosedAndTheWaitGoesOn) {
  int port = 0;
  const int listener = OpenListenSocket(0, port, nullptr);
  ASSERT_GT(listener, 2);
  const int foreign = ConnectFrom("127.0.0.2", port);
  const int expected = ConnectFrom("127.0.0.1", port);
  MemoryTrace trace;
  const int accepted = AcceptConnection(listener, 1, trace.get(), "127.0.0.1");
  ASSERT_GT(accepted, 2);
  char byte = 0;
  EXPECT_EQ(recv(foreign, &byte, 1, 0), 0);  // closed by the client side
  EXPECT_NE(trace.text().find("Refused connection from 127.0.0.2"), std::string::npos);
  EXPECT_NE(trace.text().find("Accepted for 127.0.0.1:"), std::string::npos);
  for (const int fd : {accepted, foreign, expected, listener}) close(fd);
}

// Anybody who can reach the port may connect and reset at once: the
// connection is gone before its peer can be read, and the wait goes on for
// the server's own.
TEST(AcceptConnection, ConnectionResetBeforeTheAcceptIsPassedOver) {
  int port = 0;
  const int listener = OpenListenSocket(0, port, nullptr);
  ASSERT_GT(listener, 2);
  const int foreign = ConnectFrom("127.0.0.2", port);
  const linger reset{1, 0};
  ASSERT_EQ(setsockopt(foreign, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  close(foreign);
  const int expected = ConnectFrom("127.0.0.1", port);
  MemoryTrace trace;
  const int accepted = AcceptConnection(listener, 1, trace.get(), "127.0.0.1");
  ASSERT_GT(accepted, 2) << trace.text();
  EXPECT_NE(trace.text().find("Accepted for 127.0.0.1:"), std::string::npos);
  for (const int fd : {accepted, expected, listener}) close(fd);
}

TEST(AcceptConnection, NobodyConnectsWithWaitCountOne) {
  int port = 0;
  const int listener = OpenListenSocket(0, port, nullptr);
  ::testing::internal::CaptureStderr();
  const uint32_t start = platform::NowMs();
  EXPECT_EQ(AcceptConnection(listener, 1, nullptr), -34);
  const uint32_t took = platform::NowMs() - start;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(took, 4400u);
  EXPECT_EQ(err.substr(0, 15), "Vorsal-W00034: ");
  EXPECT_EQ(err.substr(err.size() - 7), " [1/1]\n");
  EXPECT_EQ(err.find('\n'), err.size() - 1);  // one warning line
  close(listener);
}

TEST(ShutdownAndClose, TraceTheirLines) {
  int port = 0;
  const int listener = OpenListenSocket(0, port, nullptr);
  const int client = ConnectTo("127.0.0.1", port, 1, nullptr);
  const int server = AcceptConnection(listener, 1, nullptr);
  EXPECT_EQ(fcntl(client, F_GETFL) & O_NONBLOCK, 0);  // handed back blocking
  MemoryTrace trace;
  EXPECT_EQ(ShutdownSocket(client, kSendSide, trace.get()), 0);
  EXPECT_EQ(CloseSocket(client, trace.get()), 0);
  const std::string text = trace.text();
  EXPECT_NE(text.find(std::to_string(client) + "     Shutdown\r\n"), std::string::npos);
  EXPECT_NE(text.find(std::to_string(client) + "     Closed\r\n"), std::string::npos);
  EXPECT_EQ(CloseSocket(client, nullptr), -93);  // already closed
  close(server);
  close(listener);
}

TEST(ResolveHostName, LocalhostAndAFailure) {
  std::string address;
  MemoryTrace trace;
  EXPECT_EQ(ResolveHostName(address, "localhost", 1, trace.get()), 0);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_NE(trace.text().find("         Translated hostname (localhost -> 127.0.0.1)\r\n"),
            std::string::npos);
  EXPECT_EQ(ResolveHostName(address, "no-such-host.invalid", 1, nullptr), -1);
}

}  // namespace
}  // namespace vorsal::transport
