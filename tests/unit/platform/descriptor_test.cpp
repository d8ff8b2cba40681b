/*
 * Follows raw descriptor numbers through their owners and asks the kernel whether each is still
 * open. Descriptor is checked for moves, Close and Release, and DirectoryStream for closing the
 * Descriptor it is given, whether or not that is a directory.
 */
#include "platform/descriptor.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <utility>

#include "platform/directory_stream.h"

namespace vorsal::platform {
namespace {

// F_GETFD fails on a number that is not open. The kernel reuses freed numbers, so the answer fits
// the old descriptor only while nothing else has been opened since.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, MovedOwnershipClosesOnceAtTheEndOfTheLastOwner) {
  int fd = -1;
  {
    Descriptor first(open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = first.get();
    ASSERT_GE(fd, 0);
    Descriptor second(std::move(first));
    EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
    EXPECT_EQ(first.Close(), -1);
    EXPECT_TRUE(IsOpen(fd));
    Descriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(Descriptor, ReleaseHandsOverWithoutClosing) {
  Descriptor owner(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int fd = owner.Release();
  // After Release the owner holds nothing, so this call must leave fd open.
  owner.Close();
  EXPECT_TRUE(IsOpen(fd));
  EXPECT_EQ(Descriptor(fd).Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
}

TEST(DirectoryStream, TakesTheDescriptorOfADirectoryAndClosesIt) {
  int fd = -1;
  {
    DirectoryStream stream(Descriptor(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    ASSERT_TRUE(stream.valid());
    // dirfd only lends the number: the stream still owns it and closes it at the end of the block.
    fd = dirfd(stream.get());
    EXPECT_NE(readdir(stream.get()), nullptr);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(DirectoryStream, ClosesADescriptorThatIsNoDirectory) {
  Descriptor file(open("/dev/null", O_RDONLY | O_CLOEXEC));
  // Read before the move, because file is empty afterwards.
  const int fd = file.get();
  const DirectoryStream stream(std::move(file));
  EXPECT_FALSE(stream.valid());
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(DirectoryStream(Descriptor()).valid());
}

}  // namespace
}  // namespace vorsal::platform
