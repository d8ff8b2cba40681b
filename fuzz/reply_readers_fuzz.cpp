// Feeds any byte stream, cut into any chunks that arrive after any delays,
// to the control-connection readers (CommandReply and AwaitReply, one after
// the other so that text kept for the next reader is used) over the
// in-memory link, whose waits time out at once on its own clock; with and
// without name conversion, with reply areas of any size and any wait count,
// the peer closing at the end or going silent. Every reader keeps within its
// area and returns within its time (the wait count's 4 s waits and their
// pauses); the session's Close ends every run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_peer.h"
#include "platform/descriptor.h"
#include "transport/control_session.h"
#include "transport/sockets.h"

namespace {

using namespace vorsal::transport;
using vorsal::fuzzing::Check;

std::FILE* g_trace = nullptr;

// Sends the input's chunks from the start and answers no command.
class ChunkPeer final : public testing::MemoryPeer {
 public:
  struct Chunk {
    std::string bytes;
    int delay_ms;
  };
  std::vector<Chunk> chunks;
  bool closes = true;

  void Connected(testing::MemoryEnd& control) override {
    for (const Chunk& chunk : chunks) control.Queue(chunk.bytes, chunk.delay_ms);
    if (closes) control.Close();
  }
  void Command(std::string_view, testing::MemoryEnd&, testing::MemoryConnector&) override {}
};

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

void RunReader(FuzzedDataProvider& provider, ControlSession& session,
               const testing::MemoryConnector& connector) {
  const uint32_t start = connector.now();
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
  // The reply's budget, and the pause after each of its time-outs.
  const uint32_t allowed = static_cast<uint32_t>(session.wait_count()) * (kWaitSeconds * 1000 + kRetryPauseMs);
  Check(connector.now() - start <= allowed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_trace = std::fopen("/dev/null", "w");
  Check(g_trace != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const int16_t code = provider.PickValueInArray(kCodes);
  const int wait_count = provider.ConsumeIntegralInRange(1, 3);
  ChunkPeer peer;
  peer.closes = provider.ConsumeBool();
  const int readers = provider.ConsumeIntegralInRange(1, 3);
  // Each reader's choices (kind, command, codes, area) from its own bytes.
  std::vector<std::vector<uint8_t>> plan;
  plan.reserve(static_cast<size_t>(readers));
  for (int i = 0; i < readers; ++i) plan.push_back(provider.ConsumeBytes<uint8_t>(24));
  // The server's bytes: up to 48 chunks, each after its delay (0 mostly;
  // up to 7 s, past a whole 4 s wait).
  for (int chunk = 0; chunk < 48 && provider.remaining_bytes() > 0; ++chunk) {
    const uint8_t timing = provider.ConsumeIntegral<uint8_t>();
    const int delay = timing < 192 ? 0 : (timing - 192) * 112;
    peer.chunks.push_back({provider.ConsumeRandomLengthString(600), delay});
  }
  testing::MemoryConnector connector(peer);
  const int reader = connector.Connect("127.0.0.1", 21, wait_count, nullptr);
  Check(reader > 2);
  ControlSession session({.NameConv = code, .WaitCount = wait_count, .Trace = g_trace, .Connections = &connector},
                         vorsal::platform::Descriptor(reader));
  for (const std::vector<uint8_t>& bytes : plan) {
    FuzzedDataProvider choices(bytes.data(), bytes.size());
    RunReader(choices, session, connector);
  }
  // Also forgets any reply text kept for a next reader.
  const int closed = session.Close();
  Check(closed <= 0);
  return 0;
}
