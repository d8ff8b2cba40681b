// Printing of failure lines and command-line errors.
#include "messages/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messages/message_tables.h"
#include "platform/console.h"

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
// The text comes from a table and is taken in the local code.
void WriteAndPrint(std::span<char> area, long long magnitude, const char* text, const char* tail) {
  if (area.empty()) return;
  std::snprintf(area.data(), area.size(), "Vorsal-E%05lld: %s%s", magnitude,
                platform::LocalText(text).c_str(), tail);
  platform::ConsolePrint(stderr, "%s\n", area.data());
}

// The two codes whose name argument is the user's own text (the command
// given, the host name); every other code names a row of the option table.
bool NameIsUserText(int code) { return code == -4 || code == -1002; }

// Bytes a program text gains in the local code.
std::size_t Growth(const std::string& local, const char* text) { return local.size() - std::strlen(text); }

}  // namespace

void PrintError(std::span<char> message_area, int code) {
  const long long magnitude = Magnitude(code);
  const long long category = magnitude / 10000;
  if (category == 0 || category == 9) {
    const std::size_t length = message_area.empty() ? 0 : strnlen(message_area.data(), message_area.size());
    if (length > 0) {
      platform::ConsolePrint(stderr, "Vorsal-E%05lld: %.*s\n", magnitude, static_cast<int>(length),
                             message_area.data());
      return;
    }
    // No text given: a code an operation's own step returned (a CWD back to
    // the start directory, say). Its row, else the text of its kind, so
    // that no line ends at the colon.
    if (const MessageEntry* entry = FindEntry(OperationStepMessages(), code, 0)) {
      WriteAndPrint(message_area, magnitude, entry->text, "");
      return;
    }
    WriteAndPrint(message_area, magnitude, KindText(static_cast<int>(magnitude % 100)), ".");
    return;
  }
  const std::span<const MessageEntry> table = CategoryMessages(static_cast<int>(category));
  if (table.empty()) {
    platform::ConsolePrint(stderr, "Vorsal-E%05lld: %s", magnitude,
                           platform::LocalText(kUnexpectedErrorText).c_str());
    return;
  }
  if (const MessageEntry* entry = FindEntry(table, code, 0)) {
    WriteAndPrint(message_area, magnitude, entry->text, "");
    return;
  }
  WriteAndPrint(message_area, magnitude, KindText(static_cast<int>(magnitude % 100)), ".");
}

std::string FailureText(int code) {
  const long long magnitude = Magnitude(code);
  const long long category = magnitude / 10000;
  const std::span<const MessageEntry> table =
      category == 0 || category == 9 ? OperationStepMessages() : CategoryMessages(static_cast<int>(category));
  if (const MessageEntry* entry = FindEntry(table, code, 0)) return entry->text;
  std::string text = KindText(static_cast<int>(magnitude % 100));
  text.push_back('.');
  return text;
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
  // The format and a name from the option table are taken in the local code;
  // the area grows by what they gained, so the cut falls where it falls in
  // CP932.
  const std::string local_format = platform::LocalText(format);
  const std::string local_name = NameIsUserText(code) ? shown_name : platform::LocalText(shown_name);
  std::vector<char> message(kParamMessageSize + Growth(local_format, format) +
                            Growth(local_name, shown_name));
  // The formats are fixed texts of the program; names and texts are only arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(message.data(), message.size(), local_format.c_str(), local_name.c_str(), shown_text);
#pragma GCC diagnostic pop
  PrintError(message, code);

  platform::ConsoleWrite(stdout, kAbortText);
  if (hint == nullptr) return;
  if (*hint == '\0') {
    platform::ConsoleWrite(stdout, "-help  ");
  } else {
    platform::ConsolePrint(stdout, "-help %s  ", hint);
  }
  platform::ConsoleWrite(stdout, kHelpHintClosing);
}

}  // namespace vorsal::messages
