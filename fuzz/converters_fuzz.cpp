// Runs all twelve converters over arbitrary bytes cut into arbitrary buffers,
// each output area exactly as large as OutputAreaSize says, and checks that
// valid Shift-JIS text comes back unchanged from EUC-JP and from JIS, that a
// converter to or from UTF-8 gives the same in pieces as in one buffer, and
// that text in UTF-8 comes back unchanged from each of the other three.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "charconv/block_paths.h"
#include "charconv/converters.h"

namespace {

using namespace vorsal::charconv;

// Converts a stream buffer by buffer with one state word; false on failure.
bool ConvertStream(Converter converter, const std::string& in, const std::vector<std::size_t>& cuts,
                   std::string& out) {
  ConvState state = 0;
  std::size_t start = 0;
  std::size_t cut = 0;
  while (start < in.size()) {
    std::size_t length = cut < cuts.size() ? cuts[cut++] : in.size() - start;
    if (length > in.size() - start) length = in.size() - start;
    const int32_t n = static_cast<int32_t>(length);
    // A heap area of the exact size lets AddressSanitizer see any overrun.
    std::vector<unsigned char> area(OutputAreaSize(converter, n));
    const ConvState before = state;
    const int32_t written = converter(area.data(), reinterpret_cast<const unsigned char*>(in.data()) + start,
                                      n, &state);
    if (written < 0) {
      if (state != before) std::abort();  // a failure leaves the state as it was
      return false;
    }
    if (static_cast<std::size_t>(written) >= area.size() || area[written] != 0) std::abort();
    out.append(reinterpret_cast<const char*>(area.data()), static_cast<std::size_t>(written));
    start += length;
  }
  return true;
}

bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Keeps the characters that every encoding can hold: ASCII and control bytes
// except NUL (ends a buffer) and ESC (starts an escape sequence in JIS),
// half-width katakana, and JIS X 0208 pairs (rows 0x21..0x7E).
std::string ValidSjis(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if ((b >= 0x01 && b <= 0x7E && b != 0x1B) || (b >= 0xA1 && b <= 0xDF)) {
      text.push_back(raw[i]);
    } else if (IsLead(b) && i + 1 < raw.size() && IsTrail(static_cast<unsigned char>(raw[i + 1]))) {
      text.append(raw, i, 2);
      ++i;
    }
  }
  return text;
}

void RoundTrip(const std::string& text, const std::vector<Converter>& chain,
               const std::vector<std::size_t>& cuts) {
  std::string current = text;
  for (const Converter converter : chain) {
    std::string next;
    if (!ConvertStream(converter, current, cuts, next)) std::abort();
    current = std::move(next);
  }
  if (current != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::vector<std::size_t> cuts(provider.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (std::size_t& cut : cuts) cut = provider.ConsumeIntegralInRange<std::size_t>(0, 16);
  const std::string raw = provider.ConsumeRemainingBytesAsString();

  // Every block path the processor has gives what the byte loops give.
  using detail::BlockPath;
  const Converter all[] = {SjisToEuc, EucToSjis, SjisToJis, JisToSjis, EucToJis, JisToEuc,
                           SjisToUtf, UtfToSjis, EucToUtf, UtfToEuc, JisToUtf, UtfToJis};
  for (const Converter converter : all) {
    detail::SetBlockPath(BlockPath::kNone);
    std::string loops;
    const bool loops_ok = ConvertStream(converter, raw, cuts, loops);
    for (const BlockPath path : {BlockPath::kAvx2, BlockPath::kAvx512}) {
      if (path > detail::WidestBlockPath()) break;
      detail::SetBlockPath(path);
      std::string out;
      if (ConvertStream(converter, raw, cuts, out) != loops_ok || out != loops) std::abort();
    }
  }

  // Pieces give what one buffer gives (the older six: see the tests of
  // cuts), for text without zero bytes, which end only their own buffer.
  std::string no_zero = raw;
  std::erase(no_zero, '\0');
  for (const Converter converter : {SjisToUtf, UtfToSjis, EucToUtf, UtfToEuc, JisToUtf, UtfToJis}) {
    std::string whole;
    std::string pieces;
    const bool whole_ok = ConvertStream(converter, no_zero, {}, whole);
    if (ConvertStream(converter, no_zero, cuts, pieces) != whole_ok || (whole_ok && pieces != whole)) std::abort();
  }

  const std::string text = ValidSjis(raw);
  // Unicode text (what CP932 makes of the Shift-JIS) survives each code; a
  // code may lack a character, and then fails, never replaces.
  std::string utf;
  if (ConvertStream(SjisToUtf, text, cuts, utf)) {
    const Converter there_and_back[][2] = {{UtfToSjis, SjisToUtf}, {UtfToEuc, EucToUtf}, {UtfToJis, JisToUtf}};
    for (const auto& pair : there_and_back) {
      std::string other;
      if (!ConvertStream(pair[0], utf, cuts, other)) {
        if (pair[0] == UtfToSjis) std::abort();  // it came from Shift-JIS
        continue;
      }
      std::string back;
      if (!ConvertStream(pair[1], other, cuts, back) || back != utf) std::abort();
    }
  }
  RoundTrip(text, {SjisToEuc, EucToSjis}, cuts);
  RoundTrip(text, {SjisToJis, JisToSjis}, cuts);
  RoundTrip(text, {SjisToEuc, EucToJis, JisToSjis}, cuts);
  RoundTrip(text, {SjisToJis, JisToEuc, EucToSjis}, cuts);
  return 0;
}
