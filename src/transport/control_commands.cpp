#include "transport/control_commands.h"

#include <array>
#include <limits>
#include <vector>

#include "cli/paths.h"
#include "transport/control_channel.h"

namespace vorsal::transport {
namespace {

constexpr std::size_t kReplyArea = 512;
using ReplyArea = std::array<char, kReplyArea + 1>;

IoControl CommandIo(charconv::ConvCode conv, int wait_count) {
  IoControl io;
  io.Code = conv;
  io.WaitCount = static_cast<int16_t>(wait_count);
  return io;
}

std::string Line(std::string_view verb, std::string_view argument) {
  std::string line(verb);
  if (!argument.empty()) {
    line += ' ';
    line += argument;
  }
  line += "\r\n";
  return line;
}

int Exchange(int control, std::string_view verb, std::string_view argument,
             std::span<char> reply, std::string_view expected, charconv::ConvCode conv,
             int wait_count, std::FILE* trace) {
  IoControl io = CommandIo(conv, wait_count);
  return CommandReply(control, Line(verb, argument), reply, expected, io, trace);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Text after the reply code and its separator.
std::string_view AfterCode(const ReplyArea& reply) {
  const std::string_view text(reply.data());
  return text.size() > 4 ? text.substr(4) : std::string_view{};
}

}  // namespace

int SetTransferType(int control, int binary_flag, int wait_count, std::FILE* trace) {
  IoControl io = CommandIo(0, wait_count);
  return CommandReply(control, binary_flag == 1 ? "TYPE I\r\n" : "TYPE A\r\n", {}, {}, io, trace);
}

int64_t QueryRemoteFile(int control, std::string_view path, std::string_view expected,
                        charconv::ConvCode conv, int wait_count, std::FILE* trace) {
  ReplyArea reply{};
  const int outcome = Exchange(control, "SIZE", path, reply, expected, conv, wait_count, trace);
  if (outcome == 1) return -5000;
  if (outcome < 0) return outcome;
  std::string_view rest = AfterCode(reply);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  int64_t size = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (const char c : rest) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    size = size > (kMax - digit) / 10 ? kMax : size * 10 + digit;
  }
  return size;
}

int SimpleCommand(int control, std::string_view verb, std::string_view argument,
                  std::span<char> reply, std::string_view expected, charconv::ConvCode conv,
                  int wait_count, std::FILE* trace) {
  const int outcome = Exchange(control, verb, argument, reply, expected, conv, wait_count, trace);
  return outcome == 1 ? -5000 : outcome;
}

int GetRemoteDir(int control, std::string& path, charconv::ConvCode conv, int wait_count,
                 std::FILE* trace) {
  ReplyArea reply{};
  const int outcome = Exchange(control, "PWD", {}, reply, "257", conv, wait_count, trace);
  if (outcome == 1) return -5000;
  if (outcome < 0) return outcome;
  std::string_view word = AfterCode(reply);
  while (!word.empty() && IsBlank(word.front())) word.remove_prefix(1);
  std::size_t end = 0;
  while (end < word.size() && !IsBlank(word[end])) ++end;
  word = word.substr(0, end);
  if (!word.empty() && (word.front() == '"' || word.front() == '\'')) {
    const std::string_view inner = word.substr(1);
    const std::size_t close = cli::FindSeparator(inner, '"', '\'');
    if (close == cli::kNoPosition) return -5001;
    word = inner.substr(0, close);
  }
  path.assign(word);
  return 0;
}

int EnterOrMakeDirs(int control, std::string_view path, charconv::ConvCode conv, int wait_count,
                    std::FILE* trace) {
  std::vector<std::string> components;
  cli::SplitPath(path, components);
  // An empty component (a leading separator) makes the next one absolute.
  std::vector<std::string> dirs;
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
    if (!created && !last) {
      const int entered = Exchange(control, "CWD", dirs[i], {}, "250", conv, wait_count, trace);
      if (entered == 0) continue;
      if (entered < 0) return entered - 100;
    }
    created = true;
    const int made = Exchange(control, "MKD", dirs[i], {}, "257", conv, wait_count, trace);
    if (made == 1) return -5200;
    if (made < 0) return made - 200;
    const int entered = Exchange(control, "CWD", dirs[i], {}, "250", conv, wait_count, trace);
    if (entered == 1) return -5100;
    if (entered < 0) return entered - 100;
  }
  return 0;
}

int RequestList(int control, std::string_view argument, charconv::ConvCode conv, int wait_count,
                std::FILE* trace) {
  const int outcome = Exchange(control, "LIST", argument, {}, "150,125", conv, wait_count, trace);
  return outcome == 1 ? -5000 : outcome;
}

}  // namespace vorsal::transport
