// Answers PASV with any reply over a real loopback TCP connection and checks
// what RequestPassive makes of it: the address is always the peer's own. The
// same bytes read as an EPSV reply give a port of 1..65535 or nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "transport/control_session.h"
#include "transport/data_connection.h"

namespace {

using namespace vorsal::transport;

int g_listener = -1;
sockaddr_in g_address{};
std::FILE* g_trace = nullptr;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  g_address.sin_family = AF_INET;
  g_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof g_address;
  Check(g_listener >= 0 && bind(g_listener, reinterpret_cast<sockaddr*>(&g_address), sizeof g_address) == 0);
  Check(listen(g_listener, 4) == 0);
  Check(getsockname(g_listener, reinterpret_cast<sockaddr*>(&g_address), &length) == 0);
  g_trace = std::fopen("/dev/null", "w");
  Check(g_trace != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(client > 2 && connect(client, reinterpret_cast<sockaddr*>(&g_address), sizeof g_address) == 0);
  const int server = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
  Check(server >= 0);
  Check(send(server, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
  shutdown(server, SHUT_WR);

  std::string address = "unset";
  int port = -1;
  ControlSession session({.WaitCount = 1, .Trace = g_trace}, vorsal::platform::Descriptor(client));
  const int result = RequestPassive(session, address, port);
  if (result == 0) {
    Check(address == "127.0.0.1" && port >= 0 && port <= 65535);
  } else {
    Check(result == -5000 || result == -25 || (result <= -40 && result >= -49));
  }
  session.Close();
  close(server);
  // The same bytes as an EPSV reply: a port only in its range.
  int extended = -1;
  if (ReadExtendedPassivePort(std::string_view(reinterpret_cast<const char*>(data), size), extended)) {
    Check(extended >= 1 && extended <= 65535);
  }
  return 0;
}
