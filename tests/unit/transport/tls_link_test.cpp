// TlsLink over the in-memory connector: a real TLS client against an
// in-process server, on the connector's clock, so that the budgets of the
// waits are exact. A link that reports bytes (part of a record) has nothing
// to hand over yet; the waits that follow count against the same budget.
#include "transport/tls_link.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "memory_connector.h"
#include "memory_tls_server.h"
#include "transport/control_session.h"
#include "transport/sockets.h"

namespace vorsal::transport {
namespace {

using testing::MemoryConnector;
using testing::MemoryEnd;
using testing::MemoryTlsServer;

int Lines(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// A data connection whose handshake with server has completed; the clock
// has not moved.
struct SecuredData {
  explicit SecuredData(MemoryTlsServer& server) {
    connector.Connect("127.0.0.1", 21, 1, nullptr);  // the control connection
    data = platform::Descriptor(connector.Connect("127.0.0.1", 20000, 1, nullptr));
    end = &connector.NextData();
    server.Serve(*end);
    started = context.Create(server.ca_file()) == 0 ? 0 : -1;
    link = std::make_unique<TlsLink>(connector.Link(data.get()));
    if (started == 0) started = link->Start(context, "127.0.0.1", nullptr, io, nullptr);
  }
  testing::MemoryPeer quiet;
  MemoryConnector connector{quiet};
  platform::Descriptor data;
  MemoryEnd* end = nullptr;
  tls::TlsContext context;
  IoControl io{.WaitCount = 2, .TraceMode = 1};
  std::unique_ptr<TlsLink> link;
  int started = -1;
};

// Pieces of one record, each after its delay (ms); with wait count 2 the
// budget is 8000 ms of waiting, each timed-out wait adding a 500 ms pause.
struct PieceCase {
  const char* name;
  std::vector<std::pair<double, int>> pieces;  // share of the record, delay
  int outcome;
  uint32_t elapsed_ms;
  int warnings;
};

class DataReceiveTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(DataReceiveTest, WaitsForARecordWithinOneBudget) {
  const PieceCase& c = GetParam();
  MemoryTlsServer server;
  SecuredData secured(server);
  ASSERT_EQ(secured.started, 0);
  const std::string record = server.Seal("226 data");
  std::size_t at = 0;
  for (const auto& [share, delay] : c.pieces) {
    const auto size = static_cast<std::size_t>(share * static_cast<double>(record.size()));
    secured.end->Queue(record.substr(at, size), delay);
    at += size;
  }
  const uint32_t start = secured.connector.now();
  std::array<char, 64> area{};
  ::testing::internal::CaptureStderr();
  const int got = ReceiveData(*secured.link, area, 63, nullptr, secured.io, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, c.outcome);
  if (c.outcome > 0) {
    EXPECT_EQ(std::string(area.data()), "226 data");
  }
  EXPECT_EQ(secured.connector.now() - start, c.elapsed_ms);
  EXPECT_EQ(Lines(err), c.warnings) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Records, DataReceiveTest,
    ::testing::Values(
        PieceCase{"WholeRecordAfterOneTimeOut", {{1.0, 7000}}, 8, 7500, 1},
        PieceCase{"HalvesWithinTheBudget", {{0.5, 1000}, {0.5, 5000}}, 8, 6500, 1},
        // Half a record at 1 s, then nothing: the time-out comes at the
        // budget (8000 ms and two pauses), not a whole wait count later.
        PieceCase{"HalfThenSilent", {{0.5, 1000}}, -47, 9000, 2},
        PieceCase{"RestAfterTheBudget", {{0.5, 1000}, {0.5, 7500}}, -47, 9000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that answers the hello in pieces, each within one wait of 4 s,
// cannot stretch the handshake past its budget: two pieces in 6000 ms, the
// third wait cut short at 8000 ms, then its pause.
TEST(TlsLinkStart, HandshakeInPiecesEndsAtTheBudget) {
  MemoryTlsServer server;
  server.Trickle(40, 3000);
  ::testing::internal::CaptureStderr();
  const SecuredData secured(server);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(secured.started, -47);
  EXPECT_EQ(secured.connector.now(), 8500U);
  EXPECT_EQ(Lines(err), 1) << err;
}

// After an upload the link reads the connection to its end: a server that
// keeps sending cannot keep it reading past the budget.
TEST(TlsLinkShutdown, EndlessServerEndsAtTheBudget) {
  MemoryTlsServer server;
  SecuredData secured(server);
  ASSERT_EQ(secured.started, 0);
  for (int i = 0; i < 20; ++i) secured.end->Queue(server.Seal("more"), 3000);
  const uint32_t start = secured.connector.now();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(secured.link->Shutdown(kSendSide, secured.io, nullptr), -92);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Two records in 6000 ms, the third cut short at 8000, and its pause.
  EXPECT_EQ(secured.connector.now() - start, 8500U);
  EXPECT_EQ(Lines(err), 1) << err;
}

// A server that keeps sending at full speed never lets a wait time out: the
// end of an upload still stops, at the limit of bytes it may read there.
TEST(TlsLinkShutdown, FloodingServerEndsAtTheByteLimit) {
  MemoryTlsServer server;
  SecuredData secured(server);
  ASSERT_EQ(secured.started, 0);
  const std::string record = server.Seal(std::string(16000, 'x'));
  for (int i = 0; i < 40; ++i) secured.end->Queue(record);
  const uint32_t start = secured.connector.now();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(secured.link->Shutdown(kSendSide, secured.io, nullptr), -90);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(secured.connector.now(), start);
}

// After an upload the server may close without close_notify: that end is
// the end of the connection (the 226 says whether the upload arrived).
TEST(TlsLinkShutdown, ServerThatClosesWithoutCloseNotifyEndsTheUpload) {
  MemoryTlsServer server;
  SecuredData secured(server);
  ASSERT_EQ(secured.started, 0);
  secured.end->Close();
  EXPECT_EQ(secured.link->Shutdown(kSendSide, secured.io, nullptr), 0);
}

// The end of a data stream: after close_notify it is confirmed; a plain TCP
// end without it (many servers) still ends the stream, unconfirmed, so that
// the transfer's own checks decide; before, it broke the stream (-45).
TEST(TlsLinkReceive, EndWithAndWithoutCloseNotify) {
  for (const bool notify : {true, false}) {
    MemoryTlsServer server;
    SecuredData secured(server);
    ASSERT_EQ(secured.started, 0);
    secured.end->Queue(server.Seal("data"));
    if (notify) secured.end->Queue(server.CloseNotify());
    secured.end->Close();
    std::array<char, 64> area{};
    EXPECT_EQ(ReceiveData(*secured.link, area, 63, nullptr, secured.io, nullptr), 4) << notify;
    EXPECT_EQ(ReceiveData(*secured.link, area, 63, nullptr, secured.io, nullptr), 0) << notify;
    EXPECT_EQ(secured.link->EndUnconfirmed(), !notify);
  }
}

// The control connection over TLS: a reply whose record stops half-way ends
// at the reply's budget.
class TlsControlPeer final : public testing::MemoryPeer {
 public:
  explicit TlsControlPeer(MemoryTlsServer& server) : server_(server) {}
  void Connected(MemoryEnd& control) override { control.Queue("220 ready\r\n"); }
  void Command(std::string_view line, MemoryEnd& control, MemoryConnector& /*connector*/) override {
    if (line == "AUTH TLS") {
      control.Queue("234 go\r\n");
      server_.Serve(control);
    }
  }

 private:
  MemoryTlsServer& server_;
};

TEST(TlsControlReply, HalfARecordEndsAtTheReplyBudget) {
  MemoryTlsServer server;
  TlsControlPeer peer(server);
  MemoryConnector connector(peer);
  connector.RealTls();
  ControlSession control({.WaitCount = 2,
                          .Tls = true,
                          .TlsHost = "127.0.0.1",
                          .TlsCaFile = server.ca_file(),
                          .Connections = &connector});
  ASSERT_EQ(control.Open("127.0.0.1", "21"), 0);
  const std::string record = server.Seal("331 Password.\r\n");
  connector.control()->Queue(record.substr(0, record.size() / 2), 1000);
  const uint32_t start = connector.now();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(control.AwaitReply({}, "331"), -47);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(connector.now() - start, 9000U);
  EXPECT_EQ(Lines(err), 2) << err;
  control.Drop();
}

}  // namespace
}  // namespace vorsal::transport
