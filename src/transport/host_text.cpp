/*
 * Sorts a host text by its form alone, with no name lookup: bracketed texts and those with a colon
 * go through Ipv6Address, the rest is tried as IPv4 and otherwise counts as a name.
 */
#include "transport/host_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "transport/ip_address.h"

namespace vorsal::transport {
namespace {

HostKind Ipv6Address(std::string_view text, std::string& address) {
  IpEndpoint endpoint;
  if (!IsIpv6Text(text) || !ParseIpAddress(text, 0, endpoint)) return HostKind::kRefused;
  address = IpText(endpoint.get());
  return address.empty() ? HostKind::kRefused : HostKind::kAddress;
}

}  // namespace

HostKind ReadHostText(std::string_view text, std::string& address) {
  address.clear();
  if (text.empty() || text.find('\0') != std::string_view::npos) return HostKind::kRefused;
  if (text.front() == '[') {
    if (text.size() < 2 || text.back() != ']') return HostKind::kRefused;
    return Ipv6Address(text.substr(1, text.size() - 2), address);
  }
  if (text.find_first_of("[]") != std::string_view::npos) return HostKind::kRefused;
  if (IsIpv6Text(text)) return Ipv6Address(text, address);
  in_addr ignored{};
  address = text;
  return inet_pton(AF_INET, address.c_str(), &ignored) == 1 ? HostKind::kAddress : HostKind::kName;
}

}  // namespace vorsal::transport
