#include "transport/host_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorsal::transport {
namespace {

struct HostCase {
  const char* text;
  HostKind kind;
  const char* address;  // what a connection goes to, or the name to look up
};

TEST(ReadHostText, AddressesNamesAndRefusals) {
  const std::string longest_name(64, 'a');
  const HostCase cases[] = {
      {"192.0.2.10", HostKind::kAddress, "192.0.2.10"},
      {"255.255.255.255", HostKind::kAddress, "255.255.255.255"},  // refused by the connect, as before
      {"2001:db8::10", HostKind::kAddress, "2001:db8::10"},
      {"2001:DB8:0:0::10", HostKind::kAddress, "2001:db8::10"},  // its usual form
      {"::1", HostKind::kAddress, "::1"},
      {"[::1]", HostKind::kAddress, "::1"},
      {"[2001:db8::10]", HostKind::kAddress, "2001:db8::10"},
      {"::ffff:192.0.2.10", HostKind::kAddress, "::ffff:192.0.2.10"},
      {"fe80::1%lo", HostKind::kAddress, "fe80::1%lo"},  // a zone the system knows
      {"[fe80::1%1]", HostKind::kAddress, "fe80::1%lo"},  // by its number
      {"fe80::1%no-such-if", HostKind::kRefused, ""},
      {"ftp.example.jp", HostKind::kName, "ftp.example.jp"},
      {"localhost", HostKind::kName, "localhost"},
      {"127.1", HostKind::kName, "127.1"},  // the resolver decides, as before
      {longest_name.c_str(), HostKind::kName, longest_name.c_str()},
      {"", HostKind::kRefused, ""},
      {"[]", HostKind::kRefused, ""},
      {"[", HostKind::kRefused, ""},
      {"[::1", HostKind::kRefused, ""},
      {"::1]", HostKind::kRefused, ""},
      {"[192.0.2.10]", HostKind::kRefused, ""},  // brackets hold IPv6 addresses only
      {"[ftp.example.jp]", HostKind::kRefused, ""},
      {"[::1]:21", HostKind::kRefused, ""},
      {"ftp.example.jp:21", HostKind::kRefused, ""},
      {"2001:db8::10::1", HostKind::kRefused, ""},
      {"2001:db8:0:0:0:0:0:0:1", HostKind::kRefused, ""},
  };
  for (const HostCase& c : cases) {
    std::string address = "unset";
    EXPECT_EQ(ReadHostText(c.text, address), c.kind) << c.text;
    if (c.kind != HostKind::kRefused) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
}

}  // namespace
}  // namespace vorsal::transport
