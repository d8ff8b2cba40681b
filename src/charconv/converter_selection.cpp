// Which converter a conversion code selects, and how much room it needs.
#include "charconv/converters.h"

namespace vorsal::charconv {

Converter SendConverter(ConvCode code) {
  switch (code) {
    case 12: return SjisToEuc;
    case 13: return SjisToJis;
    case 21: return EucToSjis;
    case 23: return EucToJis;
    case 31: return JisToSjis;
    case 32: return JisToEuc;
    default: return nullptr;
  }
}

Converter ReceiveConverter(ConvCode code) {
  switch (code) {
    case 12: return EucToSjis;
    case 13: return JisToSjis;
    case 21: return SjisToEuc;
    case 23: return JisToEuc;
    case 31: return SjisToJis;
    case 32: return EucToJis;
    default: return nullptr;
  }
}

std::size_t OutputAreaSize(Converter converter, int32_t input_length) {
  const std::size_t n = input_length > 0 ? static_cast<std::size_t>(input_length) : 0;
  if (converter == SjisToJis || converter == EucToJis) return 4 * n + 1;
  if (converter == SjisToEuc || converter == JisToEuc) return 2 * n + 1;
  if (converter == EucToSjis || converter == JisToSjis) return n + 2;
  return n + 1;
}

}  // namespace vorsal::charconv
