/*
 * Checks how a data connection is arranged over a ControlSession, in passive mode (PASV or EPSV)
 * and in active mode (PORT or EPRT). The address family of the control connection picks the
 * command, and its own addresses are used in place of any that a reply names. Parsing and command
 * text are tested first, then the exchange with a scripted peer, and last OpenDataConnection and
 * AcceptDataConnection, which combine these steps. A refused command gives -5000 and a malformed
 * reply -25; in passive mode OpenDataConnection passes both on lowered by 100.
 */
#include "transport/data_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "memory_connector.h"
#include "platform/descriptor.h"
#include "script_peer.h"
#include "transport/sockets.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::ReplyChunks;
using testing::ScriptPeer;

// The port counts only when the result is 0; the failing cases carry a 0 there that is not
// compared.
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
  // Exactly one line may have been sent: a reply that cannot be used does not lead to a second try
  // with another command.
  EXPECT_EQ(peer.lines, std::vector<std::string>{"PASV"});
}

// The last two numbers are the high and low byte of the port: 19 * 256 + 137 = 5001. All six must
// be there, in parentheses, and none above 255. The piece 00000001 is refused for its length
// although its value would fit.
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

struct ExtendedPassiveCase {
  const char* name;
  const char* reply;
  bool read;
  int port;
};

class ExtendedPassiveTest : public ::testing::TestWithParam<ExtendedPassiveCase> {};

// EPSV over an IPv6 control connection: the port from the 229 reply, the
// address the control connection's peer; a hostile or broken reply fails as
// a malformed PASV reply does.
TEST_P(ExtendedPassiveTest, ReadsThePortOrRefusesTheReply) {
  int port = -1;
  // The parser is tried alone first and then through RequestPassive, so a failure shows whether
  // the parsing or the exchange around it is wrong.
  EXPECT_EQ(ReadExtendedPassivePort(GetParam().reply, port), GetParam().read);
  if (GetParam().read) {
    EXPECT_EQ(port, GetParam().port);
  }

  testing::ReplyPeer peer({GetParam().reply});
  testing::MemoryConnector connector(peer);
  // An IPv6 address on the control connection is what makes RequestPassive send EPSV in place of
  // PASV. The same address must come back as the target, since a 229 reply carries only a port.
  connector.SetAddress("2001:db8::10");
  ControlSession control({.WaitCount = 2, .Connections = &connector}, connector.OpenControl());
  std::string address = "unset";
  port = -1;
  const bool refused = std::string_view(GetParam().reply).starts_with("5");
  // The parser answers false both for a 5xx reply and for a broken 229, but RequestPassive keeps
  // them apart: -5000 when the server refused, -25 when it agreed in a form that cannot be read.
  EXPECT_EQ(RequestPassive(control, address, port), refused ? -5000 : GetParam().read ? 0 : -25);
  if (GetParam().read) {
    EXPECT_EQ(address, "2001:db8::10");
    EXPECT_EQ(port, GetParam().port);
  }
  control.Drop();
  EXPECT_EQ(peer.lines, std::vector<std::string>{"EPSV"});
}

