/*
 * Chooses the closing sentence of a job that failed or was stopped and writes it to standard
 * output. The operation selects the group of sentences, then the sign of the result and, except
 * for listings, the progress mark select the one that fits.
 */
#include <cstdio>

#include "ops/closing_lines.h"
#include "ops/ftp_job.h"
#include "ops/result_codes.h"
#include "platform/console.h"

namespace vorsal::ops {
namespace {

const char* TransferLine(int reached, int result) {
  if (result > 0) return "ファイル転送を中止しました.\n";
  // The earlier stage is tested first; a mark that passes both tests means only the follow-up work
  // failed.
  if (reached < mark::kDataMoved) return "ファイル転送を継続できません. 処理を中止しました.\n";
  if (reached < mark::kTransferFinished) return "ファイル転送は終了しましたが処理が完全ではありません. 処理を中止しました.\n";
  return "ファイル転送は成功しましたが後処理で異常が発生. 処理を中止しました.\n";
}

const char* ListingLine(int result) {
  // For a listing a positive result means that nothing was found, not that the job was stopped.
  if (result > 0) return "ファイル、またはディレクトリが存在しません.\n";
  return "リスト取得を中止しました.\n";
}

const char* RenameLine(int reached, int result) {
  if (result > 0) return "名称変更を中止しました.\n";
  if (reached < mark::kDataMoved) return "名称変更を継続できません. 処理を中止しました.\n";
  return "名称変更は成功しましたが後処理が継続できません. 処理を中止しました.\n";
}

const char* DirectoryLine(int reached, int result) {
  if (result > 0) return "ディレクトリ転送を中止しました.\n";
  if (reached < mark::kReported) return "ディレクトリ転送を継続できません. 処理を中止しました.\n";
  if (reached < mark::kFileHandled) {
    return "ディレクトリ転送は終了しましたが処理が完全ではありません. 処理を中止しました.\n";
  }
  return "ディレクトリ転送は終了しましたが後処理で異常が発生. 処理を中止しました.\n";
}

}  // namespace

void PrintAbortLine() { platform::ConsoleWrite(stdout, "処理を中止しました.\n"); }

void PrintClosingLine(int operation, int mark, int result) {
  const char* line = nullptr;
  switch (operation) {
    case kPutFile:
    case kGetFile:
      line = TransferLine(mark, result);
      break;
    case kList:
    case kListRecursive:
      line = ListingLine(result);
      break;
    case kRenameFile:
    case kRenameDirectory:
      line = RenameLine(mark, result);
      break;
    // Any operation not named above is reported as a directory transfer.
    default:
      line = DirectoryLine(mark, result);
      break;
  }
  platform::ConsoleWrite(stdout, line);
}

}  // namespace vorsal::ops
