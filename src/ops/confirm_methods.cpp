/*
 * Works out how a server can be asked for a file's digest and reads the digest out of its answer.
 * ParseFeatures sorts the feature lines into plain commands and HASH algorithms, then walks
 * kMethods and returns pointers to the rows the server supports. The caller hands one of those
 * rows back to DigestInReply, which uses it to decide where to look in the reply and how long the
 * digest must be. Both split their text with Lines and Words, whose results are views into the
 * caller's buffer.
 */
#include "ops/confirm_methods.h"

#include <array>
#include <cctype>
#include <cstddef>

namespace vorsal::ops {
namespace {

using transport::DigestAlgorithm;

// Row order is the order of preference, because ParseFeatures fills its result by walking this
// table from the top. Names must be upper case, since they are compared with text that went
// through Upper. Results point into the table, which lives as long as the program.
constexpr std::array<DigestMethod, 8> kMethods{{
    {"HASH SHA-256", "HASH", "SHA-256", DigestAlgorithm::kSha256},
    {"XSHA256", "XSHA256", nullptr, DigestAlgorithm::kSha256},
    {"HASH SHA-1", "HASH", "SHA-1", DigestAlgorithm::kSha1},
    {"XSHA1", "XSHA1", nullptr, DigestAlgorithm::kSha1},
    {"HASH MD5", "HASH", "MD5", DigestAlgorithm::kMd5},
    {"XMD5", "XMD5", nullptr, DigestAlgorithm::kMd5},
    {"HASH CRC32", "HASH", "CRC32", DigestAlgorithm::kCrc32},
    {"XCRC", "XCRC", nullptr, DigestAlgorithm::kCrc32},
}};

std::string Upper(std::string_view text) {
  std::string upper(text);
  // toupper is undefined for negative values, so a byte above 127 must become unsigned first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave start at the end of the line; the test keeps them from adding an empty
    // word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Accepts both CRLF and bare LF. A final line end adds no empty line: "a\r\nb\r\n" gives "a" and
// "b", while a blank line in the middle is kept as an empty view.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Length in hexadecimal digits, four bits each: SHA-256 has 256 / 4 = 64.
std::size_t HexLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha256:
      return 64;
    case DigestAlgorithm::kSha1:
      return 40;
    case DigestAlgorithm::kMd5:
      return 32;
    case DigestAlgorithm::kCrc32:
      break;
  }
  return 8;
}

bool IsHex(std::string_view word) {
  for (const char c : word) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return !word.empty();
}

}  // namespace

ServerDigests ParseFeatures(std::string_view feat_reply) {
  std::vector<std::string> commands;   // X commands offered
  std::vector<std::string> hash_algorithms;
  ServerDigests found;
  for (const std::string_view line : Lines(feat_reply)) {
    // Feature lines begin with a blank; the first and last lines carry the code.
    if (line.empty() || line.front() != ' ') continue;
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const std::string feature = Upper(words[0]);
    // Other features, such as SIZE, also land in commands; they do no harm there because no row of
    // kMethods names them.
    if (feature != "HASH") {
      commands.push_back(feature);
      continue;
    }
    if (words.size() < 2) continue;
    std::string_view list = words[1];
    while (!list.empty()) {
      const std::size_t end = list.find(';');
      std::string_view item = list.substr(0, end);
      // The mark must come off before the name is stored, or it would match no row.
      // "SHA-256;SHA-1*;MD5" gives three algorithms, with SHA-1 as the selected one.
      const bool selected = !item.empty() && item.back() == '*';
      if (selected) item.remove_suffix(1);
      if (!item.empty()) {
        hash_algorithms.push_back(Upper(item));
        if (selected) found.hash_selected = Upper(item);
      }
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 1);
    }
  }
  for (const DigestMethod& method : kMethods) {
    // A row with a hash_name is looked up among the HASH algorithms, a row without one among the
    // plain commands.
    const std::vector<std::string>& names = method.hash_name != nullptr ? hash_algorithms : commands;
    const std::string wanted = method.hash_name != nullptr ? method.hash_name : method.command;
    for (const std::string& name : names) {
      if (name == wanted) {
        found.offered.push_back(&method);
        // Stops at the first match, so a feature the server lists twice is offered once.
        break;
      }
    }
  }
  return found;
}

std::string DigestInReply(const DigestMethod& method, std::string_view reply) {
  const std::vector<std::string_view> lines = Lines(reply);
  // The final line: the last one that is not empty.
  std::string_view last;
  for (const std::string_view line : lines) {
    if (!line.empty()) last = line;
  }
  const std::vector<std::string_view> words = Words(last);
  // Word 0 is the reply code; HASH names its algorithm in word 1.
  std::size_t first = 1;
  if (method.hash_name != nullptr) {
    if (words.size() < 2 || Upper(words[1]) != method.hash_name) return {};
    first = 2;
  }
  const std::size_t length = HexLength(method.algorithm);
  for (std::size_t i = first; i < words.size(); ++i) {
    // Testing length and digits together passes over other words: in "213 SHA-256 0-49 <digest>
    // name" the range "0-49" is too short.
    if (words[i].size() == length && IsHex(words[i])) {
      std::string digest(words[i]);
      for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return digest;
    }
  }
  return {};
}

}  // namespace vorsal::ops
