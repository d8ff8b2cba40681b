/*
 * Runs add, delete, list and lookup against a real store file and checks the result codes together
 * with what is left on disk. The commands read the file anew on each call, so a test can damage or
 * replace it between two calls. In these tests lookup failures are numbered from -81000, file
 * failures of the commands from -82000, and refused fields or entries from -83000. The last two
 * tests use the public entry points, which work out the path and key themselves.
 */
#include "password/store_operations.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "password/password_file.h"
#include "password/password_store.h"
#include "store_fixture.h"

namespace vorsal::password::testing {
namespace {

TEST_F(StoreTest, WithoutAFileDeleteAndLookupFailAndNothingIsCreated) {
  // Deleting from a missing file gives the same code as deleting an absent pair, while lookup
  // tells the two apart: -81210 here, -81300 for an absent pair.
  EXPECT_EQ(Delete("ftp.example.com", "bob"), -83400);
  EXPECT_EQ(Lookup("ftp.example.com", "bob"), -81210);
  EXPECT_EQ(List(), 0);
  EXPECT_FALSE(FileExists());
}

TEST_F(StoreTest, FirstAddCreatesAPrivateFileWithOneEntry) {
  ASSERT_EQ(Add("ftp.example.com", "bob", "secret"), 0);
  // 128 cells of 40 bytes make 5120, and the digest adds 20. The size does not depend on the
  // number of entries.
  EXPECT_EQ(FileBytes().size(), 5140u);
  struct stat info {};
  ASSERT_EQ(stat(setup_.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string password;
  ASSERT_EQ(Lookup("ftp.example.com", "bob", &password), 0);
  EXPECT_EQ(password, "secret");
  ASSERT_EQ(List(), 0);
  EXPECT_NE(Output().find(" 1 ftp.example.com"), std::string::npos);
  EXPECT_EQ(Output().find(" 2 "), std::string::npos);
  const auto leftovers = std::distance(std::filesystem::directory_iterator(directory_), {});
  EXPECT_EQ(leftovers, 2);  // the file and its lock file, no temporary
}

TEST_F(StoreTest, FieldChecksInOrder) {
  ASSERT_EQ(Add("h", "u", "p"), 0);
  const std::string host64(64, 'h');
  const std::string user32(32, 'u');
  const std::string password32(32, 'p');
  // Each row shows which check comes first. The second row has both an overlong host and an empty
  // user, and the host is reported. The last row passes the field checks on delete and so gets as
  // far as the search, which finds no such pair.
  const struct {
    std::string host, user, password;
    int add, del;
  } cases[] = {
      {"", "u", "p", -83100, -83100},
      {host64 + "x", "", "p", -83150, -83150},
      {"h2", "", "p", -83101, -83101},
      {"h2", user32 + "x", "p", -83151, -83151},
      {"h2", "u", password32 + "x", -83152, -83400},  // delete passes no password
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + "/" + c.user);
    EXPECT_EQ(Add(c.host.c_str(), c.user.c_str(), c.password.c_str()), c.add);
    EXPECT_EQ(Delete(c.host.c_str(), c.user.c_str()), c.del);
  }
}

TEST_F(StoreTest, FullWidthFieldsAreStoredAndFoundAgain) {
  const std::string host(64, 'H');
  const std::string user(32, 'U');
  const std::string secret(32, 'P');
  ASSERT_EQ(Add(host.c_str(), user.c_str(), secret.c_str()), 0);
  std::string password;
  ASSERT_EQ(Lookup(host.c_str(), user.c_str(), &password), 0);
  EXPECT_EQ(password, secret);
  // A stored name that fills its whole width must not match a name one character shorter.
  EXPECT_EQ(Lookup(host.substr(0, 63).c_str(), user.c_str()), -81300);
  EXPECT_EQ(Lookup(host.c_str(), user.substr(0, 31).c_str()), -81300);
}

TEST_F(StoreTest, AddingAnExistingPairFailsAndLeavesTheFileUntouched) {
  ASSERT_EQ(Add("ftp.example.com", "bob", "one"), 0);
  const auto before = FileBytes();
  EXPECT_EQ(Add("ftp.example.com", "bob", "two"), -83200);
  // Every save renews the cell prefixes, so equal bytes prove that nothing was saved at all.
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(Add("ftp.example.com", "bobby", "two"), 0);  // another user is another pair
  std::string password;
  ASSERT_EQ(Lookup("ftp.example.com", "bob", &password), 0);
  EXPECT_EQ(password, "one");
}

TEST_F(StoreTest, TheThirtyThirdAddFindsNoRoom) {
  for (int i = 0; i < 32; ++i) ASSERT_EQ(Add(("host" + std::to_string(i)).c_str(), "u", "p"), 0) << i;
  const auto before = FileBytes();
  EXPECT_EQ(Add("host32", "u", "p"), -83300);
  EXPECT_EQ(FileBytes(), before);
  // Frees a place in the middle, which the next add must be able to use.
  ASSERT_EQ(Delete("host7", "u"), 0);
  EXPECT_EQ(Add("host32", "u", "p"), 0);
}

TEST_F(StoreTest, DeleteRemovesOnlyItsPair) {
  ASSERT_EQ(Add("a.example", "u1", "p1"), 0);
  ASSERT_EQ(Add("a.example", "u2", "p2"), 0);
  EXPECT_EQ(Delete("a.example", "u3"), -83400);
  ASSERT_EQ(Delete("a.example", "u1"), 0);
  EXPECT_EQ(Lookup("a.example", "u1"), -81300);
  EXPECT_EQ(Delete("a.example", "u1"), -83400);
  std::string password;
  ASSERT_EQ(Lookup("a.example", "u2", &password), 0);
  EXPECT_EQ(password, "p2");
}

TEST_F(StoreTest, ShortAndLongFiles) {
  ASSERT_EQ(Add("h", "u", "p"), 0);
  auto bytes = FileBytes();
  auto shorter = bytes;
  shorter.pop_back();
  WriteFileBytes(shorter);
  // The length is checked before the digest: a file one byte short gives -81220, not the digest
  // code -81280.
  EXPECT_EQ(Lookup("h", "u"), -81220);
  EXPECT_EQ(Add("h2", "u", "p"), -82220);
  EXPECT_EQ(List(), -82220);
  EXPECT_EQ(FileBytes(), shorter);

  auto longer = bytes;
  longer.push_back('!');
  WriteFileBytes(longer);
  // Extra bytes at the end are ignored on reading, and the next save brings the file back to its
  // exact size.
  EXPECT_EQ(Lookup("h", "u"), 0);
  ASSERT_EQ(Add("h2", "u", "p"), 0);
  EXPECT_EQ(FileBytes().size(), 5140u);
}

TEST_F(StoreTest, AnyChangedByteIsDetected) {
  ASSERT_EQ(Add("h", "u", "p"), 0);
  const auto bytes = FileBytes();
  FileImage image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());
  ASSERT_TRUE(DigestMatches(image));
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] ^= 0x01;
    EXPECT_FALSE(DigestMatches(image)) << "byte " << i;
    // Turns the same bit back, so each pass starts from an image that matches.
    image[i] ^= 0x01;
  }
  // In the first cell 0 is data and 37 is prefix; 5119 is the last cell byte, and 5120 and 5139
  // are the two ends of the digest.
  for (const std::size_t i : {0u, 37u, 5119u, 5120u, 5139u}) {  // a cell, a prefix, the digest
    auto damaged = bytes;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x80);
    WriteFileBytes(damaged);
    EXPECT_EQ(Lookup("h", "u"), -81280) << "byte " << i;
    EXPECT_EQ(Add("h2", "u", "p"), -82280) << "byte " << i;
    EXPECT_EQ(Delete("h", "u"), -82280) << "byte " << i;
    EXPECT_EQ(List(), -82280) << "byte " << i;
  }
}

