/*
 * Prints the success line in pieces: a file or directory form first, the optional rights field
 * next, and the newline last.
 */
#include <cstdio>

#include "ops/probe.h"
#include "ops/rename_texts.h"
#include "platform/console.h"

namespace vorsal::ops {

void PrintRenameReport(const FtpJob& job) {
  // The two tests exclude each other, so a missing parent gives "rename + make directory" and an
  // overwrite carries no suffix.
  const char* const action = job.ActionKind == kIsFile ? "overwrite" : "rename";
  const char* const made = job.ActionKind == kParentMissing ? " + make directory" : "";
  const long long ms = job.ElapsedMs;
  if (job.Operation == kRenameFile) {
    platform::ConsolePrint(stdout, "ファイル名変更成功.  操作:%s%s  処理時間:%lld msec  リモートホスト:%s  変更前:%s (%lld bytes)  変更後:%s",
                action, made, ms, job.HostAddress.c_str(), job.SourcePath.c_str(),
                static_cast<long long>(job.SourceBytes), job.DestPath.c_str());
  } else {
    platform::ConsolePrint(stdout, "ディレクトリ名変更成功.  操作:%s%s  処理時間:%lld msec  リモートホスト:%s  変更前:%s  変更後:%s",
                action, made, ms, job.HostAddress.c_str(), job.SourcePath.c_str(),
                job.DestPath.c_str());
  }
  // 644 is appended as it is and 44 as 044; 0 and 999 add nothing.
  if (job.Permission >= 1 && job.Permission <= 998) platform::ConsolePrint(stdout, "  アクセス権:%03d", job.Permission);
  platform::ConsolePrint(stdout, "\n");
}

}  // namespace vorsal::ops
