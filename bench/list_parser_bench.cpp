// Throughput of the listing-line parsers on a million lines mixing the
// pyftpdlib, vsftpd and date/time styles, header lines and dot entries.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "transport/list_parser.h"

namespace {

// Builds one set of lines, times two parsers in turn over fresh copies of it, and prints the
// fastest pass of each as a rate and as a time per line. The parsers' results go into one sum that
// is printed last, so the calls have a visible use and cannot be optimised away.
constexpr int kLines = 1'000'000;
constexpr int kRepeats = 5;

std::vector<std::string> MakeLines() {
  const char* const samples[] = {
      "-rw-r--r--   1 root     root         1234 Sep 03 15:02 two words.txt",
      "drwxr-xr-x   2 root     root         4096 Jan 12  2005 sub",
      "-rw-r--r--    1 1000     1000      1048576 Feb 28  2019 big.bin",
      "12-31-06  08:15PM       <DIR>          My Documents",
      "01-02-07  12:05AM                 1234 a b.txt",
      "drwxr-xr-x   3 root     root         4096 Dec 15 12:51 .",
      "total 16",
  };
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) lines.emplace_back(samples[i % std::size(samples)]);
  return lines;
}

template <typename Parse>
double BestSeconds(const std::vector<std::string>& lines, Parse parse, long& sink) {
  double best = 1e9;
  for (int r = 0; r < kRepeats; ++r) {
    std::vector<std::string> work = lines;  // the parsers cut lines in place
    // Started after the copy, so that allocating and copying a million strings is not timed.
    const auto start = std::chrono::steady_clock::now();
    for (std::string& line : work) sink += parse(line.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main() {
  const std::vector<std::string> lines = MakeLines();
  long sink = 0;
  vorsal::transport::RemoteEntry entry;
  std::string name;
  const double entries = BestSeconds(
      lines, [&](char* line) { return vorsal::transport::ParseListEntry(entry, line); }, sink);
  const double names = BestSeconds(
      lines, [&](char* line) { return vorsal::transport::ParseListName(name, line); }, sink);
  // A best pass of 0.1 s prints as 10.0 M lines/s and 100 ns/line.
  std::printf("ParseListEntry: %.1f M lines/s (%.0f ns/line)\n", kLines / entries / 1e6,
              entries / kLines * 1e9);
  std::printf("ParseListName:  %.1f M lines/s (%.0f ns/line)\n", kLines / names / 1e6,
              names / kLines * 1e9);
  std::printf("(kinds summed: %ld)\n", sink);
  return 0;
}
