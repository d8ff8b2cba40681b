/*
 * Builds the terminal progress line from a job's counters, measuring every piece in screen columns
 * rather than bytes because names may hold wide or zero-width characters. FormatProgressLine turns
 * the counters into parts, each a text paired with its width, then tries layouts from the fullest
 * to the barest and joins the first that fits. Names pass through ScreenName, which decodes them
 * glyph by glyph so that a cut falls between characters. No state is kept between calls.
 */
#include "ops/progress_line.h"

#include <cstdio>
#include <vector>

#include "text/lead_byte.h"

namespace vorsal::ops {
namespace {

constexpr int kBarWidth = 20;      // inside the brackets, on a wide terminal
// Counted inside the brackets; with less room than this the bar is dropped, not drawn smaller.
constexpr int kShortestBar = 8;
constexpr int kShortestName = 10;  // a name cut shorter says nothing
// Must stay ASCII, since its byte count also serves as its column count.
constexpr std::string_view kCut = "..";

struct Glyph {
  std::string bytes;
  int columns;
};

bool IsWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || c == 0x3099 || c == 0x309A || (c >= 0x200B && c <= 0x200F);
}

// One UTF-8 character from `at`: its glyph and the bytes it took (1 for a
// byte that starts no valid character, which shows as '?').
Glyph Utf8Glyph(std::string_view name, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(name[at]);
  const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  uint32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  bool valid = length > 0 && at + static_cast<std::size_t>(length) <= name.size();
  for (int i = 1; valid && i < length; ++i) {
    const auto next = static_cast<unsigned char>(name[at + static_cast<std::size_t>(i)]);
    valid = (next & 0xC0) == 0x80;
    c = (c << 6) | (next & 0x3F);
  }
  // Smallest code point for each sequence length, indexed by that length. A lower value is an
  // overlong form, such as C0 80 for 0, and is rejected along with surrogates.
  const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  valid = valid && c >= shortest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
  if (!valid) {
    // Only one byte is consumed, so the next is decoded afresh: E3 41 gives "?" and then "A".
    ++at;
    return {"?", 1};
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {  // a control character, C1 ones included
    at += static_cast<std::size_t>(length);
    return {"?", 1};
  }
  // IsCombining is asked first because 0x3099 and 0x309A also lie inside a range of IsWide and
  // would otherwise count as two columns.
  Glyph glyph{std::string(name.substr(at, static_cast<std::size_t>(length))),
              IsCombining(c) ? 0 : IsWide(c) ? 2 : 1};
  at += static_cast<std::size_t>(length);
  return glyph;
}

// One Shift-JIS (CP932) character from `at`.
Glyph SjisGlyph(std::string_view name, std::size_t& at) {
  const auto b = static_cast<unsigned char>(name[at]);
  if (text::IsLeadByte(name[at])) {
    if (at + 1 < name.size() && static_cast<unsigned char>(name[at + 1]) >= 0x40 &&
        static_cast<unsigned char>(name[at + 1]) != 0x7F) {
      Glyph glyph{std::string(name.substr(at, 2)), 2};
      at += 2;
      return glyph;
    }
    // The lead byte has no usable second byte, so it is dropped alone and the byte after it is
    // read as a character of its own.
    ++at;
    return {"?", 1};
  }
  ++at;
  // 0xA1 to 0xDF are the single-byte half-width katakana, one column each.
  const bool shown = (b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b <= 0xDF);
  return {shown ? std::string(1, static_cast<char>(b)) : std::string("?"), 1};
}

struct Part {
  std::string text;
  int columns;
};

// Counts the same two-space gaps that Join writes; change both together. A null part takes neither
// columns nor a gap.
int Width(const std::vector<const Part*>& parts) {
  int columns = 0;
  for (const Part* part : parts) {
    if (part == nullptr) continue;
    if (columns > 0) columns += 2;
    columns += part->columns;
  }
  return columns;
}

ProgressText Join(const std::vector<const Part*>& parts) {
  ProgressText line;
  for (const Part* part : parts) {
    if (part == nullptr) continue;
    if (!line.text.empty()) line.text += "  ";
    line.text += part->text;
  }
  line.columns = Width(parts);
  return line;
}

Part Ascii(std::string text) {
  const int columns = static_cast<int>(text.size());
  return {std::move(text), columns};
}

// The result is inner + 2 columns wide. For 42 percent and inner 18, 42 * 18 / 100 gives 7 '=',
// then '>' and 10 spaces; at 100 percent there is no '>'.
Part Bar(int percent, int inner) {
  const int filled = percent * inner / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '=');
  if (filled < inner) {
    bar += '>';
    bar.append(static_cast<std::size_t>(inner - filled - 1), ' ');
  }
  bar += ']';
  return Ascii(bar);
}

}  // namespace

