#pragma once

#include <cstdio>
#include <string>

namespace vorsal::transport {

// Resolves an IPv4 host name into dotted text. 0 on success, -1 on failure.
int ResolveHostName(std::string& address, const char* host, std::FILE* trace);

}  // namespace vorsal::transport
