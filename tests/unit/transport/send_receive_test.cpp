#include "transport/send_receive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "charconv/converters.h"
#include "memory_connector.h"
#include "script_peer.h"
#include "transport/control_session.h"
#include "transport/sockets.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::PeerSession;
using testing::ScriptPeer;

std::string MemoryText(char* data, std::size_t size) { return std::string(data, size); }

// EUC-JP "日本語テキスト" and its Shift-JIS form.
const std::string kEuc = "\xC6\xFC\xCB\xDC\xB8\xEC\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8";
const std::string kSjis = "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67";

TEST(ReceiveData, PeerThatClosesGivesZero) {
  ScriptPeer peer([](PeerSession& s) { s.Close(); });
  const int fd = ConnectToPeer(peer);
  SocketLink link(fd);
  IoControl io;
  io.WaitCount = 1;
  std::array<char, 16> area{'x'};
  EXPECT_EQ(ReceiveData(link, area, 15, nullptr, io, nullptr), 0);
  EXPECT_EQ(area[0], '\0');
  close(fd);
}

TEST(ReceiveData, ConvertsEucToSjisAndReportsTheRawCount) {
  ScriptPeer peer([](PeerSession& s) {
    s.Send(kEuc);
    s.ReadLine();
  });
  const int fd = ConnectToPeer(peer);
  SocketLink link(fd);
  IoControl io;
  io.Code = 12;
  io.WaitCount = 1;
  std::array<char, 64> area{};
  int64_t raw = 0;
  EXPECT_EQ(ReceiveData(link, area, 63, &raw, io, nullptr), static_cast<int>(kSjis.size()));
  EXPECT_EQ(raw, static_cast<int64_t>(kEuc.size()));
  EXPECT_EQ(std::string(area.data()), kSjis);
  close(fd);
}

// A receive that ends inside a character converts to nothing yet; that is
// not the end of the stream (a listing or file cut short there was taken as
// complete).
TEST(ReceiveData, BytesThatConvertToNothingYetAreNotTheEnd) {
  testing::MemoryPeer quiet;
  testing::MemoryConnector connector(quiet);
  connector.Connect("127.0.0.1", 21, 1, nullptr);  // the control connection
  platform::Descriptor data(connector.Connect("127.0.0.1", 20000, 1, nullptr));
  testing::MemoryEnd& stream = connector.NextData();
  for (const char byte : kEuc) stream.Queue(std::string(1, byte));
  stream.Close();
  const std::unique_ptr<ByteLink> link = connector.Link(data.get());
  IoControl io;
  io.Code = 12;
  io.WaitCount = 1;
  io.TraceMode = 1;
  std::string got;
  int64_t raw_total = 0;
  for (int n = 0; n < 64; ++n) {
    std::array<char, 64> area{};
    int64_t raw = 0;
    const int length = ReceiveData(*link, area, 63, &raw, io, nullptr);
    ASSERT_GE(length, 0);
    if (length == 0) break;
    got.append(area.data(), static_cast<std::size_t>(length));
    raw_total += raw;
  }
  EXPECT_EQ(got, kSjis);
  EXPECT_EQ(raw_total, static_cast<int64_t>(kEuc.size()));
}

TEST(ReceiveData, ConversionWithoutAreaTakesAtMost512Bytes) {
  const std::string text(1500, 'a');
  ScriptPeer peer([&text](PeerSession& s) {
    s.Send(text);
    s.ReadLine();
  });
  const int fd = ConnectToPeer(peer);
  SocketLink link(fd);
  usleep(100000);  // let all of it arrive
  IoControl io;
  io.Code = 12;
  io.WaitCount = 1;
  std::vector<char> area(4096);
  int64_t raw = 0;
  EXPECT_EQ(ReceiveData(link, area, 4000, &raw, io, nullptr), 512);
  EXPECT_EQ(raw, 512);
  close(fd);
}

