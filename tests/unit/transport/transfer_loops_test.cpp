/*
 * Runs the client's send, receive and listing loops against a scripted FTP server over loopback
 * sockets, and checks the line-end routines separately on plain byte strings. A transfer test
 * builds a Server script, starts a ScriptPeer on it and calls Send, Receive or ListOnce, which go
 * through RunClient to open the data connection, issue the command and run the loop. Script and
 * client must use the same mode and step order, or one side waits for the other. Outcomes are read
 * from the loop's return value (a byte count or a negative code), the job's counters, and the
 * bytes captured by the script or left in a temporary file.
 */
#include "transport/transfer_loops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "charconv/converters.h"
#include "platform/descriptor.h"
#include "script_peer.h"
#include "transport/control_session.h"
#include "transport/data_connection.h"
#include "transport/sockets.h"
#include "transport/wire.h"

namespace vorsal::transport {
namespace {

using testing::ConnectToPeer;
using testing::PeerSession;
using testing::ScriptPeer;

constexpr int kPassive = 0;

std::string TempPath(const std::string& name) {
  // The process id keeps parallel test processes (ctest -j) off each other's files.
  return ::testing::TempDir() + "vorsal_transfer_" + std::to_string(getpid()) + "_" + name;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// transfer started next sees all the bytes. An existing file is truncated, and empty input still
// creates the file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Binary mode keeps CR bytes visible to the comparisons. A file that can't be opened reads as an
// empty string, so an expected empty result wouldn't prove that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The seed is fixed, so every run sends the same bytes and a failure can be repeated. The bytes
// cover the full range, including NUL, CR and LF, which a binary transfer must leave alone.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Converts the whole text in one call from a zero state. The tests use this as the reference for
// what the loops must produce when they convert the same text piece by piece with carried state.
std::string Convert(charconv::Converter convert, const std::string& in) {
  std::vector<char> out(charconv::OutputAreaSize(convert, static_cast<int32_t>(in.size())));
  charconv::ConvState state = 0;
  const int32_t n = convert(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()),
                            static_cast<int32_t>(in.size()), &state);
  return std::string(out.data(), static_cast<std::size_t>(n));
}

// The server side of one transfer: PASV or PORT, the transfer command
// (150), the data moved by data_action, then final_reply.
ScriptPeer::Script Server(int mode, const std::function<void(int)>& data_action,
                          const std::string& final_reply) {
  // The script copies data_action and final_reply, but references held inside data_action still
  // point at the test's locals. Those locals must outlive the peer, which is why tests declare
  // them before it.
  return [=](PeerSession& s) {
    // In active mode this line carries the address to connect back to, so it is kept for
    // ConnectForPort; in passive mode it is only consumed.
    const std::string setup = s.ReadLine();
    if (mode == kPassive) {
      // Listening starts before the 227 goes out, because the client may connect as soon as it has
      // read the port. The port travels as two numbers: 50000 is sent as 195,80, since 195 * 256 +
      // 80 = 50000.
      const int port = s.ListenForData();
      s.Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
             std::to_string(port % 256) + ").\r\n");
    } else {
      s.Send("200 PORT ok\r\n");
    }
    s.ReadLine();
    s.Send("150 Opening data connection\r\n");
    const int data = mode == kPassive ? s.AcceptData() : s.ConnectForPort(setup);
    data_action(data);
    // Closing the data socket is what marks the end of the data for a receiving client. It comes
    // before the final reply, as a client that reads to the end of the data first would otherwise
    // wait forever.
    PeerSession::CloseFd(data);
    s.Send(final_reply);
    // Keeps the control connection open after the final reply until the client sends another line
    // or drops the session.
    s.ReadLine();
  };
}

// One loop's request with both ends named; Send and Receive pick the local one.
struct LoopJob {
  std::string source;
  std::string dest;
  TransferRequest request;
  TransferCounts counted;
};

constexpr bool kAscii = true;
constexpr bool kBinary = false;

LoopJob Job(const std::string& source, const std::string& dest, bool ascii) {
  LoopJob job{source, dest, {}, {}};
  job.request.Ascii = ascii;
  return job;
}

// Runs the client side: data connection, command, accept, then the loop.
int64_t RunClient(ScriptPeer& peer, int mode, const char* command,
                  const std::function<int64_t(ControlSession&, int)>& loop) {
  // The order follows the protocol: the data connection is set up before the transfer command, and
  // it is accepted only after the 150 or 125, because in active mode the script connects back
  // after sending its 150.
  ControlSession control({.WaitCount = 2}, platform::Descriptor(ConnectToPeer(peer)));
  platform::Descriptor listener;
  platform::Descriptor data;
  EXPECT_EQ(OpenDataConnection(control, mode, listener, data), 0);
  EXPECT_EQ(control.CommandReply(command, {}, "150,125"), 0);
  EXPECT_EQ(AcceptDataConnection(control, mode, listener, data), 0);
  // Release gives up ownership here, and the loop callback wraps the number in a new Descriptor,
  // so the socket has one owner at a time. A callback that ignored its argument would leak the
  // socket.
  const int64_t result = loop(control, data.Release());
  // Drop comes before the return so that the script's last ReadLine doesn't keep waiting for
  // another command.
  control.Drop();
  return result;
}

int64_t Send(ScriptPeer& peer, int mode, LoopJob& job) {
  job.request.LocalPath = job.source;
  // The request holds a bare pointer to this local, so the source must stay alive until RunClient
  // returns, and the pointer in the job means nothing afterwards. Opening it comes before any
  // command, as SendFileData expects a source that is already open.
  SendSource source;
  EXPECT_EQ(source.Open(job.source, platform::kNotInTree), 0) << job.source;
  job.request.Source = &source;
  return RunClient(peer, mode, "STOR x\r\n",
                   [&job](ControlSession& control, int data) {
                     return SendFileData(control, platform::Descriptor(data), job.request, job.counted);
                   });
}

int64_t Receive(ScriptPeer& peer, int mode, LoopJob& job) {
  job.request.LocalPath = job.dest;
  return RunClient(peer, mode, "RETR x\r\n",
                   [&job](ControlSession& control, int data) {
                     return ReceiveFileData(control, platform::Descriptor(data), job.request, job.counted);
                   });
}

class BothModes : public ::testing::TestWithParam<int> {};

TEST_P(BothModes, BinaryFileGoesOutByteExact) {
  // The size, 307217, is odd, so it is no multiple of any even block size and the last block is a
  // partial one.
  const std::string content = RandomBytes(300 * 1024 + 17, 1);
  const std::string path = TempPath("send.bin");
  WriteFile(path, content);
  std::string received;
  ScriptPeer peer(Server(GetParam(), [&](int fd) { received = PeerSession::ReadAll(fd); },
                         "226 Transfer complete\r\n"));
  LoopJob job = Job(path, "x", kBinary);
  EXPECT_EQ(Send(peer, GetParam(), job), static_cast<int64_t>(content.size()));
  // The script writes received, so it has to be finished before the test reads the string.
  peer.Finish();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 300 KB binary strings.
  EXPECT_TRUE(received == content);
  EXPECT_EQ(job.counted.SourceBytes, static_cast<int64_t>(content.size()));
  EXPECT_EQ(job.counted.DestBytes, static_cast<int64_t>(content.size()));
}

TEST_P(BothModes, BinaryFileComesInByteExact) {
  const std::string content = RandomBytes(300 * 1024 + 5, 2);
  const std::string path = TempPath("recv.bin");
  ScriptPeer peer(Server(GetParam(), [&](int fd) { PeerSession::WriteAll(fd, content); },
                         "226 Transfer complete\r\n"));
  LoopJob job = Job("x", path, kBinary);
  EXPECT_EQ(Receive(peer, GetParam(), job), static_cast<int64_t>(content.size()));
  EXPECT_TRUE(ReadFile(path) == content);
  EXPECT_EQ(job.counted.DestBytes, static_cast<int64_t>(content.size()));
}

TEST_P(BothModes, ConvertedTextAcrossChunkBoundaries) {
  // Shift-JIS text whose two-byte characters straddle every 2048-byte unit.
  std::string sjis;
  while (sjis.size() < 9000) sjis += "a\x93\xFA\x96\x7B\xB1\r\n";
  const std::string path = TempPath("send_sjis.txt");
  WriteFile(path, sjis);
  std::string received;
  ScriptPeer peer(Server(GetParam(), [&](int fd) { received = PeerSession::ReadAll(fd); },
                         "226 ok\r\n"));
  LoopJob job = Job(path, "x", kAscii);
  job.request.DataConv = 13;  // Shift-JIS to JIS: the largest growth
  // The return value counts the converted bytes that went over the wire, while SourceBytes counts
  // the Shift-JIS bytes, so the two differ whenever the conversion changes the length.
  const std::string expected = Convert(charconv::SjisToJis, sjis);
  EXPECT_EQ(Send(peer, GetParam(), job), static_cast<int64_t>(expected.size()));
  peer.Finish();
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(job.counted.SourceBytes, static_cast<int64_t>(sjis.size()));
}

TEST_P(BothModes, ReceivedEucArrivesAsSjisWhateverTheSegments) {
  std::string sjis;
  while (sjis.size() < 7000) sjis += "\x93\xFA\x96\x7B\x8C\xEA\xB1 text\r\n";
  // The EUC text is made from the Shift-JIS text, so a correct receive has to lead back to the
  // starting bytes, apart from the line ends.
  const std::string euc = Convert(charconv::SjisToEuc, sjis);
  const std::string path = TempPath("recv_euc.txt");
  ScriptPeer peer(Server(GetParam(),
                         [&](int fd) {
                           // Pieces of odd sizes split two-byte characters.
                           for (std::size_t at = 0; at < euc.size(); at += 777) {
                             PeerSession::WriteAll(fd, std::string_view(euc).substr(at, 777));
                             // Without the pause TCP may join neighbouring pieces into one read,
                             // and fewer characters would be split between reads.
                             usleep(2000);
                           }
                         },
                         "226 ok\r\n"));
  LoopJob job = Job("x", path, kAscii);
  job.request.DataConv = 12;
  EXPECT_EQ(Receive(peer, GetParam(), job), static_cast<int64_t>(euc.size()));
  // The local text file has LF lines; DestBytes counts the converted text.
  std::string lf_lines = sjis;
  // Erasing the CR leaves the position on the LF, so the search goes on from there. The text has
  // 500 lines of 14 bytes: DestBytes is 7000, counted with the CRs, while the file holds 6500
  // bytes.
  for (std::size_t at = 0; (at = lf_lines.find("\r\n", at)) != std::string::npos;) lf_lines.erase(at, 1);
  EXPECT_TRUE(ReadFile(path) == lf_lines);
  EXPECT_EQ(job.counted.SourceBytes, static_cast<int64_t>(euc.size()));
  EXPECT_EQ(job.counted.DestBytes, static_cast<int64_t>(sjis.size()));
}

// Runs the BothModes tests once for each mode. The name function must return letters and digits
// only, since its result becomes part of the test name.
INSTANTIATE_TEST_SUITE_P(Modes, BothModes, ::testing::Values(kActiveMode, kPassive),
                         [](const auto& info) {
                           return std::string(info.param == kActiveMode ? "Active" : "Passive");
                         });

// Covers outcomes that don't depend on the connection mode, so passive alone is enough. Progress
// marks go to standard output here, and the capture must therefore surround the whole transfer.
TEST(SendFileData, HashMarksEmptyFileAnd426) {
  const std::string path = TempPath("5000.bin");
  WriteFile(path, RandomBytes(5000, 3));
  {
    ScriptPeer peer(Server(kPassive, [](int fd) { PeerSession::ReadAll(fd); }, "226 ok\r\n"));
    LoopJob job = Job(path, "x", kBinary);
    job.request.HashMarks = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Send(peer, kPassive, job), 5000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "###\n");
  }
  const std::string empty = TempPath("empty.bin");
  WriteFile(empty, "");
  {
    // The starting value tells a script that read an empty stream from one that never ran its data
    // action.
    std::string received = "unset";
    ScriptPeer peer(Server(kPassive, [&](int fd) { received = PeerSession::ReadAll(fd); },
                           "226 ok\r\n"));
    LoopJob job = Job(empty, "x", kBinary);
    EXPECT_EQ(Send(peer, kPassive, job), 0);
    peer.Finish();
    EXPECT_EQ(received, "");
  }
  {
    ScriptPeer peer(Server(kPassive, [](int fd) { PeerSession::ReadAll(fd); },
                           "426 Connection closed; transfer aborted\r\n"));
    LoopJob job = Job(path, "x", kBinary);
    // All 5000 bytes were delivered, yet the 426 turns the result into an error: the final reply
    // decides, not the byte count.
    EXPECT_EQ(Send(peer, kPassive, job), -5200);
  }
  {
    // Without a source opened before the transfer command, nothing is sent.
    LoopJob job = Job(TempPath("missing/none"), "x", kBinary);
    ControlSession control({.WaitCount = 2});
    job.request.LocalPath = job.source;
    // This is the same code that SendSource::Open gives for a path it can't open.
    EXPECT_EQ(SendFileData(control, platform::Descriptor(), job.request, job.counted), -102);
  }
}

