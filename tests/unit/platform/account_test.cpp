/*
 * Compares each answer about the account, the machine and the program with a second source: the
 * passwd entry, files written by the test, and the /proc/self/exe link. None of the tests depends
 * on another.
 */
#include "platform/account.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vorsal::platform {
namespace {

TEST(Account, EffectiveUserNameIsThePasswdName) {
  const passwd* entry = getpwuid(geteuid());  // NOLINT(concurrency-mt-unsafe): no other thread runs here
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(EffectiveUserName(), std::optional<std::string>(entry->pw_name));
}

TEST(Account, MachineSerialReadsTheFirstEightHexDigits) {
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::string path = ::testing::TempDir() + "machine-id-test-" + std::to_string(getpid());
  const struct {
    const char* content;
    uint32_t serial;
  } cases[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", 0x3d1219c7},
      {"0000000100000000\n", 0x00000001},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"3d1219c", 0},         // too short
      {"3d12x9c7c4c5\n", 0},  // not hex
      {"", 0},
  };
  for (const auto& c : cases) {
    // The unnamed stream is closed at the end of this statement, so the content is in the file
    // before MachineSerial opens it.
    std::ofstream(path, std::ios::trunc) << c.content;
    EXPECT_EQ(MachineSerial(path.c_str()), c.serial) << c.content;
  }
  std::filesystem::remove(path);
  // A missing file gives 0, just as content without eight leading hex digits does.
  EXPECT_EQ(MachineSerial(path.c_str()), 0u);
}

TEST(Account, ProgramDirectoryIsTheDirectoryOfTheRunningBinary) {
  // The argument names no real path, so a match with the link's target shows that the answer did
  // not come from it.
  const std::optional<std::string> directory = ProgramDirectory("ignored");
  ASSERT_TRUE(directory.has_value());
  ASSERT_EQ(directory->back(), '/');
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(*directory, self.parent_path().string() + "/");
}

}  // namespace
}  // namespace vorsal::platform
