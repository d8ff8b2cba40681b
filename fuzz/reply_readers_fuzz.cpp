// Feeds any byte stream, cut into any chunks, to the control-connection
// readers (CommandReply and AwaitReply, one after the other so that text
// kept for the next reader is used) over a socket pair that keeps the
// chunks apart, with and without name conversion and with reply areas of
// any size; the session's Close ends every run.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "transport/control_session.h"

namespace {

using namespace vorsal::transport;

std::FILE* g_trace = nullptr;

void Check(bool condition) {
  if (!condition) std::abort();
}

const char* const kExpected[] = {"", "226", "150,125", "331", "230", "227", "250", "257", "213"};
const int16_t kCodes[] = {0, 12, 13, 21, 23, 31, 32, 11};

// A reader's area: the reader's own (empty span) or one of the caller's.
std::vector<char> MakeArea(FuzzedDataProvider& provider) {
  const bool own = provider.ConsumeBool();
  return std::vector<char>(own ? 0 : provider.ConsumeIntegralInRange<std::size_t>(1, 80));
}

void CheckArea(const std::vector<char>& area) {
  if (!area.empty()) Check(std::memchr(area.data(), 0, area.size()) != nullptr);
}

void CheckOutcome(int outcome) { Check(outcome == 0 || outcome == 1 || (outcome <= -40 && outcome >= -49)); }

void RunReader(FuzzedDataProvider& provider, ControlSession& session) {
  const LineCode code = provider.ConsumeBool() ? LineCode::kNames : LineCode::kPlain;
  std::vector<char> area = MakeArea(provider);
  if (provider.ConsumeBool()) {
    std::string command = provider.ConsumeRandomLengthString(24);
    if (provider.ConsumeBool()) command += "\r\n";
    CheckOutcome(session.CommandReply(command, area, provider.PickValueInArray(kExpected), code));
  } else {
    CheckOutcome(session.AwaitReply(area, provider.PickValueInArray(kExpected), code));
  }
  CheckArea(area);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_trace = std::fopen("/dev/null", "w");
  Check(g_trace != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  int pair[2];
  Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
  // Keep the readers' descriptors above 0..2, as the transport does.
  const int reader = fcntl(pair[0], F_DUPFD_CLOEXEC, 3);
  close(pair[0]);
  const int server = pair[1];
  ControlSession session(
      {.NameConv = provider.PickValueInArray(kCodes), .WaitCount = 1, .Trace = g_trace},
      vorsal::platform::Descriptor(reader));
  const int readers = provider.ConsumeIntegralInRange(1, 3);
  // Each reader's choices (kind, command, codes, area) from its own bytes.
  std::vector<std::vector<uint8_t>> plan;
  plan.reserve(static_cast<size_t>(readers));
  for (int i = 0; i < readers; ++i) plan.push_back(provider.ConsumeBytes<uint8_t>(24));
  // The server's bytes: up to 48 chunks, each one record on the pair.
  for (int chunk = 0; chunk < 48 && provider.remaining_bytes() > 0; ++chunk) {
    const std::string bytes = provider.ConsumeRandomLengthString(600);
    if (bytes.empty()) continue;
    Check(send(server, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  }
  shutdown(server, SHUT_WR);
  for (const std::vector<uint8_t>& bytes : plan) {
    FuzzedDataProvider choices(bytes.data(), bytes.size());
    RunReader(choices, session);
  }
  // Also forgets any reply text kept for a next reader.
  const int closed = session.Close();
  Check(closed <= 0);
  close(server);
  return 0;
}
