#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ops/confirm_file.h"
#include "ops/confirm_methods.h"
#include "ops/run_record.h"
#include "text/local_code.h"

namespace vorsal::ops {
namespace {

std::vector<std::string> Names(const ServerDigests& found) {
  std::vector<std::string> names;
  for (const DigestMethod* method : found.offered) names.emplace_back(method->name);
  return names;
}

struct FeatCase {
  const char* reply;
  std::vector<std::string> offered;
  const char* selected;
};

TEST(ParseFeatures, OffersInTheOrderOfPreference) {
  const FeatCase cases[] = {
      // ProFTPD with mod_digest.
      {"211-Features:\r\n HASH CRC32;MD5;SHA-1*;SHA-256;SHA-512;\r\n SIZE\r\n XCRC\r\n XMD5\r\n XSHA1\r\n"
       " XSHA256\r\n XSHA512\r\n211 End\r\n",
       {"HASH SHA-256", "XSHA256", "HASH SHA-1", "XSHA1", "HASH MD5", "XMD5", "HASH CRC32", "XCRC"},
       "SHA-1"},
      {"211-Features:\r\n SIZE\r\n xmd5\r\n211 End\r\n", {"XMD5"}, ""},
      {"211-Features:\r\n XCRC \"filename\" SP EP\r\n MDTM\r\n211 End\r\n", {"XCRC"}, ""},
      {"211-Features:\r\n hash sha-256*\r\n211 End\r\n", {"HASH SHA-256"}, "SHA-256"},
      // Feature names only count on feature lines, which begin with a blank.
      {"211-XMD5 is not a feature here\r\n SIZE\r\n211 XCRC\r\n", {}, ""},
      {"211 No features.\r\n", {}, ""},
  };
  for (const FeatCase& c : cases) {
    const ServerDigests found = ParseFeatures(c.reply);
    EXPECT_EQ(Names(found), c.offered) << c.reply;
    EXPECT_EQ(found.hash_selected, c.selected) << c.reply;
  }
}

// The methods are the program's own table's rows, alive for the whole run.
const DigestMethod& Offered(const char* feature_line) {
  return *ParseFeatures(std::string("211-F\r\n ") + feature_line + "\r\n211 End\r\n").offered.at(0);
}

TEST(DigestInReply, TakesTheDigestOfTheFinalLine) {
  const std::string sha = "555812d3df91c5390f2211d729e58eb2005369934ac2ba69eb42913f897f7a7e";
  const DigestMethod& hash = Offered("HASH SHA-256");
  EXPECT_EQ(DigestInReply(hash, "213-Computing SHA-256 digest\r\n213 SHA-256 0-12000 " + sha + " a.bin\r\n"), sha);
  // Another algorithm than the one asked for is no answer.
  EXPECT_EQ(DigestInReply(hash, "213 SHA-1 0-12000 214a1f4cb75fd78e3b90ce3359f95b81931cf532 a.bin\r\n"), "");
  const DigestMethod& md5 = Offered("XMD5");
  EXPECT_EQ(DigestInReply(md5, "250-Computing MD5 digest\r\n250 DBC19CF9F71B359AD11C1B0FB963DF1E\r\n"),
            "dbc19cf9f71b359ad11c1b0fb963df1e");
  EXPECT_EQ(DigestInReply(md5, "250 a.bin DBC19CF9F71B359AD11C1B0FB963DF1E\r\n"), "dbc19cf9f71b359ad11c1b0fb963df1e");
  EXPECT_EQ(DigestInReply(md5, "250 DBC19CF9F71B359AD11C1B0FB963DF1\r\n"), "") << "one digit short";
  EXPECT_EQ(DigestInReply(md5, "250 ok\r\n"), "");
  EXPECT_EQ(DigestInReply(Offered("XCRC"), "250 AA27903B\r\n"), "aa27903b");
}

// One step of a transfer whose wire bytes are bytes.
transport::BytesStep Step(const char* bytes, std::size_t count) {
  return {static_cast<int64_t>(count), bytes, count};
}

// Feeds text to an ASCII-mode observer cut at every place, and returns the
// LF form's count and the wire's.
std::pair<int64_t, int64_t> Counts(std::string_view wire, std::size_t cut) {
  ConfirmObserver seen(nullptr, "", true);
  seen.Moved(Step(wire.data(), cut));
  seen.Moved(Step(wire.data() + cut, wire.size() - cut));
  seen.Finish();
  return {seen.lf_bytes(), seen.wire_bytes()};
}

TEST(ConfirmObserver, LfFormDropsOnlyTheCrBeforeAnLfWhereverTheDataIsCut) {
  struct Case {
    std::string_view wire;
    int64_t lf;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", 4}, {"a\rb\r", 4}, {"\r\r\n", 2}, {"\r\n\r\n", 2}, {"", 0}, {"x\r", 2},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.wire.size(); ++cut) {
      EXPECT_EQ(Counts(c.wire, cut), std::make_pair(c.lf, static_cast<int64_t>(c.wire.size())))
          << "cut at " << cut;
    }
  }
}

TEST(ConfirmObserver, DigestsTheLfFormAsTheServerStoresIt) {
  ConfirmObserver seen(&Offered("XMD5"), "", true);
  const std::string wire = "one\r\ntwo\r";
  seen.Moved(Step(wire.data(), wire.size()));
  seen.Moved(Step("\nthree\r\n", 8));
  seen.Finish();
  // The LF form of the whole is the digest of "one\ntwo\nthree\n".
  transport::FileDigest lf(transport::DigestAlgorithm::kMd5);
  lf.Update("one\ntwo\nthree\n", 14);
  EXPECT_EQ(seen.lf_digest(), lf.FinishHex());
  EXPECT_EQ(seen.lf_bytes(), 14);
  EXPECT_EQ(seen.wire_bytes(), 17);
}

// A file of many blocks, digested on the observer's thread while it is fed in
// the loops' piece sizes: the same digests as of the whole at once, in both
// line-end forms.
TEST(ConfirmObserver, DigestsAStreamOfManyBlocksAsTheWhole) {
  std::string wire;
  for (std::size_t i = 0; wire.size() < 3 * 1000 * 1000; ++i) {
    wire.append(i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "line ");
    wire.push_back(static_cast<char>('a' + i % 26));
  }
  ConfirmObserver seen(&Offered("HASH SHA-256"), "", true);
  for (std::size_t at = 0, piece = 1; at < wire.size(); at += piece, piece = piece * 3 % 200003 + 1) {
    seen.Moved(Step(wire.data() + at, std::min(piece, wire.size() - at)));
  }
  seen.Finish();
  transport::FileDigest whole(transport::DigestAlgorithm::kSha256);
  whole.Update(wire.data(), wire.size());
  EXPECT_EQ(seen.wire_digest(), whole.FinishHex());
  std::string lf;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (!(wire[i] == '\r' && i + 1 < wire.size() && wire[i + 1] == '\n')) lf.push_back(wire[i]);
  }
  transport::FileDigest lf_whole(transport::DigestAlgorithm::kSha256);
  lf_whole.Update(lf.data(), lf.size());
  EXPECT_EQ(seen.lf_digest(), lf_whole.FinishHex());
  EXPECT_EQ(seen.lf_bytes(), static_cast<int64_t>(lf.size()));
  EXPECT_EQ(seen.wire_bytes(), static_cast<int64_t>(wire.size()));
}

TEST(JsonString, EscapesAndTurnsTheLocalCodeIntoUtf8) {
  text::SetLocalCode(text::LocalCode::kShiftJis);
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000A\\u0001\"");
  EXPECT_EQ(JsonString("\x95\xf1\x8d\x90.txt"), "\"\xe5\xa0\xb1\xe5\x91\x8a.txt\"");  // 報告.txt
  // Not Shift-JIS (a lead byte at the end): the bytes stay, those that are no UTF-8 written as \xNN.
  EXPECT_EQ(JsonString("a\x81"), "\"a\\\\x81\"");
  text::SetLocalCode(text::LocalCode::kUtf8);
  EXPECT_EQ(JsonString("\xe5\xa0\xb1 \xff\xc3\x28"), "\"\xe5\xa0\xb1 \\\\xFF\\\\xC3(\"");
  text::SetLocalCode(text::LocalCode::kShiftJis);
}

}  // namespace
}  // namespace vorsal::ops