TEST_F(StoreTest, EverySaveChangesTheWholeFile) {
  ASSERT_EQ(Add("h", "u", "p"), 0);
  const auto first = FileBytes();
  ASSERT_EQ(Add("h2", "u", "p"), 0);
  // The add and delete bring the entries back to what they were, so any difference comes from the
  // new encryption alone.
  ASSERT_EQ(Delete("h2", "u"), 0);
  const auto second = FileBytes();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t cell = 0; cell < 128; ++cell) {  // every cell's prefix is new
    EXPECT_FALSE(std::equal(first.begin() + 40 * cell + 32, first.begin() + 40 * cell + 40,
                            second.begin() + 40 * cell + 32))
        << "cell " << cell;
  }
  EXPECT_EQ(Lookup("h", "u"), 0);
}

TEST_F(StoreTest, AnotherAccountOrMachineCannotReadTheEntries) {
  ASSERT_EQ(Add("h", "u", "p"), 0);
  const auto owner = setup_.path;
  // One setup differs in the account name, the other only by one in the serial.
  for (const StoreSetup& other : {SetupFor("mallory", 0x3d1219c7), SetupFor("alice", 0x3d1219c8)}) {
    StoreSetup foreign = other;
    foreign.path = owner;
    char out[33];
    // The digest check passes without the owner's key, so a wrong key shows up as a pair that is
    // not found, not as a damaged file.
    EXPECT_EQ(RunLookup(out, image_, "h", "u", foreign), -81300);
    EXPECT_EQ(RunStoreCommand(image_, StoreCommand::kDelete, "h", "u", "", foreign), -83400);
  }
}

