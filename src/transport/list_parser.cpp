#include "transport/list_parser.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#include "text/paths.h"

namespace vorsal::transport {
namespace {

constexpr char kBlank = ' ';
constexpr std::size_t kUnixRightsLength = 10;
constexpr std::size_t kTypeTokenMax = 62;

// Tokens 1 to 3, and the start of token 4 (which is not cut yet, so that a
// second-style name keeps its spaces).
struct LeadTokens {
  char* first = nullptr;
  char* second = nullptr;
  char* third = nullptr;
  char* rest = nullptr;
};

// Tokens 5 to 8 of a UNIX-style line and the start of the name.
struct UnixTokens {
  char* size = nullptr;
  char* month = nullptr;
  char* day = nullptr;
  char* yearOrTime = nullptr;
  char* name = nullptr;
};

bool TakeLeadTokens(char* line, LeadTokens& lead) {
  while (*line == kBlank) ++line;
  lead.first = line;
  lead.second = text::NextToken(lead.first, kBlank);
  if (lead.second == nullptr) return false;
  lead.third = text::NextToken(lead.second, kBlank);
  if (lead.third == nullptr) return false;
  lead.rest = text::NextToken(lead.third, kBlank);
  return lead.rest != nullptr;
}

// Cuts the token at text and returns what follows the single blank that ends
// it: a name may begin with blanks of its own. Null when nothing follows.
char* CutBeforeName(char* text) {
  const std::size_t length = std::strlen(text);
  const std::size_t found = text::FindSeparator(std::string_view(text, length), kBlank, kBlank);
  if (found == text::kNoPosition || found + 1 == length) return nullptr;
  text[found] = '\0';
  return text + found + 1;
}

bool TakeUnixTokens(char* fourth, UnixTokens& fields) {
  fields.size = text::NextToken(fourth, kBlank);
  if (fields.size == nullptr) return false;
  fields.month = text::NextToken(fields.size, kBlank);
  if (fields.month == nullptr) return false;
  fields.day = text::NextToken(fields.month, kBlank);
  if (fields.day == nullptr) return false;
  fields.yearOrTime = text::NextToken(fields.day, kBlank);
  if (fields.yearOrTime == nullptr) return false;
  fields.name = CutBeforeName(fields.yearOrTime);
  return fields.name != nullptr;
}

// The mode column of ls -l: a file type letter and nine permission letters
// (setuid, setgid and sticky included), anything after them (an access-list
// mark) ignored. Ten letters from "dwrx-" count as well, as they always have.
bool IsUnixStyle(const char* first) {
  if (std::strspn(first, "dwrx-") == kUnixRightsLength) return true;
  return first[0] != '\0' && std::strchr("-dlbcps", first[0]) != nullptr &&
         std::strspn(first + 1, "rwxsStT-") == kUnixRightsLength - 1;
}

// A symbolic link is listed as "name -> target"; the entry is the link
// itself, which the server resolves when it is retrieved.
void DropLinkTarget(std::string& name, const char* mode) {
  if (mode[0] != 'l') return;
  const std::size_t arrow = name.find(" -> ");
  if (arrow != std::string::npos && arrow > 0) name.resize(arrow);
}

bool HasDirectoryMark(std::string_view token) {
  return text::FindSeparator(token, 'd', 'D') != text::kNoPosition;
}

bool IsHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Leading sign and digits, as the C library reads a number; saturates
// instead of wrapping.
int64_t DecimalValue(std::string_view text) {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) pos = 1;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    const int digit = text[pos] - '0';
    if (value > (kMax - digit) / 10) {
      value = kMax;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::string TwoDigits(int64_t value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%02lld", static_cast<long long>(value));
  return text.data();
}

int MonthNumber(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (token == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return 13;
}

std::string CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900);
}

// Byte i of a token, NUL past its end: a date or time built from a token
// that is too short ends where the token ends.
char At(std::string_view token, std::size_t i) { return i < token.size() ? token[i] : '\0'; }

std::string UpToNul(std::string text) {
  text.resize(std::strlen(text.c_str()));
  return text;
}

void SetUnixDateTime(RemoteEntry& entry, const UnixTokens& fields) {
  const std::string monthDay =
      "/" + TwoDigits(MonthNumber(fields.month)) + "/" + TwoDigits(DecimalValue(fields.day));
  const std::string_view yearOrTime = fields.yearOrTime;
  if (text::FindSeparator(yearOrTime, ':', ':') != text::kNoPosition) {
    entry.Date = CurrentYear() + monthDay;
    entry.Time = std::string(yearOrTime) + ":00";
  } else {
    entry.Date = std::string(yearOrTime) + monthDay;
    entry.Time = "00:00:00";
  }
}

int ParseUnixEntry(RemoteEntry& entry, const LeadTokens& lead) {
  UnixTokens fields;
  if (!TakeUnixTokens(lead.rest, fields)) return kNotAnEntry;
  SetUnixDateTime(entry, fields);
  entry.Name = fields.name;
  DropLinkTarget(entry.Name, lead.first);
  entry.Permission.assign(lead.first, kUnixRightsLength);
  if (HasDirectoryMark(lead.first)) {
    if (entry.Name == ".") return kDotEntry;
    return IsHidden(entry.Name) ? kNotAnEntry : kDirectoryEntry;
  }
  if (IsHidden(entry.Name)) return kNotAnEntry;
  entry.Size = DecimalValue(fields.size);
  return kFileEntry;
}

// 12-31-06 -> 2006/12/31
std::string SecondStyleDate(std::string_view date) {
  return UpToNul({'2', '0', At(date, 6), At(date, 7), '/', At(date, 0), At(date, 1), '/',
                  At(date, 3), At(date, 4)});
}

// 08:15PM -> 20:15:00, 12:05AM -> 00:05:00, 12:05PM -> 12:05:00
std::string SecondStyleTime(std::string_view time) {
  int64_t hour = DecimalValue(time.substr(0, 2));
  if (At(time, 5) == 'A') {
    if (hour == 12) hour = 0;
  } else if (hour >= 1 && hour <= 11) {
    hour += 12;
  }
  return UpToNul(TwoDigits(hour) + std::string{':', At(time, 3), At(time, 4), ':', '0', '0'});
}

int ParseSecondStyleEntry(RemoteEntry& entry, const LeadTokens& lead) {
  const std::string_view date = lead.first;
  entry.Name = lead.rest;
  entry.Date = SecondStyleDate(date);
  entry.Time = SecondStyleTime(lead.second);
  if (HasDirectoryMark(lead.third)) {
    entry.Permission = "d.........";
    return kDirectoryEntry;
  }
  if (date.size() < 6) return kNotAnEntry;
  entry.Permission = "-.........";
  entry.Size = DecimalValue(lead.third);
  return kFileEntry;
}

std::string TypeToken(const char* token) { return std::string(std::string_view(token).substr(0, kTypeTokenMax)); }

}  // namespace

int ParseListEntry(RemoteEntry& entry, char* line) {
  entry.Name.clear();
  entry.Permission.clear();
  entry.Size = 0;
  LeadTokens lead;
  if (!TakeLeadTokens(line, lead)) return kNotAnEntry;
  return IsUnixStyle(lead.first) ? ParseUnixEntry(entry, lead) : ParseSecondStyleEntry(entry, lead);
}

int ParseListName(std::string& name, char* line) {
  name.clear();
  LeadTokens lead;
  if (!TakeLeadTokens(line, lead)) return kNotAnEntry;
  std::string type = TypeToken(lead.first);
  const char* start = lead.rest;
  const bool unix_style = IsUnixStyle(lead.first);
  if (unix_style) {
    UnixTokens fields;
    if (!TakeUnixTokens(lead.rest, fields)) return kNotAnEntry;
    start = fields.name;
  } else {
    type = TypeToken(lead.third);
  }
  name = start;
  if (unix_style) DropLinkTarget(name, lead.first);
  if (!HasDirectoryMark(type)) return kFileEntry;
  return (name == "." || name == "..") ? kNotAnEntry : kDirectoryEntry;
}

}  // namespace vorsal::transport
