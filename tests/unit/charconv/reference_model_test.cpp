// The converters against a byte-at-a-time model written straight from the
// rules (one decision per byte and state word, no fast paths), on random
// texts made of valid characters, escape sequences and stray bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "charconv/converters.h"
#include "conv_run.h"

namespace vorsal::charconv {
namespace {

using test_support::ConvResult;

// The models write just these three escapes. When reading JIS they also accept ESC $ @, ESC $ D
// and ESC ( J.
const std::string kEscKanji = "\x1B$B";
const std::string kEscKatakana = "\x1B(I";
const std::string kEscAscii = "\x1B(B";

// Both ends belong to the range. Bytes arrive here as int values from 0 to 255, so those above
// 0x7F don't compare as negative.
bool In(int b, int lo, int hi) { return b >= lo && b <= hi; }
// The gap between the two ranges holds A0, which is invalid alone, and the one-byte katakana A1 to
// DF. F0 to FC count as leads here and are sorted out in SjisPair.
bool IsSjisLead(int b) { return In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC); }
char Byte(int b) { return static_cast<char>(b); }

// One step: consumes byte b, may append to out, updates st; 0 or a failure.
using Step = int (*)(int& st, int b, std::string& out);

// Shift-JIS pair to JIS row and cell, with the user-defined choice; -4 on a
// bad trail byte, -3 on a bad lead byte.
int SjisPair(int s1, int s2, int& j1, int& j2) {
  // One lead byte covers two JIS rows of 94 cells. Trail bytes from 9F up belong to the second
  // row, and flag adds that one.
  int flag = 0;
  // 7F lands on the same cell as 80: 0x7F - 0x1F and 0x80 - 0x20 are both 0x60.
  if (In(s2, 0x40, 0x7F)) j2 = s2 - 0x1F;
  else if (In(s2, 0x80, 0x9E)) j2 = s2 - 0x20;
  else if (In(s2, 0x9F, 0xFC)) j2 = s2 - 0x7E, flag = 1;
  else return -4;
  int r = 0;
  // The two lead ranges join without a gap: 9F gives 0x1E and E0 gives 0x1F.
  if (In(s1, 0x81, 0x9F)) r = s1 - 0x81;
  else if (s1 >= 0xE0) r = s1 - 0xC1;
  else return -3;
  // For 82 A0, r is 1 and flag is 1, so j1 is 2 + 0x21 + 1 = 0x24, and j2 is 0xA0 - 0x7E = 0x22.
  j1 = 2 * r + 0x21 + flag;
  // The trail byte has been checked by now, so a bad one fails with -4 even after a lead that
  // would give the fixed character. Leads F0 to F4 come out ten rows too high, at 0x7F to 0x88,
  // and are moved down to 0x75 to 0x7E.
  if (s1 >= 0xF5) j1 = 0x22, j2 = 0x2E;
  else if (s1 >= 0xF0) j1 -= 0x0A;
  return 0;
}

// Undoes SjisPair for rows and cells 0x21 to 0x7E. Row 24, cell 22 gives t = 3 and r = 1, hence
// lead 82, and the odd t picks trail 0x22 + 0x7E = A0.
void PutSjis(int j1, int j2, std::string& out) {
  const int t = j1 - 0x21;
  const int r = t >> 1;
  // The leads step over A0 to DF: r = 0x1E gives 9F and 0x1F gives E0. Row 0x7E has r = 0x2E and
  // gives EF, so the leads from F0 up don't arise.
  out += Byte(r <= 0x1E ? r + 0x81 : r + 0xC1);
  if (t % 2 == 0) {
    const int s2 = j2 + 0x1F;
    // Steps over 7F: cell 0x60 would give it and gets 80 instead.
    out += Byte(s2 >= 0x7F ? s2 + 1 : s2);
  } else {
    out += Byte(j2 + 0x7E);
  }
}

// Both targets share the same states and failures. They differ in the bytes written: JIS gets an
// escape when the kind of character changes, and EUC gets none.
template <bool kJis>
int SjisStep(int& st, int b, std::string& out) {
  if (st == 0 || st == 2 || st == 3) {
    if (IsSjisLead(b)) {
      // The escape goes out with the lead byte, before the trail is known. It therefore stays in
      // the output when the text ends or fails there: 82 3F gives ESC $ B and -4.
      if (kJis && st != 3) out += kEscKanji;
      st = b;
    } else if (b <= 0x7E) {
      // Control bytes take this branch too, so a line end after kanji is preceded by ESC ( B.
      if (kJis && st != 0) out += kEscAscii;
      out += Byte(b);
      st = 0;
    } else if (In(b, 0xA1, 0xDF)) {
      if (kJis && st != 2) out += kEscKatakana;
      if (kJis) out += Byte(b - 0x80);
      else out += "\x8E", out += Byte(b);
      st = 2;
    } else {
      return -1;
    }
    return 0;
  }
  // A held lead is its own state word, 0x81 or more, and can't clash with the modes 0, 2 and 3.
  // Any other value is refused before the byte is looked at.
  if (!IsSjisLead(st)) return -3;
  int j1 = 0, j2 = 0;
  if (const int failure = SjisPair(st, b, j1, j2); failure != 0) return failure;
  out += Byte(kJis ? j1 : j1 | 0x80);
  out += Byte(kJis ? j2 : j2 | 0x80);
  st = 3;
  return 0;
}

// A held first byte keeps its high bit, so 0xA1 to 0xFE and 0x8E stay apart from the modes 0, 2
// and 3. As in SjisStep, the escape is written when the first byte arrives.
int EucToJisStep(int& st, int b, std::string& out) {
  if (st == 0 || st == 2 || st == 3) {
    if (In(b, 0xA1, 0xFE)) {
      if (st != 3) out += kEscKanji;
      st = b;
    } else if (b <= 0x7E) {
      if (st != 0) out += kEscAscii;
      out += Byte(b);
      st = 0;
    } else if (b == 0x8E) {
      if (st != 2) out += kEscKatakana;
      st = 0x8E;
    } else {
      return -1;
    }
  } else if (In(st, 0xA1, 0xFE)) {
    if (!In(b, 0xA1, 0xFE)) return -4;
    out += Byte(st & 0x7F);
    out += Byte(b & 0x7F);
    st = 3;
  } else if (st == 0x8E) {
    // Flipping the top bit accepts whatever follows 8E: B1 becomes 31, and 41 becomes C1.
    out += Byte(b ^ 0x80);
    st = 2;
  } else {
    return -3;
  }
  return 0;
}

// Shift-JIS output has no modes, so a finished character returns to 0 and 3 is an unknown state.
// The held row is stored without its high bit, as 0x24 for A4.
int EucToSjisStep(int& st, int b, std::string& out) {
  if (st == 0) {
    if (In(b, 0xA1, 0xFE)) st = b - 0x80;
    else if (b == 0x8E) st = 2;
    else if (b <= 0x7E) out += Byte(b);
    else return -1;
  } else if (st == 2) {
    if (!In(b, 0xA1, 0xDF)) return -2;
    out += Byte(b);
    st = 0;
  } else if (In(st, 0x21, 0x7E)) {
    std::string pair;
    // The lead byte depends on the row alone, so cell 0x21 can stand in for a bad second byte. The
    // lead is then written before the failure is reported: A4 41 gives 82 and -5.
    PutSjis(st, In(b, 0xA1, 0xFE) ? b - 0x80 : 0x21, pair);
    out += pair[0];
    // The code tells the row's parity: -4 for an odd row such as 0x25, -5 for an even one such as
    // 0x24.
    if (!In(b, 0xA1, 0xFE)) return (st % 2 == 1) ? -4 : -5;
    out += pair[1];
    st = 0;
  } else {
    return -3;
  }
  return 0;
}

int JisToSjisStep(int& st, int b, std::string& out) {
  if (b == 0x1B) {
    // Overwrites whatever the state was, so a held row byte is dropped without output.
    st = 16;
    return 0;
  }
  // This stands before the state checks and leaves st alone, so 24 0D 0A 22 writes the line end
  // first and then the kanji 82 A0.
  if (b < 0x20) {
    out += Byte(b);
    return 0;
  }
  if (st == 0 || st == 1) {
    if (b >= 0x7F) return -1;
    out += Byte(b);
  } else if (st == 2) {
    if (!In(b, 0x21, 0x5F)) return -2;
    out += Byte(b + 0x80);
  } else if (In(st, 3, 5)) {
    if (!In(b, 0x21, 0x7E)) return -3;
    // The row byte replaces the mode, and the finished pair returns to 3. State 5 after ESC $ D is
    // therefore lost after one character.
    st = b;
  } else if (st == 16) {
    if (b == 0x24) st = 18;
    else if (b == 0x28) st = 17;
    else return -10;
  } else if (st == 17) {
    if (b == 'B') st = 0;
    else if (b == 'J') st = 1;
    else if (b == 'I') st = 2;
    else return -21;
  } else if (st == 18) {
    if (b == 0x40) st = 3;
    else if (b == 'B') st = 4;
    else if (b == 'D') st = 5;
    else return -22;
  } else if (In(st, 0x21, 0x7E)) {
    std::string pair;
    PutSjis(st, In(b, 0x21, 0x7E) ? b : 0x21, pair);
    out += pair[0];
    if (!In(b, 0x21, 0x7E)) return (st % 2 == 1) ? -4 : -5;
    out += pair[1];
    st = 3;
  } else {
    return -3;
  }
  return 0;
}

// Takes the same input as JisToSjisStep but keeps different state words: 100 to 102 inside an
// escape, and no held byte, since a row byte can be written at once with its high bit set.
int JisToEucStep(int& st, int b, std::string& out) {
  if (b == 0x1B) {
    st = 100;
    return 0;
  }
  if (b < 0x20) {
    out += Byte(b);
    return 0;
  }
  if (st == 0 || st == 1) {
    if (!In(b, 0x20, 0x7E)) return -1;
    out += Byte(b);
  } else if (st == 2) {
    if (!In(b, 0x21, 0x5F)) return -2;
    out += "\x8E";
    out += Byte(b + 0x80);
  } else if (In(st, 3, 8)) {
    if (!In(b, 0x21, 0x7E)) return -3;
    out += Byte(b + 0x80);
    // Moves between 3 to 5, where a row byte is due, and 6 to 8, where its cell byte is due, and
    // so remembers which escape was read.
    st += st <= 5 ? 3 : -3;
  } else if (st == 100) {
    if (b == 0x24) st = 102;
    else if (b == 0x28) st = 101;
    else return -10;
  } else if (st == 101) {
    if (b == 'B') st = 0;
    else if (b == 'J') st = 1;
    else if (b == 'I') st = 2;
    else return -21;
  } else if (st == 102) {
    if (b == 0x40) st = 3;
    else if (b == 'B') st = 4;
    else if (b == 'D') st = 5;
    else return -22;
  } else {
    return -100;
  }
  return 0;
}

// Runs a step over the text and builds what the converter should return. On failure it keeps the
// bytes already written but gives back the entry state, not the state reached.
ConvResult Model(Step step, const std::string& in, ConvState entry) {
  int st = entry;
  std::string out;
  for (const char ch : in) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would match
    // the wrong ranges.
    const int b = static_cast<unsigned char>(ch);
    if (b == 0) break;
    if (const int failure = step(st, b, out); failure != 0) return {failure, out, entry};
  }
  return {static_cast<int32_t>(out.size()), out, static_cast<ConvState>(st)};
}

