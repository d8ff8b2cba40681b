/*
 * Computes SHA-1 over input that may arrive in pieces. Sha1Begin sets the context up, Sha1Add
 * collects bytes and runs ProcessBlock on each full 64, and Sha1End pads the rest and writes the
 * 20-byte digest. All state, including the first error, lives in the caller's context, so
 * Sha1Begin has to come first and also readies a context for another message.
 */
#include "password/crypto/sha1.h"

#include <cstring>

namespace vorsal::password::crypto {
namespace {

// bits must lie in 1 to 31, as a shift by 32 is undefined.
constexpr uint32_t Rotl(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

void ProcessBlock(Sha1Context& context) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    // Words are read most significant byte first on any machine: 01 02 03 04 gives 0x01020304.
    w[t] = (uint32_t{context.block[4 * t]} << 24) | (uint32_t{context.block[4 * t + 1]} << 16) |
           (uint32_t{context.block[4 * t + 2]} << 8) | uint32_t{context.block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) {
    w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  }
  uint32_t a = context.chain[0];
  uint32_t b = context.chain[1];
  uint32_t c = context.chain[2];
  uint32_t d = context.chain[3];
  uint32_t e = context.chain[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    uint32_t k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  context.chain[0] += a;
  context.chain[1] += b;
  context.chain[2] += c;
  context.chain[3] += d;
  context.chain[4] += e;
  context.index = 0;
}

// Pads with 0x80, zero bytes and the 64-bit big-endian bit count.
void PadMessage(Sha1Context& context) {
  // There is always room for this byte, because Sha1Add empties a full block at once.
  context.block[context.index++] = 0x80;
  // The length needs the last 8 bytes. With 55 message bytes left index is now 56 and one block is
  // enough; with 56 it is 57, so this block is filled up and the length goes into another.
  if (context.index > 56) {
    while (context.index < 64) context.block[context.index++] = 0;
    ProcessBlock(context);
  }
  while (context.index < 56) context.block[context.index++] = 0;
  for (int i = 0; i < 4; ++i) {
    context.block[56 + i] = static_cast<uint8_t>(context.length_high >> (24 - 8 * i));
    context.block[60 + i] = static_cast<uint8_t>(context.length_low >> (24 - 8 * i));
  }
  ProcessBlock(context);
}

}  // namespace

int Sha1Begin(Sha1Context* context) {
  if (context == nullptr) return kSha1Missing;
  context->chain[0] = 0x67452301;
  context->chain[1] = 0xEFCDAB89;
  context->chain[2] = 0x98BADCFE;
  context->chain[3] = 0x10325476;
  context->chain[4] = 0xC3D2E1F0;
  context->length_low = 0;
  context->length_high = 0;
  context->index = 0;
  context->computed = false;
  context->error = kSha1Ok;
  return kSha1Ok;
}

int Sha1Add(Sha1Context* context, const uint8_t* bytes, std::size_t count) {
  // Tested first, so adding nothing succeeds even with a null context or after the end.
  if (count == 0) return kSha1Ok;
  if (context == nullptr || bytes == nullptr) return kSha1Missing;
  if (context->computed) {
    // The error stays in the context, so a later Sha1End returns it instead of the digest.
    context->error = kSha1AfterEnd;
    return kSha1AfterEnd;
  }
  if (context->error != kSha1Ok) return context->error;
  for (std::size_t i = 0; i < count; ++i) {
    context->block[context->index++] = bytes[i];
    context->length_low += 8;
    // The low word counts bits in steps of 8 and so wraps to exactly 0, after 2^29 bytes, which
    // carries into the high word.
    if (context->length_low == 0 && ++context->length_high == 0) {
      context->error = kSha1TooLong;
      return context->error;
    }
    if (context->index == 64) ProcessBlock(*context);
  }
  return kSha1Ok;
}

int Sha1End(Sha1Context* context, uint8_t* out) {
  if (context == nullptr || out == nullptr) return kSha1Missing;
  if (context->error != kSha1Ok) return context->error;
  // A repeated call skips the padding and writes the same digest again.
  if (!context->computed) {
    PadMessage(*context);
    std::memset(context->block, 0, sizeof context->block);
    context->length_low = 0;
    context->length_high = 0;
    context->computed = true;
  }
  for (int i = 0; i < 20; ++i) {
    // Most significant byte first: byte 5 is chain[1] shifted right by 16.
    out[i] = static_cast<uint8_t>(context->chain[i / 4] >> (24 - 8 * (i % 4)));
  }
  return kSha1Ok;
}

}  // namespace vorsal::password::crypto
