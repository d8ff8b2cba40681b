// DGET, DGETA, DGETB: every file of a remote tree, found by listing one
// directory at a time, one TransferOneFile each.
#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "charconv/converters.h"
#include "ops/data_sockets.h"
#include "ops/dir_transfer_report.h"
#include "ops/dir_transfer_texts.h"
#include "ops/job_progress.h"
#include "ops/listing_room.h"
#include "ops/operations.h"
#include "ops/probe.h"
#include "ops/result_codes.h"
#include "ops/transfer.h"
#include "ops/tree_connections.h"
#include "ops/tree_files.h"
#include "ops/tree_names.h"
#include "ops/tree_retry.h"
#include "platform/console.h"
#include "text/lead_byte.h"
#include "text/paths.h"
#include "transport/control_commands.h"
#include "transport/data_connection.h"
#include "transport/list_parser.h"
#include "transport/transfer_loops.h"

namespace vorsal::ops {
namespace {

// A remote path that text::kPathLimit cannot hold.
constexpr int kRemotePathTooLong = -43020;

// The walk of one receive: the job it runs for, where it is, and what it
// found so far.
struct ReceiveWalk {
  FtpJob& job;
  std::size_t root_length;  // of the remote root
  std::string local_root;
  std::string start;  // remote directory current at login
  DirTotals totals;
  ListingRoom room;
  // Over several connections: the files found become entries for them, and
  // the walk's lines are held for their place. nullptr: one connection.
  TreeProducer* producer = nullptr;

  std::FILE* out() const { return producer != nullptr ? producer->out() : stdout; }
};

int ChangeDir(transport::ControlSession& control, const std::string& path) {
  const int c = transport::SimpleCommand(control, "CWD", path, "250");
  return c < 0 ? c - 400 : 0;
}

// LIST of the current directory into text, within the room the walk has
// left; a listing's hash marks go with the walk's lines.
int FetchListing(transport::ControlSession& control, const ReceiveWalk& walk, std::string& text) {
  transport::SendPassiveRequestAhead(control, walk.job.ActiveMode);
  if (const int c = transport::SetTransferType(control, false); c < 0) {
    return c - 41200;
  }
  DataSockets sockets(walk.job);
  if (const int c = sockets.Open(control); c < 0) return c - 41300;
  if (const int c = transport::RequestList(control, "");
      c < 0) {
    sockets.Abandon();
    return c - 42100;
  }
  if (const int c = sockets.Accept(control); c < 0) return c - 41700;
  const int64_t received =
      transport::ReceiveListingData(control, sockets.TakeData(), text,
                                    {.marks = walk.job.HashFlag == 1 ? walk.out() : nullptr,
                                     .limit = walk.room.Left(),
                                     .names = transport::ListingNames::kAsListed});
  if (received < 0) return static_cast<int>(received) - 42100;
  if (const int c = sockets.CloseListener(); c < 0) return c - 41900;
  return 0;
}

// The next line of a listing from `at` on, cut in place: lines end at CR
// (the LF after it is passed over) and the second byte of a two-byte
// character of the local code never ends one; a last piece without CR is a
// line too. nullptr past the end. A listing in the server's code (names to
// be converted) is cut at every CR: no character of Shift-JIS, EUC-JP, JIS
// or UTF-8 holds one, and the local code's rule does not apply to it.
char* NextListingLine(std::string& text, std::size_t& at, bool server_code) {
  if (at >= text.size()) return nullptr;
  char* line = &text[at];
  std::size_t i = at;
  while (i < text.size() && text[i] != '\r') {
    i += server_code ? 1 : text::CharWidth(text, i);
  }
  if (i < text.size()) {
    text[i] = '\0';
    at = i + 2;
  } else {
    at = text.size();  // the string's own NUL ends the last piece
  }
  return line;
}

// A listing name becomes one component of a local path: it must name
// exactly one entry inside its directory, fit a local name, and go into a
// command line (no line break).
bool IsUsableLocalName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.size() > NAME_MAX || name.find_first_of("/\r\n") != std::string::npos) return false;
  return text::FindSeparator(name, '\\', '\\') == text::kNoPosition;
}

