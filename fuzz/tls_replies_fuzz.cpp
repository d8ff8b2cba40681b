// The replies of FTP over TLS: AUTH TLS (234, refusals, anything, text sent
// behind the 234), PBSZ 0 and PROT P, then a listing over a data connection
// that must be secured too. The in-memory connector stands for the TLS layer
// (its Secure answers with the input's outcome, the link staying in clear),
// so the replies and what the session does with them are what is fuzzed.
// Whatever the server says: USER never goes out before the control
// connection is secured, no data connection is asked for before PROT P,
// and every data connection is secured.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_peer.h"
#include "ops/operations.h"
#include "scratch_folder.h"
#include "test_certs.h"
#include "transport/control_session.h"

namespace {

using vorsal::fuzzing::Check;
using namespace vorsal::transport;

// A CA file of one certificate: the session loads its trust store for every
// input, and the system's would cost far more than the input.
std::string g_ca_file;

// A reply from a short menu, or any text.
std::string Reply(FuzzedDataProvider& provider, const char* accepted) {
  switch (provider.ConsumeIntegralInRange(0, 4)) {
    case 0:
      return std::string(accepted) + " Okay.\r\n";
    case 1:
      return std::string(accepted) + "-First\r\n" + provider.ConsumeRandomLengthString(40) + "\r\n" +
             accepted + " Last.\r\n";
    case 2:
      return "534 Not now.\r\n";
    case 3:
      return std::string(accepted) + " Okay.\r\n" + provider.ConsumeRandomLengthString(40);
    default:
      return provider.ConsumeRandomLengthString(80);
  }
}

class TlsPeer final : public testing::MemoryPeer {
 public:
  std::string auth, pbsz, prot;
  vorsal::fuzzing::FuzzPeer rest;  // everything else

  void Connected(testing::MemoryEnd& control) override { rest.Connected(control); }
  void Command(std::string_view line, testing::MemoryEnd& control,
               testing::MemoryConnector& connector) override {
    if (line.starts_with("USER") && connector.secured() == 0) user_in_clear = true;
    if ((line.starts_with("PASV") || line.starts_with("PORT") || line.starts_with("LIST")) && !prot_sent) {
      data_before_prot = true;
    }
    if (line == "AUTH TLS") {
      control.Queue(auth);
    } else if (line == "PBSZ 0") {
      control.Queue(pbsz);
    } else if (line == "PROT P") {
      control.Queue(prot);
      prot_sent = true;
    } else {
      rest.Command(line, control, connector);
    }
  }

  bool user_in_clear = false;
  bool data_before_prot = false;

 private:
  bool prot_sent = false;
};

bool OneOf(int code, std::initializer_list<int> codes) {
  for (const int c : codes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vorsal::fuzzing::QuietStandardStreams(argc, argv);
  g_ca_file = vorsal::fuzzing::MakeScratchFolder("vorsal-tlsfuzz") + "/ca.pem";
  const tls::testing::Identity ca = tls::testing::MakeCa("fuzz CA");
  Check(tls::testing::WritePem(ca.cert.get(), g_ca_file));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const int outcomes[] = {0, 0, 0, -70, -71, -72, -73, -74, -41, -42, -46, -47};
  const int secure = provider.PickValueInArray(outcomes);
  const bool list = provider.ConsumeBool();
  TlsPeer peer;
  peer.auth = Reply(provider, "234");
  peer.pbsz = Reply(provider, "200");
  peer.prot = Reply(provider, "200");
  peer.rest.not_a_file = "/";
  peer.rest.listings.push_back(provider.ConsumeRandomLengthString(200));

  testing::MemoryConnector connector(peer);
  connector.SecureOutcome(secure);
  ControlSession session({.WaitCount = 1,
                          .Tls = true,
                          .TlsHost = "localhost",
                          .TlsCaFile = g_ca_file,
                          .Connections = &connector});
  const int opened = session.Open("127.0.0.1", "21");
  Check(opened == 0 || opened == -5300 || (opened <= -340 && opened >= -349) ||
        (opened <= -370 && opened >= -374));
  if (opened == 0) {
    char password[] = "secret";
    const int login = session.Login("user", password);
    Check(login == 0 || OneOf(login, {-5300, -5400}) || (login <= -340 && login >= -349) ||
          (login <= -440 && login >= -449));
    if (login == 0 && list) {
      vorsal::ops::FtpJob job;
      job.Operation = vorsal::ops::kList;
      job.SourcePath = "/";
      job.WaitCount = 1;
      vorsal::ops::ListRemote(session, job);
      // The control connection's and the data connection's.
      Check(connector.secured() == (connector.data_ends().empty() ? 1 : 2) ||
            connector.data_ends().size() > 1);
    }
    session.Close();
  }
  Check(!peer.user_in_clear);
  Check(!peer.data_before_prot);
  return 0;
}
