#include "transport/data_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "memory_connector.h"
#include "platform/descriptor.h"
#include "script_peer.h"
#include "transport/sockets.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::PeerSession;
using testing::ReplyChunks;
using testing::ScriptPeer;

struct PassiveCase {
  const char* name;
  const char* reply;
  int result;
  int port;
};

class RequestPassiveTest : public ::testing::TestWithParam<PassiveCase> {};

TEST_P(RequestPassiveTest, ParsesOrRefusesTheReply) {
  testing::ReplyPeer peer({GetParam().reply});
  testing::MemoryConnector connector(peer);
  ControlSession control({.WaitCount = 2, .Connections = &connector}, connector.OpenControl());
  std::string address = "unset";
  int port = -1;
  EXPECT_EQ(RequestPassive(control, address, port), GetParam().result);
  if (GetParam().result == 0) {
    // Always the control connection's peer, whatever the reply names.
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, GetParam().port);
  }
  control.Drop();
  EXPECT_EQ(peer.lines, std::vector<std::string>{"PASV"});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RequestPassiveTest,
    ::testing::Values(
        PassiveCase{"Standard", "227 Entering Passive Mode (127,0,0,1,19,137).\r\n", 0, 5001},
        PassiveCase{"OtherHostIsNotFollowed", "227 Entering Passive Mode (192,168,1,2,19,137).\r\n",
                    0, 5001},
        PassiveCase{"NoParentheses", "227 Entering Passive Mode 127,0,0,1,4,1\r\n", -25, 0},
        PassiveCase{"FewerThanSixNumbers", "227 Entering Passive Mode (127,0,0,1,19).\r\n", -25, 0},
        PassiveCase{"ValueAbove255", "227 Entering Passive Mode (127,0,0,1,256,1).\r\n", -25, 0},
        PassiveCase{"PieceTooLong", "227 Entering Passive Mode (127,0,0,1,00000001,1).\r\n", -25,
                    0},
        PassiveCase{"NotANumber", "227 Entering Passive Mode (a,b,c,d,e,f).\r\n", -25, 0},
        PassiveCase{"Refused", "500 PASV not understood\r\n", -5000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendPortCommand, AnnouncesTheControlConnectionsLocalAddress) {
  ScriptPeer peer(ReplyChunks({"200 PORT ok\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(SendPortCommand(control, 5001), 0);
  control.Drop();
  EXPECT_EQ(peer.Finish().at(0), "PORT 127,0,0,1,19,137");
}

TEST(OpenDataConnection, ActiveModeListensOnTheControlConnectionsAddressOnly) {
  ScriptPeer peer(ReplyChunks({"200 PORT ok\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  int first = kNoSocket;
  int data = kNoSocket;
  ASSERT_EQ(OpenDataConnection(control, kActiveMode, first, data), 0);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(first, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);  // not the wildcard address
  const int port = ntohs(bound.sin_port);
  close(first);
  control.Drop();
  EXPECT_EQ(peer.Finish().at(0),
            "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256));
}

TEST(OpenDataConnection, RefusedPortClosesTheListeningSocket) {
  ScriptPeer peer(ReplyChunks({"500 No\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  int first = kNoSocket;
  int data = kNoSocket;
  EXPECT_EQ(OpenDataConnection(control, kActiveMode, first, data), -5000);
  EXPECT_GT(first, 2);
  EXPECT_EQ(fcntl(first, F_GETFD), -1);  // already closed
  EXPECT_EQ(data, kNoSocket);
  control.Drop();
}

TEST(OpenDataConnection, RefusedPasvAndMalformedReply) {
  {
    ScriptPeer peer(ReplyChunks({"502 No passive\r\n"}));
    ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
    int first = kNoSocket;
    int data = kNoSocket;
    EXPECT_EQ(OpenDataConnection(control, 0, first, data), -5100);
    control.Drop();
  }
  {
    ScriptPeer peer(ReplyChunks({"227 Passive (1,2,3)\r\n"}));
    ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
    int first = kNoSocket;
    int data = kNoSocket;
    EXPECT_EQ(OpenDataConnection(control, 0, first, data), -125);
    control.Drop();
  }
}

TEST(AcceptDataConnection, PassiveModeTouchesNothing) {
  ControlSession control({.WaitCount = 1});
  int data = 1234;
  EXPECT_EQ(AcceptDataConnection(control, 0, kNoSocket, data), 0);
  EXPECT_EQ(data, 1234);
}

}  // namespace
}  // namespace vorsal::transport
