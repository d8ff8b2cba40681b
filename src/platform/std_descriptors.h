#pragma once

namespace vorsal::platform {

// Opens /dev/null onto any of the descriptors 0, 1 and 2 that is closed, so
// that no socket or file of the run ever gets one of them (a socket handle
// of 0 means "no socket" to the transport). Returns 0, or -1 when one could
// not be opened.
int EnsureStandardDescriptors();

// Whether descriptor fd (0, 1 or 2) was closed when EnsureStandardDescriptors
// put /dev/null in its place: standard input then has nothing to send and
// standard output keeps nothing received.
bool StandardDescriptorWasClosed(int fd);

}  // namespace vorsal::platform
