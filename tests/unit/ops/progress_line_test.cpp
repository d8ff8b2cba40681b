/*
 * Checks the one-line display of a running transfer, from its counters to the finished text.
 * JobProgress takes file counts and the bytes a FileProgress reports through Moved(), and ViewAt()
 * turns them into a ProgressView. The formatting tests build such a view by hand and pass it to
 * FormatProgressLine(). Widths are counted in screen columns, not bytes.
 */
#include "ops/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "ops/job_progress.h"
#include "platform/clock.h"

namespace vorsal::ops {
namespace {

using text::LocalCode;
constexpr int64_t kMiB = 1 << 20;

// Derives the fields a case does not state. Percent truncates (27 of 64 MiB is 42.18, so 42),
// while the time left rounds up (37 MiB at 5.1 MiB/s is 7.25 s, so 8). A total of 0 counts as 100
// percent and avoids the division; a rate of 0 gives -1 for the time. A negative total leaves both
// fields at their defaults.
ProgressView OneFile(std::string name, int64_t done, int64_t total, int64_t rate) {
  ProgressView view;
  view.name = std::move(name);
  view.done = done;
  view.total = total;
  view.rate = rate;
  if (total >= 0) {
    view.percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    view.seconds_left = rate > 0 ? (total - done + rate - 1) / rate : -1;
  }
  return view;
}

TEST(ProgressLine, FormsOnAWideTerminal) {
  struct Case {
    ProgressView view;
    std::string line;
  };
  ProgressView tree;
  tree.name = "b.bin";
  tree.done = 48 * kMiB + kMiB / 5;
  tree.rate = 5 * kMiB;
  tree.percent = 30;
  tree.files_done = 12;
  tree.files_total = 40;
  ProgressView walking = tree;
  // While the walk still counts files, -1 in both fields makes the line read "12 files" with no
  // percent and no bar.
  walking.files_total = -1;
  walking.percent = -1;
  const Case cases[] = {
      {OneFile("image.bin", 27 * kMiB, 64 * kMiB, 5 * kMiB + kMiB / 10),
       "image.bin  42%  [========>           ]  27.0 MiB / 64.0 MiB  5.1 MiB/s  left 0:08"},
      {OneFile("image.bin", 27 * kMiB, -1, 5 * kMiB), "image.bin  27.0 MiB  5.0 MiB/s"},
      {OneFile("empty", 0, 0, 0), "empty  100%  [====================]  0 B / 0 B  0 B/s"},
      {tree, "12/40 files  b.bin  30%  [======>             ]  48.2 MiB  5.0 MiB/s"},
      {walking, "12 files  b.bin  48.2 MiB  5.0 MiB/s"},
  };
  for (const Case& c : cases) {
    const ProgressText shown = FormatProgressLine(c.view, 100, LocalCode::kUtf8, "left");
    EXPECT_EQ(shown.text, c.line);
    // Byte length can stand for columns because these lines are pure ASCII.
    EXPECT_EQ(shown.columns, static_cast<int>(c.line.size()));
  }
}

TEST(ProgressLine, NarrowTerminalsGiveUpTheBarThenTheNameThenTheRest) {
  const ProgressView view = OneFile("a-rather-long-file-name.tar.gz", 27 * kMiB, 64 * kMiB, 5 * kMiB);
  struct Case {
    int columns;
    std::string line;
  };
  // The full line takes 94 columns with its bar shrunk to 12 cells. At 70 the other fields need 48
  // of the 69 usable columns, so the name is cut to 21, its two dots included. Width 50 drops the
  // time left and 40 the sizes, which lets the name grow again. At 8 the text is simply cut at 7
  // columns.
  const Case cases[] = {
      {95, "a-rather-long-file-name.tar.gz  42%  [=====>      ]  27.0 MiB / 64.0 MiB  5.0 MiB/s  left 0:08"},
      {81, "a-rather-long-file-name.tar.gz  42%  27.0 MiB / 64.0 MiB  5.0 MiB/s  left 0:08"},
      {70, "a-rather-long-file-..  42%  27.0 MiB / 64.0 MiB  5.0 MiB/s  left 0:08"},
      {60, "a-rather-..  42%  27.0 MiB / 64.0 MiB  5.0 MiB/s  left 0:08"},
      {50, "a-rather-l..  42%  27.0 MiB / 64.0 MiB  5.0 MiB/s"},
      {40, "a-rather-long-file-na..  42%  5.0 MiB/s"},
      {20, "42%  5.0 MiB/s"},
      {8, "42%  5."},
  };
  for (const Case& c : cases) {
    const ProgressText shown = FormatProgressLine(view, c.columns, LocalCode::kUtf8, "left");
    EXPECT_EQ(shown.text, c.line) << c.columns;
  }
  // Whatever the width, never into the last column.
  for (int columns = 1; columns <= 140; ++columns) {
    const ProgressText shown = FormatProgressLine(view, columns, LocalCode::kUtf8, "残り");
    // A width of 1 has no column to spare, so one column is accepted there.
    EXPECT_LT(shown.columns, columns > 1 ? columns : 2) << columns;
  }
}

TEST(ProgressLine, TheTimeLeftWordTakesItsColumns) {
  const ProgressView view = OneFile("x", 1, 2, 1);
  // The Japanese word is 6 bytes in UTF-8 but 4 columns wide, the same as the ASCII one.
  EXPECT_EQ(FormatProgressLine(view, 100, LocalCode::kUtf8, "残り").columns,
            FormatProgressLine(view, 100, LocalCode::kUtf8, "left").columns);
}

TEST(ScreenName, ShowsCharactersByTheirColumnsAndNoControlByte) {
  struct Case {
    std::string name;
    LocalCode code;
    int max_columns;
    std::string shown;
    int columns;
  };
  // The two dots count toward the limit: at 7 columns two wide characters and the dots make 6,
  // where a third character would need 8. At 1 not even the dots fit. The split literal keeps the
  // letter b out of the hex escape before it, and the escaped question mark prevents a trigraph.
  const Case cases[] = {
      {"データ.bin", LocalCode::kUtf8, 40, "データ.bin", 10},
      {"データ.bin", LocalCode::kUtf8, 7, "デー..", 6},
      {"データ.bin", LocalCode::kUtf8, 1, "", 0},
      {"a\x1b[31mb\r\n\x7f", LocalCode::kUtf8, 40, "a?[31mb???", 10},
      {"a\xc2\x9b" "b", LocalCode::kUtf8, 40, "a?b", 3},       // C1 control (CSI)
      {"\xff\xc3(\xe3\x81", LocalCode::kUtf8, 40, "?\?(??", 5},  // no characters
      {"e\xcc\x81", LocalCode::kUtf8, 40, "e\xcc\x81", 1},       // a combining accent
      {"\x83\x66\x81\x5b\x83\x5e.bin", LocalCode::kShiftJis, 40, "\x83\x66\x81\x5b\x83\x5e.bin", 10},
      {"\x83\x66\x81\x5b\x83\x5e.bin", LocalCode::kShiftJis, 5, "\x83\x66..", 4},
      {"\xb1\xb2\x1b\x83", LocalCode::kShiftJis, 40, "\xb1\xb2??", 4},  // half-width kana; lone lead
  };
  for (const Case& c : cases) {
    const ProgressText shown = ScreenName(c.name, c.code, c.max_columns);
    EXPECT_EQ(shown.text, c.shown) << c.name;
    EXPECT_EQ(shown.columns, c.columns) << c.name;
  }
}

TEST(ProgressLine, SizesAndTimes) {
  // 5320 bytes is 5.195 KiB, so the decimal is rounded rather than truncated.
  const std::pair<int64_t, std::string> sizes[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {5 * 1024 + 200, "5.2 KiB"},
      {99 * kMiB + kMiB * 9 / 10, "99.9 MiB"}, {123 * kMiB, "123 MiB"}, {1536 * kMiB, "1.5 GiB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(ByteSize(bytes), text);
  // 1000000 s is over 277 hours, which shows the cap at 99:59:59.
  const std::pair<int64_t, std::string> times[] = {
      {0, "0:00"}, {7, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {1000000, "99:59:59"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(ClockTime(seconds), text);
}

TEST(JobProgress, ATreeCountsItsFilesAndThePartOfEachFileInFlight) {
  const uint32_t start = platform::NowMs();
  JobProgress job(true, LocalCode::kUtf8, "left", start);
  TransferSettings settings;
  settings.Progress = &job;
  const FileJob file_job(settings, {.SourcePath = "/remote/dir/b.bin", .SourceBytes = 1000});
  job.FileFound();
  job.FileFound();
  job.FileFound();
  job.FileFound();
  ProgressView view = job.ViewAt(start);
  EXPECT_EQ(view.files_total, -1);  // the walk goes on
  EXPECT_EQ(view.percent, -1);
  job.WalkEnded();
  job.FileHandled();
  {
    // The scope ends this FileProgress before FileHandled() counts the file, so the 50 afterwards
    // is 2 of 4 files with no part in flight.
    FileProgress file(file_job, true);
    ASSERT_NE(file.observer(), nullptr);
    file.Moved({500, nullptr, 520});  // counts what was taken from the source
    view = job.ViewAt(start);
    EXPECT_EQ(view.name, "b.bin");
    EXPECT_EQ(view.files_done, 1);
    EXPECT_EQ(view.files_total, 4);
    EXPECT_EQ(view.done, 500);
    EXPECT_EQ(view.percent, 37);  // (1 + 500/1000) of 4 files
    EXPECT_EQ(view.seconds_left, -1);
  }
  job.FileHandled();
  EXPECT_EQ(job.ViewAt(start).percent, 50);
}

TEST(JobProgress, AFileShowsItsSizeAndTimeLeft) {
  // Starting 10 s in the past and viewing at start + 10000 gives the job elapsed time to compute a
  // rate from, without sleeping.
  const uint32_t start = platform::NowMs() - 10000;
  JobProgress job(false, LocalCode::kUtf8, "left", start);
  TransferSettings settings;
  settings.Progress = &job;
  const FileJob file_job(settings, {.SourcePath = "big.bin", .SourceBytes = 4000});
  FileProgress file(file_job, true);
  file.Moved({1000, nullptr, 1000});
  const ProgressView view = job.ViewAt(start + 10000);
  EXPECT_EQ(view.name, "big.bin");
  EXPECT_EQ(view.done, 1000);
  EXPECT_EQ(view.total, 4000);
  EXPECT_EQ(view.percent, 25);
  EXPECT_GT(view.rate, 0);
  EXPECT_GE(view.seconds_left, 1);
  // A job without a line gives its loop no observer.
  const TransferSettings plain;
  EXPECT_EQ(FileProgress(FileJob(plain, {}), false).observer(), nullptr);
}

}  // namespace
}  // namespace vorsal::ops
