#include "transport/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/console.h"
#include "transport/ip_address.h"
#include "transport/sockets.h"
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

// One lookup on the resolver's own thread (getaddrinfo_a): the request
// must stay where it is for as long as that thread may write to it.
struct Lookup {
  std::string name;
  addrinfo hints{};
  gaicb request{};
};

// A lookup given up while the resolver still works on it (a run looks up
// one name). Kept reachable, never freed: the resolver's thread may still
// write its answer there, and the run ends soon after.
Lookup* g_abandoned = nullptr;

// getaddrinfo within budget_ms: a resolver that does not answer (a name
// server that drops queries, a module of the name service that hangs)
// would otherwise hold the job for as long as its own settings say. When
// the budget runs out: EAI_AGAIN, what the resolver itself says of a name
// server that did not answer in time.
int LookUpWithin(const char* host, const addrinfo& hints, AddressList& found, int64_t budget_ms) {
  auto lookup = std::make_unique<Lookup>();
  lookup->name = host;
  lookup->hints = hints;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* requests[] = {&lookup->request};
  if (const int started = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); started != 0) return started;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budget_ms);
  int status = EAI_INPROGRESS;
  while ((status = gai_error(&lookup->request)) == EAI_INPROGRESS) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      if (gai_cancel(&lookup->request) == EAI_ALLDONE) continue;  // it has just answered
      if (gai_error(&lookup->request) == EAI_INPROGRESS) g_abandoned = lookup.release();
      return EAI_AGAIN;
    }
    const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
    gai_suspend(requests, 1, &wait);  // a time-out or a signal: the loop looks again
  }
  found.reset(lookup->request.ar_result);
  return status;
}

}  // namespace

std::vector<std::string> InterleaveFamilies(const std::vector<std::string>& ordered) {
  std::vector<std::string> first;
  std::vector<std::string> other;
  for (const std::string& address : ordered) {
    (IsIpv6Text(address) == IsIpv6Text(ordered.front()) ? first : other)
        .push_back(address);
  }
  std::vector<std::string> turns;
  turns.reserve(ordered.size());
  for (std::size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
    if (i < first.size()) turns.push_back(first[i]);
    if (i < other.size()) turns.push_back(other[i]);
  }
  return turns;
}

int ResolveHostName(std::vector<std::string>& addresses, const char* host, int wait_count,
                    std::FILE* trace) {
  TraceLine(kTraceStampLine, trace, "         Try to translate hostname (%s)", host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  AddressList found;
  const int status = LookUpWithin(host, hints, found, static_cast<int64_t>(wait_count) * kWaitSeconds * 1000);
  std::vector<std::string> ordered;
  if (status == 0) {
    for (const addrinfo* entry = found.get(); entry != nullptr; entry = entry->ai_next) {
      std::string text = IpText(entry->ai_addr);
      if (!text.empty() && std::find(ordered.begin(), ordered.end(), text) == ordered.end()) {
        ordered.push_back(std::move(text));
      }
    }
  }
  if (!ordered.empty()) {
    addresses = InterleaveFamilies(ordered);
    std::string shown;
    for (const std::string& address : addresses) shown += (shown.empty() ? "" : ", ") + address;
    TraceLine(kTraceStampLine, trace, "         Translated hostname (%s -> %s)", host, shown.c_str());
    return 0;
  }
  const int error = MapResolverError(status == 0 ? EAI_NONAME : status);
  if (const char* text = TraceTextFor(error)) {
    TraceLine(kTraceStampLine, trace, text, error, host);
  } else {
    platform::ConsoleWrite(stderr, texts::kResolveUnknownError);
  }
  return -1;
}

}  // namespace vorsal::transport
