// Which converter a conversion code selects, and how much room it needs.
#include "charconv/converters.h"

namespace vorsal::charconv {
namespace {

// Converter from encoding `from` to encoding `to` (numbers of conv_code.h).
Converter Between(int from, int to) {
  // Both numbers are single digits when they come from a checked code, so each pair has its own
  // case: 1 and 2 give 12, SjisToEuc. Equal digits and unknown numbers reach the default.
  switch (from * 10 + to) {
    case 12: return SjisToEuc;
    case 13: return SjisToJis;
    case 14: return SjisToUtf;
    case 21: return EucToSjis;
    case 23: return EucToJis;
    case 24: return EucToUtf;
    case 31: return JisToSjis;
    case 32: return JisToEuc;
    case 34: return JisToUtf;
    case 41: return UtfToSjis;
    case 42: return UtfToEuc;
    case 43: return UtfToJis;
    default: return nullptr;
  }
}

bool FromUtf8(Converter c) { return c == UtfToSjis || c == UtfToEuc || c == UtfToJis; }
bool ToUtf8(Converter c) { return c == SjisToUtf || c == EucToUtf || c == JisToUtf; }

}  // namespace

Converter SendConverter(ConvCode code) {
  if (code < 0 || code > 99) return nullptr;
  return Between(code / 10, code % 10);
}

Converter ReceiveConverter(ConvCode code) {
  // The bound matters here: 120 would split into 0 and 12, and 0 * 10 + 12 would wrongly select
  // SjisToEuc.
  if (code < 0 || code > 99) return nullptr;
  // The digits are swapped: code 12 receives with EucToSjis where it sends with SjisToEuc.
  return Between(code % 10, code / 10);
}

int32_t EndOfStream(Converter converter, ConvState state) {
  // Bits 2 and 3 alone tell of an open character, so state 3 gives 0 and state 4 gives
  // kUtf8CutAtEnd.
  if (FromUtf8(converter)) return (static_cast<uint16_t>(state) & 0x0C) != 0 ? kUtf8CutAtEnd : 0;
  if (converter == SjisToUtf || converter == EucToUtf) return state != 0 ? kCutAtEnd : 0;
  // JIS modes 0..5 are no character; an escape sequence or a row byte is.
  if (converter == JisToUtf) return state > 5 ? kCutAtEnd : 0;
  return 0;
}

int TransportFailure(int32_t converter_result) {
  if (converter_result == kNotRepresentable || converter_result == kNoUnicode) return -43;
  // Depends on the malformed UTF-8 codes being contiguous, -30 down to -35; kCutAtEnd (-36) falls
  // outside and becomes -48.
  if (converter_result <= kUtf8StrayByte && converter_result >= kUtf8CutAtEnd) return -44;
  return -48;
}

std::size_t OutputAreaSize(Converter converter, int32_t input_length) {
  // Clamped before the cast, which would turn a negative length into a huge size.
  const std::size_t n = input_length > 0 ? static_cast<std::size_t>(input_length) : 0;
  // A one-byte character that changes the mode costs a three-byte escape sequence and itself: 10
  // input bytes may need 40, and the closing zero.
  if (converter == SjisToJis || converter == EucToJis) return 4 * n + 1;
  if (converter == SjisToEuc || converter == JisToEuc) return 2 * n + 1;
  // A lead byte held from the last buffer makes one input byte give two output bytes, which with
  // the zero is 3, or n + 2.
  if (converter == EucToSjis || converter == JisToSjis) return n + 2;
  if (converter == UtfToJis) return 4 * n + 2;
  if (converter == UtfToEuc) return 2 * n + 3;
  if (converter == UtfToSjis) return n + 2;
  if (ToUtf8(converter)) return 3 * n + 4;
  return n + 1;
}

}  // namespace vorsal::charconv
