// The scripted server the job-level fuzz targets run against, in memory
// (tests/support/memory_connector.h): it answers every command at once,
// sends the input's listings for LIST in order and its file contents for
// RETR, each data stream in chunks of the input's size.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory_connector.h"

namespace vorsal::fuzzing {

using transport::testing::MemoryConnector;
using transport::testing::MemoryEnd;
using transport::testing::MemoryPeer;

inline void Check(bool condition) {
  if (!condition) std::abort();
}

class FuzzPeer final : public MemoryPeer {
 public:
  std::vector<std::string> listings;  // one per LIST, in order; then 550
  std::vector<std::string> files;     // one per RETR, in order; then 550
  std::string not_a_file;             // SIZE of this path: 550
  uint32_t refused = 0;               // bit n: the n-th CWD (n < 32) is refused
  std::size_t chunk = 4096;           // data streams go in pieces of this size

  void Connected(MemoryEnd& control) override { control.Queue("220 Ready.\r\n"); }

  void Command(std::string_view line, MemoryEnd& control, MemoryConnector& connector) override {
    const std::string_view verb = line.substr(0, line.find(' '));
    const std::string_view argument =
        verb.size() < line.size() ? line.substr(verb.size() + 1) : std::string_view();
    if (verb == "USER") {
      control.Queue("331 Password.\r\n");
    } else if (verb == "PASS") {
      control.Queue("230 Logged in.\r\n");
    } else if (verb == "SIZE") {
      control.Queue(argument == not_a_file ? "550 Not a plain file.\r\n" : "213 5\r\n");
    } else if (verb == "CWD") {
      const bool refuse = cwd_count_ < 32 && ((refused >> cwd_count_) & 1U) != 0;
      ++cwd_count_;
      control.Queue(refuse ? "550 No such directory.\r\n" : "250 Okay.\r\n");
    } else if (verb == "PWD") {
      control.Queue("257 \"/\" is current.\r\n");
    } else if (verb == "PASV") {
      control.Queue("227 Entering Passive Mode (127,0,0,1,78,32).\r\n");
    } else if (verb == "TYPE" || verb == "PORT" || verb == "SITE") {
      control.Queue("200 Okay.\r\n");
    } else if (verb == "LIST" || verb == "NLST") {
      Stream(control, connector, listings, next_listing_);
    } else if (verb == "RETR") {
      Stream(control, connector, files, next_file_);
    } else if (verb == "QUIT") {
      control.Queue("221 Bye.\r\n");
      control.Close();
    } else {
      control.Queue("502 Not implemented.\r\n");
    }
  }

 private:
  void Stream(MemoryEnd& control, MemoryConnector& connector, const std::vector<std::string>& texts,
              std::size_t& next) {
    if (next >= texts.size()) {
      control.Queue("550 Nothing more.\r\n");
      return;
    }
    const std::string_view text = texts[next++];
    control.Queue("150 Here it comes.\r\n");
    MemoryEnd& data = connector.NextData();
    for (std::size_t at = 0; at < text.size(); at += chunk) data.Queue(text.substr(at, chunk));
    data.Close();
    control.Queue("226 Done.\r\n");
  }

  std::size_t cwd_count_ = 0;
  std::size_t next_listing_ = 0;
  std::size_t next_file_ = 0;
};

// The target's standard output and error go to the fuzzer's /dev/null (it
// keeps its own reports), and standard input is empty: a question is
// answered by its end.
inline void QuietStandardStreams(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char quiet[] = "-close_fd_mask=3";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, quiet);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  Check(std::freopen("/dev/null", "r", stdin) != nullptr);
}

}  // namespace vorsal::fuzzing