// Whether an existing component of the local path below the root, or the
// file itself, is a symbolic link that writing would follow.
bool CrossesLocalLink(const std::string& local_root, const std::string& relative) {
  for (std::size_t pos = relative.find('/', 1);; pos = relative.find('/', pos + 1)) {
    const std::string path = local_root + relative.substr(0, pos);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) return true;
    if (pos == std::string::npos) return false;
  }
}

std::string JoinRemote(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

int GetDirectoryLevel(transport::ControlSession& control, const std::string& directory, ReceiveWalk& walk);

// An entry left out with a line: it counts among those found, so that the
// summary never says every entry was transferred.
int SkipEntry(ReceiveWalk& walk, const char* text, const std::string& shown) {
  ++walk.totals.found;
  platform::ConsolePrint(walk.out(), text, shown.c_str());
  return 0;
}

// The skip line for a listing name that cannot cross into the local code,
// nullptr when it can; local gets its local form.
const char* CrossingTrouble(const std::string& listed, charconv::ConvCode code, std::string& local) {
  const NameCrossing crossing = RemoteToLocal(listed, code, local);
  if (crossing == NameCrossing::kNotRepresentable) return kTextNameNotRepresentable;
  if (crossing == NameCrossing::kNoRoundTrip) return kTextNameNoRoundTrip;
  return nullptr;
}

int ReceiveOneFile(transport::ControlSession& control, const std::string& remote_path, const std::string& name,
                   ReceiveWalk& walk) {
  const FtpJob& job = walk.job;
  std::string relative = remote_path.substr(walk.root_length);
  if (relative.empty() || relative[0] != '/') relative.insert(0, "/");
  TreeFile found{.Source = remote_path,
                 .Dest = walk.local_root + relative,
                 .Type = job.Type == kByExtension ? IsBinaryByExtension(name) : job.Type};
  ++walk.totals.found;
  if (job.Progress != nullptr) job.Progress->FileFound();
  if (CrossesLocalLink(walk.local_root, relative)) {
    platform::ConsolePrint(walk.out(), kTextLocalLinkSkipped, found.Dest.c_str());
    return 0;
  }
  if (walk.producer != nullptr) {
    walk.producer->AddFile(std::move(found));
    return walk.producer->Ended() ? TreeProducer::kWalkAbandoned : 0;
  }
  FileJob file(job, {.Type = found.Type, .SourcePath = std::move(found.Source), .DestPath = std::move(found.Dest),
                     .Retry = job.Retry});
  const int r = TransferTreeFile(control, file, walk.job, walk.start);
  return TakeFileResult(r, file, walk.job, walk.totals);
}

// One line of a directory's listing (the server's bytes). The remote paths
// of the walk are in the local code: each name in them was checked to
// convert back to exactly the bytes the server listed, which is what every
// command naming it then carries.
int TakeListingLine(transport::ControlSession& control, char* line, const std::string& directory,
                    GivenNames& given, ReceiveWalk& walk) {
  std::string listed;
  const int kind = transport::ParseListName(listed, line);
  if (kind != transport::kFileEntry && kind != transport::kDirectoryEntry) return 0;
  std::string name;
  if (const char* trouble = CrossingTrouble(listed, control.name_conv(), name)) {
    return SkipEntry(walk, trouble, EscapedName(JoinRemote(directory, listed), true));
  }
  const std::string remote_path = JoinRemote(directory, name);
  if (!IsUsableLocalName(name)) {
    return SkipEntry(walk, kTextRemoteNameSkipped, EscapedName(remote_path, false));
  }
  if (!given.Take(name)) return SkipEntry(walk, kTextNameCollision, EscapedName(remote_path, false));
  if (remote_path.size() > text::kPathLimit) {
    NoteTreeStoppedAt(walk.job, walk.out(), EscapedName(remote_path, false), kRemotePathTooLong);
    return kRemotePathTooLong;
  }
  if (kind == transport::kDirectoryEntry) return GetDirectoryLevel(control, remote_path, walk);
  return ReceiveOneFile(control, remote_path, name, walk);
}

// The listing of directory, fetched from inside it; back in the start
// directory afterwards. A failure names the directory (-dd, protocol log).
int ListDirectory(transport::ControlSession& control, const std::string& directory, const ReceiveWalk& walk,
                  std::string& text) {
  for (;;) {
    int c = ChangeDir(control, directory);
    if (c == 0) c = FetchListing(control, walk, text);
    if (c == 0) c = ChangeDir(control, walk.start);
    // -retry (one connection): list the directory again over a new one.
    if (c < 0 && walk.producer == nullptr && TreeStepRetried(control, walk.job, c)) {
      c = ReopenForRetry(control, walk.job, walk.start);
      if (c == 0) continue;
    }
    if (c < 0) NoteTreeStoppedAt(walk.job, walk.out(), EscapedName(directory, false), c);
    return c;
  }
}

int GetDirectoryLevel(transport::ControlSession& control, const std::string& directory, ReceiveWalk& walk) {
  std::string text;
  if (const int c = ListDirectory(control, directory, walk, text); c < 0) return c;
  const HeldListing held(walk.room, text);
  const bool server_code = charconv::ReceiveConverter(control.name_conv()) != nullptr;
  GivenNames given;  // the local names of this directory's entries
  std::size_t at = 0;
  while (char* line = NextListingLine(text, at, server_code)) {
    if (const int r = TakeListingLine(control, line, directory, given, walk); r != 0) return r;
  }
  return 0;
}

std::string NormalisedPath(const std::string& path) {
  std::string normal = text::CollapseSeparators(path);
  text::StripTrailingSeparator(normal);
  return normal;
}

}  // namespace

