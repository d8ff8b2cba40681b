// The 24-byte part of every cell key that binds the file to one account on
// one machine: the build's key constant xor the account material.
#pragma once

#include <cstdint>
#include <string_view>

#include "password/secret_bytes.h"

namespace vorsal::password {

inline constexpr std::size_t kAccountKeySize = 24;
using AccountKey = SecretBytes<kAccountKeySize>;

// Account name for the system flag: "SYSTEM" for the system account.
inline constexpr std::string_view kSystemAccount = "SYSTEM";

// Material: the name cut to 16 bytes (zero-filled), the serial least
// significant byte first, four zero bytes; then xor the key constant.
AccountKey BuildAccountKey(std::string_view account_name, uint32_t serial);

}  // namespace vorsal::password
