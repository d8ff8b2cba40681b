// The "ftp" service's port, apart from the name lookups of resolve.cpp so
// that a program (a fuzz target) may give its own ResolveHostName.
#include <netdb.h>
#include <netinet/in.h>

#include <cstdint>

#include "transport/resolve.h"

namespace vorsal::transport {

int FtpServicePort() {
  static const int port = [] {
    constexpr int kDefaultFtpPort = 21;
    // Once a run, under the static's own guard: never two at once.
    const servent* entry = getservbyname("ftp", "tcp");  // NOLINT(concurrency-mt-unsafe)
    return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : kDefaultFtpPort;
  }();
  return port;
}

}  // namespace vorsal::transport
