/*
 * Builds the success line of one transfer, choosing the action words from ActionKind, the append
 * setting and a "-" destination, and flushes the stream once the line is complete.
 */
#include <string>

#include "ops/probe.h"
#include "ops/transfer_report.h"
#include "platform/console.h"

namespace vorsal::ops {
namespace {

std::string Action(const FileJob& job) {
  std::string action;
  if (job.ActionKind == kIsFile) {
    action = job.settings.AppendOrLong > 0 ? "append" : "overwrite";
  } else {
    action = job.DestPath == "-" ? "print" : "create";
  }
  if (job.ActionKind == kParentMissing) action += " + make directory";
  return action;
}

}  // namespace

// ElapsedMs is a divisor and must not be 0; TransferOneFile raises it to at least 1 before
// calling. Dividing comes before scaling, so 1048576 bytes in 1000 ms give 8388, then 8388000,
// then 8191 Kbps.
void PrintTransferReport(std::FILE* stream, const FileJob& job) {
  const std::string label =
      std::string(IsSend(job.settings.Operation) ? "PUT" : "GET") + (job.Type == kAscii ? "A" : "B");
  // 64-bit arithmetic: the rate stays true for transfers of any size.
  const long long rate = job.DestBytes * 8 / job.ElapsedMs * 1000 / 1024;
  platform::ConsolePrint(stream,
               "ファイル転送(%s)成功.  操作:%s  転送時間:%lld msec  転送速度:%lld Kbps  "
               "リモートホスト:%s  転送元ファイル:%s (%lld bytes)  転送先ファイル:%s",
               label.c_str(), Action(job).c_str(), static_cast<long long>(job.ElapsedMs), rate,
               job.settings.HostAddress.c_str(), job.SourcePath.c_str(),
               static_cast<long long>(job.SourceBytes), job.DestPath.c_str());
  // With 0, which a send over several connections sets for its files, the rights are left out; 64
  // prints as 064.
  if (job.settings.Permission >= 1 && job.settings.Permission <= 998) {
    platform::ConsolePrint(stream, "  アクセス権:%03d", job.settings.Permission);
  }
  platform::ConsoleWrite(stream, "\n");
  std::fflush(stream);
}

}  // namespace vorsal::ops
