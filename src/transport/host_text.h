// The host as the command line gives it.
#pragma once

#include <string>
#include <string_view>

namespace vorsal::transport {

enum class HostKind {
  kAddress,  // a numeric address: connect to it as it is
  kName,     // a name: look it up (both families)
  kRefused,  // neither: no lookup can make an address of it
};

// Reads the host text: an IPv4 address (dotted, as inet_pton takes it), an
// IPv6 address with or without brackets ("2001:db8::10", "[::1]"), with a
// zone index the system knows ("fe80::1%eth0", "[fe80::1%2]"), or a name.
// address receives the address in its usual text form (IPv6 without
// brackets, lower case, shortest) or the name as it is. Refused: an empty
// text, brackets around anything but an IPv6 address, a bracket elsewhere,
// a colon in a text that is no IPv6 address ("host:21"), an unknown zone.
HostKind ReadHostText(std::string_view text, std::string& address);

}  // namespace vorsal::transport
