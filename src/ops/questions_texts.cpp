// The questions of -w and -d and the reading of their answers.
#include <cstdint>
#include <cstdio>
#include <string>

#include "ops/ftp_job.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "platform/answer_input.h"
#include "platform/console.h"
#include "platform/status_line.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

constexpr int kAnswerChars = 16;
constexpr int64_t kAnswerWaitSliceMs = 4000;  // per wait count, as a reply's budget

bool IsSingleFileOperation(int operation) {
  return operation == kPutFile || operation == kGetFile || operation == kRenameFile;
}

// Reads one answer line: "y" 0, "n" 1, else 2. The whole line is consumed
// so it cannot answer the next question. An input that ends, or that is no
// terminal and gives no line within the job's wait budget (a pipe nobody
// writes), answers 2 as well: the answer that changes nothing.
int ReadAnswer(int wait_count) {
  std::fflush(stdout);
  std::string line;
  const int64_t wait_ms = static_cast<int64_t>(wait_count < 1 ? 1 : wait_count) * kAnswerWaitSliceMs;
  if (platform::ReadInputLine(line, kAnswerChars, wait_ms) != platform::LineRead::kLine) return 2;
  if (line == "y") return 0;
  if (line == "n") return 1;
  return 2;
}

}  // namespace

int AskOverwrite(int probe, std::string_view path, int operation, int append_flag, int level,
                 int wait_count) {
  const bool exists_question = append_flag == 0 && probe == kIsFile;
  const bool create_question = append_flag != 0 && probe == kAbsent;
  if (!exists_question && !create_question) return kGoOn;
  if (level == 0) return kGoOn;
  if (level == 2) return exists_question ? -3200 : -3210;
  const platform::StatusLineHold hold;  // the progress line stays away until answered
  const std::string p(path);
  const bool single = IsSingleFileOperation(operation);
  if (exists_question) {
    platform::ConsolePrint(stdout, single ? "ファイル( %s ) がすでに存在します。上書きしますか？ (y/n) "
                       : "ファイル( %s ) がすでに存在します。上書きしますか？ (y/n/cancel) ",
                p.c_str());
  } else {
    platform::ConsolePrint(stdout, single ? "ファイル( %s ) が存在しません。新しく作成しますか？ (y/n) "
                       : "ファイル( %s ) が存在しません。新しく作成しますか？ (y/n/cancel) ",
                p.c_str());
  }
  const int answer = ReadAnswer(wait_count);
  return answer == 0 ? kGoOn : answer == 1 ? kDeclineFile : kCancelFile;
}

int AskMakeDir(std::string_view path, int operation, int level, int wait_count) {
  if (level == 2) return -3300;
  if (level == 0) return kGoOn;
  const platform::StatusLineHold hold;  // the progress line stays away until answered
  std::string parent(path);
  text::CutLastComponent(parent);
  const char* format =
      operation == kPutFile || operation == kGetFile
          ? "転送先にディレクトリ( %s ) が存在しません。作成しますか？ (y/n) "
      : operation == kRenameFile
          ? "名称変更後のディレクトリ( %s ) が存在しません。作成しますか？ (y/n) "
          : "転送先にディレクトリ( %s ) が存在しません。作成しますか？ (y/n/cancel) ";
  platform::ConsolePrint(stdout, format, parent.c_str());
  const int answer = ReadAnswer(wait_count);
  return answer == 0 ? kGoOn : answer == 1 ? kDeclineDir : kCancelDir;
}

}  // namespace vorsal::ops
