// Printing of failure lines and command-line errors.
#include "messages/messages.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "messages/message_tables.h"

namespace vorsal::messages {
namespace {

constexpr std::size_t kParamMessageSize = 128;
constexpr std::size_t kParamTextCut = 32;

// Magnitude of a code, safe for the most negative value.
long long Magnitude(int code) { return code < 0 ? -static_cast<long long>(code) : code; }

const MessageEntry* FindEntry(std::span<const MessageEntry> table, int code, int end_code) {
  for (const MessageEntry& entry : table) {
    if (entry.first == end_code) break;
    if (entry.first == code || entry.second == code) return &entry;
  }
  return nullptr;
}

// Writes the formatted line into the area, always terminated, and prints it.
void WriteAndPrint(std::span<char> area, long long magnitude, const char* text, const char* tail) {
  if (area.empty()) return;
  std::snprintf(area.data(), area.size(), "Vorsal-E%05lld: %s%s", magnitude, text, tail);
  std::fprintf(stderr, "%s\n", area.data());
}

}  // namespace

void PrintError(std::span<char> message_area, int code) {
  const long long magnitude = Magnitude(code);
  const long long category = magnitude / 10000;
  if (category == 0 || category == 9) {
    const std::size_t length = message_area.empty() ? 0 : strnlen(message_area.data(), message_area.size());
    std::fprintf(stderr, "Vorsal-E%05lld: %.*s\n", magnitude, static_cast<int>(length),
                 message_area.data());
    return;
  }
  const std::span<const MessageEntry> table = CategoryMessages(static_cast<int>(category));
  if (table.empty()) {
    std::fprintf(stderr, "Vorsal-E%05lld: %s", magnitude, kUnexpectedErrorText);
    return;
  }
  if (const MessageEntry* entry = FindEntry(table, code, 0)) {
    WriteAndPrint(message_area, magnitude, entry->text, "");
    return;
  }
  WriteAndPrint(message_area, magnitude, KindText(static_cast<int>(magnitude % 100)), ".");
}

void PrintParamError(int code, const char* name, const char* text, const char* hint) {
  const char* const shown_name = name != nullptr ? name : "";
  const char* const shown_text = text != nullptr ? text : "";
  const char* format = kParamGeneralFormat;
  if (const MessageEntry* entry = FindEntry(ParamMessages(), code, -9999)) {
    format = entry->text;
  } else if (std::strlen(shown_text) > kParamTextCut) {
    format = kParamGeneralLongFormat;
  }
  std::array<char, kParamMessageSize> message{};
  // The formats are fixed texts of the program; names and texts are only arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(message.data(), message.size(), format, shown_name, shown_text);
#pragma GCC diagnostic pop
  PrintError(message, code);

  std::fputs(kAbortText, stdout);
  if (hint == nullptr) return;
  if (*hint == '\0') {
    std::fputs("-help  ", stdout);
  } else {
    std::printf("-help %s  ", hint);
  }
  std::fputs(kHelpHintClosing, stdout);
}

}  // namespace vorsal::messages
