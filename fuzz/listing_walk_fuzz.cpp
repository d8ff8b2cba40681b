// Runs LIST and RLIST against an in-memory server that sends any listing
// text (several of them for the levels of RLIST) in any chunk size, over
// passive or active data connections, so that the listing receive loop, both
// line parsers and the walk over the lines, with its descents into
// subdirectories, see any bytes a server can send.
#include <cstdint>
#include <string>

#include "fuzz_peer.h"
#include "ops/operations.h"
#include "transport/control_session.h"

using vorsal::fuzzing::Check;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vorsal::fuzzing::QuietStandardStreams(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  vorsal::ops::FtpJob job;
  job.HostAddress = "127.0.0.1";
  job.ActiveMode = provider.ConsumeBool() ? 1 : 0;
  job.WaitCount = 1;
  job.Operation = provider.ConsumeBool() ? vorsal::ops::kListRecursive : vorsal::ops::kList;
  job.AppendOrLong = provider.ConsumeBool() ? 1 : 0;
  job.Permission = provider.ConsumeBool() ? 999 : 0;
  const int16_t name_codes[] = {0, 12, 13};
  job.NameConv = provider.PickValueInArray(name_codes);
  vorsal::fuzzing::FuzzPeer peer;
  peer.refused = provider.ConsumeIntegral<uint8_t>() == 0 ? provider.ConsumeIntegral<uint32_t>() : 0;
  peer.chunk = provider.ConsumeIntegralInRange<std::size_t>(1, 4096);
  job.SourcePath = provider.ConsumeRandomLengthString(40);
  if (provider.ConsumeBool()) peer.not_a_file = job.SourcePath;
  const int levels = provider.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < levels; ++i) peer.listings.push_back(provider.ConsumeRandomLengthString(3000));

  vorsal::fuzzing::MemoryConnector connector(peer);
  vorsal::transport::ControlSession session(
      {.NameConv = job.NameConv, .WaitCount = 1, .Connections = &connector});
  Check(session.Open(job.HostAddress, "21") == 0);
  char password[] = "secret";
  Check(session.Login("user", password) == 0);
  const int result = vorsal::ops::ListRemote(session, job);
  Check(result == 0 || result == 1 || (result <= -50000 && result > -60000));
  session.Close();
  return 0;
}
