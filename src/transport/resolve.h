#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vorsal::transport {

// Looks a host name up for both families within wait_count waits of
// kWaitSeconds (a resolver that has not answered by then counts as a
// temporary failure). addresses receives every address once, in their usual
// text form, in the order to try them: the resolver's (RFC 6724), with the
// families taking turns from the first address on (RFC 8305), so a broken
// family costs one attempt delay, not its whole list. 0; -1 on failure.
int ResolveHostName(std::vector<std::string>& addresses, const char* host, int wait_count,
                    std::FILE* trace);

// The resolver's order made into the order to try: the first address, then
// the first of the other family, and so on while both have addresses left.
std::vector<std::string> InterleaveFamilies(const std::vector<std::string>& ordered);

// The port of the service "ftp" (21 when the services database lacks it),
// looked up once per run: getservbyname keeps its answer in one area for
// the whole process, so it must not run again while -par connections open.
int FtpServicePort();

}  // namespace vorsal::transport
