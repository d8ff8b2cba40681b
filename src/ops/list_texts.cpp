/*
 * Words the skip line and the closing summary of a remote listing, and works out the rate shown.
 */
#include <cstdio>
#include <string>

#include "ops/list_texts.h"
#include "platform/console.h"

namespace vorsal::ops {

const char* const kTextListDirSkipped =
    "リストスキップ. ディレクトリ名( %s )はリモートのパスとして使用できません.\n";

void PrintListSummary(int64_t elapsed_ms, int64_t entries, std::string_view host,
                      std::string_view target) {
  // At least 1, because the rate below divides by it.
  const long long ms = elapsed_ms < 1 ? 1 : elapsed_ms;
  const long long n = entries;
  std::fflush(stdout);  // the entries come first when both streams share one file
  // The decimal is cut, not rounded: 7 entries in 3000 ms give 2 and 23 % 10 = 3, so 2.3.
  platform::ConsolePrint(stderr,
               "リスト取得成功.  処理時間:%lld msec  エントリ数:%lld  処理速度:%lld.%lld entries/s  "
               "リモートホスト:%s  対象:%s\n",
               ms, n, n * 1000 / ms, (n * 10000 / ms) % 10, std::string(host).c_str(),
               std::string(target).c_str());
}

}  // namespace vorsal::ops
