/*
 * Checks SHA-1 against vectors from a file, then its behaviour as a running context: begin, any
 * number of adds, end. The context keeps its error, so later tests look at the return code of each
 * call as well as the digest.
 */
#include "password/crypto/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vector_file.h"

namespace vorsal::password::crypto {
namespace {

using testing::FromHex;
using testing::ReadVectors;

std::vector<uint8_t> Digest(const std::vector<uint8_t>& message, long repeat) {
  Sha1Context context;
  EXPECT_EQ(Sha1Begin(&context), 0);
  // The repeat count lets a vector describe a long message as a short piece added many times.
  for (long i = 0; i < repeat; ++i) EXPECT_EQ(Sha1Add(&context, message.data(), message.size()), 0);
  std::vector<uint8_t> out(kSha1Size);
  EXPECT_EQ(Sha1End(&context, out.data()), 0);
  return out;
}

TEST(Sha1, KnownAnswers) {
  const auto vectors = ReadVectors("sha1.txt");
  ASSERT_EQ(vectors.size(), 4u);
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.at("md"));
    EXPECT_EQ(Digest(FromHex(v.at("msg")), std::stol(v.at("repeat"))), FromHex(v.at("md")));
  }
}

TEST(Sha1, PiecesGiveTheSameDigestAsOneRun) {
  std::vector<uint8_t> message(5120);
  // The byte pattern repeats only every 256 bytes, so neighbouring 64-byte blocks differ and a
  // skipped or swapped block changes the digest.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
  const auto whole = Digest(message, 1);
  // 63, 64 and 65 lie around the 64-byte block size. 55 is the longest tail that still shares a
  // block with the padding byte and the 8-byte length.
  for (const std::size_t piece : {1u, 55u, 63u, 64u, 65u, 1000u}) {
    Sha1Context context;
    Sha1Begin(&context);
    for (std::size_t at = 0; at < message.size(); at += piece) {
      // The last piece may be short: with 1000, five full pieces are followed by 120 bytes.
      ASSERT_EQ(Sha1Add(&context, message.data() + at, std::min(piece, message.size() - at)), 0);
    }
    std::vector<uint8_t> out(kSha1Size);
    ASSERT_EQ(Sha1End(&context, out.data()), 0);
    EXPECT_EQ(out, whole) << "piece " << piece;
  }
}

TEST(Sha1, InputAfterTheDigestIsAnErrorThatStays) {
  Sha1Context context;
  Sha1Begin(&context);
  const uint8_t abc[] = {'a', 'b', 'c'};
  Sha1Add(&context, abc, 3);
  uint8_t first[kSha1Size];
  ASSERT_EQ(Sha1End(&context, first), 0);
  uint8_t again[kSha1Size];
  ASSERT_EQ(Sha1End(&context, again), 0);  // a second End repeats the digest
  EXPECT_EQ(std::vector<uint8_t>(first, first + kSha1Size), std::vector<uint8_t>(again, again + kSha1Size));
  EXPECT_EQ(Sha1Add(&context, abc, 0), 0);  // nothing to add is always fine
  EXPECT_EQ(Sha1Add(&context, abc, 3), kSha1AfterEnd);
  // End repeated the digest before the refused add; now it reports the error instead.
  EXPECT_EQ(Sha1End(&context, again), kSha1AfterEnd);
  EXPECT_EQ(Sha1Add(&context, abc, 3), kSha1AfterEnd);
  EXPECT_EQ(Sha1Begin(&context), 0);  // a new start clears the error
  EXPECT_EQ(Sha1Add(&context, abc, 3), 0);
}

TEST(Sha1, MissingArguments) {
  Sha1Context context;
  uint8_t out[kSha1Size];
  EXPECT_EQ(Sha1Begin(nullptr), kSha1Missing);
  Sha1Begin(&context);
  EXPECT_EQ(Sha1Add(nullptr, out, 1), kSha1Missing);
  EXPECT_EQ(Sha1Add(&context, nullptr, 1), kSha1Missing);
  EXPECT_EQ(Sha1End(nullptr, out), kSha1Missing);
  EXPECT_EQ(Sha1End(&context, nullptr), kSha1Missing);
}

TEST(Sha1, LengthPastTwoToTheSixtyFourBitsIsTooLong) {
  Sha1Context context;
  Sha1Begin(&context);
  // The length is counted in bits over two 32-bit words, so one more byte adds 8 and would wrap
  // the count to zero. It is set by hand because that much input cannot be fed.
  context.length_low = 0xFFFFFFF8u;  // one byte short of the limit
  context.length_high = 0xFFFFFFFFu;
  const uint8_t byte = 'x';
  EXPECT_EQ(Sha1Add(&context, &byte, 1), kSha1TooLong);
  uint8_t out[kSha1Size];
  EXPECT_EQ(Sha1End(&context, out), kSha1TooLong);
  EXPECT_EQ(Sha1Add(&context, &byte, 1), kSha1TooLong);
}

}  // namespace
}  // namespace vorsal::password::crypto
