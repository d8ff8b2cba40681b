#include <string>

#include "cli/paths.h"
#include "ops/probe.h"
#include "transport/control_commands.h"

namespace vorsal::ops {
namespace {

constexpr int kNg = -5000;
// Results of ProbeRemoteDir.
constexpr int kDirParentMissing = 0;
constexpr int kDirNotDirectory = 1;
constexpr int kDirIsDirectory = 2;

// The directory part of a remote path: the text before its last separator,
// or "/" for a name directly under the root (so that the name is looked up
// there, not in whatever directory happens to be current). Empty when the
// path has no separator.
std::string ParentPart(std::string_view path) {
  std::string parent(path);
  const int pos = cli::CutLastComponent(parent);
  if (pos < 0) return {};
  if (pos == 0) return "/";
  return parent;
}

int Cwd(int control, std::string_view dir, charconv::ConvCode conv, int wait_count,
        std::FILE* trace) {
  return transport::SimpleCommand(control, "CWD", dir, {}, "250", conv, wait_count, trace);
}

}  // namespace

int ProbeRemoteDir(int control, std::string_view path, int return_flag, charconv::ConvCode conv,
                   int wait_count, std::FILE* trace) {
  std::string normal = cli::CollapseSeparators(path);
  cli::StripTrailingSeparator(normal);

  std::string saved;
  if (return_flag == 1) {
    const int c = transport::GetRemoteDir(control, saved, conv, wait_count, trace);
    if (c < 0) return c;
  }
  const std::string parent = ParentPart(normal);
  if (!parent.empty() && normal != "/") {
    const int c = Cwd(control, parent, conv, wait_count, trace);
    if (c == kNg) return kDirParentMissing;  // nothing changed
    if (c < 0) return c - 100;
  }
  int result = kDirIsDirectory;
  if (normal != "/") {
    const int c = Cwd(control, cli::BaseName(normal), conv, wait_count, trace);
    if (c == kNg) {
      result = kDirNotDirectory;
    } else if (c < 0) {
      return c - 100;
    }
  }
  if (return_flag == 1) {
    const int c = Cwd(control, saved, conv, wait_count, trace);
    if (c < 0) return c - 200;
  }
  return result;
}

int ProbeRemotePath(int control, std::string_view path, int dir_test, int return_flag,
                    int64_t* size, charconv::ConvCode conv, int wait_count, std::FILE* trace) {
  if (size != nullptr) {
    // SIZE is exact only in binary mode.
    const int c = transport::SetTransferType(control, 1, wait_count, trace);
    if (c < 0) return c;
  }
  const int64_t found = transport::QueryRemoteFile(control, path, "213", conv, wait_count, trace);
  if (found >= 0) {
    const std::string parent = ParentPart(path);
    if (return_flag == 0 && !parent.empty()) {
      const int c = Cwd(control, parent, conv, wait_count, trace);
      if (c < 0) return c - 100;
    }
    if (size != nullptr) *size = found;
    return kIsFile;
  }
  if (found != kNg) return static_cast<int>(found);
  if (dir_test != 1) return kAbsent;
  const int d = ProbeRemoteDir(control, path, return_flag, conv, wait_count, trace);
  if (d < 0) return d - 200;
  if (d == kDirIsDirectory) return kIsDirectory;
  if (d == kDirParentMissing) return kParentMissing;
  return kAbsent;
}

}  // namespace vorsal::ops