// The source of a send is opened before anything goes to the server: only a
// regular file or standard input opens.
TEST(SendSource, OpensOnlyARegularFileOrStandardInput) {
  const std::string file = TempPath("source.bin");
  WriteFile(file, "abc");
  const std::string fifo = TempPath("source.fifo");
  // mkfifo fails if the name exists, so a leftover from an earlier run with the same process id is
  // removed first.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here, so
  // an Open that waited would hang the test instead of failing it. /dev/null is readable but not a
  // regular file, so it is refused too.
  const struct {
    std::string path;
    int opened;
  } rows[] = {{file, 0},           {"-", 0},           {TempPath("missing/none"), -102},
              {::testing::TempDir(), -102}, {fifo, -102}, {"/dev/null", -102}};
  for (const auto& row : rows) {
    SendSource source;
    EXPECT_EQ(source.Open(row.path, platform::kNotInTree), row.opened) << row.path;
    EXPECT_EQ(source.is_open(), row.opened == 0) << row.path;
  }
  SendSource source;
  ASSERT_EQ(source.Open(file, platform::kNotInTree), 0);
  std::array<char, 8> into{};
  // Asking for 8 bytes of a 3-byte file gives a short count. That is the end of the file and not
  // an error, so failed() stays false.
  EXPECT_EQ(source.Read(into.data(), into.size()), 3U);
  EXPECT_EQ(std::string(into.data(), 3), "abc");
  EXPECT_FALSE(source.failed());
  EXPECT_EQ(source.Close(), 0);
  unlink(fifo.c_str());
}

