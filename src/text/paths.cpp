// Path and token functions. The scanning functions step over the characters
// of the local code as a whole: a Shift-JIS trail byte of 0x5C is never taken
// for a separator, and in UTF-8 no '/' or '\' is ever part of a character.
#include "text/paths.h"

#include <cstring>

#include "text/lead_byte.h"
#include "text/local_code.h"

namespace vorsal::text {
namespace {

// Position of the last separator under the two-byte rule, or kNoPosition.
std::size_t LastSeparator(std::string_view path) {
  std::size_t last = kNoPosition;
  for (std::size_t i = 0; i < path.size(); i += CharWidth(path, i)) {
    if (IsSeparator(path[i])) last = i;
  }
  return last;
}

}  // namespace

std::size_t Utf8CharWidth(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t announced = lead >= 0xC2 && lead <= 0xDF   ? 2
                                : lead >= 0xE0 && lead <= 0xEF ? 3
                                : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                               : 1;
  std::size_t width = 1;
  while (width < announced && i + width < text.size() &&
         (static_cast<unsigned char>(text[i + width]) & 0xC0) == 0x80) {
    ++width;
  }
  return width;
}

std::size_t CharWidth(std::string_view text, std::size_t i) {
  if (CurrentLocalCode() == LocalCode::kUtf8) return Utf8CharWidth(text, i);
  // Shift-JIS: 2 for a lead byte that has a byte after it, else 1 (a lone
  // lead byte at the end stands alone).
  return (IsLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
}

bool EndsWithSeparator(std::string_view path) {
  if (path.empty() || !IsSeparator(path.back())) return false;
  const std::size_t last = LastSeparator(path);
  return last == path.size() - 1;
}

std::string CollapseSeparators(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  bool after_separator = false;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t width = CharWidth(path, i);
    const bool separator = width == 1 && IsSeparator(path[i]);
    if (!(separator && after_separator)) out.append(path.substr(i, width));
    after_separator = separator;
    i += width;
  }
  return out;
}

void StripTrailingSeparator(std::string& path) {
  if (path.size() >= 2 && EndsWithSeparator(path)) path.pop_back();
}

void AppendSeparator(std::string& path) {
  if (!EndsWithSeparator(path)) path.push_back('/');
}

std::size_t BaseNamePos(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  return last == kNoPosition ? 0 : last + 1;
}

std::string_view BaseName(std::string_view path) { return path.substr(BaseNamePos(path)); }

int CutLastComponent(std::string& path) {
  const std::size_t last = LastSeparator(path);
  if (last == kNoPosition) return -1;
  path.resize(last);
  return static_cast<int>(last);
}

int SplitPath(std::string_view path, std::vector<std::string>& components) {
  components.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); i += CharWidth(path, i)) {
    if (IsSeparator(path[i])) {
      components.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return static_cast<int>(components.size()) + 1;
}

void ReplaceChar(std::string& text, char from, char to) {
  for (std::size_t i = 0; i < text.size(); i += CharWidth(text, i)) {
    if (text[i] == from) text[i] = to;
  }
}

std::size_t FindSeparator(std::string_view text, char a, char b) {
  for (std::size_t i = 0; i < text.size(); i += CharWidth(text, i)) {
    if (text[i] == a || text[i] == b) return i;
  }
  return kNoPosition;
}

char* NextToken(char* text, char delimiter) {
  if (text == nullptr || delimiter == '\0') return nullptr;
  const std::size_t length = std::strlen(text);
  const std::size_t found = FindSeparator(std::string_view(text, length), delimiter, delimiter);
  if (found == kNoPosition) return nullptr;
  text[found] = '\0';
  std::size_t next = found + 1;
  while (next < length && text[next] == delimiter) ++next;
  return next < length ? text + next : nullptr;
}

}  // namespace vorsal::text
