/*
 * Checks FileDigest against published test values and makes sure that the result does not depend
 * on how the input is cut into Update calls.
 */
#include "transport/file_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace vorsal::transport {
namespace {

struct KnownAnswer {
  DigestAlgorithm algorithm;
  const char* input;
  const char* hex;
};

// The standards' own vectors (FIPS 180, RFC 1321) and CRC-32's check value.
TEST(FileDigest, KnownAnswersFedInPiecesOfEverySize) {
  const KnownAnswer cases[] = {
      {DigestAlgorithm::kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::kSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestAlgorithm::kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestAlgorithm::kMd5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {DigestAlgorithm::kCrc32, "123456789", "cbf43926"},
      {DigestAlgorithm::kCrc32, "", "00000000"},
  };
  for (const KnownAnswer& c : cases) {
    ASSERT_TRUE(DigestAvailable(c.algorithm));
    const std::string input = c.input;
    // For "abc" the pieces are 1, 2, 3 and 4 bytes, the last one larger than the input. Empty
    // input runs once without any Update, so finishing an unfed digest is covered too.
    for (std::size_t piece = 1; piece <= input.size() + 1; ++piece) {
      FileDigest digest(c.algorithm);
      ASSERT_TRUE(digest.valid());
      for (std::size_t at = 0; at < input.size(); at += piece) {
        // The last piece may be shorter: "abc" in pieces of 2 is fed as 2 and then 1.
        digest.Update(input.data() + at, std::min(piece, input.size() - at));
      }
      EXPECT_EQ(digest.FinishHex(), c.hex) << c.input << " in pieces of " << piece;
      EXPECT_EQ(digest.FinishHex(), "") << "a digest ends once";
    }
  }
}

}  // namespace
}  // namespace vorsal::transport