// Runs body with standard input (fd 0) or output (fd 1) redirected to a file.
void WithStdFd(int fd, const std::string& path, int flags, const std::function<void()>& body) {
  // Output still buffered from before must reach the old standard output; flushed later, it would
  // land in the file.
  std::fflush(stdout);
  const int saved = dup(fd);
  const int file = open(path.c_str(), flags, 0600);
  dup2(file, fd);
  close(file);
  if (fd == 0) clearerr(stdin);
  body();
  // The body's own buffered output has to be written while fd still points at the file, before the
  // saved descriptor is put back.
  std::fflush(stdout);
  dup2(saved, fd);
  close(saved);
  // The end-of-file flag that body may have left on stdin would make later reads stop at once,
  // although the descriptor is restored.
  if (fd == 0) clearerr(stdin);
}

TEST(SendFileData, AsciiStandardInputExpandsLineEnds) {
  // A two-byte character whose trail byte looks like a lead byte sits across
  // the first 1023-byte read, with LF right after it.
  std::string text(1022, 'x');
  text += "\x82\x81\nline\nend\n";
  const std::string path = TempPath("stdin.txt");
  WriteFile(path, text);
  std::string received;
  int64_t result = 0;
  LoopJob job = Job("-", "x", kAscii);
  WithStdFd(0, path, O_RDONLY, [&] {
    ScriptPeer peer(Server(kPassive, [&](int fd) { received = PeerSession::ReadAll(fd); },
                           "226 ok\r\n"));
    result = Send(peer, kPassive, job);
  });
  std::string expected(1022, 'x');
  expected += "\x82\x81\r\nline\r\nend\r\n";
  EXPECT_EQ(received, expected);
  EXPECT_EQ(result, static_cast<int64_t>(expected.size()));
  // For ASCII the source count includes the added CRs: 1034 bytes are read, three LFs each gain a
  // CR, and both counters checked here are 1037.
  EXPECT_EQ(job.counted.SourceBytes, static_cast<int64_t>(expected.size()));
}

