// Runs LIST and RLIST against an in-process server on loopback that sends
// any listing text (several of them for the levels of RLIST), so that the
// listing receive loop, both line parsers and the walk over the lines, with
// its descents into subdirectories, see any bytes a server can send.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ops/operations.h"
#include "platform/descriptor.h"
#include "transport/control_session.h"

namespace {

using vorsal::ops::FtpJob;

int g_listener = -1;
sockaddr_in g_address{};

void Check(bool condition) {
  if (!condition) std::abort();
}

void SendText(int fd, const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// One command line, without its CR LF; false when the client has gone.
bool ReadLine(int fd, std::string& pending, std::string& line) {
  for (;;) {
    const std::size_t end = pending.find("\r\n");
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 2);
      return true;
    }
    char buffer[512];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

struct Script {
  bool source_is_file = false;
  std::vector<std::string> listings;  // one per LIST, in order
};

int OpenDataListener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = g_address;
  address.sin_port = 0;
  socklen_t length = sizeof address;
  Check(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  Check(listen(fd, 1) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
  port = ntohs(address.sin_port);
  return fd;
}

void SendListing(int control, int& data_listener, const std::string& listing) {
  SendText(control, "150 Here it comes.\r\n");
  pollfd ready{data_listener, POLLIN, 0};
  if (poll(&ready, 1, 2000) == 1) {
    const int data = accept4(data_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (data >= 0) {
      SendText(data, listing);
      close(data);
    }
  }
  close(data_listener);
  data_listener = -1;
  SendText(control, "226 Done.\r\n");
}

// Answers every command so that the client never waits.
void Serve(int control, Script script) {
  std::string pending;
  std::string line;
  std::size_t next_listing = 0;
  int data_listener = -1;
  while (ReadLine(control, pending, line)) {
    const std::string verb = line.substr(0, line.find(' '));
    if (verb == "SIZE") {
      SendText(control, script.source_is_file ? "213 5\r\n" : "550 Not a plain file.\r\n");
    } else if (verb == "TYPE" || verb == "CWD") {
      SendText(control, verb == "TYPE" ? "200 ok\r\n" : "250 ok\r\n");
    } else if (verb == "PWD") {
      SendText(control, "257 \"/\"\r\n");
    } else if (verb == "PASV") {
      if (data_listener >= 0) close(data_listener);
      int port = 0;
      data_listener = OpenDataListener(port);
      SendText(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                            std::to_string(port % 256) + ").\r\n");
    } else if (verb == "LIST" && next_listing < script.listings.size() && data_listener >= 0) {
      SendListing(control, data_listener, script.listings[next_listing++]);
    } else if (verb == "QUIT") {
      SendText(control, "221 Bye.\r\n");
      break;
    } else {
      SendText(control, "550 No.\r\n");
    }
  }
  if (data_listener >= 0) close(data_listener);
  close(control);
}

}  // namespace

// The listing is printed as it is walked; the fuzzer sends the target's
// standard output and error stream to /dev/null and keeps its own reports.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char quiet[] = "-close_fd_mask=3";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, quiet);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();

  g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  g_address.sin_family = AF_INET;
  g_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof g_address;
  Check(g_listener >= 0 && bind(g_listener, reinterpret_cast<sockaddr*>(&g_address), sizeof g_address) == 0);
  Check(listen(g_listener, 4) == 0);
  Check(getsockname(g_listener, reinterpret_cast<sockaddr*>(&g_address), &length) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  FtpJob job;
  job.HostAddress = "127.0.0.1";
  job.ActiveMode = 0;
  job.WaitCount = 1;
  job.Operation = provider.ConsumeBool() ? vorsal::ops::kListRecursive : vorsal::ops::kList;
  job.AppendOrLong = provider.ConsumeBool() ? 1 : 0;
  job.Permission = provider.ConsumeBool() ? 999 : 0;
  const int16_t name_codes[] = {0, 12, 13};
  job.NameConv = provider.PickValueInArray(name_codes);
  Script script;
  script.source_is_file = provider.ConsumeBool();
  job.SourcePath = provider.ConsumeRandomLengthString(40);
  const int levels = provider.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < levels; ++i) script.listings.push_back(provider.ConsumeRandomLengthString(3000));

  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(client > 2 && connect(client, reinterpret_cast<sockaddr*>(&g_address), sizeof g_address) == 0);
  const int server = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
  Check(server >= 0);
  const int on = 1;  // replies go out at once, not held back for an acknowledgement
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::thread peer(Serve, server, std::move(script));
  vorsal::transport::ControlSession session({.NameConv = job.NameConv, .WaitCount = 1},
                                            vorsal::platform::Descriptor(client));
  const int result = vorsal::ops::ListRemote(session, job);
  Check(result == 0 || result == 1 || (result <= -50000 && result > -60000));
  // QUIT ends the server's loop.
  session.Close();
  peer.join();
  return 0;
}
