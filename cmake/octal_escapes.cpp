// Build tool: copies a UTF-8 source file (in) to out with the non-ASCII
// characters of its ordinary string and character literals turned into
// CP932 and written as octal escapes ("\203\134" for the two bytes of one
// character), which is what GCC's -fexec-charset=CP932 makes of them.
// Comments and prefixed literals (u8"", u"", U"", L"") stay as they are,
// as GCC keeps them. A compiler that reads sources as UTF-8 then compiles
// the texts to the same bytes as GCC, and never reads a trail byte 0x5C
// as a backslash. Used for the *_texts.cpp files (see CMakeLists.txt).
#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The CP932 bytes of a run of UTF-8 text, as octal escapes; false when
// iconv cannot convert it.
bool AppendCp932(iconv_t cd, const std::string& utf8, std::string& out) {
  std::string converted(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = converted.data();
  std::size_t to_left = converted.size();
  if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) return false;
  converted.resize(converted.size() - to_left);
  for (const char c : converted) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += escape;
  }
  return true;
}

bool IsIdentifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The prefix of the literal whose quote is at source[at]: "u8", "L", ... or "".
std::string PrefixBefore(const std::string& source, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && IsIdentifier(source[start - 1])) --start;
  return source.substr(start, at - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: octal_escapes <UTF-8 source> <output>\n", stderr);
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) return 1;
  const std::string source((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  const iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fputs("octal_escapes: iconv has no UTF-8 to CP932 conversion\n", stderr);
    return 1;
  }
  std::string out;
  std::size_t i = 0;
  const std::size_t n = source.size();
  while (i < n) {
    if (source.compare(i, 2, "//") == 0) {
      const std::size_t end = source.find('\n', i);
      const std::size_t stop = end == std::string::npos ? n : end;
      out.append(source, i, stop - i);
      i = stop;
    } else if (source.compare(i, 2, "/*") == 0) {
      const std::size_t end = source.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? n : end + 2;
      out.append(source, i, stop - i);
      i = stop;
    } else if (source[i] == '"' || source[i] == '\'') {
      const char quote = source[i];
      const bool ordinary = PrefixBefore(source, i).empty();
      out += quote;
      std::string run;  // non-ASCII bytes waiting for conversion
      for (++i; i < n && source[i] != quote && source[i] != '\n'; ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (c >= 0x80 && ordinary) {
          run += source[i];
          continue;
        }
        if (!run.empty() && !AppendCp932(cd, run, out)) {
          std::fprintf(stderr, "%s: a literal holds text that CP932 cannot express\n", argv[1]);
          return 1;
        }
        run.clear();
        out += source[i];
        if (source[i] == '\\' && i + 1 < n) out += source[++i];
      }
      if (!run.empty() && !AppendCp932(cd, run, out)) {
        std::fprintf(stderr, "%s: a literal holds text that CP932 cannot express\n", argv[1]);
        return 1;
      }
      if (i < n) out += source[i++];
    } else {
      out += source[i++];
    }
  }
  iconv_close(cd);
  std::ofstream output(argv[2], std::ios::binary);
  output << out;
  output.close();
  return output ? 0 : 1;
}
