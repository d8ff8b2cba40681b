/*
 * Matches a codeset name against UTF-8 and keeps the chosen code in a plain variable without a
 * lock, so SetLocalCode belongs before any thread that reads it.
 */
#include "text/local_code.h"

namespace vorsal::text {
namespace {

LocalCode recorded = LocalCode::kShiftJis;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

LocalCode LocalCodeOfCodeset(std::string_view codeset) {
  // "UTF-8", "utf8", "Utf-8": letters in any case, the dash optional.
  std::string_view rest = codeset;
  // "Utf8" leaves "8" and gives UTF-8; "UTF-16" leaves "16" and gives Shift-JIS.
  for (const char c : std::string_view("utf")) {
    if (rest.empty() || Lower(rest.front()) != c) return LocalCode::kShiftJis;
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  return rest == "8" ? LocalCode::kUtf8 : LocalCode::kShiftJis;
}

LocalCode CurrentLocalCode() { return recorded; }

void SetLocalCode(LocalCode code) { recorded = code; }

}  // namespace vorsal::text
