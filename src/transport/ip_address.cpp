/*
 * Converts between numeric address text and socket addresses without asking a name server. A colon
 * in the text selects IPv6; ParseIpAddress fills an IpEndpoint, and IpText and IpPort read a
 * socket address back by its family.
 */
#include "transport/ip_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace vorsal::transport {
bool ParseIpAddress(std::string_view text, int port, IpEndpoint& out) {
  // Cleared first, so that after a failure out holds length 0 and not an earlier address.
  out = IpEndpoint{};
  if (text.empty() || port < 0 || port > 65535) return false;
  const std::string copy(text);
  // c_str() would end at an embedded NUL, and the text before it could pass as a whole address.
  if (copy.find('\0') != std::string::npos) return false;
  if (!IsIpv6Text(copy)) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, copy.c_str(), &in.sin_addr) != 1 || in.sin_addr.s_addr == INADDR_NONE) {
      return false;
    }
    std::memcpy(&out.storage, &in, sizeof in);
    out.length = sizeof in;
    return true;
  }
  // getaddrinfo, not inet_pton: it reads a zone index into the scope id.
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(copy.c_str(), service.c_str(), &hints, &found) != 0) return false;
  // Takes ownership before the checks, so the list is freed on both returns below.
  const AddressList list(found);
  if (list == nullptr || list->ai_addrlen > sizeof out.storage) return false;
  std::memcpy(&out.storage, list->ai_addr, list->ai_addrlen);
  out.length = list->ai_addrlen;
  return true;
}

std::string IpText(const sockaddr* address) {
  socklen_t length = 0;
  if (address->sa_family == AF_INET) {
    length = sizeof(sockaddr_in);
  } else if (address->sa_family == AF_INET6) {
    length = sizeof(sockaddr_in6);
  } else {
    return {};
  }
  char text[NI_MAXHOST] = {};
  // NI_NUMERICHOST gives the digits instead of a reverse lookup.
  if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return text;
}

int IpPort(const sockaddr* address) {
  if (address->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

std::string EndpointText(std::string_view address, int port) {
  // The brackets keep the address's own colons apart from the one before the port.
  std::string text = IsIpv6Text(address) ? "[" + std::string(address) + "]" : std::string(address);
  return text + ":" + std::to_string(port);
}

}  // namespace vorsal::transport
