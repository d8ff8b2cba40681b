/*
 * Checks the 32-byte block cipher against vectors from a file, then its handling of short input,
 * overlong input and unusable keys. Encrypt and Decrypt wrap the two calls and expect success, so
 * the refusal test calls the functions directly.
 */
#include "password/crypto/rijndael.h"

#include <gtest/gtest.h>

#include <array>

#include "vector_file.h"

namespace vorsal::password::crypto {
namespace {

using testing::FromHex;
using testing::ReadVectors;
using Bytes = std::vector<uint8_t>;

Bytes Encrypt(const Bytes& input, const Bytes& key) {
  // The 0xAA fill makes a byte the cipher failed to write stand out from zero padding.
  Bytes out(kRijndaelBlock, 0xAA);
  EXPECT_EQ(RijndaelEncrypt32(out.data(), input.data(), input.size(), key.data(), key.size()), out.data());
  return out;
}

Bytes Decrypt(const Bytes& input, const Bytes& key) {
  Bytes out(kRijndaelBlock, 0xAA);
  EXPECT_EQ(RijndaelDecrypt32(out.data(), input.data(), input.size(), key.data(), key.size()), out.data());
  return out;
}

TEST(Rijndael256, KnownAnswersBothWays) {
  const auto vectors = ReadVectors("rijndael256.txt");
  // Without the count, an empty vector file would let the loop pass with nothing checked.
  ASSERT_EQ(vectors.size(), 12u);
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.at("ct"));
    const Bytes key = FromHex(v.at("key"));
    const Bytes plain = FromHex(v.at("pt"));
    const Bytes cipher = FromHex(v.at("ct"));
    // The cipher does not record the input length, so decrypting a short plaintext gives it back
    // with its zero padding.
    Bytes padded = plain;
    padded.resize(kRijndaelBlock, 0);
    EXPECT_EQ(Encrypt(plain, key), cipher);
    EXPECT_EQ(Decrypt(cipher, key), padded);
  }
}

TEST(Rijndael256, ShortInputIsPaddedWithZeros) {
  const Bytes key(32, 0x5C);
  const Bytes input = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  Bytes padded = input;
  padded.resize(32, 0);
  const Bytes cipher = Encrypt(input, key);
  EXPECT_EQ(cipher, Encrypt(padded, key));
  EXPECT_EQ(Decrypt(cipher, key), padded);
}

TEST(Rijndael256, OverlongInputOrKeyGivesNothing) {
  const Bytes long_bytes(33, 7);
  const Bytes block(32, 7);
  for (const bool decrypt : {false, true}) {
    auto* run = decrypt ? RijndaelDecrypt32 : RijndaelEncrypt32;
    std::array<uint8_t, 32> out;
    out.fill(0xEE);
    EXPECT_EQ(run(out.data(), long_bytes.data(), 33, block.data(), 32), nullptr);
    EXPECT_EQ(run(out.data(), block.data(), 32, long_bytes.data(), 33), nullptr);
    EXPECT_EQ(run(out.data(), block.data(), 32, block.data(), 3), nullptr);  // less than one key word
    // A refused call must leave the caller's buffer as it was.
    for (const uint8_t byte : out) EXPECT_EQ(byte, 0xEE);
  }
}

TEST(Rijndael256, DifferentKeysGiveDifferentBlocks) {
  const Bytes input(32, 0);
  Bytes key(32, 0);
  const Bytes first = Encrypt(input, key);
  // A single changed key bit must be enough to change the block.
  key[0] = 1;
  EXPECT_NE(Encrypt(input, key), first);
}

}  // namespace
}  // namespace vorsal::password::crypto
