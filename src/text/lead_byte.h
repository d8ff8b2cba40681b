// The one lead-byte test of the program. In Shift-JIS (CP932) a byte of
// 0x81..0x9F or 0xE0..0xFC starts a two-byte character whose second byte may
// be anything from 0x40 up, '\' (0x5C) included; every other byte, the
// half-width katakana 0xA1..0xDF among them, is a character of its own.
#pragma once

namespace vorsal::text {

constexpr bool IsLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace vorsal::text
