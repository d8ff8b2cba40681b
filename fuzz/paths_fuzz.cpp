// Runs every path and token function on arbitrary bytes and checks the
// relations between them that callers rely on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/paths.h"

namespace {

using namespace vorsal::text;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSplitting(const std::string& path) {
  // The last separator splits the path into what CutLastComponent keeps and
  // the base name.
  std::string head = path;
  const int cut = CutLastComponent(head);
  const std::string_view base = BaseName(path);
  if (cut < 0) {
    Check(head == path && base.size() == path.size());
  } else {
    // The returned cut is both the separator's index and the new length of the head: for "a/b" it
    // is 1, leaving "a", and 1 + 1 + 1 gives back the path's 3 bytes.
    Check(static_cast<std::size_t>(cut) == head.size() && IsSeparator(path[head.size()]));
    Check(head.size() + 1 + base.size() == path.size());
  }
  std::vector<std::string> components;
  const int count = SplitPath(path, components);
  // The count includes the base name, which is not among the components: "a/b/c" gives 3 with "a"
  // and "b" stored, and the lengths add up as 1 + 2 + 2 = 5.
  Check(count == static_cast<int>(components.size()) + 1);
  std::size_t total = base.size();
  for (const std::string& component : components) total += component.size() + 1;
  Check(total == path.size());
}

void CheckCollapse(const std::string& path) {
  const std::string once = CollapseSeparators(path);
  Check(once.size() <= path.size());
  Check(CollapseSeparators(once) == once);
  std::string stripped = once;
  StripTrailingSeparator(stripped);
  // Once runs are collapsed, stripping may take off one byte at most.
  Check(stripped.size() + 1 >= once.size());
  std::string appended = stripped;
  AppendSeparator(appended);
  // Holds for an empty path too, so appending to nothing must still yield a separator.
  Check(!appended.empty() && IsSeparator(appended.back()));
  std::string replaced = path;
  ReplaceChar(replaced, '\\', '/');
  Check(replaced.size() == path.size());
}

void CheckTokens(const std::string& text, char delimiter) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  char* const begin = buffer.data();
  // An embedded NUL ends the token walk early, so its bounds come from strlen, not from the size
  // of the text.
  const std::size_t length = std::strlen(begin);
  // Every token after the first starts inside the text, and the walk ends.
  char* token = NextToken(begin, delimiter);
  for (int guard = 0; token != nullptr; ++guard) {
    Check(guard < static_cast<int>(length) && token > begin && token < begin + length);
    token = NextToken(token, delimiter);
  }
  // Unlike the token walk, this search also covers bytes after an embedded NUL.
  const std::size_t found = FindSeparator(text, '/', '\\');
  Check(found == kNoPosition || (found < text.size() && IsSeparator(text[found])));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The first byte is the delimiter; without one, size - 1 below would wrap around.
  if (size == 0) return 0;
  const char delimiter = static_cast<char>(data[0]);
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckSplitting(path);
  CheckCollapse(path);
  CheckTokens(path, delimiter);
  return 0;
}