using Random = std::mt19937;

// Includes both ends. The standard leaves the distribution's algorithm to the library, so a fixed
// seed repeats the texts only with the same library.
int Pick(Random& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

// Mostly well-formed text of the source encoding, with a stray byte or a
// broken escape sequence now and then: up to `units` characters, about one
// in `junk_odds` of them junk.
struct Shape {
  int units;
  int junk_odds;
};
using Generator = std::string (*)(Random& random, const Shape& shape);

// Half the time an escape that is cut short or unknown, otherwise any byte value. That byte may be
// valid where it lands, or zero and end the input.
std::string Junk(Random& random) {
  static const char* const kBroken[] = {"\x1B", "\x1B$", "\x1B(", "\x1B$(D", "\x1B(H", "\x1BN", "\x1B$A"};
  if (Pick(random, 0, 1) == 0) return kBroken[Pick(random, 0, 6)];
  return std::string(1, Byte(Pick(random, 0, 0xFF)));
}

// An empty result tells the caller to make a character of its own. A zero byte from Junk still
// counts, as its string has length 1.
std::string Common(Random& random, const Shape& shape) {
  if (Pick(random, 1, shape.junk_odds) == 1) return Junk(random);
  if (Pick(random, 0, 25) == 0) return std::string(1, "\r\n\t\x0E"[Pick(random, 0, 3)]);
  return {};
}

std::string SjisText(Random& random, const Shape& shape) {
  std::string text;
  int kind = Pick(random, 0, 2);  // runs of one kind, long enough for the wide paths
  for (int n = Pick(random, 0, shape.units); n > 0; --n) {
    if (std::string c = Common(random, shape); !c.empty()) {
      text += c;
      continue;
    }
    if (Pick(random, 0, 12) == 0) kind = Pick(random, 0, 2);
    switch (kind) {
      case 0: text += Byte(Pick(random, 0x20, 0x7E)); break;
      case 1: text += Byte(Pick(random, 0xA1, 0xDF)); break;
      default: {
        const int lead = Pick(random, 0, 59);
        // Spreads 60 numbers over the two lead ranges: 0 to 30 give 81 to 9F, and 31 to 59 give E0
        // to FC.
        text += Byte(lead < 31 ? 0x81 + lead : 0xE0 + lead - 31);
        text += Byte(Pick(random, 0x40, 0xFC));
      }
    }
  }
  return text;
}

std::string EucText(Random& random, const Shape& shape) {
  std::string text;
  int kind = Pick(random, 0, 2);  // runs of one kind, long enough for the wide paths
  for (int n = Pick(random, 0, shape.units); n > 0; --n) {
    if (std::string c = Common(random, shape); !c.empty()) {
      text += c;
      continue;
    }
    if (Pick(random, 0, 12) == 0) kind = Pick(random, 0, 2);
    switch (kind) {
      case 0: text += Byte(Pick(random, 0x20, 0x7E)); break;
      case 1: text += "\x8E"; text += Byte(Pick(random, 0xA1, 0xDF)); break;
      default: text += Byte(Pick(random, 0xA1, 0xFE)); text += Byte(Pick(random, 0xA1, 0xFE));
    }
  }
  return text;
}

std::string JisText(Random& random, const Shape& shape) {
  static const char* const kEscapes[] = {"\x1B(B", "\x1B(J", "\x1B(I", "\x1B$@", "\x1B$B", "\x1B$D"};
  // The text opens with an escape so that its characters suit their mode whatever the entry state.
  // mode follows just the escapes chosen here and doesn't notice those in junk.
  int mode = Pick(random, 0, 5);
  std::string text = kEscapes[mode];
  for (int n = Pick(random, 0, shape.units); n > 0; --n) {
    if (std::string c = Common(random, shape); !c.empty()) {
      text += c;
    } else if (Pick(random, 0, 15) == 0) {
      mode = Pick(random, 0, 5);
      text += kEscapes[mode];
    } else if (mode <= 1) {
      text += Byte(Pick(random, 0x20, 0x7E));
    } else if (mode == 2) {
      text += Byte(Pick(random, 0x21, 0x5F));
    } else {
      text += Byte(Pick(random, 0x21, 0x7E));
      text += Byte(Pick(random, 0x21, 0x7E));
    }
  }
  return text;
}

struct Subject {
  const char* name;
  Converter converter;
  Step model;
  Generator text;
  std::vector<int> states;  // entry states to try, a few of them never produced
};

// A state listed more than once is drawn more often. JisStateAfterRunsOfEveryLength picks the two
// JIS readers by index, so they must stay at positions 4 and 5.
const Subject kSubjects[] = {
    {"SjisToEuc", SjisToEuc, SjisStep<false>, SjisText, {0, 2, 3, 0, 0x81, 0x9F, 0xE0, 0xF4, 0xFC, 1, 0xA0}},
    {"SjisToJis", SjisToJis, SjisStep<true>, SjisText, {0, 2, 3, 0, 0x82, 0xEF, 0xF0, 0xF9, 4, 0x7F, -1}},
    {"EucToSjis", EucToSjis, EucToSjisStep, EucText, {0, 0, 0, 2, 0x21, 0x24, 0x25, 0x7E, 1, 3, 0xA4}},
    {"EucToJis", EucToJis, EucToJisStep, EucText, {0, 2, 3, 0, 0x8E, 0xA1, 0xFE, 1, 0x21, 0xFF}},
    {"JisToSjis", JisToSjis, JisToSjisStep, JisText, {0, 1, 2, 3, 4, 5, 16, 17, 18, 0x21, 0x7E, 6, 0x20, 0x7F}},
    {"JisToEuc", JisToEuc, JisToEucStep, JisText, {0, 1, 2, 3, 5, 6, 8, 100, 101, 102, 9, 0x24}},
};

class ReferenceModel : public test_support::EveryPath {};

TEST_P(ReferenceModel, RandomTextsGiveTheModelsBytesResultAndState) {
  // The subjects share one generator, so a change to one subject's draws changes the texts of
  // those after it.
  Random random(20261215);  // NOLINT(cert-msc51-cpp): fixed seeds make the texts repeatable
  for (const Subject& s : kSubjects) {
    SCOPED_TRACE(s.name);
    int long_successes = 0;  // the texts must reach deep, not fail at once
    int failures = 0;
    for (int round = 0; round < 6000; ++round) {
      // With 40 characters on average and one in 61 junk, about half the texts get through without
      // junk, which feeds both counters below.
      const std::string text = s.text(random, {80, 61});
      const auto entry = static_cast<ConvState>(s.states[Pick(random, 0, static_cast<int>(s.states.size()) - 1)]);
      const ConvResult expected = Model(s.model, text, entry);
      ASSERT_EQ(test_support::Convert(s.converter, text, entry), expected) << "round " << round;
      if (expected.result > 20) ++long_successes;
      if (expected.result < 0) ++failures;
    }
    EXPECT_GT(long_successes, 400);
    EXPECT_GT(failures, 400);
  }
}

// Long texts, so that the block converters run many blocks in one call and
// meet their faults at every position of a block.
TEST_P(ReferenceModel, LongTextsGiveTheModelsBytesResultAndState) {
  Random random(1215);  // NOLINT(cert-msc51-cpp)
  for (const Subject& s : kSubjects) {
    SCOPED_TRACE(s.name);
    int long_successes = 0;
    for (int round = 0; round < 1500; ++round) {
      const std::string text = s.text(random, {400, 500});
      const auto entry = static_cast<ConvState>(s.states[Pick(random, 0, static_cast<int>(s.states.size()) - 1)]);
      const ConvResult expected = Model(s.model, text, entry);
      ASSERT_EQ(test_support::Convert(s.converter, text, entry), expected) << "round " << round;
      if (expected.result > 200) ++long_successes;
    }
    EXPECT_GT(long_successes, 150);
  }
}

TEST_P(ReferenceModel, AFaultOrZeroAnywhereInALongTextActsWhereTheModelSays) {
  Random random(77);  // NOLINT(cert-msc51-cpp)
  for (const Subject& s : kSubjects) {
    SCOPED_TRACE(s.name);
    // At these odds junk is practically absent, so the fault put in below is normally the first
    // one met.
    std::string text;
    while (text.size() < 200) text = s.text(random, {300, 1000000});
    // The bound includes text.size(), which puts the fault or the zero after the last byte.
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const std::string faulty = text.substr(0, at) + Junk(random) + text.substr(at);
      ASSERT_EQ(test_support::Convert(s.converter, faulty, 0), Model(s.model, faulty, 0)) << "fault at " << at;
      // A zero byte ends the input wherever it is.
      const std::string cut = text.substr(0, at) + std::string(1, '\0') + text.substr(at);
      ASSERT_EQ(test_support::Convert(s.converter, cut, 0), Model(s.model, cut, 0)) << "zero at " << at;
    }
  }
}

