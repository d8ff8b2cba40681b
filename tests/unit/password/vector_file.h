// Reads the known-answer files: paragraphs of name=value lines, '#' comments.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vorsal::password::testing {

using Vector = std::map<std::string, std::string>;

// Gathers name=value lines into one map until a line without '=' ends it, so a run of blank lines
// adds no empty vector. A name repeated in a paragraph keeps its last value, and a file that
// cannot be opened gives an empty result.
inline std::vector<Vector> ReadVectors(const std::string& name) {
  std::ifstream in(std::string(VORSAL_TEST_DATA) + "/testvectors/" + name);
  std::vector<Vector> vectors;
  Vector current;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      if (!current.empty()) vectors.push_back(current);
      current.clear();
      continue;
    }
    // Splits at the first '=', so "a=b=c" gives "a" the value "b=c".
    current[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // The last paragraph may end with the file instead of a blank line.
  if (!current.empty()) vectors.push_back(current);
  return vectors;
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Takes whole pairs: "0aff" gives 0x0a, 0xff, and a single digit left over at the end is not
  // read.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace vorsal::password::testing