ProgressText ScreenName(std::string_view name, text::LocalCode code, int max_columns) {
  std::vector<Glyph> glyphs;
  int columns = 0;
  for (std::size_t at = 0; at < name.size();) {
    glyphs.push_back(code == text::LocalCode::kUtf8 ? Utf8Glyph(name, at) : SjisGlyph(name, at));
    columns += glyphs.back().columns;
  }
  ProgressText shown;
  if (columns <= max_columns) {
    for (const Glyph& glyph : glyphs) shown.text += glyph.bytes;
    shown.columns = columns;
    return shown;
  }
  const int room = max_columns - static_cast<int>(kCut.size());
  if (room < 0) return shown;
  for (const Glyph& glyph : glyphs) {
    // A wide glyph is never split, so the result may be a column short of the limit: with
    // max_columns 10, room is 8, and "a" plus five wide characters stops at 7, making 9 with the
    // dots.
    if (shown.columns + glyph.columns > room) break;
    shown.text += glyph.bytes;
    shown.columns += glyph.columns;
  }
  shown.text += kCut;
  shown.columns += static_cast<int>(kCut.size());
  return shown;
}

std::string ByteSize(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // From 99.95 on, one decimal would round up to "100.0", so the fraction is dropped there.
  if (value < 99.95) {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  }
  return text;
}

std::string ClockTime(int64_t seconds) {
  // 99:59:59. The clamp comes before the casts to int, so they cannot overflow.
  constexpr int64_t kLongest = 100 * 3600 - 1;
  if (seconds > kLongest) seconds = kLongest;
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  }
  return text;
}

ProgressText FormatProgressLine(const ProgressView& view, int columns, text::LocalCode code,
                                std::string_view left_word) {
  const int room = columns - 1;  // the last column would wrap on some terminals
  Part files;
  if (view.files_done >= 0) {
    files = Ascii(view.files_total >= 0 ? std::to_string(view.files_done) + "/" + std::to_string(view.files_total) + " files"
                                        : std::to_string(view.files_done) + " files");
  }
  const Part percent = view.percent >= 0 ? Ascii(std::to_string(view.percent) + "%") : Part{};
  // The total is shown for a single file only; a tree shows just the bytes moved.
  const Part sizes =
      Ascii(view.total >= 0 && view.files_done < 0 ? ByteSize(view.done) + " / " + ByteSize(view.total) : ByteSize(view.done));
  const Part rate = Ascii(ByteSize(view.rate) + "/s");
  Part left;
  if (view.seconds_left >= 0) {
    left.text = std::string(left_word) + " " + ClockTime(view.seconds_left);
    // The word may not be ASCII, so its columns are measured, not its bytes: "残り" is 4 columns,
    // and with a space and "0:07" the part takes 9.
    left.columns = ScreenName(left_word, code, 1 << 20).columns + 1 + static_cast<int>(ClockTime(view.seconds_left).size());
  }
  const auto maybe = [](const Part& part) { return part.text.empty() ? nullptr : &part; };
  const Part full_name = [&] {
    const ProgressText shown = ScreenName(view.name, code, 1 << 20);
    return Part{shown.text, shown.columns};
  }();

  // Slots in display order: files, name, percent, bar, sizes, rate, time left. The pointers refer
  // to the locals above, which must outlive every Join.
  std::vector<const Part*> fixed = {maybe(files), nullptr, maybe(percent), nullptr, &sizes, &rate, maybe(left)};
  // Reads fixed by reference, so slots cleared later stay out of the lines built after that.
  const auto with = [&](const Part* name, const Part* bar) {
    std::vector<const Part*> parts = fixed;
    parts[1] = name == nullptr || name->text.empty() ? nullptr : name;
    parts[3] = bar;
    return parts;
  };
  // The full name, with a bar as wide as fits (up to kBarWidth).
  if (view.percent >= 0) {
    // Takes off 2 for the gap before the bar and 2 for its brackets. On 80 columns, room is 79;
    // other parts totalling 57 leave a bar of 18.
    const int spare = room - Width(with(&full_name, nullptr)) - 2 - 2;
    if (spare >= kShortestBar) {
      const Part bar = Bar(view.percent, spare < kBarWidth ? spare : kBarWidth);
      return Join(with(&full_name, &bar));
    }
  }
  // No bar; the name cut to what is left, the time left and the sizes given
  // up in turn when even a short name does not fit.
  for (int give_up = 0; give_up < 3; ++give_up) {
    if (give_up == 1) fixed[6] = nullptr;
    if (give_up == 2) fixed[4] = nullptr;
    const int fixed_width = Width(fixed);
    const int name_room = room - fixed_width - (fixed_width > 0 ? 2 : 0);
    // Tried before kShortestName is considered, so a name that is short by itself still appears
    // whole in a narrow space.
    if (full_name.columns <= name_room) return Join(with(&full_name, nullptr));
    if (name_room >= kShortestName) {
      const ProgressText cut = ScreenName(view.name, code, name_room);
      const Part name{cut.text, cut.columns};
      return Join(with(&name, nullptr));
    }
  }
  ProgressText line = Join(with(nullptr, nullptr));
  if (line.columns > room) {  // only ASCII parts are left
    // One byte is one column here, so cutting bytes cuts columns; a room of zero or less gives an
    // empty line.
    line.text.resize(room > 0 ? static_cast<std::size_t>(room) : 0);
    line.columns = static_cast<int>(line.text.size());
  }
  return line;
}

}  // namespace vorsal::ops
