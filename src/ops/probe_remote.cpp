#include <string>

#include "text/paths.h"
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
  const int pos = text::CutLastComponent(parent);
  if (pos < 0) return {};
  if (pos == 0) return "/";
  return parent;
}

int Cwd(transport::ControlSession& control, std::string_view dir) {
  return transport::SimpleCommand(control, "CWD", dir, "250");
}

std::string DirProbePath(std::string_view path) {
  std::string normal = text::CollapseSeparators(path);
  text::StripTrailingSeparator(normal);
  return normal;
}

// With SIZE, whose reply does not decide it: a probe that leaves the
// connection in the parent enters it after a found file and before the
// directory test of anything else, the same CWD either way. Only on a
// connection that has proven it answers commands sent ahead in turn; a
// relative parent may go only once (entered twice, it leads elsewhere).
void SendParentAhead(transport::ControlSession& control, std::string_view path, ProbeMode mode) {
  if (!mode.TestDirectory || mode.ReturnToStart || !control.ProvenAhead()) return;
  const std::string parent = ParentPart(path);
  const std::string normal = DirProbePath(path);
  if (parent.empty() || normal == "/" || ParentPart(normal) != parent) return;
  transport::SendAhead(control, "CWD", parent,
                       parent.starts_with('/') ? transport::Repeat::kSafe : transport::Repeat::kOnce);
}

}  // namespace

int ProbeRemoteDir(transport::ControlSession& control, std::string_view path, bool return_to_start) {
  const std::string normal = DirProbePath(path);

  std::string saved;
  if (return_to_start) {
    const int c = transport::GetRemoteDir(control, saved);
    if (c < 0) return c;
  }
  const std::string parent = ParentPart(normal);
  if (!parent.empty() && normal != "/") {
    const int c = Cwd(control, parent);
    if (c == kNg) return kDirParentMissing;  // nothing changed
    if (c < 0) return c - 100;
  }
  int result = kDirIsDirectory;
  if (normal != "/") {
    const int c = Cwd(control, text::BaseName(normal));
    if (c == kNg) {
      result = kDirNotDirectory;
    } else if (c < 0) {
      return c - 100;
    }
  }
  if (return_to_start) {
    const int c = Cwd(control, saved);
    if (c < 0) return c - 200;
  }
  return result;
}

int ProbeRemotePath(transport::ControlSession& control, std::string_view path, ProbeMode mode,
                    int64_t* size) {
  if (size != nullptr) {
    // SIZE is exact only in binary mode. TYPE accepts any reply, so SIZE
    // (and what follows it either way) goes out with it.
    transport::SendAhead(control, "SIZE", path);
    SendParentAhead(control, path, mode);
    const int c = transport::SetTransferType(control, true);
    if (c < 0) return c;
  }
  const int64_t found = transport::QueryRemoteFile(control, path);
  if (found >= 0) {
    const std::string parent = ParentPart(path);
    if (!mode.ReturnToStart && !parent.empty()) {
      const int c = Cwd(control, parent);
      if (c < 0) return c - 100;
    }
    if (size != nullptr) *size = found;
    return kIsFile;
  }
  if (found != kNg) return static_cast<int>(found);
  if (!mode.TestDirectory) return kAbsent;
  const int d = ProbeRemoteDir(control, path, mode.ReturnToStart);
  if (d < 0) return d - 200;
  if (d == kDirIsDirectory) return kIsDirectory;
  if (d == kDirParentMissing) return kParentMissing;
  return kAbsent;
}

}  // namespace vorsal::ops
