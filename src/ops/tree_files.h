// The files of a tree job in the order the one-connection job takes them,
// each with what its single-file transfer needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/local_tree.h"

namespace vorsal::ops {

struct TreeFile {
  std::string Source;  // local path (send) or remote path (receive)
  std::string Dest;    // remote path (send) or local path (receive)
  int32_t Type = 0;    // the file's transfer type
};

// The send: every local file (sorted by path), sent to remote_root (which
// ends in a separator) followed by its path below local_root (whose length
// its paths start with). job_type 2 chooses each file's type by extension.
std::vector<TreeFile> SendFiles(const std::string& local_root, const std::string& remote_root,
                                const std::vector<LocalFileEntry>& sorted, int32_t job_type);

}  // namespace vorsal::ops
