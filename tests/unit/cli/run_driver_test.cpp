/*
 * Runs the whole driver inside the test process and checks its status, its output and what it
 * leaves in the argument vector. DriverRun does the work in its constructor, so a finished object
 * already holds the results.
 */
#include "cli/run_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorsal::cli {
namespace {

// Runs the driver on a writable argument vector, as the process gets it.
struct DriverRun {
  // The program name goes in before the pointers are taken, since an insert can move the strings.
  explicit DriverRun(std::vector<std::string> args) : texts(std::move(args)) {
    texts.insert(texts.begin(), "vorsal");
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    status = RunDriver(static_cast<int>(texts.size()), argv.data());
    err = testing::internal::GetCapturedStderr();
    out = testing::internal::GetCapturedStdout();
  }
  std::vector<std::string> texts;
  std::vector<char*> argv;
  int status = 0;
  std::string out, err;
};

TEST(RunDriver, PasswordIsBlankedInTheArgumentVector) {
  const DriverRun run({"host", "user", "PASV", "PUTA", "s", "d", "-pw", "secret", "-wt", "0"});
  EXPECT_EQ(run.status, -1);
  // Word 8 is the password. The length is given because a text read up to the first zero byte
  // would come out empty.
  EXPECT_EQ(std::string(run.argv[8], 6), std::string(6, '\0'));
  EXPECT_EQ(run.out.find("secret"), std::string::npos);
  EXPECT_EQ(run.err.find("secret"), std::string::npos);
}

// 40 bytes break the password's length limit, so blanking cannot depend on a successful parse.
TEST(RunDriver, OverLongPasswordIsBlankedToo) {
  const std::string secret(40, 's');
  const DriverRun run({"h", "u", "PASV", "PUTA", "s", "d", "-pw", secret});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(std::string(run.argv[8], secret.size()), std::string(secret.size(), '\0'));
}

TEST(RunDriver, VersionAndEmptyVectors) {
  EXPECT_EQ(DriverRun({"-ver"}).out, "vorsal : Version 1.0.0 : LastUpdate 2026/12/15\n");
  EXPECT_EQ(DriverRun({}).status, -1);
  char* no_args[] = {nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunDriver(0, no_args), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 15), "Vorsal-E00000: ");
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace vorsal::cli
