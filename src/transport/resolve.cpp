// Placeholder until the transport lands: no name can be resolved.
#include "transport/resolve.h"

namespace vorsal::transport {

int ResolveHostName(std::string&, const char*, std::FILE*) { return -1; }

}  // namespace vorsal::transport
