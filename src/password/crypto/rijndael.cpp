#include "password/crypto/rijndael.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/wipe.h"

namespace vorsal::password::crypto {
namespace {

constexpr int kNb = 8;                      // block length in 32-bit words
constexpr int kMaxRounds = 6 + kNb;         // Nk never exceeds 8 here
constexpr int kMaxWords = kNb * (kMaxRounds + 1);
constexpr int kShift[4] = {0, 1, 3, 4};     // row offsets for an 8-column block

// Multiplication by x in GF(2^8), without a branch on the (secret) value.
constexpr uint8_t Xtime(uint8_t value) {
  return static_cast<uint8_t>((value << 1) ^ (0x1B & -(value >> 7)));
}

struct SBoxes {
  std::array<uint8_t, 256> forward{};
  std::array<uint8_t, 256> inverse{};
};

// The S-box is the multiplicative inverse in GF(2^8) followed by the affine map.
// Inverses come from powers of the generator 3, which keeps the compile-time
// evaluation short enough for every compiler.
constexpr SBoxes BuildSBoxes() {
  std::array<uint8_t, 255> power{};
  std::array<uint8_t, 256> log{};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = p;
    log[p] = static_cast<uint8_t>(i);
    p = static_cast<uint8_t>(p ^ Xtime(p));
  }
  SBoxes boxes;
  for (int x = 0; x < 256; ++x) {
    const uint8_t inverse = x == 0 ? 0 : power[(255 - log[x]) % 255];
    uint8_t s = inverse;
    uint8_t rotated = inverse;
    for (int i = 0; i < 4; ++i) {
      rotated = static_cast<uint8_t>((rotated << 1) | (rotated >> 7));
      s ^= rotated;
    }
    s ^= 0x63;
    boxes.forward[x] = s;
    boxes.inverse[s] = static_cast<uint8_t>(x);
  }
  return boxes;
}

constexpr SBoxes kBoxes = BuildSBoxes();

// Byte 4c + r of the block is row r of column c.
using Block = std::array<uint8_t, kRijndaelBlock>;

struct Schedule {
  std::array<uint8_t, 4 * kMaxWords> bytes{};  // round key words, row 0 first
  int rounds = 0;
  ~Schedule() { platform::WipeBytes(bytes.data(), bytes.size()); }
};

void ExpandKey(const uint8_t* key, int nk, Schedule& schedule) {
  schedule.rounds = 6 + std::max(kNb, nk);
  const int total = kNb * (schedule.rounds + 1);
  std::memcpy(schedule.bytes.data(), key, static_cast<std::size_t>(4 * nk));
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint8_t temp[4];
    std::memcpy(temp, &schedule.bytes[4 * (i - 1)], 4);
    if (i % nk == 0) {
      const uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(kBoxes.forward[temp[1]] ^ rcon);
      temp[1] = kBoxes.forward[temp[2]];
      temp[2] = kBoxes.forward[temp[3]];
      temp[3] = kBoxes.forward[first];
      rcon = Xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      for (uint8_t& byte : temp) byte = kBoxes.forward[byte];
    }
    for (int r = 0; r < 4; ++r) {
      schedule.bytes[4 * i + r] = static_cast<uint8_t>(schedule.bytes[4 * (i - nk) + r] ^ temp[r]);
    }
    platform::WipeBytes(temp, sizeof temp);
  }
}

void AddRoundKey(Block& state, const Schedule& schedule, int round) {
  for (std::size_t i = 0; i < kRijndaelBlock; ++i) state[i] ^= schedule.bytes[kRijndaelBlock * round + i];
}

void SubBytes(Block& state, const std::array<uint8_t, 256>& box) {
  for (uint8_t& byte : state) byte = box[byte];
}

// Row r moves left by kShift[r] columns (right when inverse).
void ShiftRows(Block& state, bool inverse) {
  Block shifted;
  for (int c = 0; c < kNb; ++c) {
    for (int r = 0; r < 4; ++r) {
      const int source = inverse ? (c - kShift[r] + kNb) % kNb : (c + kShift[r]) % kNb;
      shifted[4 * c + r] = state[4 * source + r];
    }
  }
  state = shifted;
  platform::WipeBytes(shifted.data(), shifted.size());
}

