/*
 * Writes a job's outcome as lines of JSON, one object per call, to the descriptor in the shared
 * RunRecord. WriteFileRecord also raises that RunRecord's counters and WriteJobRecord reads them,
 * so the job's line has to follow its files' lines. Both take their leading fields from Common and
 * add their own through Record, whose text values are converted to UTF-8 first and escaped second.
 * Without a RunRecord neither does anything.
 */
#include "ops/run_record.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include "charconv/converters.h"
#include "platform/clock.h"
#include "text/local_code.h"
#include "transport/resolve.h"

namespace vorsal::ops {
namespace {

// Length of the UTF-8 character that starts at text[i], or 0 when the bytes
// there are no well-formed character.
std::size_t Utf8CharAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The lead byte narrows the second byte's range: lower values after E0 and F0 would be overlong
  // forms, higher ones after ED surrogates, and F4 90 would pass U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A character cut off by the end counts as malformed: with E3 81 as the last two bytes, i + 3
  // exceeds the size.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// A local-code text as UTF-8: Shift-JIS converted, when it converts.
std::string AsUtf8(std::string_view text) {
  if (text::CurrentLocalCode() == text::LocalCode::kUtf8 || text.empty()) return std::string(text);
  const auto length = static_cast<int32_t>(text.size());
  std::vector<unsigned char> out(charconv::OutputAreaSize(charconv::SjisToUtf, length));
  charconv::ConvState state = 0;
  const int32_t n = charconv::SjisToUtf(out.data(), reinterpret_cast<const unsigned char*>(text.data()),  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
                                        length, &state);
  // A failed conversion, or one that ends with state left over, falls back to the original bytes;
  // AppendEscaped then spells out those that are not UTF-8.
  if (n < 0 || state != 0) return std::string(text);
  return std::string(out.begin(), out.begin() + n);
}

// Advances by whole characters, or by one byte where none is well formed, so the output stays
// valid UTF-8 whatever comes in.
void AppendEscaped(std::string& out, std::string_view text) {
  char hex[8];
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = Utf8CharAt(text, i);
    if (length == 0) {
      // The backslash is itself escaped for JSON: a stray byte FF is written as \\xFF, which a
      // parser reads back as the four characters \xFF.
      std::snprintf(hex, sizeof hex, "\\\\x%02X", static_cast<unsigned char>(c));
      out += hex;
      ++i;
      continue;
    }
    // The cast in the next test keeps bytes from 0x80 up, negative where char is signed, from
    // passing as control codes.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
}

std::string IsoTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[96];
  // tm_year counts from 1900 and tm_mon from 0; the nanoseconds are cut, not rounded, so 987654321
  // gives .987.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000);
  return text;
}

// The control port the job connects to: -cp, else the service database's
// "ftp", else 21 (as the control connection chooses it).
int PortOf(const RunRecord& run) {
  if (!run.port_text.empty()) {
    int port = 0;
    // port stays 0 when no number can be read or it overflows int.
    std::from_chars(run.port_text.data(), run.port_text.data() + run.port_text.size(), port);
    return port;
  }
  return transport::FtpServicePort();
}

const char* TypeName(int32_t type) {
  if (type == kAscii) return "ascii";
  if (type == kBinary) return "binary";
  return "auto";
}

// Builds one JSON object from left to right. The constructor writes the first field, which lets
// Name put a comma before each later one; Write closes the object, so it comes last and only once.
// Names, kind and Raw values go in unescaped and must be plain literals.
class Record {
 public:
  explicit Record(const char* kind) : text_("{\"record\":\"" + std::string(kind) + "\"") {}
  Record& Text(const char* name, std::string_view value) {
    Name(name);
    text_ += JsonString(value);
    return *this;
  }
  Record& Number(const char* name, long long value) {
    Name(name);
    text_ += std::to_string(value);
    return *this;
  }
  Record& Raw(const char* name, const char* value) {
    Name(name);
    text_ += value;
    return *this;
  }
  // One write: the line is whole in the file or not there at all.
  void Write(int fd) {
    text_ += "}\n";
    const ssize_t written = write(fd, text_.data(), text_.size());
    static_cast<void>(written);  // a record that cannot be written changes no job's outcome
  }

 private:
  void Name(const char* name) {
    text_ += ",\"";
    text_ += name;
    text_ += "\":";
  }
  std::string text_;
};

// The fields every record of the job starts with, then its paths; type is
// the job's or the file's.
Record Common(const char* kind, const TransferSettings& settings, const FileFacts& paths) {
  // Needs a non-null Record; both callers have already returned if it is null.
  const RunRecord& run = *settings.Record;
  Record record(kind);
  record.Text("time", IsoTimeNow())
      .Text("host", run.host)
      .Text("address", settings.HostAddress)
      .Number("port", PortOf(run))
      .Text("user", run.user)
      .Text("command", run.command)
      .Text("mode", settings.ActiveMode == 1 ? "ACTV" : "PASV")
      .Text("type", TypeName(paths.Type));
  // SourcePath is the local side of a send but the remote side of a receive; any other operation
  // records SourcePath alone.
  if (IsSend(settings.Operation)) {
    record.Text("local", paths.SourcePath).Text("remote", paths.DestPath);
  } else if (IsReceive(settings.Operation)) {
    record.Text("local", paths.DestPath).Text("remote", paths.SourcePath);
  } else {
    record.Raw("local", "null").Text("remote", paths.SourcePath);
  }
  return record;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  AppendEscaped(out, AsUtf8(text));
  out += '"';
  return out;
}

void WriteFileRecord(const FileJob& file, int result) {
  if (!file.settings.Record) return;
  RunRecord& run = *file.settings.Record;
  // A positive result, a stop rather than a failure, raises neither counter.
  if (result == 0) {
    ++run.files_done;
  } else if (result < 0) {
    ++run.files_failed;
  }
  Record record = Common("file", file.settings, file);
  record.Number("bytes", file.DestBytes).Number("ms", file.ElapsedMs).Number("result", result);
  if (file.settings.Confirm) {
    const ConfirmOutcome& seen = file.Confirmation;
    if (seen.matched == 1) ++run.files_confirmed;
    // With no outcome to show, the four fields are written as null, so a file record has them
    // whenever Confirm is set.
    if (seen.matched < 0) {
      record.Raw("method", "null").Raw("digest", "null").Raw("server_digest", "null").Raw("matched", "null");
    } else {
      record.Text("method", seen.method);
      if (seen.digest.empty()) {
        record.Raw("digest", "null");
      } else {
        record.Text("digest", seen.digest);
      }
      if (seen.server_digest.empty()) {
        record.Raw("server_digest", "null");
      } else {
        record.Text("server_digest", seen.server_digest);
      }
      record.Raw("matched", seen.matched == 1 ? "true" : "false");
    }
    if (*seen.line_ends != '\0') record.Text("line_ends", seen.line_ends);
  }
  record.Write(run.file.get());
}

void WriteJobRecord(const FtpJob& job, int result, int exit_status) {
  if (!job.Record) return;
  RunRecord& run = *job.Record;
  Record record = Common("job", job, job);
  // ms runs from start_ms, not from job.ElapsedMs, which RunAttempt sets back to 0 at each
  // attempt.
  record.Number("bytes", job.DestBytes)
      .Number("ms", static_cast<uint32_t>(platform::NowMs() - run.start_ms))
      .Number("files", run.files_done.load())
      .Number("failed", run.files_failed.load());
  if (job.Confirm) record.Number("confirmed", run.files_confirmed.load());
  record.Number("result", result).Number("exit", exit_status);
  record.Write(run.file.get());
}

}  // namespace vorsal::ops
