#pragma once

#include <cstdint>
#include <string_view>

namespace vorsal::ops {

// RLIST does not descend into a directory whose name cannot be sent or
// held; %s is its path as listed.
extern const char* const kTextListDirSkipped;

// The closing summary of a listing, on standard error: time, entry count,
// entries per second (one decimal), host and listed path.
void PrintListSummary(int64_t elapsed_ms, int64_t entries, std::string_view host,
                      std::string_view target);

}  // namespace vorsal::ops
