// SHA-1 digest, fed in pieces. It guards the password file against damage
// and tampering.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorsal::password::crypto {

inline constexpr std::size_t kSha1Size = 20;

// Error states kept in the context and returned by the calls.
inline constexpr int kSha1Ok = 0;
inline constexpr int kSha1Missing = 1;   // a missing context, input or output
inline constexpr int kSha1TooLong = 1;   // the message passed 2^64 bits
inline constexpr int kSha1AfterEnd = 3;  // input after the digest was taken

struct Sha1Context {
  uint32_t chain[5];
  uint32_t length_low;   // message length in bits, low half
  uint32_t length_high;  // and high half
  int16_t index;         // next free byte of block
  uint8_t block[64];
  bool computed;
  int error;
};

int Sha1Begin(Sha1Context* context);
int Sha1Add(Sha1Context* context, const uint8_t* bytes, std::size_t count);
// Writes the digest into out (20 bytes), most significant byte of each word first.
int Sha1End(Sha1Context* context, uint8_t* out);

}  // namespace vorsal::password::crypto
