/*
 * Turns command-line words into the values the job setup works with: a command name into an
 * operation and transfer type, an encoding pair into a two-digit code, a digit string into a
 * bounded integer. The lookups compare exactly, so callers pass user text through UpperCopy first,
 * as RunFtpJob does before FindCommand and CheckConversions before ParseCodePair. Nothing here
 * prints; a failed lookup comes back as nullptr or a negative code, which the caller reports.
 */
#include "cli/driver_helpers.h"

#include <climits>

#include "ops/ftp_job.h"
#include "text/lead_byte.h"

namespace vorsal::cli {
namespace {

const CommandEntry kCommands[] = {
    {"LIST", ops::kList, ops::kAscii},
    {"RLIST", ops::kListRecursive, ops::kAscii},
    {"DPUT", ops::kPutDirectory, ops::kByExtension},
    {"DPUTA", ops::kPutDirectory, ops::kAscii},
    {"DPUTB", ops::kPutDirectory, ops::kBinary},
    {"DGET", ops::kGetDirectory, ops::kByExtension},
    {"DGETA", ops::kGetDirectory, ops::kAscii},
    {"DGETB", ops::kGetDirectory, ops::kBinary},
    {"PUTA", ops::kPutFile, ops::kAscii},
    {"PUTB", ops::kPutFile, ops::kBinary},
    {"GETA", ops::kGetFile, ops::kAscii},
    {"GETB", ops::kGetFile, ops::kBinary},
    {"DRENAME", ops::kRenameDirectory, ops::kAscii},
    {"RENAME", ops::kRenameFile, ops::kAscii},
};

// Encoding names by number, from 1 (the numbers of charconv/conv_code.h).
const std::string_view kEncodings[] = {"SJIS", "EUC", "JIS", "UTF"};

int EncodingNumber(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
    if (kEncodings[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

std::span<const CommandEntry> CommandTable() { return kCommands; }

const CommandEntry* FindCommand(std::string_view name) {
  for (const CommandEntry& entry : kCommands) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

std::string UpperCopy(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // A Shift-JIS second byte can have the value of an ASCII a-z, and changing it would give
    // another character.
    if (text::IsLeadByte(out[i])) {
      ++i;  // the second byte of a two-byte character stays as it is
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

int16_t ParseCodePair(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return -1;
  const int left = EncodingNumber(text.substr(0, dot));
  if (left == 0) return -10;
  const int right = EncodingNumber(text.substr(dot + 1));
  if (right == 0) return -20;
  // UTF is 4 and SJIS is 1, so "UTF.SJIS" gives 41.
  return static_cast<int16_t>(left * 10 + right);
}

std::string RemoteCodeName(std::string_view cs_value) {
  std::string name = UpperCopy(cs_value);
  // "SJIS" is one letter longer than -cs takes.
  if (name == "SJS") name = "SJIS";
  return name;
}

int DecimalValue(std::string_view text) {
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value is at most INT_MAX before the next multiplication and the
    // long long cannot overflow.
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace vorsal::cli