TEST_F(StoreTest, ThePromptAsksOnlyWhenTheAddCanSucceed) {
  ASSERT_EQ(Add("h", "u", "p"), 0);
  prompt_answer_ = "typed";
  // The pair is already stored, and this is found out before the user is asked for anything.
  EXPECT_EQ(Add("h", "u", ""), -83200);
  EXPECT_EQ(prompt_count_, 0);

  ASSERT_EQ(Add("h2", "u", ""), 0);
  EXPECT_EQ(prompt_count_, 1);
  EXPECT_EQ(Output(), "\n");  // the line end after the hidden answer
  std::string password;
  ASSERT_EQ(Lookup("h2", "u", &password), 0);
  EXPECT_EQ(password, "typed");

  prompt_answer_ = std::string(40, 'k');
  ASSERT_EQ(Add("h3", "u", ""), 0);
  ASSERT_EQ(Lookup("h3", "u", &password), 0);
  // The prompt is given a limit of 32, so the last 8 of the 40 characters never reach the store.
  EXPECT_EQ(password, std::string(32, 'k'));

  prompt_answer_ = "";
  const auto before = FileBytes();
  // An empty answer is refused, and the file stays as it was.
  EXPECT_EQ(Add("h4", "u", ""), -83500);
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(StoreTest, AFailedSaveKeepsThePreviousFile) {
  ASSERT_EQ(Add("h", "u", "p"), 0);
  const auto before = FileBytes();
  // Let the system refuse every byte past the first 1000 of any file.
  std::signal(SIGXFSZ, SIG_IGN);
  // The signal is ignored because its default action would end the process; this way the write
  // fails with an error the store can report.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without special rights. At 1000
  // bytes the 5140-byte save fails partway.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  const int result = Add("h2", "u", "p");
  // The limit holds for the whole process, so it is lifted before the checks below.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, -82304);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(Lookup("h", "u"), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 2);  // no temporary left
}

TEST_F(StoreTest, ConcurrentAddsKeepEveryEntry) {
  const auto add_many = [this](const std::string& prefix) {
    // Each thread needs its own image, as the commands use it as their working buffer.
    FileImage image{};
    for (int i = 0; i < 8; ++i) {
      const std::string host = prefix + std::to_string(i);
      // Loading, changing and saving must happen as one step. If both threads loaded the same
      // file, the later save would drop the other's entry. The 16 entries fit in the 32 places, so
      // no add may fail.
      EXPECT_EQ(RunStoreCommand(image, StoreCommand::kAdd, host.c_str(), "u", "p", setup_), 0);
    }
  };
  std::thread first(add_many, "a");
  std::thread second(add_many, "b");
  first.join();
  second.join();
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Lookup((prefix + std::to_string(i)).c_str(), "u"), 0) << prefix << i;
  }
}

TEST(PasswordStore, PublicEntryChecksComeFirst) {
  FileImage image{};
  char out[33];
  // The fields are valid, so the code comes from the command word alone; a null word is treated
  // like an unknown one.
  EXPECT_EQ(PasswordCommand(image, "h", "u", "p", "/nonexistent/vorsal", "change", 0), -82000);
  EXPECT_EQ(PasswordCommand(image, "h", "u", "p", "/nonexistent/vorsal", nullptr, 0), -82000);
  const std::string host65(65, 'h');
  const std::string user33(33, 'u');
  EXPECT_EQ(PasswordLookup(out, image, host65.c_str(), "u", "/nonexistent/vorsal", 0), -81050);
  EXPECT_EQ(PasswordLookup(out, image, "h", user33.c_str(), "/nonexistent/vorsal", 0), -81051);
}

TEST(PasswordStore, SetupUsesTheAccountNameBesideTheProgram) {
  const auto system = MakeStoreSetup("/x/vorsal", 1);
  ASSERT_TRUE(system.has_value());
  // The expected folder comes from the running program itself, not from the path passed in, which
  // does not exist.
  const std::string directory = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(system->path, directory + "/.vorsal_SYSTEM.dat");
  const auto user = MakeStoreSetup("/x/vorsal", 0);
  ASSERT_TRUE(user.has_value());
  // The account name depends on who runs the test, so only the folder and the 9 characters of
  // "/.vorsal_" are compared.
  EXPECT_EQ(user->path.substr(0, directory.size() + 9), directory + "/.vorsal_");
  EXPECT_NE(user->path, system->path);
}

}  // namespace
}  // namespace vorsal::password::testing
