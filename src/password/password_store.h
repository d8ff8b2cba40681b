// The encrypted password file: up to 32 (host, user, password) entries.
#pragma once

#include <array>
#include <cstddef>

namespace vorsal::password {

inline constexpr std::size_t kFileSize = 5140;
using FileImage = std::array<unsigned char, kFileSize>;

// command is "add", "del" or "list". Returns 0 or a negative result code.
int PasswordCommand(FileImage& image, const char* host, const char* user, const char* password,
                    const char* program_path, const char* command, int system_flag);

// Fetches the password of (host, user) into out (at least 33 bytes).
int PasswordLookup(char* out, FileImage& image, const char* host, const char* user,
                   const char* program_path, int system_flag);

}  // namespace vorsal::password
