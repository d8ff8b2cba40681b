// Shift-JIS to EUC-JP and to 7-bit JIS: one reader, two writers.
#include "charconv/block_paths.h"
#include "charconv/converters.h"
#include "charconv/jis_tables.h"
#include "charconv/wide_runs.h"

namespace vorsal::charconv {
namespace {

using namespace detail;

// The state word: the JIS mode of the last character, or a held lead byte.

bool IsHeldLead(int state) {
  // The range check comes first because the class table has just 256 entries. The mode values 0, 2
  // and 3 class as ASCII, so a mode is never mistaken for a held lead.
  return state >= 0 && state <= 0xFF && kSjisClass[state] == SjisByte::kLead;
}

struct EucWriter {
  static constexpr auto kBlocks256 = SjisBlocksToEuc256;
  static constexpr auto kBlocks512 = SjisBlocksToEuc512;
  // EUC-JP has no escape sequences, so only the mode is recorded, for the state word.
  static unsigned char* Enter(unsigned char* o, int& mode, int next) {
    mode = next;
    return o;
  }
  static unsigned char* Katakana(unsigned char* o, unsigned b) {
    o[0] = kSingleShift2;
    o[1] = static_cast<unsigned char>(b);
    return o + 2;
  }
  static unsigned char* Kanji(unsigned char* o, uint16_t jis) {
    // Shift-JIS 82 A0 gives row value 0x2300 plus trail value 0x122, so jis is 0x2422 and the
    // bytes written are A4 A2.
    o[0] = static_cast<unsigned char>((jis >> 8) | 0x80);
    o[1] = static_cast<unsigned char>(jis | 0x80);
    return o + 2;
  }
};

struct JisWriter {
  static constexpr auto kBlocks256 = SjisBlocksToJis256;
  static constexpr auto kBlocks512 = SjisBlocksToJis512;
  static unsigned char* Enter(unsigned char* o, int& mode, int next) { return EnterMode(o, mode, next); }
  static unsigned char* Katakana(unsigned char* o, unsigned b) {
    *o = static_cast<unsigned char>(b - 0x80);
    return o + 1;
  }
  static unsigned char* Kanji(unsigned char* o, uint16_t jis) {
    o[0] = static_cast<unsigned char>(jis >> 8);
    o[1] = static_cast<unsigned char>(jis);
    return o + 2;
  }
};

// With a null result the byte loop converts everything.
template <class Writer>
ModeBlocks BlocksFor(BlockPath path) {
  if (path == BlockPath::kAvx512) return Writer::kBlocks512;
  if (path == BlockPath::kAvx2) return Writer::kBlocks256;
  return nullptr;
}

template <class Writer>
int32_t FromSjis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  const int entry = *state;
  auto [p, end, o] = OpenStream(out, in, length);
  // Without input the entry state goes back unchanged, so a held lead byte survives an empty call.
  if (p == end) return Finish(out, o, state, entry);
  int mode = EntryMode(entry);
  if (!IsModeState(entry)) {
    if (!IsHeldLead(entry)) return Fail(o, -3);
    // EntryMode gave kanji for the held lead, and no escape is due here: the call that held the
    // byte had entered kanji mode before it returned. Zero means a bad trail byte only, as leads
    // from 0xF5 on give the GETA MARK.
    const uint16_t jis = SjisPairToJis(static_cast<unsigned>(entry), *p);
    if (jis == 0) return Fail(o, -4);
    o = Writer::Kanji(o, jis);
    ++p;
  }

  const auto blocks = BlocksFor<Writer>(ActiveBlockPath());
  while (p != end) {
    if (blocks != nullptr) {
      TakeModeBlocks(blocks, p, end, o, mode);
      if (p == end) break;
    }
    // Reading *p needs the end check above, since the blocks may have used up the input.
    switch (kSjisClass[*p]) {
      case SjisByte::kAscii: {
        o = Writer::Enter(o, mode, kModeAscii);
        const std::size_t wide = WideAscii(p, static_cast<std::size_t>(end - p), o, false);
        p += wide;
        o += wide;
        while (p != end && *p <= 0x7E) *o++ = *p++;
        break;
      }
      case SjisByte::kKatakana:
        o = Writer::Enter(o, mode, kModeKatakana);
        // One mode change serves the whole run.
        do {
          o = Writer::Katakana(o, *p++);
        } while (p != end && kSjisClass[*p] == SjisByte::kKatakana);
        break;
      case SjisByte::kLead:
        o = Writer::Enter(o, mode, kModeKanji);
        do {
          // The lead is left out of the output and becomes the state word, to be paired with the
          // next call's first byte.
          if (p + 1 == end) return Finish(out, o, state, *p);
          const uint16_t jis = SjisPairToJis(p[0], p[1]);
          if (jis == 0) return Fail(o, -4);
          o = Writer::Kanji(o, jis);
          p += 2;
        } while (p != end && kSjisClass[*p] == SjisByte::kLead);
        break;
      case SjisByte::kInvalid:
        return Fail(o, -1);
    }
  }
  // No closing escape is written: 7-bit JIS output may end in kanji mode, and the next call
  // carries on from there.
  return Finish(out, o, state, mode);
}

}  // namespace

int32_t SjisToEuc(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  return FromSjis<EucWriter>(out, in, length, state);
}

int32_t SjisToJis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  return FromSjis<JisWriter>(out, in, length, state);
}

}  // namespace vorsal::charconv
