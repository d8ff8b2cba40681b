// The questions of -w and -d and the reading of their answers.
#include <cstdio>
#include <cstring>
#include <string>

#include "ops/ftp_job.h"
#include "ops/probe.h"
#include "ops/questions.h"
#include "platform/console.h"
#include "platform/status_line.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

constexpr int kAnswerChars = 16;

bool IsSingleFileOperation(int operation) {
  return operation == kPutFile || operation == kGetFile || operation == kRenameFile;
}

// Reads one answer line of at most 16 characters: 'y' 0, 'n' 1, else 2.
// The rest of an over-long line is consumed so it cannot answer the next
// question; such a line counts as neither "y" nor "n".
int ReadAnswer() {
  std::fflush(stdout);
  char line[kAnswerChars + 1] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 2;
  const std::size_t length = std::strlen(line);
  if (length == 0 || line[length - 1] != '\n') {
    int ch = 0;
    bool rest = false;
    while ((ch = std::getchar()) != EOF && ch != '\n') rest = true;
    if (rest) return 2;
  }
  if (std::strcmp(line, "y\n") == 0) return 0;
  if (std::strcmp(line, "n\n") == 0) return 1;
  return 2;
}

}  // namespace

int AskOverwrite(int probe, std::string_view path, int operation, int append_flag, int level) {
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
  const int answer = ReadAnswer();
  return answer == 0 ? kGoOn : answer == 1 ? kDeclineFile : kCancelFile;
}

int AskMakeDir(std::string_view path, int operation, int level) {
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
  const int answer = ReadAnswer();
  return answer == 0 ? kGoOn : answer == 1 ? kDeclineDir : kCancelDir;
}

}  // namespace vorsal::ops
