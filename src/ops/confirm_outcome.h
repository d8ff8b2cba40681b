// What the delivery confirmation (-c) of one file found.
#pragma once

#include <cstdint>
#include <string>

namespace vorsal::ops {

// What the confirmation of one file found (the job's Confirmation).
struct ConfirmOutcome {
  int matched = -1;             // -1 not confirmed (no -c, or not reached); 0 differs; 1 confirmed
  std::string method;           // "SIZE", "HASH SHA-256", "XMD5", ...
  std::string digest;           // computed while the data streamed; empty for SIZE
  std::string server_digest;    // the server's; empty when not asked
  int64_t bytes = -1;           // the bytes the remote copy must hold
  int64_t server_size = -1;     // SIZE's answer; -1 when not asked
  const char* line_ends = "";   // ASCII mode: "CRLF" or "LF" (the form compared); "" in binary mode
};

}  // namespace vorsal::ops
