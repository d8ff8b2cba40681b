/*
 * Maps the fields of an entry onto fixed cells of the file image and back, with one cipher call
 * per cell. ReadCell and WriteCell locate a cell by its offset; the field readers join decrypted
 * blocks, and WriteEntry splits fields into blocks again. All of it works in memory on the
 * caller's image, so a change reaches the disk only when that image is saved.
 */
#include "password/password_entries.h"

#include <algorithm>

#include "password/cell_cipher.h"

namespace vorsal::password {
namespace {

constexpr std::size_t kEntrySize = 4 * kCellSize;
constexpr int kCellsPerEntry = 4;
constexpr int kHostLowCell = 0;
constexpr int kHostHighCell = 1;
constexpr int kUserCell = 2;
constexpr int kPasswordCell = 3;

// Cells lie back to back, four to an entry: the user cell of entry 2 starts 2 * 4 + 2 = 10 cells
// into the image. index must be below kEntryCount.
std::size_t CellOffset(int index, int cell) {
  return static_cast<std::size_t>(index) * kEntrySize + static_cast<std::size_t>(cell) * kCellSize;
}

CellPlain ReadCell(const FileImage& image, const AccountKey& key, int index, int cell) {
  return DecryptCell(key, std::span<const uint8_t, kCellSize>(image.data() + CellOffset(index, cell), kCellSize));
}

bool WriteCell(FileImage& image, const AccountKey& key, int index, int cell, const CellPlain& plain) {
  return EncryptCell(key, plain, std::span<uint8_t, kCellSize>(image.data() + CellOffset(index, cell), kCellSize));
}

template <std::size_t N>
SecretBytes<N> MakeField(std::string_view text) {
  // Zeroing first pads a short text, which lets FindEntry compare whole fields. A text of exactly
  // N bytes has no closing zero.
  SecretBytes<N> field{};
  std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
  return field;
}

// Takes the leading block only; bytes must hold at least kCellPlainSize.
CellPlain Slice(std::span<const uint8_t> bytes) {
  CellPlain plain{};
  std::copy_n(bytes.begin(), kCellPlainSize, plain.begin());
  return plain;
}

}  // namespace

HostField MakeHost(std::string_view text) { return MakeField<kHostSize>(text); }
UserField MakeUser(std::string_view text) { return MakeField<kUserSize>(text); }
PasswordField MakePassword(std::string_view text) { return MakeField<kPasswordSize>(text); }

HostField ReadHost(const FileImage& image, const AccountKey& key, int index) {
  HostField host{};
  const CellPlain low = ReadCell(image, key, index, kHostLowCell);
  const CellPlain high = ReadCell(image, key, index, kHostHighCell);
  std::copy(low.begin(), low.end(), host.begin());
  std::copy(high.begin(), high.end(), host.begin() + kCellPlainSize);
  return host;
}

UserField ReadUser(const FileImage& image, const AccountKey& key, int index) {
  UserField user{};
  const CellPlain plain = ReadCell(image, key, index, kUserCell);
  std::copy(plain.begin(), plain.end(), user.begin());
  return user;
}

PasswordField ReadPassword(const FileImage& image, const AccountKey& key, int index) {
  PasswordField password{};
  const CellPlain plain = ReadCell(image, key, index, kPasswordCell);
  std::copy(plain.begin(), plain.end(), password.begin());
  return password;
}

bool WriteEntry(FileImage& image, const AccountKey& key, int index, const HostField& host,
                const UserField& user, const PasswordField& password) {
  // Stops at the first cell that fails, with the earlier ones already replaced, so after false the
  // image must not be saved.
  return WriteCell(image, key, index, kHostLowCell, Slice(std::span(host).first(kCellPlainSize))) &&
         WriteCell(image, key, index, kHostHighCell, Slice(std::span(host).subspan(kCellPlainSize))) &&
         WriteCell(image, key, index, kUserCell, Slice(user)) &&
         WriteCell(image, key, index, kPasswordCell, Slice(password));
}

// An empty entry is enciphered zeros, not raw zero bytes, because readers decrypt a cell before
// looking at it.
bool FillEmptyEntries(FileImage& image, const AccountKey& key) {
  const HostField host{};
  const UserField user{};
  const PasswordField password{};
  for (int index = 0; index < kEntryCount; ++index) {
    if (!WriteEntry(image, key, index, host, user, password)) return false;
  }
  return true;
}

bool RefreshCells(FileImage& image, const AccountKey& key) {
  for (int index = 0; index < kEntryCount; ++index) {
    for (int cell = 0; cell < kCellsPerEntry; ++cell) {
      // The old cell is decrypted into a temporary before its bytes are overwritten in place.
      if (!WriteCell(image, key, index, cell, ReadCell(image, key, index, cell))) return false;
    }
  }
  return true;
}

int FindEntry(const FileImage& image, const AccountKey& key, const HostField& host,
              const UserField& user, int start) {
  constexpr int kBadStart = -80;
  constexpr int kNotFound = -90;
  if (start < 0 || start > kEntryCount) return kBadStart;
  for (int step = 0; step < kEntryCount; ++step) {
    // From start 30 the order is 30, 31, 0 and on to 29; a start of 32 begins at 0.
    const int index = (start + step) % kEntryCount;
    // The user cell is decrypted only once the host matches. Blank host and user fields find a
    // free entry.
    if (ReadHost(image, key, index) == host && ReadUser(image, key, index) == user) return index;
  }
  return kNotFound;
}

}  // namespace vorsal::password
