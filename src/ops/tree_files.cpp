/*
 * Turns the sorted local files into send entries, keeping their order.
 */
#include "ops/tree_files.h"

#include "ops/ftp_job.h"
#include "ops/transfer.h"

namespace vorsal::ops {

std::vector<TreeFile> SendFiles(const std::string& local_root, const std::string& remote_root,
                                const std::vector<LocalFileEntry>& sorted, int32_t job_type) {
  std::vector<TreeFile> files;
  files.reserve(sorted.size());
  for (const LocalFileEntry& entry : sorted) {
    TreeFile file;
    file.Source = entry.Path;
    // With local_root "data/" and remote_root "/pub/", "data/a/b.txt" becomes "/pub/a/b.txt". A
    // path shorter than local_root would make substr throw.
    file.Dest = remote_root + entry.Path.substr(local_root.size());
    file.Type = job_type == kByExtension ? IsBinaryByExtension(entry.Path) : job_type;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace vorsal::ops
