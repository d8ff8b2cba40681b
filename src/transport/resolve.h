#pragma once

#include <cstdio>
#include <string>

namespace vorsal::transport {

// Resolves an IPv4 host name into dotted text within wait_count waits of
// kWaitSeconds (a resolver that has not answered by then counts as a
// temporary failure). 0 on success, -1 on failure.
int ResolveHostName(std::string& address, const char* host, int wait_count, std::FILE* trace);

}  // namespace vorsal::transport
