#include "platform/console.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "platform/status_line.h"

namespace vorsal::platform {
namespace {

TextConverter text_converter = nullptr;

bool IsAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

void SetTextConverter(TextConverter convert) { text_converter = convert; }

std::string LocalText(std::string_view text) {
  if (text_converter == nullptr || IsAscii(text)) {
    return std::string(text);
  }
  // Program texts are short; a longer one is not a program text.
  if (text.size() > 1U << 20) return std::string(text);
  const auto length = static_cast<int32_t>(text.size());
  std::vector<unsigned char> out(3 * text.size() + 4);
  int16_t state = 0;
  const int32_t n =
      text_converter(out.data(), reinterpret_cast<const unsigned char*>(text.data()), length, &state);
  if (n < 0 || state != 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

void ConsoleWrite(std::FILE* stream, std::string_view text) {
  const std::string local = LocalText(text);
  const StatusLineQuiet quiet(stream);
  std::fwrite(local.data(), 1, local.size(), stream);
}

void ConsolePrint(std::FILE* stream, const char* format, ...) {
  const std::string local = LocalText(format);
  const StatusLineQuiet quiet(stream);
  va_list args;
  va_start(args, format);
  // The format is a program text; only its characters changed encoding.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // va_start above initialises args; the analyser loses it across the pragma.
  std::vfprintf(stream, local.c_str(), args);  // NOLINT(clang-analyzer-valist.Uninitialized)
#pragma GCC diagnostic pop
  va_end(args);
}

}  // namespace vorsal::platform
