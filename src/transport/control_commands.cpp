/*
 * Turns single FTP commands into calls that return 0, a value or a negative code. A line is built
 * from verb and argument, goes through the session's CommandReply, and the outcome is mapped: 1
 * becomes a code in the -5000 range, while negative transport codes pass on, shifted where one
 * call sends several kinds of command. Replies that carry a value are read into a local area and
 * parsed after the code.
 */
#include "transport/control_commands.h"

#include <array>
#include <limits>
#include <vector>

#include "text/paths.h"

namespace vorsal::transport {
namespace {

// The array adds one byte for the NUL, as the reader fills at most size - 1 bytes.
constexpr std::size_t kReplyArea = 512;
using ReplyArea = std::array<char, kReplyArea + 1>;

std::string Line(std::string_view verb, std::string_view argument) {
  std::string line(verb);
  if (!argument.empty()) {
    line += ' ';
    line += argument;
  }
  line += "\r\n";
  return line;
}

// A command carrying a name, sent with the session's name conversion.
int Exchange(ControlSession& control, std::string_view verb, std::string_view argument,
             std::span<char> reply, std::string_view expected) {
  return control.CommandReply(Line(verb, argument), reply, expected, LineCode::kNames);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Text after the reply code and its separator.
std::string_view AfterCode(const ReplyArea& reply) {
  // The view ends at the first NUL, so unused bytes of the area are not parsed.
  const std::string_view text(reply.data());
  return text.size() > 4 ? text.substr(4) : std::string_view{};
}

}  // namespace

int SetTransferType(ControlSession& control, bool binary) {
  return control.CommandReply(binary ? "TYPE I\r\n" : "TYPE A\r\n", {}, {});
}

int64_t QueryRemoteFile(ControlSession& control, std::string_view path) {
  ReplyArea reply{};
  const int outcome = Exchange(control, "SIZE", path, reply, "213");
  if (outcome == 1) return -5000;
  if (outcome < 0) return outcome;
  std::string_view rest = AfterCode(reply);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  int64_t size = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (const char c : rest) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // The test comes before the multiplication, so size cannot overflow: after 922337203685477580
    // a digit 7 gives exactly the maximum, an 8 stays at the maximum, and so does every digit
    // after it.
    size = size > (kMax - digit) / 10 ? kMax : size * 10 + digit;
  }
  return size;
}

void SendAhead(ControlSession& control, std::string_view verb, std::string_view argument, Repeat repeat) {
  // Line and kNames must match what Exchange sends: the session recognises a planned command by
  // comparing the whole line and its code.
  control.SendWithNext(Line(verb, argument), LineCode::kNames, repeat);
}

int SimpleCommand(ControlSession& control, std::string_view verb, std::string_view argument,
                  std::string_view expected) {
  const int outcome = Exchange(control, verb, argument, {}, expected);
  return outcome == 1 ? -5000 : outcome;
}

int ChangeToParent(ControlSession& control) {
  const int outcome = control.CommandReply("CWD ..\r\n", {}, "250");
  return outcome == 1 ? -5000 : outcome;
}

int GetRemoteDir(ControlSession& control, std::string& path) {
  ReplyArea reply{};
  const int outcome = Exchange(control, "PWD", {}, reply, "257");
  if (outcome == 1) return -5000;
  if (outcome < 0) return outcome;
  std::string_view word = AfterCode(reply);
  while (!word.empty() && IsBlank(word.front())) word.remove_prefix(1);
  std::size_t end = 0;
  while (end < word.size() && !IsBlank(word[end])) ++end;
  word = word.substr(0, end);
  // Either quote character opens and closes the name, so "/pub" in quotes gives /pub; a word
  // without an opening quote is taken whole. path changes only on success.
  if (!word.empty() && (word.front() == '"' || word.front() == '\'')) {
    const std::string_view inner = word.substr(1);
    const std::size_t close = text::FindSeparator(inner, '"', '\'');
    if (close == text::kNoPosition) return -5001;
    word = inner.substr(0, close);
  }
  path.assign(word);
  return 0;
}

int EnterOrMakeDirs(ControlSession& control, std::string_view path) {
  std::vector<std::string> components;
  text::SplitPath(path, components);
  // An empty component (a leading separator) makes the next one absolute.
  std::vector<std::string> dirs;
  // The path /a/b/file splits into an empty part, a and b, which gives the steps /a and then b,
  // each relative to the directory entered before it.
  bool absolute_next = false;
  for (const std::string& part : components) {
    if (part.empty()) {
      absolute_next = true;
      continue;
    }
    dirs.push_back(absolute_next ? "/" + part : part);
    absolute_next = false;
  }
  bool created = false;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const bool last = i + 1 == dirs.size();
    // CWD alone is tried only while the directories so far existed. The last one goes straight to
    // MKD, and so does everything below a directory just made, since nothing can exist there yet.
    if (!created && !last) {
      const int entered = Exchange(control, "CWD", dirs[i], {}, "250");
      if (entered == 0) continue;
      // The shift tells which command failed: a transport code -45 becomes -145 for CWD and -245
      // for MKD.
      if (entered < 0) return entered - 100;
    }
    created = true;
    const int made = Exchange(control, "MKD", dirs[i], {}, "257");
    if (made == 1) return -5200;
    if (made < 0) return made - 200;
    const int entered = Exchange(control, "CWD", dirs[i], {}, "250");
    if (entered == 1) return -5100;
    if (entered < 0) return entered - 100;
  }
  return 0;
}

int RequestList(ControlSession& control, std::string_view argument) {
  // Naming 150 and 125 as expected makes the reader stop at this preliminary reply; otherwise it
  // would read on for a final one, which comes only after the listing.
  const int outcome = Exchange(control, "LIST", argument, {}, "150,125");
  return outcome == 1 ? -5000 : outcome;
}

}  // namespace vorsal::transport
