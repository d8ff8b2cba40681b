/*
 * Checks how file names pass between the local character code and the server's, and how they are
 * shown safely on a console. A conversion is accepted only if converting back yields the same
 * bytes, because otherwise a later use of the name could reach a different file. GivenNames
 * catches a repeated name, and EscapedName() makes names printable.
 */
#include "ops/tree_names.h"

#include <gtest/gtest.h>

#include <string>

using vorsal::ops::EscapedName;
using vorsal::ops::GivenNames;
using vorsal::ops::LocalToRemote;
using vorsal::ops::NameCrossing;
using vorsal::ops::RemoteToLocal;

namespace {

// Codes: local * 10 + server; 1 Shift-JIS, 2 EUC-JP, 3 JIS, 4 UTF-8.
TEST(TreeNames, AListingNameCrossesOnlyWhenItComesBackAsTheSameBytes) {
  // With code 41 the server's Shift-JIS names become local UTF-8. Both 87 54 and FA 4A stand for
  // the same Roman numeral, but the way back yields 87 54, so only that spelling is carried.
  const struct {
    int code;
    std::string remote;
    NameCrossing crossing;
    std::string local;  // when carried
  } cases[] = {
      {0, "\xff\x01 any", NameCrossing::kCarried, "\xff\x01 any"},         // no conversion: bytes as they are
      {14, "\xef\xbd\x9e.bin", NameCrossing::kCarried, "\x81\x60.bin"},    // FULLWIDTH TILDE
      {14, "\xe3\x80\x9c.bin", NameCrossing::kNoRoundTrip, ""},            // WAVE DASH comes back as U+FF5E
      {14, "\xff.bin", NameCrossing::kNotRepresentable, ""},               // not UTF-8
      {14, "a\xe3\x80", NameCrossing::kNotRepresentable, ""},              // ends inside a character
      {41, "\x87\x54", NameCrossing::kCarried, "\xe2\x85\xa0"},            // NEC ROMAN NUMERAL ONE
      {41, "\xfa\x4a", NameCrossing::kNoRoundTrip, ""},                    // IBM's comes back as NEC's
      {12, "\xad\xb5", NameCrossing::kCarried, "\x87\x54"},
      {12, "\xc6\xfc", NameCrossing::kCarried, "\x93\xfa"},                // 日
      {13, "\x1b$BF|\x1b(B.txt", NameCrossing::kCarried, "\x93\xfa.txt"},
      {13, "\x1b$BF|\x1b(J.txt", NameCrossing::kNoRoundTrip, ""},          // JIS-Roman: not the bytes sent back
  };
  for (const auto& c : cases) {
    std::string local;
    EXPECT_EQ(RemoteToLocal(c.remote, static_cast<int16_t>(c.code), local), c.crossing) << c.code << " " << c.remote;
    // The output string is compared only for carried names; its content after a refusal is left
    // open.
    if (c.crossing == NameCrossing::kCarried) {
      EXPECT_EQ(local, c.local) << c.code << " " << c.remote;
    }
  }
}

TEST(TreeNames, ALocalNameCrossesOnlyWhenItComesBackAsItself) {
  // The same code value now converts the other way: 14 takes a Shift-JIS name to a UTF-8 server.
  // The name with a zero byte needs an explicit length, since the literal alone would end at that
  // byte.
  const struct {
    int code;
    std::string local;
    NameCrossing crossing;
    std::string remote;
  } cases[] = {
      {41, "\xef\xbd\x9e.txt", NameCrossing::kCarried, "\x81\x60.txt"},
      {41, "\xe3\x80\x9c.txt", NameCrossing::kNoRoundTrip, ""},   // would land on the name above
      {42, "\xf0\x9f\x98\x80.bin", NameCrossing::kNotRepresentable, ""},
      {14, "\x87\x54.bin", NameCrossing::kCarried, "\xe2\x85\xa0.bin"},
      {14, "\xfa\x4a.bin", NameCrossing::kNoRoundTrip, ""},
      {12, "\xff.bin", NameCrossing::kNotRepresentable, ""},
      {12, std::string("a\0b", 3), NameCrossing::kNotRepresentable, ""},
      {12, "sub/\x93\xfa.txt", NameCrossing::kCarried, "sub/\xc6\xfc.txt"},
  };
  for (const auto& c : cases) {
    std::string remote;
    EXPECT_EQ(LocalToRemote(c.local, static_cast<int16_t>(c.code), remote), c.crossing) << c.code << " " << c.local;
    if (c.crossing == NameCrossing::kCarried) {
      EXPECT_EQ(remote, c.remote) << c.code << " " << c.local;
    }
  }
}

TEST(TreeNames, ASecondEntryOnAGivenNameIsRefused) {
  GivenNames given;
  EXPECT_TRUE(given.Take("a.txt"));
  EXPECT_TRUE(given.Take("b.txt"));
  EXPECT_FALSE(given.Take("a.txt"));
}

TEST(TreeNames, EscapedNamesCarryNoByteTheConsoleWouldActOn) {
  EXPECT_EQ(EscapedName("a\x1b[31m\x7f.txt", false), "a\\x1B[31m\\x7F.txt");
  // The byte 5C is the second half of a Shift-JIS character here, so it must not be escaped as a
  // backslash.
  EXPECT_EQ(EscapedName("\x83\x5c.txt", false), "\x83\x5c.txt");  // a name in the local code stays
  EXPECT_EQ(EscapedName("/pub/\xe3\x80\x9c.bin", true), "/pub/\\xE3\\x80\\x9C.bin");
  // With true, non-ASCII bytes are escaped too, and so is a real backslash, which keeps it
  // distinct from one that starts an escape.
  EXPECT_EQ(EscapedName("a\\b", true), "a\\x5Cb");
}

}  // namespace
