/*
 * Decides by the last extension of a path whether a file moves as binary (1) or as text (0), using
 * a fixed list.
 */
#include <array>
#include <string_view>

#include "ops/transfer.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

// Extensions sent and received as text; everything else is binary.
constexpr std::array<std::string_view, 26> kAsciiExtensions = {
    "html", "htm", "css", "cgi", "js",  "jsp", "asp", "pl",   "csv", "txt", "log", "ini", "cnf",
    "conf", "cfg", "c",   "h",   "cpp", "mk",  "sh",  "csh",  "awk", "java", "jav", "sql", "bat"};

}  // namespace

int IsBinaryByExtension(std::string_view path) {
  const std::string_view base = text::BaseName(path);
  const std::size_t dot = base.rfind('.');
  // A name such as "notes" or "notes." has no extension to look up and counts as binary.
  if (dot == std::string_view::npos || dot + 1 == base.size()) return 1;
  const std::string_view extension = base.substr(dot + 1);
  for (const std::string_view ascii : kAsciiExtensions) {
    // Case matters: "TXT" is not "txt" and gives 1.
    if (extension == ascii) return 0;
  }
  return 1;
}

}  // namespace vorsal::ops
