#include "transport/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/console.h"
#include "transport/texts.h"
#include "transport/trace.h"

namespace vorsal::transport {
namespace {

// The resolver's error numbers that the trace and the reports know.
constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;
constexpr int kNoRecovery = 11003;
constexpr int kNoData = 11004;

int MapResolverError(int gai_error) {
  switch (gai_error) {
    case EAI_NONAME: return kHostNotFound;
    case EAI_AGAIN: return kTryAgain;
    case EAI_FAIL: return kNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA: return kNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kNoData;
#endif
    default: return gai_error;
  }
}

const char* TraceTextFor(int error) {
  switch (error) {
    case kHostNotFound: return texts::kResolveHostNotFound;
    case kTryAgain: return texts::kResolveTemporary;
    case kNoRecovery: return texts::kResolveNonRecoverable;
    case kNoData: return texts::kResolveNoAddress;
    default: return nullptr;
  }
}

}  // namespace

int ResolveHostName(std::string& address, const char* host, std::FILE* trace) {
  TraceLine(kTraceStampLine, trace, "         Try to translate hostname (%s)", host);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host, nullptr, &hints, &found);
  if (status == 0 && found != nullptr) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
    address = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
              std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
    freeaddrinfo(found);
    TraceLine(kTraceStampLine, trace, "         Translated hostname (%s -> %s)", host,
              address.c_str());
    return 0;
  }
  if (found != nullptr) freeaddrinfo(found);
  const int error = MapResolverError(status == 0 ? EAI_NONAME : status);
  if (const char* text = TraceTextFor(error)) {
    TraceLine(kTraceStampLine, trace, text, error, host);
  } else {
    platform::ConsoleWrite(stderr, texts::kResolveUnknownError);
  }
  return -1;
}

}  // namespace vorsal::transport
