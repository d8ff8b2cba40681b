/*
 * Drives TlsStream as a client against an OpenSSL server that runs as a script on a LoopbackPeer's
 * thread. Client owns the socket and hands each stream call to Complete, together with WaitFor as
 * the bounded wait between tries. The scripts write their findings into locals of the test and use
 * its server context, so a test joins the peer before it reads the findings or frees the context.
 */
#include "transport/tls/tls_stream.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_certs.h"
#include "test_directory.h"
#include "tls_peer.h"
#include "socket_carrier.h"

namespace vorsal::transport::tls {
namespace {

using testing::AcceptTls;
using testing::ConnectLoopback;
using testing::Identity;
using testing::LoopbackPeer;
using testing::MakeCa;
using testing::MakeServer;
using testing::ReadToEnd;
using testing::ServerContext;

// The test's bounded readiness wait: 0 ready, -42/-47 after budget_ms.
int WaitFor(int fd, int direction, int budget_ms = 3000) {
  // A result above 0 also covers POLLHUP and POLLERR: a closed or broken connection counts as
  // ready, and the next stream call finds out what happened.
  pollfd p{fd, static_cast<short>(direction == 1 ? POLLOUT : POLLIN), 0};
  const int r = poll(&p, 1, budget_ms);
  if (r > 0) return 0;
  return direction == 1 ? -42 : -47;
}

// A client connection to a loopback peer, TLS over the plain socket.
struct Client {
  // The order matters: members are initialised as declared, and carrier takes its descriptor from
  // fd.
  int fd = -1;
  SocketCarrier carrier{-1};
  TlsStream stream;