// Standard output carries the data here, so the hash marks must go to standard error or they would
// mix with it. The result counts the 16 wire bytes, although only 12 reach the file once four CRs
// are dropped.
TEST(ReceiveFileData, AsciiToStandardOutputStripsCrWithHashOnStderr) {
  // A doubled CR before LF goes too; a CR inside a line is data.
  const std::string content = "one\r\ntwo\r\r\n\x83\x0D!\r\n";
  const std::string out = TempPath("stdout.txt");
  LoopJob job = Job("x", "-", kAscii);
  job.request.HashMarks = true;
  int64_t result = 0;
  ::testing::internal::CaptureStderr();
  WithStdFd(1, out, O_WRONLY | O_CREAT | O_TRUNC, [&] {
    ScriptPeer peer(Server(kPassive, [&](int fd) { PeerSession::WriteAll(fd, content); },
                           "226 ok\r\n"));
    result = Receive(peer, kPassive, job);
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "#\n");
  EXPECT_EQ(result, static_cast<int64_t>(content.size()));
  EXPECT_EQ(ReadFile(out), "one\ntwo\n\x83\x0D!\n");
}

// The three blocks share one file and depend on their order: the append gives "old,new", the
// failed receive must leave exactly that, and the last one replaces it with "abc".
TEST(ReceiveFileData, AppendAnd426) {
  const std::string path = TempPath("append.txt");
  WriteFile(path, "old,");
  {
    ScriptPeer peer(Server(kPassive, [](int fd) { PeerSession::WriteAll(fd, "new"); }, "226 ok\r\n"));
    LoopJob job = Job("x", path, kBinary);
    job.request.Append = true;
    // The result covers only the bytes received now, not the four that were in the file before.
    EXPECT_EQ(Receive(peer, kPassive, job), 3);
    EXPECT_EQ(ReadFile(path), "old,new");
  }
  {
    ScriptPeer peer(Server(kPassive, [](int fd) { PeerSession::WriteAll(fd, "abc"); },
                           "426 aborted\r\n"));
    LoopJob job = Job("x", path, kBinary);
    EXPECT_EQ(Receive(peer, kPassive, job), -5200);
    // A receive that failed leaves the file it was to replace as it was.
    EXPECT_EQ(ReadFile(path), "old,new");
  }
  {
    ScriptPeer peer(Server(kPassive, [](int fd) { PeerSession::WriteAll(fd, "abc"); }, "226 ok\r\n"));
    LoopJob job = Job("x", path, kBinary);
    EXPECT_EQ(Receive(peer, kPassive, job), 3);
    EXPECT_EQ(ReadFile(path), "abc");
  }
}

// For an ASCII size of 4 the wire may carry 4 to 8 bytes: "a", "b" with line ends is 6 and passes,
// one line is 3 and three lines are 9, so both fail with -145. In binary only the exact size
// passes.
TEST(ReceiveFileData, DataEndsAtItsKnownSize) {
  const std::string path = TempPath("sized.bin");
  struct Row {
    bool ascii;
    const char* wire;
    int64_t expected;
    int64_t result;
    const char* file_after;
  };
  // Binary: short of the size (despite the 226) or past it (a file that
  // changed under the transfer) is a broken transfer, and the old file stays.
  // ASCII: the CR LF lines on the wire are never shorter than the file's
  // binary size, nor longer than twice it. Size unknown (-1): as it comes.
  const Row rows[] = {
      {kBinary, "abc", 4, -145, "old"},          {kBinary, "abc", 3, 3, "abc"},
      {kBinary, "abc", 2, -145, "old"},          {kBinary, "abc", -1, 3, "abc"},
      {kAscii, "a\r\nb\r\n", 4, 6, "a\nb\n"},  {kAscii, "a\r\nb\r\n", 6, 6, "a\nb\n"},
      {kAscii, "a\r\n", 4, -145, "old"},        {kAscii, "a\r\nb\r\nc\r\n", 4, -145, "old"},
      {kAscii, "a\r\n", -1, 3, "a\n"},
  };
  for (const Row& row : rows) {
    // The old content is restored for each row, so finding "old" afterwards shows that the broken
    // transfer didn't touch the file.
    WriteFile(path, "old");
    const std::string wire = row.wire;
    ScriptPeer peer(Server(kPassive, [&](int fd) { PeerSession::WriteAll(fd, wire); }, "226 ok\r\n"));
    LoopJob job = Job("x", path, row.ascii);
    job.request.ExpectedBytes = row.expected;
    EXPECT_EQ(Receive(peer, kPassive, job), row.result) << wire << " " << row.expected;
    EXPECT_EQ(ReadFile(path), row.file_after) << wire << " " << row.expected;
  }
}

// LIST over a passive connection whose peer sends data, then final.
int64_t ListOnce(const std::string& data, const char* final, std::string& text,
                 std::size_t limit = kListingTextLimit) {
  ScriptPeer peer(Server(kPassive, [&](int fd) { PeerSession::WriteAll(fd, data); }, final));
  return RunClient(peer, kPassive, "LIST\r\n", [&](ControlSession& control, int data_socket) {
    const int64_t r =
        ReceiveListingData(control, platform::Descriptor(data_socket), text, {.limit = limit});
    // Stopped at the limit, the server's end of the listing is still to be read.
    if (r == -10) {
      EXPECT_EQ(control.AwaitReply({}, "226"), 0);
    }
    // The value is handed on unchanged after the extra reply was read, so callers still see -10
    // for a listing that passed its limit.
    return r;
  });
}

TEST(ReceiveListingData, WholeTextAnd426) {
  std::string listing;
  for (int i = 0; listing.size() < 100000; ++i) {
    listing += "-rw-r--r--   1 ftp ftp  1234 Jan 01 12:00 file" + std::to_string(i) + "\r\n";
  }
  std::string text;
  EXPECT_EQ(ListOnce(listing, "226 ok\r\n", text), static_cast<int64_t>(listing.size()));
  EXPECT_TRUE(text == listing);
  EXPECT_EQ(ListOnce("x\r\n", "426 aborted\r\n", text), -5100);
  // Past its limit a listing stops at once; the text never held more.
  EXPECT_EQ(ListOnce(listing, "226 ok\r\n", text, 10000), -10);
  // The same string held more than 100000 bytes after the first call, and clearing a string
  // normally keeps its storage. The check therefore also needs that old storage to be dropped, not
  // merely emptied.
  EXPECT_LE(text.capacity(), 10000u);
  // How much is kept at the stop isn't fixed; whatever is there must be an unaltered beginning of
  // the listing.
  EXPECT_EQ(text, listing.substr(0, text.size()));
}

// Sending puts a CR before an LF that has none, and receiving drops the whole run of CRs directly
// before an LF. Other CRs are data: "a\rb\n\r" expands to "a\rb\r\n\r" and is unchanged by
// stripping. A source must not contain NUL, because WholeText compares up to the terminator.
struct LineEndCase {
  // Becomes part of the test name, so it must be unique and use letters and digits only.
  const char* name;
  std::string source;
  std::string expanded;
  std::string stripped;
};

// Line ends work on bytes: CR and LF are never part of a character in
// Shift-JIS, EUC-JP, JIS or UTF-8.
const LineEndCase kLineEndCases[] = {
    {"Plain", "a\nb\r\n", "a\r\nb\r\n", "a\nb\n"},
    {"DoubledCr", "a\r\r\nb\r\r\n", "a\r\r\nb\r\r\n", "a\nb\n"},
    {"CrInsideALine", "a\rb\n\r", "a\rb\r\n\r", "a\rb\n\r"},
    {"CrRunThenData", "\r\r\rx\r\n", "\r\r\rx\r\n", "\r\r\rx\n"},
    {"SjisLeadBeforeLf", "\x81\n\x82\r", "\x81\r\n\x82\r", "\x81\n\x82\r"},
    {"Utf8BeforeLf", "\xE3\x81\x82\n\xE3\x82\xBF\r\n", "\xE3\x81\x82\r\n\xE3\x82\xBF\r\n",
     "\xE3\x81\x82\n\xE3\x82\xBF\n"},
    {"EucBeforeLf", "\xB0\xE0\n", "\xB0\xE0\r\n", "\xB0\xE0\n"},
    {"KanaIsSingle", "\xB1\n", "\xB1\r\n", "\xB1\n"},
    {"OnlyCrs", "\r\r", "\r\r", "\r\r"},
    {"LfFirst", "\n\n", "\r\n\r\n", "\n\n"},
    {"CrRunsOfEveryKind", "\r\nab\r\r\r\ncd\r\ref\r\r", "\r\nab\r\r\r\ncd\r\ref\r\r",
     "\nab\ncd\r\ref\r\r"},
    {"LongLines", std::string(300, 'x') + "\n" + std::string(200, 'y') + "\r\n" + std::string(100, 'z'),
     std::string(300, 'x') + "\r\n" + std::string(200, 'y') + "\r\n" + std::string(100, 'z'),
     std::string(300, 'x') + "\n" + std::string(200, 'y') + "\n" + std::string(100, 'z')},
};

class LineEndsTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEndsTest, WholeText) {
  const LineEndCase& c = GetParam();
  // In the worst case each byte is an LF that doubles, and the terminator needs one more: "\n\n"
  // takes 4 + 1 bytes.
  std::vector<char> out(2 * c.source.size() + 1);
  EXPECT_EQ(LfToCrLf(out, c.source), c.expanded.size());
  EXPECT_EQ(std::string(out.data()), c.expanded);
  std::vector<char> in_place(c.source.begin(), c.source.end());
  in_place.push_back('\0');
  // Input and output are the same buffer. That works because stripping never makes the text
  // longer, so writing can't overtake reading; the extra byte leaves room for the terminator when
  // nothing is dropped.
  EXPECT_EQ(StripCr(in_place, std::string_view(in_place.data(), c.source.size())),
            c.stripped.size());
  EXPECT_EQ(std::string(in_place.data()), c.stripped);
}

