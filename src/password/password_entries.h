// The 32 entries of the file image: each holds the host in two cells, the
// user in one and the password in one.
#pragma once

#include <cstdint>
#include <string_view>

#include "password/account_key.h"
#include "password/password_store.h"

namespace vorsal::password {

inline constexpr int kEntryCount = 32;
inline constexpr std::size_t kHostSize = 64;
inline constexpr std::size_t kUserSize = 32;
inline constexpr std::size_t kPasswordSize = 32;
inline constexpr std::size_t kEntriesSize = 5120;  // bytes guarded by the digest

using HostField = SecretBytes<kHostSize>;
using UserField = SecretBytes<kUserSize>;
using PasswordField = SecretBytes<kPasswordSize>;

// Zero-filled copies of a text; the caller has checked that it fits.
HostField MakeHost(std::string_view text);
UserField MakeUser(std::string_view text);
PasswordField MakePassword(std::string_view text);

HostField ReadHost(const FileImage& image, const AccountKey& key, int index);
UserField ReadUser(const FileImage& image, const AccountKey& key, int index);
PasswordField ReadPassword(const FileImage& image, const AccountKey& key, int index);

// Enciphers the three fields into entry index, each cell with a fresh
// prefix. False when the random source fails.
bool WriteEntry(FileImage& image, const AccountKey& key, int index, const HostField& host,
                const UserField& user, const PasswordField& password);

// Fills the image with 32 empty entries. False when the random source fails.
bool FillEmptyEntries(FileImage& image, const AccountKey& key);

// Re-enciphers all 128 cells with fresh prefixes.
bool RefreshCells(FileImage& image, const AccountKey& key);

// Index of the first entry from start (wrapping) whose host and user match;
// -80 for a start outside 0..32, -90 when there is none.
int FindEntry(const FileImage& image, const AccountKey& key, const HostField& host,
              const UserField& user, int start);

}  // namespace vorsal::password