// The character after the parenthesis is the delimiter and must appear three times before the port
// and once after it. Another character than | will do, but not a digit, which could not be told
// from the port. The port must lie between 1 and 65535, and 000006446 is too long even though its
// value fits. An address between the delimiters is refused, not skipped.
INSTANTIATE_TEST_SUITE_P(
    Replies, ExtendedPassiveTest,
    ::testing::Values(
        ExtendedPassiveCase{"Standard", "229 Entering Extended Passive Mode (|||6446|)\r\n", true, 6446},
        ExtendedPassiveCase{"OtherDelimiterUsedThroughout", "229 Extended (!!!6446!)\r\n", true, 6446},
        ExtendedPassiveCase{"HighestPort", "229 Extended (|||65535|)\r\n", true, 65535},
        ExtendedPassiveCase{"MixedDelimiters", "229 Extended (|||6446!)\r\n", false, 0},
        ExtendedPassiveCase{"DigitAsDelimiter", "229 Extended (1116446)\r\n", false, 0},
        ExtendedPassiveCase{"PortZero", "229 Extended (|||0|)\r\n", false, 0},
        ExtendedPassiveCase{"PortAbove65535", "229 Extended (|||70000|)\r\n", false, 0},
        ExtendedPassiveCase{"PortTooLong", "229 Extended (|||000006446|)\r\n", false, 0},
        ExtendedPassiveCase{"MissingPort", "229 Extended (||||)\r\n", false, 0},
        ExtendedPassiveCase{"NotANumber", "229 Extended (|||64a6|)\r\n", false, 0},
        ExtendedPassiveCase{"AddressNamed", "229 Extended (|2|2001:db8::99|6446|)\r\n", false, 0},
        ExtendedPassiveCase{"NoClosingParenthesis", "229 Extended (|||6446|\r\n", false, 0},
        ExtendedPassiveCase{"NoParentheses", "229 Extended |||6446|\r\n", false, 0},
        ExtendedPassiveCase{"Refused", "500 EPSV not understood\r\n", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// PORT splits the port into two bytes, so 5001 becomes 19,137 and 65535 becomes 255,255. EPRT
// writes it in decimal after the address, and its 2 is the protocol number for IPv6.
TEST(PortCommandLine, PortForIpv4AndEprtForIpv6) {
  const struct {
    const char* address;
    int port;
    const char* line;
  } cases[] = {
      {"10.0.0.5", 5001, "PORT 10,0,0,5,19,137\r\n"},
      {"127.0.0.1", 65535, "PORT 127,0,0,1,255,255\r\n"},
      {"::1", 5001, "EPRT |2|::1|5001|\r\n"},
      {"2001:db8::10", 65535, "EPRT |2|2001:db8::10|65535|\r\n"},
      {"fe80::1%eth0", 1024, "EPRT |2|fe80::1|1024|\r\n"},  // the zone means nothing to the server
  };
  for (const auto& c : cases) EXPECT_EQ(PortCommandLine(c.address, c.port), c.line) << c.address;
}

// The address sent is that of this end of the control connection, here loopback, with its dots
// turned into commas.
TEST(SendPortCommand, AnnouncesTheControlConnectionsLocalAddress) {
  ScriptPeer peer(ReplyChunks({"200 PORT ok\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  EXPECT_EQ(SendPortCommand(control, 5001), 0);
  control.Drop();
  EXPECT_EQ(peer.Finish().at(0), "PORT 127,0,0,1,19,137");
}

TEST(SendPortCommand, EprtOverIpv6) {
  testing::ReplyPeer peer({"200 EPRT ok\r\n"});
  testing::MemoryConnector connector(peer);
  connector.SetAddress("2001:db8::10");
  ControlSession control({.WaitCount = 2, .Connections = &connector}, connector.OpenControl());
  EXPECT_EQ(SendPortCommand(control, 5001), 0);
  control.Drop();
  EXPECT_EQ(peer.lines, std::vector<std::string>{"EPRT |2|2001:db8::10|5001|"});
}

// In active mode the listener must be open before PORT is sent, because the server may connect as
// soon as it has read the command. The data descriptor stays invalid until a connection is
// accepted.
TEST(OpenDataConnection, ActiveModeListensOnTheControlConnectionsAddressOnly) {
  ScriptPeer peer(ReplyChunks({"200 PORT ok\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  platform::Descriptor listener;
  platform::Descriptor data;
  ASSERT_EQ(OpenDataConnection(control, kActiveMode, listener, data), 0);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);  // not the wildcard address
  EXPECT_FALSE(data.valid());
  // The port is read back from the socket, and the line sent must name that same port as quotient
  // and remainder by 256; otherwise the server would connect where nobody listens.
  const int port = ntohs(bound.sin_port);
  control.Drop();
  EXPECT_EQ(peer.Finish().at(0),
            "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256));
}

// After a refusal no server will connect, so the listener must not stay open. The caller gets both
// descriptors back invalid, and the code is a plain -5000, without the 100 that passive mode takes
// off.
TEST(OpenDataConnection, RefusedPortClosesTheListeningSocket) {
  ScriptPeer peer(ReplyChunks({"500 No\r\n"}));
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  platform::Descriptor listener;
  platform::Descriptor data;
  EXPECT_EQ(OpenDataConnection(control, kActiveMode, listener, data), -5000);
  EXPECT_FALSE(listener.valid());
  EXPECT_FALSE(data.valid());
  control.Drop();
}

// Mode 0 is passive. The refusal turns from -5000 into -5100, and the reply with three numbers in
// place of six from -25 into -125.
TEST(OpenDataConnection, RefusedPasvAndMalformedReply) {
  {
    ScriptPeer peer(ReplyChunks({"502 No passive\r\n"}));
    ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
    platform::Descriptor listener;
    platform::Descriptor data;
    EXPECT_EQ(OpenDataConnection(control, 0, listener, data), -5100);
    control.Drop();
  }
  {
    ScriptPeer peer(ReplyChunks({"227 Passive (1,2,3)\r\n"}));
    ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
    platform::Descriptor listener;
    platform::Descriptor data;
    EXPECT_EQ(OpenDataConnection(control, 0, listener, data), -125);
    control.Drop();
  }
}

// In passive mode the client has made the connection itself, so there is nothing to accept. The
// call returns 0 even with a session that has no connection and an invalid listener.
TEST(AcceptDataConnection, PassiveModeTouchesNothing) {
  ControlSession control({.WaitCount = 1});
  platform::Descriptor listener;
  platform::Descriptor data;
  EXPECT_EQ(AcceptDataConnection(control, 0, listener, data), 0);
  EXPECT_FALSE(data.valid());
}

}  // namespace
}  // namespace vorsal::transport
