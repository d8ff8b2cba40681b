/*
 * Carries file names between the local and remote character codes and makes names printable. Both
 * directions share Cross, which converts the name, converts the result back and compares it with
 * the original, so that a name altered on the way is reported instead of used unnoticed.
 * EscapedName stands apart and works on single bytes.
 */
#include "ops/tree_names.h"

#include <cstdio>
#include <vector>

#include "charconv/converters.h"

namespace vorsal::ops {
namespace {

// One whole name through a converter: false when the converter refuses it
// or the name ends inside a character.
bool ConvertWhole(charconv::Converter convert, std::string_view in, std::string& out) {
  std::vector<unsigned char> area(charconv::OutputAreaSize(convert, static_cast<int32_t>(in.size())));
  charconv::ConvState state = 0;
  const int32_t length = convert(area.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                 static_cast<int32_t>(in.size()), &state);
  // The end-of-stream check catches a name that stops inside a character. On failure out keeps its
  // old content.
  if (length < 0 || charconv::EndOfStream(convert, state) < 0) return false;
  out.assign(reinterpret_cast<const char*>(area.data()), static_cast<std::size_t>(length));
  return true;
}

NameCrossing Cross(charconv::Converter there, charconv::Converter back, std::string_view name,
                   std::string& converted) {
  // Without a converter for either direction the name is copied unchanged.
  if (there == nullptr || back == nullptr) {
    converted.assign(name);
    return NameCrossing::kCarried;
  }
  // A zero byte would end the converter's input early: such a name is no name.
  if (name.find('\0') != std::string_view::npos || !ConvertWhole(there, name, converted)) {
    return NameCrossing::kNotRepresentable;
  }
  std::string again;
  // On kNoRoundTrip converted already holds the forward result, so callers must go by the return
  // value.
  if (!ConvertWhole(back, converted, again) || again != name) return NameCrossing::kNoRoundTrip;
  return NameCrossing::kCarried;
}

}  // namespace

NameCrossing RemoteToLocal(std::string_view remote, charconv::ConvCode code, std::string& local) {
  return Cross(charconv::ReceiveConverter(code), charconv::SendConverter(code), remote, local);
}

NameCrossing LocalToRemote(std::string_view local, charconv::ConvCode code, std::string& remote) {
  return Cross(charconv::SendConverter(code), charconv::ReceiveConverter(code), local, remote);
}

std::string EscapedName(std::string_view name, bool all_bytes) {
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    // With all_bytes the backslash is escaped too, as \x5C, so a name that really contains the
    // text \x41 differs from an escaped byte. Without it, bytes from 0x80 up pass through
    // unchanged.
    if (control || (all_bytes && (byte >= 0x80 || byte == '\\'))) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace vorsal::ops
