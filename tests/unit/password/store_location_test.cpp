/*
 * Checks which folder is chosen for the store and how that folder is created. The choice depends
 * only on the flag and the environment values passed in, so a table of cases covers it without
 * touching the process environment. The creation test works on real folders under the test
 * directory.
 */
#include "password/store_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vorsal::password {
namespace {

TEST(StoreLocation, InstalledFolderFollowsTheEnvironment) {
  const std::string system = std::string(SystemStoreDirectory()) + "/";
  // The system flag wins over everything, then come the configuration folder, the home folder and
  // the account's home. A relative or empty value counts as unset: "relative/cfg" falls through to
  // /home/u/.config/vorsal/, and "home" with "a" leaves no folder at all.
  const struct {
    int system_flag;
    const char* config_home;
    const char* home;
    std::optional<std::string> account_home;
    std::optional<std::string> folder;
  } cases[] = {
      {0, "/cfg", "/home/u", "/home/a", "/cfg/vorsal/"},
      {0, "/cfg/", "/home/u", std::nullopt, "/cfg/vorsal/"},
      {0, "relative/cfg", "/home/u", std::nullopt, "/home/u/.config/vorsal/"},
      {0, "", "/home/u", std::nullopt, "/home/u/.config/vorsal/"},
      {0, nullptr, "/home/u/", std::nullopt, "/home/u/.config/vorsal/"},
      {0, nullptr, nullptr, "/home/a", "/home/a/.config/vorsal/"},
      {0, nullptr, "", "/home/a", "/home/a/.config/vorsal/"},
      {0, nullptr, nullptr, std::nullopt, std::nullopt},
      {0, nullptr, "home", "a", std::nullopt},
      {1, "/cfg", "/home/u", "/home/a", system},
      {1, nullptr, nullptr, std::nullopt, system},
  };
  for (const auto& c : cases) {
    const StoreEnvironment environment{c.config_home, c.home, c.account_home};
    EXPECT_EQ(InstalledStoreDirectory(c.system_flag, environment), c.folder)
        << (c.config_home ? c.config_home : "-") << " " << (c.home ? c.home : "-");
  }
}

TEST(StoreLocation, MakeStoreDirectoryCreatesPrivateFolders) {
  // The process id keeps test runs at the same time apart.
  const std::filesystem::path base =
      std::filesystem::path(::testing::TempDir()) / ("store-location-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  const mode_t old_mask = umask(0);  // the folders are private whatever the umask allows
  const std::string folder = (base / "config" / "vorsal").string() + "/";
  EXPECT_TRUE(MakeStoreDirectory(folder));
  // The mask belongs to the whole process. The check above does not leave the test on failure, so
  // this line is still reached.
  umask(old_mask);
  for (const auto& made : {base / "config", base / "config" / "vorsal"}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    // The wide mask also catches set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
  EXPECT_TRUE(MakeStoreDirectory(folder));  // already there
  std::ofstream(base / "file-parent") << "a file where a folder would go";
  EXPECT_FALSE(MakeStoreDirectory((base / "file-parent" / "vorsal").string() + "/"));
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace vorsal::password