  explicit Client(int port) : fd(ConnectLoopback(port)), carrier(fd) {}
  ~Client() {
    // Members are destroyed only after this body, so the stream is replaced by an empty one first;
    // otherwise it would still exist when its descriptor is closed.
    stream = TlsStream();
    if (fd >= 0) close(fd);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Returns 0, the code of a failed Begin, or the code Complete ended with. budget_ms bounds each
  // single wait, not the whole handshake, so a handshake with several waits may take longer.
  int Handshake(const TlsContext& ctx, const char* host, const TlsSession* reuse = nullptr,
                int budget_ms = 3000) {
    const int begun = stream.Begin(ctx, carrier, host, reuse);
    if (begun != 0) return begun;
    const IoResult r = Complete([&] { return stream.Handshake(); },
                                [&](int direction) { return WaitFor(fd, direction, budget_ms); });
    return r.status == IoStatus::kDone ? 0 : r.code;
  }
  IoResult SendAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const IoResult r = Complete(
          [&] { return stream.Send({bytes.data() + done, bytes.size() - done}); },
          [&](int direction) { return WaitFor(fd, direction); });
      // A failure returns the result of the last call, whose count is not the total; only the
      // return after the loop reports all bytes.
      if (r.status != IoStatus::kDone) return r;
      done += r.count;
    }
    return {IoStatus::kDone, done, 0};
  }
  // Receives until the end; the status of the last call.
  IoStatus ReceiveAll(std::string& into) {
    std::vector<char> buffer(10000);
    for (;;) {
      const IoResult r = Complete([&] { return stream.Receive(buffer); },
                                  [&](int direction) { return WaitFor(fd, direction); });
      // Anything but kDone stops the loop, a failure as well as the end, so callers compare the
      // status with kEnd.
      if (r.status != IoStatus::kDone) return r.status;
      into.append(buffer.data(), r.count);
    }
  }
};

// Handshakes against a server certificate, trusting only ca.pem.
int Verdict(const Identity& server, const Identity& trusted, const char* host) {
  // The results 1 and 2 mark a setup step that failed before any handshake; other values come from
  // Client::Handshake.
  const vorsal::testing::TestDirectory dir{"tls"};
  const std::string ca_file = dir.File("ca.pem");
  if (!testing::WritePem(trusted.cert.get(), ca_file)) return 1;
  SSL_CTX* server_ctx = ServerContext(server, TLS1_3_VERSION);
  LoopbackPeer peer(1, [&](int fd, int) {
    SSL* ssl = AcceptTls(server_ctx, fd);
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  });
  TlsContext ctx;
  if (ctx.Create(ca_file) != 0) return 2;
  int code = 0;
  {
    // The inner block closes the client before Join. If the handshake stops early, the script may
    // still sit in a blocking SSL_accept, and the closed connection is what releases it.
    Client client(peer.port());
    code = client.Handshake(ctx, host);
  }
  peer.Join();
  SSL_CTX_free(server_ctx);
  return code;
}

struct VerdictCase {
  const char* name;
  const char* alt_name;   // the server certificate's subjectAltName
  const char* host;       // the host as the user wrote it
  long from_days;         // validity relative to now
  long to_days;
  int issuer;             // 0 the trusted CA, 1 another CA, 2 itself
  bool trust_server;      // the CA file holds the server certificate itself
  int expected;
};

class HandshakeVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(HandshakeVerdict, NamesTheFailure) {
  const VerdictCase& c = GetParam();
  const Identity ca = MakeCa("vorsal test CA");
  const Identity other = MakeCa("some other CA");
  // A null issuer makes MakeServer sign the certificate with its own key.
  const Identity* issuer = c.issuer == 0 ? &ca : c.issuer == 1 ? &other : nullptr;
  const Identity server = MakeServer(issuer, c.alt_name, c.from_days, c.to_days);
  EXPECT_EQ(Verdict(server, c.trust_server ? server : ca, c.host), c.expected);
}

// SelfSignedTrustedByFile and SelfSigned use the same kind of certificate and differ only in the
// CA file, which holds the certificate itself or an unrelated CA. NameForAddress shows that a DNS
// entry spelling out an address does not match an address host; that takes an IP entry. Both
// validity windows that miss the present, -30 to -1 days and 1 to 30 days, give kExpired. The last
// argument names each test, so case names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Certificates, HandshakeVerdict,
    ::testing::Values(
        VerdictCase{"IpAddress", "IP:127.0.0.1", "127.0.0.1", -1, 30, 0, false, 0},
        VerdictCase{"HostName", "DNS:ftp.test", "ftp.test", -1, 30, 0, false, 0},
        VerdictCase{"Wildcard", "DNS:*.example.test", "ftp.example.test", -1, 30, 0, false, 0},
        VerdictCase{"SelfSignedTrustedByFile", "DNS:ftp.test", "ftp.test", -1, 30, 2, true, 0},
        VerdictCase{"UnknownCa", "DNS:ftp.test", "ftp.test", -1, 30, 1, false, kUntrusted},
        VerdictCase{"SelfSigned", "DNS:ftp.test", "ftp.test", -1, 30, 2, false, kUntrusted},
        VerdictCase{"WrongName", "DNS:other.test", "ftp.test", -1, 30, 0, false, kNameMismatch},
        VerdictCase{"WrongAddress", "IP:127.0.0.9", "127.0.0.1", -1, 30, 0, false, kNameMismatch},
        VerdictCase{"NameForAddress", "DNS:127.0.0.1", "127.0.0.1", -1, 30, 0, false,
                    kNameMismatch},
        VerdictCase{"Expired", "DNS:ftp.test", "ftp.test", -30, -1, 0, false, kExpired},
        VerdictCase{"NotYetValid", "DNS:ftp.test", "ftp.test", 1, 30, 0, false, kExpired}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

TEST(TlsStream, PlainTextPeerFailsTheHandshake) {
  // A server that said 234 to AUTH TLS and then answers in clear text.
  LoopbackPeer peer(1, [](int fd, int) {
    char hello[512];
    (void)recv(fd, hello, sizeof hello, 0);
    // No TLS record begins with the character 5, so the client cannot take this for a server
    // hello.
    const char reply[] = "500 Unknown command.\r\n";
    (void)send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
  });
  TlsContext ctx;
  ASSERT_EQ(ctx.Create(""), 0);
  Client client(peer.port());
  EXPECT_EQ(client.Handshake(ctx, "127.0.0.1"), kHandshakeFailed);
}

TEST(TlsStream, SilentPeerEndsInTheCallersWait) {
  LoopbackPeer peer(1, [](int fd, int) {
    char hello[512];
    (void)recv(fd, hello, sizeof hello, 0);
    pollfd p{fd, POLLIN, 0};
    (void)poll(&p, 1, 2000);  // until the client gives up and closes
  });
  TlsContext ctx;
  ASSERT_EQ(ctx.Create(""), 0);
  Client client(peer.port());
  // The client has sent its hello and waits to read, hence WaitFor's -47 and not -42. Its 200 ms
  // must run out well before the peer's 2000 ms, or the peer's close would end the handshake
  // first.
  EXPECT_EQ(client.Handshake(ctx, "127.0.0.1", nullptr, 200), -47);
}

TEST(TlsStream, MissingCaFileFailsTheSetup) {
  TlsContext ctx;
  EXPECT_EQ(ctx.Create("/nonexistent/ca.pem"), kSetupFailed);
  EXPECT_FALSE(ctx.Ready());
}

TEST(TlsStream, LibraryVersionNamesOpenSsl) {
  EXPECT_EQ(std::string(LibraryVersion()).rfind("OpenSSL 3", 0), 0U) << LibraryVersion();
}

// A trusted CA and a server certificate for 127.0.0.1, with the CA file.
struct Trusted {
  // The declaration order is needed: server is signed with ca, and ca_file is a path inside dir.
  Identity ca = MakeCa("vorsal test CA");
  Identity server = MakeServer(&ca, "IP:127.0.0.1");
  const vorsal::testing::TestDirectory dir{"tls"};
  std::string ca_file = dir.File("ca.pem");
  TlsContext ctx;
  Trusted() {
    testing::WritePem(ca.cert.get(), ca_file);
    ctx.Create(ca_file);
  }
};

// The parameter is the server's highest version. ServerContext sets TLS 1.2 as the lowest, so
// TLS1_2_VERSION leaves exactly one version to agree on.
class ByVersion : public ::testing::TestWithParam<int> {};

TEST_P(ByVersion, MovesLargeBuffersBothWaysAndEndsWithCloseNotify) {
  Trusted t;
  SSL_CTX* server_ctx = ServerContext(t.server, GetParam());
  std::string received_by_server;
  bool server_saw_close_notify = false;
  LoopbackPeer peer(1, [&](int fd, int) {
    SSL* ssl = AcceptTls(server_ctx, fd);
    if (ssl == nullptr) return;
    received_by_server = ReadToEnd(ssl);
    // ReadToEnd returns the same way for a bare end of the connection; this flag is set only when
    // close_notify was received. The answer sent next shows that close_notify ends one direction
    // and the other still carries data.
    server_saw_close_notify = (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0;
    testing::WriteAll(ssl, "got " + std::to_string(received_by_server.size()));
    SSL_shutdown(ssl);
    SSL_free(ssl);
  });
  std::string payload(3 * 1024 * 1024 + 17, '\0');
  // The i / 4096 term shifts the pattern by one in each 4 KiB block: byte 0 is 0, byte 4096 is 1.
  // A block that is lost, doubled or swapped with its neighbour therefore shows in the comparison.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
  // Declared after peer, so it is destroyed first: when an ASSERT leaves the test early, the
  // closed socket releases the script before the peer's destructor joins the thread.
  Client client(peer.port());
  ASSERT_EQ(client.Handshake(t.ctx, "127.0.0.1"), 0);
  EXPECT_EQ(client.SendAll(payload).count, payload.size());
  const IoResult closed = Complete([&] { return client.stream.SendCloseNotify(); },
                                   [&](int direction) { return WaitFor(client.fd, direction); });
  EXPECT_EQ(closed.status, IoStatus::kDone);
  std::string answer;
  EXPECT_EQ(client.ReceiveAll(answer), IoStatus::kEnd);
  peer.Join();
  SSL_CTX_free(server_ctx);
  EXPECT_EQ(answer, "got " + std::to_string(payload.size()));
  EXPECT_TRUE(server_saw_close_notify);
  // A plain comparison keeps a mismatch from printing two strings of 3 MiB.
  EXPECT_TRUE(received_by_server == payload);
}

TEST_P(ByVersion, SecondConnectionResumesTheFirstSession) {
  Trusted t;
  SSL_CTX* server_ctx = ServerContext(t.server, GetParam());
  std::vector<int> reused_on_server;
  // The first connection (the control connection) sends one reply and is
  // left; the second (a data connection) runs to its close_notify.
  LoopbackPeer peer(2, [&](int fd, int index) {
    SSL* ssl = AcceptTls(server_ctx, fd);
    if (ssl == nullptr) return;
    reused_on_server.push_back(SSL_session_reused(ssl));
    // The first script must not read to the end: the control client stays open while the second
    // one handshakes, and both scripts share one thread, so the second accept would never come.
    if (index == 0) {
      testing::WriteAll(ssl, "220 ok\r\n");
    } else {
      ReadToEnd(ssl);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  });
  TlsSession session;
  bool second_reused = false;
  std::string expected_protocol = GetParam() == TLS1_3_VERSION ? "TLSv1.3" : "TLSv1.2";
  {
    Client control(peer.port());
    ASSERT_EQ(control.Handshake(t.ctx, "127.0.0.1"), 0);
    EXPECT_EQ(control.stream.Protocol(), expected_protocol);
    // A TLS 1.3 ticket arrives after the handshake, with the first reply.
    std::vector<char> reply(64);
    const IoResult r = Complete([&] { return control.stream.Receive(reply); },
                                [&](int d) { return WaitFor(control.fd, d); });
    EXPECT_EQ(r.status, IoStatus::kDone);
    session = control.stream.Session();
    ASSERT_FALSE(session.Empty());
    Client data(peer.port());
    ASSERT_EQ(data.Handshake(t.ctx, "127.0.0.1", &session), 0);
    second_reused = data.stream.Reused();
    EXPECT_EQ(Complete([&] { return data.stream.SendCloseNotify(); },
                       [&](int d) { return WaitFor(data.fd, d); })
                  .status,
              IoStatus::kDone);
  }
  peer.Join();
  SSL_CTX_free(server_ctx);
  EXPECT_TRUE(second_reused);
  // The server's view must agree with the client's: a full handshake first, then a resumed one.
  EXPECT_EQ(reused_on_server, (std::vector<int>{0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Tls, ByVersion, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == TLS1_3_VERSION ? std::string("Tls13")
                                                               : std::string("Tls12");
                         });

// A download writes its file in large pieces: one receive hands over every
// record that has arrived, and the end behind them comes with the next call.
// TLS 1.3 settles on AES-128-GCM, the suite offered first.
TEST(TlsStream, OneReceiveTakesEveryRecordThatHasArrived) {
  Trusted t;
  SSL_CTX* server_ctx = ServerContext(t.server, TLS1_3_VERSION);
  // 40965 bytes split at the 16384-byte record limit into 16384, 16384 and 8197.
  std::string payload(40 * 1024 + 5, '\0');  // three records
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 + i / 256);
  std::string cipher;
  LoopbackPeer peer(1, [&](int fd, int) {
    SSL* ssl = AcceptTls(server_ctx, fd);
    if (ssl == nullptr) return;
    cipher = SSL_get_cipher_name(ssl);
    testing::WriteAll(ssl, payload);
    SSL_shutdown(ssl);
    SSL_free(ssl);
  });
  Client client(peer.port());
  ASSERT_EQ(client.Handshake(t.ctx, "127.0.0.1"), 0);
  // The script can finish before the client reads only because the payload fits into the socket
  // buffers; with a much larger one its blocking write would never return and Join would hang.
  peer.Join();  // every record and the close_notify are in the socket now
  SSL_CTX_free(server_ctx);
  std::vector<char> area(128 * 1024);
  // Called without Complete, since nothing is left to wait for; a kWantRead would fail the test.
  // The area of 131072 bytes has room for the whole payload.
  const IoResult first = client.stream.Receive(area);
  ASSERT_EQ(first.status, IoStatus::kDone);
  EXPECT_EQ(std::string(area.data(), first.count), payload);
  EXPECT_EQ(client.stream.Receive(area).status, IoStatus::kEnd);
  EXPECT_EQ(cipher, "TLS_AES_128_GCM_SHA256");
}

TEST(TlsStream, BufferedReportsBytesAWaitWouldNotSee) {
  Trusted t;
  SSL_CTX* server_ctx = ServerContext(t.server, TLS1_3_VERSION);
  LoopbackPeer peer(1, [&](int fd, int) {
    SSL* ssl = AcceptTls(server_ctx, fd);
    if (ssl == nullptr) return;
    testing::WriteAll(ssl, "331 one\r\n");
    testing::WriteAll(ssl, "230 two\r\n");
    ReadToEnd(ssl);
    SSL_free(ssl);
  });
  Client client(peer.port());
  ASSERT_EQ(client.Handshake(t.ctx, "127.0.0.1"), 0);
  std::string got;
  std::vector<char> small(4);
  // Two records of 9 bytes each make 18.
  while (got.size() < 18) {
    const IoResult r = Complete([&] { return client.stream.Receive(small); },
                                [&](int d) { return WaitFor(client.fd, d); });
    ASSERT_EQ(r.status, IoStatus::kDone);
    got.append(small.data(), r.count);
    // The first call takes "331 " and leaves five bytes of that record already decrypted inside
    // the stream. A poll on the socket knows nothing of them, so a caller has to ask Buffered
    // before it waits.
    if (got.size() == 4) {
      EXPECT_TRUE(client.stream.Buffered());
    }
  }
  EXPECT_EQ(got, "331 one\r\n230 two\r\n");
  EXPECT_FALSE(client.stream.Buffered());
  // The script is still in ReadToEnd and the client stays open until the test ends, so without
  // this close_notify Join would not return.
  Complete([&] { return client.stream.SendCloseNotify(); },
           [&](int d) { return WaitFor(client.fd, d); });
  peer.Join();
  SSL_CTX_free(server_ctx);
}

}  // namespace
}  // namespace vorsal::transport::tls
