// Receives a listing over an in-memory data connection: any bytes, cut into
// any chunks that arrive after any delays, the peer closing at the end or
// going silent, with and without name conversion, under any memory bound,
// then the completion reply and every line through both line parsers. The
// text never takes more room than its bound, a listing past the bound fails
// with -10, and a listing received whole is the bytes the server sent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_peer.h"
#include "platform/descriptor.h"
#include "transport/control_session.h"
#include "transport/list_parser.h"
#include "transport/transfer_loops.h"

namespace {

using namespace vorsal::transport;
using vorsal::fuzzing::Check;

std::FILE* g_null = nullptr;

struct Chunk {
  std::string bytes;
  int delay_ms;
};

// Queues the listing on the data connection; the completion reply is there
// from the start.
class ListingPeer final : public testing::MemoryPeer {
 public:
  std::string reply;
  void Connected(testing::MemoryEnd& control) override { control.Queue(reply); }
  void Command(std::string_view, testing::MemoryEnd&, testing::MemoryConnector&) override {}
};

void ParseLines(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string line = text.substr(at, end - at);
    std::string cut = line;
    RemoteEntry entry;
    ParseListEntry(entry, cut.data());
    cut = line;
    std::string name;
    ParseListName(name, cut.data());
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_null = std::fopen("/dev/null", "w");
  Check(g_null != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const int16_t codes[] = {0, 12, 13};
  const int16_t code = provider.PickValueInArray(codes);
  const int wait_count = provider.ConsumeIntegralInRange(1, 2);
  const bool closes = provider.ConsumeBool();
  const bool marks = provider.ConsumeBool();
  const std::size_t limit = provider.ConsumeIntegralInRange<std::size_t>(0, 9000);
  ListingPeer peer;
  peer.reply = provider.ConsumeBool() ? "226 Done.\r\n" : provider.ConsumeRandomLengthString(40);
  std::vector<Chunk> chunks;
  std::string sent;
  for (int n = 0; n < 64 && provider.remaining_bytes() > 0; ++n) {
    const uint8_t timing = provider.ConsumeIntegral<uint8_t>();
    chunks.push_back({provider.ConsumeRandomLengthString(1500), timing < 224 ? 0 : (timing - 224) * 250});
    sent += chunks.back().bytes;
  }

  testing::MemoryConnector connector(peer);
  const int control = connector.Connect("127.0.0.1", 21, wait_count, nullptr);
  ControlSession session({.NameConv = code, .WaitCount = wait_count, .Connections = &connector},
                         vorsal::platform::Descriptor(control));
  const int socket = connector.Connect("127.0.0.1", 20000, wait_count, nullptr);
  Check(control > 2 && socket > 2);
  testing::MemoryEnd& stream = connector.NextData();
  for (const Chunk& chunk : chunks) stream.Queue(chunk.bytes, chunk.delay_ms);
  if (closes) stream.Close();

  std::string text;
  const int64_t got = ReceiveListingData(session, vorsal::platform::Descriptor(socket), text,
                                         {.marks = marks ? g_null : nullptr, .limit = limit});
  // The library's smallest heap room is twice the in-place one, whatever a
  // smaller reserve asks for.
  Check(text.capacity() <= std::max<std::size_t>(limit, 2 * std::string().capacity()));
  Check(text.size() <= limit);
  if (got >= 0) {
    Check(closes && static_cast<std::size_t>(got) == text.size());
    if (code == 0) Check(text == sent);
  }
  // Whole and past the bound: refused for its size.
  if (code == 0 && closes && sent.size() > limit && connector.now() == 0) Check(got == -10);
  ParseLines(text);
  session.Drop();
  return 0;
}
