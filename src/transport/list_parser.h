// Parser of remote listing lines: the UNIX long-listing style and the
// date/time/<DIR>-or-size/name style. Lines are NUL-terminated and are cut
// into tokens in place.
#pragma once

#include <cstdint>
#include <string>

namespace vorsal::transport {

struct RemoteEntry {
  std::string Name;        // rest of the line from the name's first byte, spaces kept
  int64_t Size = 0;        // bytes for a file, 0 for a directory
  std::string Date;        // YYYY/MM/DD
  std::string Time;        // hh:mm:ss
  std::string Permission;  // drwxr-xr-x, or d......... / -......... in the second style
};

// Entry kinds returned by the parsers.
enum ListEntryKind : int {
  kNotAnEntry = 0,  // header, total line, skipped entry
  kFileEntry = 1,
  kDirectoryEntry = 2,
  kDotEntry = 3,  // the UNIX-style "." line (ParseListEntry only)
};

// Parses one listing line into entry; names beginning with "." are skipped.
int ParseListEntry(RemoteEntry& entry, char* line);
// Extracts only the name and kind; "." and ".." are skipped, other dot names kept.
int ParseListName(std::string& name, char* line);

}  // namespace vorsal::transport
