// Build tool: copies a CP932 source file (in) to out with every non-ASCII
// character written as octal escapes ("\203\134" for the two bytes of one
// character), so that a compiler which reads sources as UTF-8 keeps the
// bytes as they are and never reads a trail byte 0x5C as a backslash. Used
// for the *_texts.cpp files where the compiler cannot convert literals
// itself (see CMakeLists.txt).
#include <cstdio>

namespace {

bool IsLead(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

void Octal(int c, std::FILE* out) { std::fprintf(out, "\\%03o", static_cast<unsigned>(c)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: octal_escapes <CP932 source> <output>\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c < 0x80) {
      std::fputc(c, out);
      continue;
    }
    Octal(c, out);
    if (IsLead(c) && (c = std::fgetc(in)) != EOF) Octal(c, out);
  }
  const bool read_whole = std::ferror(in) == 0;
  std::fclose(in);
  return std::fclose(out) == 0 && read_whole ? 0 : 1;
}