// Each column times {03}x^3 + {01}x^2 + {01}x + {02}: column[r] is
// a[r] ^ t ^ 2(a[r] ^ a[r+1]) with t the column's sum. The inverse first
// adds 4(a[r] ^ a[r+2]) to each byte, which turns it into the forward mix
// of the inverse's input (the inverse polynomial is the forward one times
// {04}x^2 + {05}).
void MixColumns(Block& state, bool inverse) {
  for (int c = 0; c < kNb; ++c) {
    uint8_t* a = &state[4 * c];
    if (inverse) {
      const uint8_t u = Xtime(Xtime(static_cast<uint8_t>(a[0] ^ a[2])));
      const uint8_t v = Xtime(Xtime(static_cast<uint8_t>(a[1] ^ a[3])));
      a[0] ^= u;
      a[1] ^= v;
      a[2] ^= u;
      a[3] ^= v;
    }
    const uint8_t t = static_cast<uint8_t>(a[0] ^ a[1] ^ a[2] ^ a[3]);
    const uint8_t first = a[0];
    a[0] = static_cast<uint8_t>(a[0] ^ t ^ Xtime(static_cast<uint8_t>(a[0] ^ a[1])));
    a[1] = static_cast<uint8_t>(a[1] ^ t ^ Xtime(static_cast<uint8_t>(a[1] ^ a[2])));
    a[2] = static_cast<uint8_t>(a[2] ^ t ^ Xtime(static_cast<uint8_t>(a[2] ^ a[3])));
    a[3] = static_cast<uint8_t>(a[3] ^ t ^ Xtime(static_cast<uint8_t>(a[3] ^ first)));
  }
}

void EncryptBlock(Block& state, const Schedule& schedule) {
  AddRoundKey(state, schedule, 0);
  for (int round = 1; round < schedule.rounds; ++round) {
    SubBytes(state, kBoxes.forward);
    ShiftRows(state, false);
    MixColumns(state, false);
    AddRoundKey(state, schedule, round);
  }
  SubBytes(state, kBoxes.forward);
  ShiftRows(state, false);
  AddRoundKey(state, schedule, schedule.rounds);
}

void DecryptBlock(Block& state, const Schedule& schedule) {
  AddRoundKey(state, schedule, schedule.rounds);
  for (int round = schedule.rounds - 1; round > 0; --round) {
    ShiftRows(state, true);
    SubBytes(state, kBoxes.inverse);
    AddRoundKey(state, schedule, round);
    MixColumns(state, true);
  }
  ShiftRows(state, true);
  SubBytes(state, kBoxes.inverse);
  AddRoundKey(state, schedule, 0);
}

uint8_t* RunBlock(bool decrypt, uint8_t* out, const uint8_t* input, std::size_t input_length,
                  const uint8_t* key, std::size_t key_length) {
  if (input_length > kRijndaelBlock || key_length > kRijndaelBlock || key_length < 4) return nullptr;
  if (out == nullptr || key == nullptr || (input == nullptr && input_length > 0)) return nullptr;
  Schedule schedule;
  ExpandKey(key, static_cast<int>(key_length / 4), schedule);
  Block state{};
  if (input_length > 0) std::memcpy(state.data(), input, input_length);
  if (decrypt) {
    DecryptBlock(state, schedule);
  } else {
    EncryptBlock(state, schedule);
  }
  std::memcpy(out, state.data(), kRijndaelBlock);
  platform::WipeBytes(state.data(), state.size());
  return out;
}

}  // namespace

uint8_t* RijndaelEncrypt32(uint8_t* out, const uint8_t* input, std::size_t input_length,
                           const uint8_t* key, std::size_t key_length) {
  return RunBlock(false, out, input, input_length, key, key_length);
}

uint8_t* RijndaelDecrypt32(uint8_t* out, const uint8_t* input, std::size_t input_length,
                           const uint8_t* key, std::size_t key_length) {
  return RunBlock(true, out, input, input_length, key, key_length);
}

}  // namespace vorsal::password::crypto
