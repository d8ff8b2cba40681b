// Numeric IP addresses of either family: the text forms a user, a resolver
// or a socket gives, and the socket addresses they stand for.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <string_view>

namespace vorsal::transport {

// The owner of a resolver's answer (getaddrinfo): freed exactly once.
struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoFree>;

// A socket address of either family with its length.
struct IpEndpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// A numeric address and port: dotted IPv4 ("192.0.2.1", as inet_pton takes
// it) or IPv6 ("2001:db8::10", "::1", with a zone index the system knows:
// "fe80::1%eth0"), without brackets. False for anything else (a name, an
// unknown zone, 255.255.255.255, which is no host's address).
bool ParseIpAddress(std::string_view text, int port, IpEndpoint& out);

// The usual text of a socket address's IP address: "192.0.2.1",
// "2001:db8::10", "fe80::1%eth0" (a link-local address with its zone).
// Empty for a family other than IPv4 and IPv6.
std::string IpText(const sockaddr* address);
// Its port, in host order.
int IpPort(const sockaddr* address);

// True when the text is an IPv6 address's (it holds a colon).
inline bool IsIpv6Text(std::string_view address) {
  return address.find(':') != std::string_view::npos;
}

// An address and port as a trace line shows them: "192.0.2.1:21",
// "[2001:db8::10]:21".
std::string EndpointText(std::string_view address, int port);

}  // namespace vorsal::transport
