// Expectations hold Japanese text: this file is compiled into Shift-JIS like the program's texts.
#include <gtest/gtest.h>

#include <string>

#include "ops/dir_transfer_report.h"

using vorsal::ops::DirTotals;
using vorsal::ops::FileJob;
using vorsal::ops::FtpJob;
using vorsal::ops::TransferSettings;

namespace {

// The permission is the octal digits read as a decimal number, so 755 here stands for mode 0755
// and prints as the same three digits.
FtpJob SummaryJob(int type, int64_t bytes, int64_t ms, int permission) {
  FtpJob job;
  job.HostAddress = "127.0.0.2";
  job.SourcePath = "/src";
  job.DestPath = "/pub";
  job.Type = type;
  job.DestBytes = bytes;
  job.ElapsedMs = ms;
  job.Permission = static_cast<int16_t>(permission);
  return job;
}

// Type 0 adds an A to the stem's label, 1 adds a B and 2 adds nothing. The summary reads as a
// success when both totals are equal; {1, 2} and {0, 3} read as merely ended.
TEST(DirSummary, TimeRateStatusLabelAndPermission) {
  const struct {
    const char* stem;
    int type;
    // The rate is bits per millisecond, cut to a whole number before it is scaled: 5 bytes in 3 ms
    // give 40 / 3 = 13, then 13 * 1000 / 1024 = 12. Scaling before dividing by the time would
    // print 13.
    int64_t bytes;
    // A time of 0 counts as 1 ms in the rate, so 1000 bytes give 8000 * 1000 / 1024 = 7812. Both 0
    // and 1 still print as 0 msec, while 2 and 3 print as they are.
    int64_t ms;
    // Printed with at least three digits (44 becomes 044), and left out when it is 0 or when
    // with_permission is false, as in the 644 row.
    int permission;
    bool with_permission;
    DirTotals totals;
    const char* expected;
  } cases[] = {
      {"DPUT", 2, 1000, 0, 0, true, {2, 2},
       "ディレクトリ転送(DPUT)成功.  転送ファイル数:2 files  転送サイズ:1000 bytes  転送時間:0 msec  "
       "転送速度:7812 Kbps  リモートホスト:127.0.0.2  転送元ディレクトリ:/src (2 files)  転送先ディレクトリ:/pub\n"},
      {"DPUT", 0, 1000, 1, 755, true, {1, 2},
       "ディレクトリ転送(DPUTA)終了.  転送ファイル数:1 files  転送サイズ:1000 bytes  転送時間:0 msec  "
       "転送速度:7812 Kbps  リモートホスト:127.0.0.2  転送元ディレクトリ:/src (2 files)  転送先ディレクトリ:/pub"
       "  アクセス権:755\n"},
      {"DPUT", 1, 3000, 2, 44, true, {1, 1},
       "ディレクトリ転送(DPUTB)成功.  転送ファイル数:1 files  転送サイズ:3000 bytes  転送時間:2 msec  "
       "転送速度:11718 Kbps  リモートホスト:127.0.0.2  転送元ディレクトリ:/src (1 files)  転送先ディレクトリ:/pub"
       "  アクセス権:044\n"},
      {"DGET", 1, 5, 3, 0, false, {0, 3},
       "ディレクトリ転送(DGETB)終了.  転送ファイル数:0 files  転送サイズ:5 bytes  転送時間:3 msec  "
       "転送速度:12 Kbps  リモートホスト:127.0.0.2  転送元ディレクトリ:/src (3 files)  転送先ディレクトリ:/pub\n"},
      {"DGET", 2, 0, 0, 644, false, {1, 1},
       "ディレクトリ転送(DGET)成功.  転送ファイル数:1 files  転送サイズ:0 bytes  転送時間:0 msec  "
       "転送速度:0 Kbps  リモートホスト:127.0.0.2  転送元ディレクトリ:/src (1 files)  転送先ディレクトリ:/pub\n"},
  };
  for (const auto& c : cases) {
    FtpJob job = SummaryJob(c.type, c.bytes, c.ms, c.permission);
    testing::internal::CaptureStdout();
    vorsal::ops::PrintDirSummary(job, c.stem, c.totals, c.with_permission);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    // The job is changed by the call: a time of 0 is raised to 1 in it, although the line shows 0.
    EXPECT_GE(job.ElapsedMs, 1);
  }
}

TEST(DirSummary, RateOfLargeTotalsDoesNotOverflow) {
  // 3 GiB in 1.5 s: 3 * 2^30 * 8 / 1500 * 1000 / 1024 = 16384000 Kbps.
  FtpJob job = SummaryJob(1, 3LL << 30, 1536, 0);
  testing::internal::CaptureStdout();
  vorsal::ops::PrintDirSummary(job, "DGET", {1, 1}, false);
  const std::string out = testing::internal::GetCapturedStdout();
  // The byte count alone is past the signed 32-bit range. Its 25769803776 bits over 1536 ms are
  // exactly 16777216, and the product with 1000 again needs 64 bits before 1024 divides it to
  // 16384000.
  EXPECT_NE(out.find("転送サイズ:3221225472 bytes  転送時間:1536 msec  転送速度:16384000 Kbps"), std::string::npos)
      << out;
}

// A skip turns into 0 so that the tree goes on, while 3, 4 and failures that are no skip come back
// unchanged. Neighbouring codes can differ: -43000 is a skip, but -33000 ends the tree. The
// message for a missing directory names the parent of DestPath, /pub/in, not the file.
TEST(DirTransferFileResult, SkipsPrintTheirLineAndGoOn) {
  const TransferSettings settings;
  const FileJob file_job(settings, {.SourcePath = "/data/a.txt", .DestPath = "/pub/in/a.txt"});
  const struct {
    int result;
    int returned;
    const char* line;
  } cases[] = {
      {-33100, 0, "転送スキップ. 転送先ファイル( /pub/in/a.txt )はすでにディレクトリとして存在しています.\n"},
      {-33200, 0, "転送スキップ. 転送先ファイル( /pub/in/a.txt )はすでに存在しています.\n"},
      {-33210, 0, "転送スキップ. 追加先ファイル( /pub/in/a.txt )が存在しません.\n"},
      {-33300, 0, "転送スキップ. 転送先ディレクトリ( /pub/in )が存在しません.\n"},
      {-37100, 0, "転送スキップ. 転送先ファイル( /pub/in/a.txt )の転送要求が拒否されました.\n"},
      {-37101, 0, "転送スキップ. 転送先ファイル( /pub/in/a.txt )の追加要求が拒否されました.\n"},
      {-43100, 0, "転送スキップ. 転送先ファイル( /pub/in/a.txt )はすでにディレクトリとして存在しています.\n"},
      {-43300, 0, "転送スキップ. 転送先ディレクトリ( /pub/in )が存在しません.\n"},
      {-47100, 0, "転送スキップ. 転送元ファイル( /data/a.txt )の転送要求が拒否されました.\n"},
      {-43000, 0, "転送スキップ. 転送元ファイル( /data/a.txt )が存在しないか、通常のファイルではありません.\n"},
      {1, 0, "転送スキップ. ユーザ要求によりファイル( /pub/in/a.txt )の転送をスキップしました.\n"},
      {2, 0, "転送スキップ. ユーザ要求によりファイル( /pub/in/a.txt )の転送をスキップしました.\n"},
      {3, 3, ""},
      {4, 4, ""},
      // A failure that is no skip ends the tree; with -dd (ReportFlag 1) a line names the file.
      {-33000, -33000, "転送中止. 転送元( /data/a.txt )の処理で異常が発生したため、ディレクトリ転送を中止します.\n"},
      {-47300, -47300, "転送中止. 転送元( /data/a.txt )の処理で異常が発生したため、ディレクトリ転送を中止します.\n"},
  };
  for (const auto& c : cases) {
    FtpJob job;
    DirTotals totals{0, 1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(vorsal::ops::TakeFileResult(c.result, file_job, job, totals), c.returned) << c.result;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.result;
    // A skip also returns 0, so the return value cannot tell it from a transferred file; only this
    // count does.
    EXPECT_EQ(totals.succeeded, 0);
  }
}

// ReportFlag decides only about the line. The failure code must still come back, or the caller
// would go on with the tree.
TEST(DirTransferFileResult, WithoutDdTheFailureThatEndsTheTreePrintsNoLine) {
  TransferSettings settings;
  settings.ReportFlag = 0;
  const FileJob file_job(settings, {.SourcePath = "/data/a.txt"});
  FtpJob job;
  DirTotals totals{0, 1};
  testing::internal::CaptureStdout();
  EXPECT_EQ(vorsal::ops::TakeFileResult(-42245, file_job, job, totals), -42245);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The job gathers the sums for the whole tree: 5 + 10 bytes, 1 + 4 ms, and one more success, from
// 2 to 3.
TEST(DirTransferFileResult, SuccessAddsTheFileCounts) {
  const TransferSettings settings;
  const FileJob file_job(settings, {.DestBytes = 10, .ElapsedMs = 4});
  FtpJob job;
  job.DestBytes = 5;
  job.ElapsedMs = 1;
  DirTotals totals{2, 3};
  EXPECT_EQ(vorsal::ops::TakeFileResult(0, file_job, job, totals), 0);
  EXPECT_EQ(totals.succeeded, 3);
  EXPECT_EQ(job.DestBytes, 15);
  EXPECT_EQ(job.ElapsedMs, 5);
}

}  // namespace
