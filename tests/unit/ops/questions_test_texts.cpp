// The -w and -d questions: which question is asked (texts stated in UTF-8,
// compiled to CP932 like the program's own) and how each answer line counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "ops/ftp_job.h"
#include "ops/questions.h"

namespace vorsal::ops {
namespace {

// Makes the given text the rest of standard input.
void FeedStdin(const std::string& text) {
  // One file per process: ctest runs the tests of this file in parallel.
  const auto path = std::filesystem::temp_directory_path() /
                    ("vorsal-questions-input-" + std::to_string(getpid()));
  // Opening for writing empties the file, so nothing of the previous case's text remains.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this helper only; the calling test is marked failed but runs on.
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  // Reopening keeps the stdin stream the asking code reads from, and drops input that an earlier
  // case left in its buffer.
  ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
}

// A question arises in two situations: probe 1 without append (the file exists) and probe 0 with
// append (nothing to append to). Level 0 then goes on silently, 1 asks, and 2 fails with a code of
// its own for each situation. Probe 3 raises no question with either append value.
struct OverwriteCase {
  int probe, operation, append, level;
  const char* input;
  int result;
  const char* question;
};

const char kExists[] = "ファイル( d/a.txt ) がすでに存在します。上書きしますか？ (y/n) ";
const char kExistsDir[] = "ファイル( d/a.txt ) がすでに存在します。上書きしますか？ (y/n/cancel) ";
const char kCreate[] = "ファイル( d/a.txt ) が存在しません。新しく作成しますか？ (y/n) ";
const char kCreateDir[] = "ファイル( d/a.txt ) が存在しません。新しく作成しますか？ (y/n/cancel) ";

TEST(AskOverwrite, QuestionAndAnswerByProbeLevelAndAppend) {
  // Only an exact lower-case y gives 0 and n gives 1. Any other line tried here, an empty one, a
  // capital Y or the end of input gives 3, the same as cancel, even where the question does not
  // offer cancel.
  const OverwriteCase cases[] = {
      {1, kPutFile, 0, 1, "y\n", 0, kExists},
      {1, kGetFile, 0, 1, "n\n", 1, kExists},
      {1, kPutDirectory, 0, 1, "n\n", 1, kExistsDir},
      {1, kRenameFile, 0, 1, "cancel\n", 3, kExists},
      {1, kPutFile, 0, 1, "Y\n", 3, kExists},
      {1, kPutFile, 0, 1, "\n", 3, kExists},
      {1, kPutFile, 0, 1, "", 3, kExists},
      {0, kPutFile, 1, 1, "y\n", 0, kCreate},
      {0, kGetDirectory, 1, 1, "n\n", 1, kCreateDir},
      {1, kPutFile, 0, 0, "", 0, ""},
      {1, kPutFile, 0, 2, "", -3200, ""},
      {0, kPutFile, 1, 0, "", 0, ""},
      {0, kPutFile, 1, 2, "", -3210, ""},
      {0, kPutFile, 0, 2, "", 0, ""},
      {3, kPutFile, 0, 2, "", 0, ""},
      {1, kPutFile, 1, 2, "", 0, ""},
      {3, kPutFile, 1, 2, "", 0, ""},
  };
  for (const auto& c : cases) {
    FeedStdin(c.input);
    ::testing::internal::CaptureStdout();
    const int result = AskOverwrite(c.probe, "d/a.txt", c.operation, c.append, c.level, 6);
    // The capture ends before the comparison, so a failure message from gtest reaches the real
    // stdout.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.question)
        << c.probe << " " << c.operation << " " << c.append << " " << c.level;
    EXPECT_EQ(result, c.result) << c.probe << " " << c.operation << " " << c.append << " " << c.level;
  }
}

TEST(AskOverwrite, AnOverLongAnswerCancelsAndDoesNotAnswerTheNextQuestion) {
  // The first question must consume its whole line, however long. If the surplus stayed in the
  // input, the second question would read leftover letters instead of its own y and would not
  // return 0.
  FeedStdin("yyyyyyyyyyyyyyyyyyyyyyyy\ny\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(AskOverwrite(1, "d/a.txt", kPutDirectory, 0, 1, 6), 3);
  EXPECT_EQ(AskOverwrite(1, "d/a.txt", kPutDirectory, 0, 1, 6), 0);
  ::testing::internal::GetCapturedStdout();
}

// Here n gives 2 and anything else but y gives 4, so these results differ from those of
// AskOverwrite.
struct MakeDirCase {
  int operation, level;
  const char* input;
  int result;
  const char* question;
};

TEST(AskMakeDir, QuestionNamesTheParentDirectory) {
  const MakeDirCase cases[] = {
      {kPutFile, 1, "y\n", 0, "転送先にディレクトリ( pub/x ) が存在しません。作成しますか？ (y/n) "},
      {kGetFile, 1, "n\n", 2, "転送先にディレクトリ( pub/x ) が存在しません。作成しますか？ (y/n) "},
      {kRenameFile, 1, "x\n", 4, "名称変更後のディレクトリ( pub/x ) が存在しません。作成しますか？ (y/n) "},
      {kPutDirectory, 1, "n\n", 2,
       "転送先にディレクトリ( pub/x ) が存在しません。作成しますか？ (y/n/cancel) "},
      {kRenameDirectory, 1, "", 4,
       "転送先にディレクトリ( pub/x ) が存在しません。作成しますか？ (y/n/cancel) "},
      {kPutFile, 0, "", 0, ""},
      {kPutFile, 2, "", -3300, ""},
  };
  for (const auto& c : cases) {
    FeedStdin(c.input);
    ::testing::internal::CaptureStdout();
    // The call gets the file's path, while the question names its parent, pub/x.
    const int result = AskMakeDir("pub/x/a.txt", c.operation, c.level, 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.question) << c.operation << " " << c.level;
    EXPECT_EQ(result, c.result) << c.operation << " " << c.level;
  }
}

}  // namespace
}  // namespace vorsal::ops