// A stream cut into pieces of every size from 1 byte up gives the bytes of
// the whole text: the state carries a CR (sending) and a run of held CRs
// (receiving) across every boundary.
TEST_P(LineEndsTest, SplitAtEveryBoundary) {
  const LineEndCase& c = GetParam();
  std::string text;
  // Repeating the source also tests the joins. CrRunsOfEveryKind ends in two CRs and starts with
  // CR LF, so its copies meet as three CRs before an LF, all of which must go.
  for (int copies = 0; copies < 3; ++copies) text += c.source;
  std::vector<char> area(2 * text.size() + 1);
  // The result is copied out of area, so the next line can use the same buffer again.
  const std::string expanded_whole(area.data(), LfToCrLf(area, text));
  const std::string stripped_whole(area.data(), StripCr(area, text));
  for (std::size_t piece = 1; piece <= text.size(); ++piece) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    std::string expanded;
    std::string stripped;
    // Both states are reset for each piece size and then carried through all its pieces. after_cr
    // remembers that a piece ended in CR, so an LF opening the next one gets no second CR.
    bool after_cr = false;
    std::size_t held = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::string_view part = std::string_view(text).substr(at, piece);
      std::vector<char> out(2 * part.size());
      expanded.append(out.data(), wire::ExpandLineEnds(part, out.data(), after_cr));
      std::string in_place(part);
      std::size_t release = 0;
      // CRs at the end of a piece are held back, since only the next byte tells whether they
      // belong to a line end. For "a\rb" cut into single bytes, the CR gives n = 0 and held = 1,
      // then "b" gives release = 1 and n = 1.
      const std::size_t n = wire::DropLineEndCrs(part, in_place.data(), held, release);
      // Released CRs came before this piece in the stream, so they must be appended ahead of its
      // own bytes.
      stripped.append(release, '\r');
      stripped.append(in_place.data(), n);
    }
    // No LF can follow any more, so CRs still held are data. Three copies of "\r\r" end with six
    // held, and without this line they would be lost.
    stripped.append(held, '\r');
    EXPECT_EQ(expanded, expanded_whole);
    EXPECT_EQ(stripped, stripped_whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEndsTest, ::testing::ValuesIn(kLineEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorsal::transport
