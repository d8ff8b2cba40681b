// Feeds arbitrary bytes to both listing-line parsers as one NUL-terminated line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/list_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string line = input;
  vorsal::transport::RemoteEntry entry;
  vorsal::transport::ParseListEntry(entry, line.data());
  line = input;
  std::string name;
  vorsal::transport::ParseListName(name, line.data());
  return 0;
}
