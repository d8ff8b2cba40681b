// Test helper: runs one converter call on a byte string and checks the
// guarantees every call gives (closing zero, no write past the needed area).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "charconv/block_paths.h"
#include "charconv/converters.h"

namespace vorsal::charconv::test_support {

struct ConvResult {
  int32_t result = 0;
  std::string out;  // bytes before the closing zero
  ConvState state = 0;

  bool operator==(const ConvResult&) const = default;
};

inline void PrintTo(const ConvResult& r, std::ostream* os) {
  *os << "{result " << r.result << ", state " << r.state << ", out";
  for (const unsigned char ch : r.out) *os << ' ' << std::hex << static_cast<int>(ch) << std::dec;
  *os << '}';
}

// The area is exactly as large as OutputAreaSize says, so AddressSanitizer
// reports any write beyond it; a guard byte catches it in plain builds too.
inline ConvResult Convert(Converter converter, const std::string& in, ConvState state = 0) {
  const std::size_t size = OutputAreaSize(converter, static_cast<int32_t>(in.size()));
  std::vector<unsigned char> area(size + 1, 0xCC);
  ConvResult r;
  r.state = state;
  r.result = converter(area.data(), reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int32_t>(in.size()), &r.state);
  EXPECT_EQ(area[size], 0xCC) << "write past the output area";
  const auto* text = reinterpret_cast<const char*>(area.data());
  // A failure leaves the bytes before the failing one, closed by a zero.
  const std::size_t written = r.result >= 0 ? static_cast<std::size_t>(r.result) : strnlen(text, size);
  EXPECT_LT(written, size) << "output overran its area";
  if (written < size) {
    EXPECT_EQ(area[written], 0) << "output not zero-terminated";
  }
  r.out.assign(text, std::min(written, size));
  return r;
}

// UTF-8 of a code point of the BMP.
inline std::string Utf8(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Converts `in` cut into pieces at the given positions, carrying the state.
inline ConvResult ConvertSplit(Converter converter, const std::string& in,
                           const std::vector<std::size_t>& cuts) {
  ConvResult total;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(in.size());
  for (const std::size_t to : ends) {
    const ConvResult part = Convert(converter, in.substr(from, to - from), total.state);
    total.out += part.out;
    total.state = part.state;
    if (part.result < 0) {
      total.result = part.result;
      return total;
    }
    total.result += part.result;
    from = to;
  }
  return total;
}

// Runs each test on every block-converter path (those the processor lacks
// are skipped) and on the SSE2 and byte loops: all must give the same.
class EveryPath : public ::testing::TestWithParam<detail::BlockPath> {
 protected:
  void SetUp() override {
    if (GetParam() > detail::WidestBlockPath()) GTEST_SKIP() << "the processor lacks this path";
    detail::SetBlockPath(GetParam());
  }
  void TearDown() override { detail::SetBlockPath(previous_); }

 private:
  const detail::BlockPath previous_ = detail::ActiveBlockPath();
};

inline const auto kEveryPath =
    ::testing::Values(detail::BlockPath::kNone, detail::BlockPath::kAvx2, detail::BlockPath::kAvx512);

inline const char* PathText(detail::BlockPath path) {
  switch (path) {
    case detail::BlockPath::kNone: return "Loops";
    case detail::BlockPath::kAvx2: return "Avx2";
    case detail::BlockPath::kAvx512: return "Avx512";
  }
  return "Unknown";
}

inline std::string PathName(const ::testing::TestParamInfo<detail::BlockPath>& info) { return PathText(info.param); }

}  // namespace vorsal::charconv::test_support

namespace vorsal::charconv::detail {
inline void PrintTo(BlockPath path, std::ostream* os) { *os << test_support::PathText(path); }
}  // namespace vorsal::charconv::detail
