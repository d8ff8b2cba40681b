#pragma once

namespace vorsal::platform {

// Opens /dev/null onto any of the descriptors 0, 1 and 2 that is closed, so
// that no socket or file of the run ever gets one of them (a socket handle
// of 0 means "no socket" to the transport). Returns 0, or -1 when one could
// not be opened.
int EnsureStandardDescriptors();

}  // namespace vorsal::platform
