// LIST and RLIST: probe the path, then one data connection and LIST per
// directory level, printing each entry as it is parsed.
#include <cstdio>
#include <string>
#include <string_view>

#include "ops/data_sockets.h"
#include "ops/list_print.h"
#include "ops/list_texts.h"
#include "ops/listing_room.h"
#include "ops/operations.h"
#include "ops/probe.h"
#include "ops/result_codes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "text/paths.h"
#include "transport/control_commands.h"
#include "transport/list_parser.h"
#include "transport/transfer_loops.h"

namespace vorsal::ops {
namespace {

using transport::RemoteEntry;

// Steps of a listing (code::kListArea is added once, at the top).
constexpr int kTypeStep = -3000;
constexpr int kDataConnectionStep = -3100;  // open, accept, close
constexpr int kListCommandStep = -3300;
constexpr int kListDataStep = -3400;
constexpr int kDescendStep = -3800;  // CWD into a subdirectory and back
// A subdirectory whose path would pass text::kPathLimit.
constexpr int kPathTooLong = kDescendStep - 20;

// Recursion of one listing level.
constexpr int kSingleFile = -1;
constexpr int kOneLevel = 0;
constexpr int kRecursive = 1;

// Entries are printed and counted, not kept: memory stays the same however
// many a tree lists.
struct Listing {
  transport::ControlSession& control;
  FtpJob& job;
  EntryPrinter print;
  int count = 0;
  ListingRoom room;
};

void AddEntry(Listing& listing, const RemoteEntry& entry) {
  ++listing.count;
  listing.print(entry);
}

// A directory name that cannot go into a CWD command (a line break) or no
// path could hold: the listing goes on without descending into it.
bool IsUsableRemoteDirName(std::string_view name) {
  return name.find_first_of("\r\n") == std::string_view::npos && name.size() <= text::kPathLimit;
}

int ListDirectory(Listing& listing, std::string& prefix, std::string_view argument, int recursion);

// Descends into the subdirectory just listed as `name`, whose full path
// `path` is the prefix for its entries, and comes back with CWD "..".
int ListSubdirectory(Listing& listing, std::string& prefix, const std::string& name,
                     const std::string& path) {
  const std::size_t outer = prefix.size();
  prefix = path;
  int c = transport::SimpleCommand(listing.control, "CWD", name, "250");
  if (c != 0) return c + kDescendStep;
  c = ListDirectory(listing, prefix, "", kRecursive);
  if (c != 0) return c;
  // Back by length, not at the last separator: a name may hold one.
  prefix.resize(outer);
  c = transport::ChangeToParent(listing.control);
  return c != 0 ? c + kDescendStep : 0;
}

int HandleLine(Listing& listing, std::string& prefix, char* line, int recursion) {
  RemoteEntry entry;
  const int kind = transport::ParseListEntry(entry, line);
  if (kind != transport::kFileEntry && kind != transport::kDirectoryEntry) return 0;
  const std::string name = std::move(entry.Name);
  entry.Name = recursion == kSingleFile ? prefix : prefix + "/" + name;
  AddEntry(listing, entry);
  // The second style keeps "." and ".."; descending into them never ends.
  if (kind != transport::kDirectoryEntry || recursion != kRecursive || name == "." ||
      name == "..") {
    return 0;
  }
  if (!IsUsableRemoteDirName(name)) {
    platform::ConsolePrint(stdout, kTextListDirSkipped, entry.Name.c_str());
    return 0;
  }
  if (entry.Name.size() > text::kPathLimit) return kPathTooLong;
  return ListSubdirectory(listing, prefix, name, entry.Name);
}

// Lines end at CR and the next one starts past the LF; a last piece
// without CR is not a line.
int WalkListing(Listing& listing, std::string& prefix, std::string& text, int recursion) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t cr = text.find('\r', start);
    if (cr == std::string::npos) return 0;
    text[cr] = '\0';
    const int c = HandleLine(listing, prefix, &text[start], recursion);
    if (c != 0) return c;
    start = cr + 2;
    if (start >= text.size()) return 0;
  }
}

// TYPE A, the data connection, LIST and the listing text.
int FetchListing(Listing& listing, std::string_view argument, std::string& text) {
  FtpJob& job = listing.job;
  int c = transport::SetTransferType(listing.control, false);
  if (c != 0) return c + kTypeStep;
  DataSockets sockets(job);
  c = sockets.Open(listing.control);
  if (c != 0) return c + kDataConnectionStep;
  c = transport::RequestList(listing.control, argument);
  if (c != 0) {
    sockets.Abandon();
    return c + kListCommandStep;
  }
  c = sockets.Accept(listing.control);
  if (c != 0) return c + kDataConnectionStep;
  const int64_t received = transport::ReceiveListingData(
      listing.control, sockets.TakeData(), text,
      {.marks = job.HashFlag == 1 ? stdout : nullptr, .limit = listing.room.Left()});
  if (received < 0) return static_cast<int>(received) + kListDataStep;
  c = sockets.CloseListener();
  return c != 0 ? c + kDataConnectionStep : 0;
}

int ListDirectory(Listing& listing, std::string& prefix, std::string_view argument,
                  int recursion) {
  std::string text;
  const int c = FetchListing(listing, argument, text);
  if (c != 0) return c;
  const HeldListing held(listing.room, text);
  return WalkListing(listing, prefix, text, recursion);
}

// The number of entries (0 when nothing stands at the path) or a failure.
int ListPath(Listing& listing, std::string path, int recursive) {
  int64_t size = 0;
  const int probe = ProbeRemotePath(listing.control, path,
                                    {.TestDirectory = true, .ReturnToStart = false}, &size);
  if (probe < 0) return probe;
  int c = 0;
  if (probe == kIsFile) {
    const std::string base(text::BaseName(path));
    c = ListDirectory(listing, path, base, kSingleFile);
  } else if (probe == kIsDirectory) {
    text::StripTrailingSeparator(path);
    if (path == "/") path.clear();
    AddEntry(listing, RemoteEntry{path, 0, std::string(10, ' '), std::string(8, ' '), "d........."});
    c = ListDirectory(listing, path, "", recursive != 0 ? kRecursive : kOneLevel);
  }
  return c != 0 ? c : listing.count;
}

}  // namespace

int ListRemote(transport::ControlSession& control, FtpJob& job) {
  std::string path = job.SourcePath;
  text::StripTrailingSeparator(path);
  const uint32_t start = platform::NowMs();
  Listing listing{control, job, ChooseEntryPrinter(job), 0, {}};
  const int count = ListPath(listing, path, job.Operation == kListRecursive ? 1 : 0);
  job.ElapsedMs = static_cast<uint32_t>(platform::NowMs() - start);
  if (count < 0) return count + code::kListArea;
  if (job.ElapsedMs < 1) job.ElapsedMs = 1;
  PrintListSummary(job.ElapsedMs, count, job.HostAddress, job.SourcePath);
  job.ProgressMark = mark::kReported;
  return count == 0 ? 1 : 0;
}

}  // namespace vorsal::ops
