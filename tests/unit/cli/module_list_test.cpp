// The -detailv list names source files; each must be one the program is
// built from, so the list cannot drift from the real modules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "cli/usage.h"

namespace vorsal::cli {
namespace {

TEST(ModuleList, EveryNamedFileIsASourceOfTheProgram) {
  ::testing::internal::CaptureStdout();
  PrintModuleList();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string src = std::string(VORSAL_TEST_DATA) + "/../../src/";
  const std::string mark = "$Revision: ";
  int named = 0;
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    const std::size_t start = at + mark.size();
    const std::string path = out.substr(start, out.find(' ', start) - start);
    struct stat st {};
    EXPECT_EQ(::stat((src + path).c_str(), &st), 0) << path;
    ++named;
  }
  EXPECT_EQ(named, 13);  // one for FtpClient, two for each of the six others
}

}  // namespace
}  // namespace vorsal::cli
