// The console takes program texts (CP932 here, as in every *_texts.cpp) in
// the local code, and passes the names put into them unchanged.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace vorsal::platform {
namespace {

// A CP932 format and the same text in UTF-8 (u8 literals stay UTF-8).
constexpr const char* kFormat = "ファイル( %s ) がすでに存在します。";
const std::string kFormatUtf8Head = reinterpret_cast<const char*>(u8"ファイル( ");
const std::string kFormatUtf8Tail = reinterpret_cast<const char*>(u8" ) がすでに存在します。");
// A local name in UTF-8 ("データ/ソ") and one in Shift-JIS ("ソ", trail byte '\').
const std::string kUtf8Name = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/\xE3\x82\xBD";
const std::string kSjisName = "\x83\x5C";

// CP932 to UTF-8 by the C library, in the converters' form: the console's
// own converter lives in a layer above this one.
int32_t IconvCp932ToUtf8(unsigned char* out, const unsigned char* in, int32_t length, int16_t* state) {
  out[0] = '\0';
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == iconv_t(-1)) return -1;  // NOLINT(performance-no-int-to-ptr): iconv's failure value
  std::size_t in_left = strnlen(reinterpret_cast<const char*>(in), static_cast<std::size_t>(length));
  std::size_t out_left = 3 * static_cast<std::size_t>(length) + 3;
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
  char* dst = reinterpret_cast<char*>(out);
  const std::size_t done = iconv(cd, &src, &in_left, &dst, &out_left);
  iconv_close(cd);
  *dst = '\0';
  if (done == static_cast<std::size_t>(-1)) {
    if (errno != EINVAL) return -1;
    *state = 1;  // cut inside a character
  }
  return static_cast<int32_t>(dst - reinterpret_cast<char*>(out));
}

std::string Captured(void (*print)(std::FILE*, const std::string&), const std::string& name) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return "<no tmpfile>";
  print(file, name);
  std::fflush(file);
  std::rewind(file);
  std::string out;
  for (int c = 0; (c = std::fgetc(file)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(file);
  return out;
}

void PrintFormat(std::FILE* file, const std::string& name) { ConsolePrint(file, kFormat, name.c_str()); }
void WriteText(std::FILE* file, const std::string&) { ConsoleWrite(file, kFormat); }

class Console : public ::testing::Test {
 protected:
  void TearDown() override { SetTextConverter(nullptr); }
};

TEST_F(Console, ShiftJisLocalePassesEveryByte) {
  SetTextConverter(nullptr);
  for (const std::string& name : {kUtf8Name, kSjisName}) {
    char expected[256];
    std::snprintf(expected, sizeof expected, kFormat, name.c_str());
    EXPECT_EQ(Captured(PrintFormat, name), expected);
  }
  EXPECT_EQ(Captured(WriteText, ""), kFormat);
  EXPECT_EQ(LocalText(kFormat), kFormat);
}

TEST_F(Console, Utf8LocaleConvertsTheTextAndNotTheNames) {
  SetTextConverter(IconvCp932ToUtf8);
  EXPECT_EQ(Captured(PrintFormat, kUtf8Name), kFormatUtf8Head + kUtf8Name + kFormatUtf8Tail);
  // A name is never read as CP932, whatever its bytes.
  EXPECT_EQ(Captured(PrintFormat, kSjisName), kFormatUtf8Head + kSjisName + kFormatUtf8Tail);
  EXPECT_EQ(Captured(WriteText, ""), kFormatUtf8Head + "%s" + kFormatUtf8Tail);
  EXPECT_EQ(LocalText("ASCII only %d\n"), "ASCII only %d\n");
}

TEST_F(Console, TextTheConverterRefusesPassesAsItIs) {
  SetTextConverter(IconvCp932ToUtf8);
  const std::string cut = "a\x81";  // a lead byte without its trail byte
  EXPECT_EQ(LocalText(cut), cut);
  const std::string bad = "a\x81\x20";  // a trail byte no character has
  EXPECT_EQ(LocalText(bad), bad);
  SetTextConverter(nullptr);
  EXPECT_EQ(LocalText(kFormat), kFormat);
}

}  // namespace
}  // namespace vorsal::platform
