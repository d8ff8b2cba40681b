// How a transferred file is confirmed (-c): what the server offers in its
// FEAT reply, the method chosen from it, and the digest its reply names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "transport/file_digest.h"

namespace vorsal::ops {

// One way to ask the server for a file's digest: HASH (after OPTS HASH with
// the algorithm's name, unless the server has it selected already) or one
// of the X commands.
struct DigestMethod {
  const char* name;          // as the lines and records show it: "HASH SHA-256", "XMD5"
  const char* command;       // "HASH", "XSHA256", ...
  const char* hash_name;     // the algorithm's name in FEAT's HASH line; nullptr for an X command
  transport::DigestAlgorithm algorithm;
};

// What FEAT offered: the digest methods in the order they are preferred
// (HASH SHA-256, XSHA256, HASH SHA-1, XSHA1, HASH MD5, XMD5, HASH CRC32,
// XCRC), and the HASH algorithm the server has selected ("" when none).
struct ServerDigests {
  std::vector<const DigestMethod*> offered;
  std::string hash_selected;
};

// Reads a FEAT reply's feature lines (case-insensitive names; the HASH
// line's algorithms separated by ';', the selected one marked with '*').
ServerDigests ParseFeatures(std::string_view feat_reply);

// The digest in a reply's final line: the first word of it that is made of
// hexadecimal digits only and has the algorithm's length, in lower case;
// for HASH the algorithm named before it must be the one asked for. Empty
// when there is none.
std::string DigestInReply(const DigestMethod& method, std::string_view reply);

}  // namespace vorsal::ops
