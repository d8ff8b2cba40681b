/*
 * Checks how a sorted list of local files becomes the list of uploads, each with its remote path
 * and transfer type, in the same order.
 */
#include "ops/tree_files.h"

#include <gtest/gtest.h>

#include "ops/ftp_job.h"

namespace vorsal::ops {
namespace {

TEST(SendFiles, RelativePathsBelowTheRemoteRootInTheListsOrderWithTypes) {
  const std::vector<LocalFileEntry> sorted = {{"/src/a.txt", 1, ""}, {"/src/sub/b.jpg", 2, ""},
                                              {"/src/sub/deep/c.c", 3, ""}, {"/src/z", 4, ""}};
  // Only kByExtension looks at the name: .txt and .c go as text, .jpg and a name without extension
  // as binary. A fixed job type overrides all extensions.
  const struct {
    int32_t job_type;
    std::vector<int32_t> types;
  } cases[] = {{kByExtension, {kAscii, kBinary, kAscii, kBinary}},
               {kAscii, {kAscii, kAscii, kAscii, kAscii}},
               {kBinary, {kBinary, kBinary, kBinary, kBinary}}};
  for (const auto& c : cases) {
    const std::vector<TreeFile> files = SendFiles("/src/", "up/", sorted, c.job_type);
    // The size must hold before the loop indexes the parallel arrays.
    ASSERT_EQ(files.size(), 4u);
    const char* dests[] = {"up/a.txt", "up/sub/b.jpg", "up/sub/deep/c.c", "up/z"};
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].Source, sorted[i].Path);
      EXPECT_EQ(files[i].Dest, dests[i]);
      EXPECT_EQ(files[i].Type, c.types[i]) << c.job_type << " " << i;
    }
  }
}

}  // namespace
}  // namespace vorsal::ops