// The state word after runs of every length in each JIS mode, followed by
// control bytes, which leave the state as the run left it: the wide paths
// must hand over the state they reached wherever they stopped.
TEST_P(ReferenceModel, JisStateAfterRunsOfEveryLength) {
  static const char* const kEscapes[] = {"\x1B(B", "\x1B(J", "\x1B(I", "\x1B$@", "\x1B$B", "\x1B$D"};
  for (int mode = 0; mode < 6; ++mode) {
    const std::string unit = mode <= 1 ? "a" : mode == 2 ? "1" : "\x30\x21";
    for (int units = 0; units <= 80; ++units) {
      std::string run = kEscapes[mode];
      for (int i = 0; i < units; ++i) run += unit;
      for (int controls = 0; controls <= 70; controls += 3) {
        const std::string text = run + std::string(static_cast<std::size_t>(controls), '\r');
        // Both read the escapes used here. Their state words after the same run differ, so each is
        // compared with its own model.
        for (const Subject& s : {kSubjects[4], kSubjects[5]}) {
          ASSERT_EQ(test_support::Convert(s.converter, text, 0), Model(s.model, text, 0))
              << s.name << " mode " << mode << " units " << units << " controls " << controls;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ReferenceModel, test_support::kEveryPath, test_support::PathName);

}  // namespace
}  // namespace vorsal::charconv
