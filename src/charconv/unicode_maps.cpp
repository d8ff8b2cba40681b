// The lookup tables of the UTF-8 converters, built once from the generated
// cells when a converter first needs them.
#include <memory>

#include "charconv/jis_tables.h"
#include "charconv/unicode_tables.h"

namespace vorsal::charconv::detail {
namespace {

// The 60 lead indices cover two byte ranges split by the single-byte katakana: 0..30 give
// 0x81..0x9F and 31..59 give 0xE0..0xFC.
constexpr unsigned SjisLeadOfIndex(int index) { return static_cast<unsigned>(index < 31 ? 0x81 + index : 0xE0 + index - 31); }

template <std::size_t N>
void ApplyExceptions(FromUnicodeTable& table, const UnicodeException (&exceptions)[N]) {
  // Overwrites whatever the cells gave, and a value of 0 removes the mapping. Callers apply it
  // last, because their fill loops take a 0 entry as free and would refill a removed one.
  for (const UnicodeException& e : exceptions) table.value[e.code_point] = e.value;
}

std::unique_ptr<SjisToUtf8Table> BuildSjisToUtf8() {
  // make_unique zero-fills the table, so entries not written below already mean no character.
  auto table = std::make_unique<SjisToUtf8Table>();
  for (int i = 0; i < 60 * kSjisTrails; ++i) table->cells[i] = PackUtf8(kCp932Cells[i]);
  // Byte 0xA1 goes to index 1 as U+FF61, and 0xDF to index 0x3F as U+FF9F.
  for (unsigned b = 0xA1; b <= 0xDF; ++b) table->katakana[b - 0xA0] = PackUtf8(kFirstHalfWidthKatakana + b - 0xA1);
  return table;
}

std::unique_ptr<EucToUtf8Table> BuildEucToUtf8() {
  auto table = std::make_unique<EucToUtf8Table>();
  for (int i = 0; i < kEucCells * kEucCells; ++i) {
    table->cells[i] = PackUtf8(kEucMsCells[i]);
    table->supplement[i] = PackUtf8(kEucMsSupplementCells[i]);
  }
  return table;
}

// ASCII by its byte alone (entry 0, the zero byte, stays 0).
void PutAscii(PairsToUtf8Table& table) {
  for (unsigned b = 1; b < 0x80; ++b) table.by_bytes[b] = PackUtf8(b);
}

std::unique_ptr<PairsToUtf8Table> BuildSjisPairsToUtf8() {
  // Builds the per-character table first if nothing has used it yet.
  const SjisToUtf8Table& sjis = SjisToUtf8();
  auto table = std::make_unique<PairsToUtf8Table>();
  PutAscii(*table);
  for (int lead = 0; lead < 60; ++lead) {
    for (int trail = 0; trail < kSjisTrails; ++trail) {
      // Lead index 0 with trail index 0 lands at 0x8140, and the last pair at 0xFCFC. Empty cells
      // carry their 0 over.
      table->by_bytes[SjisLeadOfIndex(lead) << 8 | (0x40 + trail)] = sjis.cells[lead * kSjisTrails + trail];
    }
  }
  for (unsigned b = 0xA1; b <= 0xDF; ++b) {
    // All 256 second bytes get the same value, since the byte is a whole character. These rows lie
    // between the two lead ranges, so they overwrite no pair.
    for (unsigned second = 0; second < 0x100; ++second) table->by_bytes[b << 8 | second] = sjis.katakana[b - 0xA0];
  }
  return table;
}

std::unique_ptr<PairsToUtf8Table> BuildEucPairsToUtf8() {
  const EucToUtf8Table& euc = EucToUtf8();
  auto table = std::make_unique<PairsToUtf8Table>();
  PutAscii(*table);
  for (int row = 0; row < kEucCells; ++row) {
    for (int cell = 0; cell < kEucCells; ++cell) {
      table->by_bytes[(0xA1 + row) << 8 | (0xA1 + cell)] = euc.cells[row * kEucCells + cell];
    }
  }
  for (unsigned b = 0xA1; b <= 0xDF; ++b) {
    table->by_bytes[kSingleShift2 << 8 | b] = PackUtf8(kFirstHalfWidthKatakana + b - 0xA1);
  }
  // C1 controls pass as themselves; the single shifts lead characters.
  for (unsigned b = 0x80; b < 0xA0; ++b) {
    // The 0x8F rows stay 0, which leaves three-byte characters to the byte loops; the 0x8E rows
    // already hold katakana.
    if (b == kSingleShift2 || b == 0x8F) continue;
    for (unsigned second = 0; second < 0x100; ++second) table->by_bytes[b << 8 | second] = PackUtf8(b);
  }
  return table;
}

// Katakana and the first cell of each code point (see unicode_tables.h).
std::unique_ptr<FromUnicodeTable> BuildUnicodeToSjis() {
  auto table = std::make_unique<FromUnicodeTable>();
  for (unsigned cp = 0; cp < 0x80; ++cp) table->value[cp] = static_cast<uint16_t>(cp);
  for (unsigned b = 0xA1; b <= 0xDF; ++b) table->value[kFirstHalfWidthKatakana + b - 0xA1] = static_cast<uint16_t>(b);
  for (int lead = 0; lead < 60; ++lead) {
    for (int trail = 0; trail < kSjisTrails; ++trail) {
      const uint16_t cp = kCp932Cells[lead * kSjisTrails + trail];
      // An empty cell would otherwise claim entry 0, which must stay 0.
      if (cp == 0) continue;
      const auto pair = static_cast<uint16_t>(SjisLeadOfIndex(lead) << 8 | (0x40 + trail));
      uint16_t& slot = table->value[cp];
      // A code point with cells at 0xED40 and 0xFA5C first takes 0xED40, then 0xFA5C replaces it.
      // A later cell from 0xFA00 on no longer can, as the slot is not below 0xFA00 any more.
      if (slot == 0 || (pair >= 0xFA00 && slot < 0xFA00)) slot = pair;
    }
  }
  ApplyExceptions(*table, kCp932Exceptions);
  return table;
}

std::unique_ptr<FromUnicodeTable> BuildUnicodeToEuc() {
  auto table = std::make_unique<FromUnicodeTable>();
  for (unsigned cp = 0; cp < 0x80; ++cp) table->value[cp] = static_cast<uint16_t>(cp);
  for (unsigned b = 0xA1; b <= 0xDF; ++b) {
    table->value[kFirstHalfWidthKatakana + b - 0xA1] = static_cast<uint16_t>(kSingleShift2 << 8 | b);
  }
  for (int row = 0; row < kEucCells; ++row) {
    for (int cell = 0; cell < kEucCells; ++cell) {
      const uint16_t cp = kEucMsCells[row * kEucCells + cell];
      // Only a free entry is filled, so ASCII, katakana and earlier cells keep their values.
      if (cp != 0 && table->value[cp] == 0) table->value[cp] = static_cast<uint16_t>((0xA1 + row) << 8 | (0xA1 + cell));
    }
  }
  for (int row = 0; row < kEucCells; ++row) {
    for (int cell = 0; cell < kEucCells; ++cell) {
      const uint16_t cp = kEucMsSupplementCells[row * kEucCells + cell];
      // Runs after the two-byte cells so that the shorter form wins. The third byte is stored
      // without its high bit: 0x8F 0xA1 0xA1 becomes 0xA121, which no two-byte character can
      // equal.
      if (cp != 0 && table->value[cp] == 0) table->value[cp] = static_cast<uint16_t>((0xA1 + row) << 8 | (0x21 + cell));
    }
  }
  ApplyExceptions(*table, kEucMsExceptions);
  return table;
}

// JIS holds what Shift-JIS holds below lead 0xF0, where the row and cell
// arithmetic reaches: an IBM extension character goes to its NEC-selected
// copy, and the user-defined area (0xF0..0xF9) has no place.
std::unique_ptr<FromUnicodeTable> BuildUnicodeToJis() {
  const FromUnicodeTable& sjis = UnicodeToSjis();
  auto first_below_user = std::make_unique<FromUnicodeTable>();
  for (int lead = 0; lead < 60; ++lead) {
    // Leads rise with the index, so nothing from here on is below the user-defined area.
    if (SjisLeadOfIndex(lead) >= kFirstUserLead) break;
    for (int trail = 0; trail < kSjisTrails; ++trail) {
      const uint16_t cp = kCp932Cells[lead * kSjisTrails + trail];
      uint16_t& slot = first_below_user->value[cp];
      // The first cell wins here, without the preference for leads from 0xFA on that the Shift-JIS
      // table has.
      if (cp != 0 && slot == 0) slot = static_cast<uint16_t>(SjisLeadOfIndex(lead) << 8 | (0x40 + trail));
    }
  }
  auto table = std::make_unique<FromUnicodeTable>();
  for (unsigned cp = 0; cp < 0x10000; ++cp) {
    uint16_t value = sjis.value[cp];
    // Replacement comes before the conversion, which must not see leads from 0xF0 on. A code point
    // with no lower cell becomes 0 here, and the next test leaves 0 and single bytes alone.
    if (value >= kFirstUserLead << 8) value = first_below_user->value[cp];
    if (value >= 0x100) value = SjisPairToJis(value >> 8, value & 0xFF);
    table->value[cp] = value;
  }
  table->value[0x7F] = 0;  // the JIS readers refuse DEL
  return table;
}

}  // namespace

const SjisToUtf8Table& SjisToUtf8() {
  // Initialization of a local static runs once even if several threads arrive together; if the
  // build throws, the next call tries again.
  static const std::unique_ptr<SjisToUtf8Table> table = BuildSjisToUtf8();
  return *table;
}

const EucToUtf8Table& EucToUtf8() {
  static const std::unique_ptr<EucToUtf8Table> table = BuildEucToUtf8();
  return *table;
}

const PairsToUtf8Table& SjisPairsToUtf8() {
  static const std::unique_ptr<PairsToUtf8Table> table = BuildSjisPairsToUtf8();
  return *table;
}

const PairsToUtf8Table& EucPairsToUtf8() {
  static const std::unique_ptr<PairsToUtf8Table> table = BuildEucPairsToUtf8();
  return *table;
}

const FromUnicodeTable& UnicodeToSjis() {
  static const std::unique_ptr<FromUnicodeTable> table = BuildUnicodeToSjis();
  return *table;
}

const FromUnicodeTable& UnicodeToEuc() {
  static const std::unique_ptr<FromUnicodeTable> table = BuildUnicodeToEuc();
  return *table;
}

const FromUnicodeTable& UnicodeToJis() {
  // The build calls UnicodeToSjis, which has its own static, so the nested initialization never
  // re-enters this one.
  static const std::unique_ptr<FromUnicodeTable> table = BuildUnicodeToJis();
  return *table;
}

}  // namespace vorsal::charconv::detail