TEST(ReceiveData, ConversionIntoJisIsBoundedByTheDestination) {
  // Half-width katakana and ASCII alternate: every byte costs an escape.
  std::string sjis;
  for (int i = 0; i < 200; ++i) sjis += "\xB1" "a";
  ScriptPeer peer([&sjis](PeerSession& s) {
    s.Send(sjis);
    s.ReadLine();
  });
  const int fd = ConnectToPeer(peer);
  SocketLink link(fd);
  usleep(100000);
  IoControl io;
  io.Code = 31;  // local JIS, remote Shift-JIS
  io.WaitCount = 1;
  std::vector<char> area(101);
  std::vector<char> landing;
  io.Buffer = &landing;
  std::string all;
  int64_t raw_total = 0;
  while (raw_total < static_cast<int64_t>(sjis.size())) {
    int64_t raw = 0;
    const int n = ReceiveData(link, area, 400, &raw, io, nullptr);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 101);
    all.append(area.data(), static_cast<std::size_t>(n));
    raw_total += raw;
  }
  std::vector<char> whole(charconv::OutputAreaSize(charconv::SjisToJis, 400));
  charconv::ConvState state = 0;
  const int32_t expected_length = charconv::SjisToJis(
      reinterpret_cast<unsigned char*>(whole.data()),
      reinterpret_cast<const unsigned char*>(sjis.data()), 400, &state);
  EXPECT_EQ(all, std::string(whole.data(), static_cast<std::size_t>(expected_length)));
  close(fd);
}

TEST(SendData, JisShiftStateCarriesAcrossCalls) {
  ScriptPeer peer([](PeerSession& s) { s.ReadLine(); });
  const int fd = ConnectToPeer(peer);
  SocketLink link(fd);
  IoControl io;
  io.Code = 13;
  io.WaitCount = 1;
  std::vector<char> area;
  io.Buffer = &area;
  EXPECT_EQ(SendData(link, "\x93\xFA", io, nullptr), 5);  // ESC $ B and two bytes
  EXPECT_EQ(SendData(link, "\x96\x7B" "\r\n", io, nullptr), 7);  // no new ESC $ B, then ESC ( B
  close(fd);
  EXPECT_EQ(peer.Finish().at(0), "\x1B$BF|K\\\x1B(B");
}

TEST(SendData, TracesCommandsAndMasksThePassword) {
  ScriptPeer peer([](PeerSession& s) {
    s.ReadLine();
    s.ReadLine();
    s.Send("230 ok\r\n220-a\r\n");
    s.ReadLine();
  });
  const int fd = ConnectToPeer(peer);
  SocketLink link(fd);
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* trace = open_memstream(&data, &size);
  IoControl io;
  io.WaitCount = 1;
  EXPECT_EQ(SendData(link, "USER anne\r\n", io, trace), 11);
  EXPECT_EQ(SendData(link, "PASS a-long-secret-password\r\n", io, trace), 29);
  std::array<char, 64> area{};
  usleep(100000);
  EXPECT_EQ(ReceiveData(link, area, 63, nullptr, io, trace), 15);
  std::fclose(trace);
  const std::string text = MemoryText(data, size);
  std::free(data);
  char padded[16];
  std::snprintf(padded, sizeof padded, "%4d", fd);
  const std::string socket = padded;
  EXPECT_NE(text.find(socket + " --> USER anne\r\n"), std::string::npos);
  EXPECT_NE(text.find(socket + " --> PASS *********\r\n"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find(socket + " <-- 230 ok\r\n----------------------  ------  : " + socket +
                      " <-- 220-a\r\n"),
            std::string::npos);
  close(fd);
}

}  // namespace
}  // namespace vorsal::transport

namespace vorsal::transport {
namespace {

// Fills the socket's send buffer while the peer reads nothing: until even one
// byte finds no room after a pause. The first refusal is not enough on a
// loaded machine, where the peer's side may still be taking in what was sent
// and the acknowledgements then free room again.
void FillSendBuffer(int fd) {
  const std::string block(65536, 'z');
  for (int round = 0; round < 50; ++round) {
    while (send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    while (send(fd, block.data(), 1, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    usleep(300000);
    if (send(fd, block.data(), 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EAGAIN) return;
  }
}

TEST(SendData, PeerThatStopsReadingTimesOutAndBlocksTheShutdown) {
  // The peer stays, reading nothing, until both waits have timed out: a
  // fixed sleep raced them on a loaded machine (the send's 4 s and the
  // shutdown's 4 s came to more than the sleep, and the peer's close turned
  // the shutdown's -93 into -90).
  std::promise<void> waits_done;
  std::shared_future<void> released = waits_done.get_future().share();
  ScriptPeer peer([released](PeerSession&) { released.wait_for(std::chrono::seconds(60)); });
  const int fd = ConnectToPeer(peer);
  SocketLink link(fd);
  FillSendBuffer(fd);
  IoControl io;
  io.WaitCount = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SendData(link, "more", io, nullptr), -42);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 15), "Vorsal-W00042: ");
  EXPECT_EQ(err.substr(err.size() - 7), " [1/1]\n");
  EXPECT_EQ(ShutdownSocket(fd, kSendSide, nullptr), -93);
  waits_done.set_value();
  close(fd);
}

}  // namespace
}  // namespace vorsal::transport