int GetDirectory(transport::ControlSession& control, FtpJob& job) {
  const std::string remote_root = NormalisedPath(job.SourcePath);
  ReceiveWalk walk{job, remote_root.size(), NormalisedPath(job.DestPath), {}, {}, {}};
  const int probe = ProbeRemotePath(control, remote_root,
                                    {.TestDirectory = true, .ReturnToStart = true}, nullptr);
  if (probe < 0) return probe + code::kReceiveArea;
  if (probe == kIsFile) return -43011;
  if (probe != kIsDirectory) return -43010;
  if (const int c = transport::GetRemoteDir(control, walk.start);
      c < 0) {
    return c - 2100;
  }
  job.LocalTreeRoot = walk.local_root.size();
  job.DestBytes = 0;
  job.ElapsedMs = 0;
  control.AllowSendingAhead();  // many files: round trips are what they cost
  if (job.Connections > 1) {
    // The walk runs on this connection while the others take the files it
    // finds; its lines, a listing's hash marks among them, are held for their place.
    const auto walk_tree = [&](TreeProducer& producer) {
      walk.producer = &producer;
      const int walked = GetDirectoryLevel(control, remote_root, walk);
      if (job.Progress != nullptr) job.Progress->WalkEnded();
      return walked;
    };
    if (const int r = ReceiveOverConnections(control, job, walk_tree, walk.totals); r != 0) return r;
  } else if (const int r = GetDirectoryLevel(control, remote_root, walk); r != 0) {
    return r;
  }
  if (walk.totals.found == 0) return -43012;
  job.ProgressMark = mark::kAllFilesHandled;
  PrintDirSummary(job, "DGET", walk.totals, false);
  job.ProgressMark = mark::kSummaryPrinted;
  return 0;
}

}  // namespace vorsal::ops
