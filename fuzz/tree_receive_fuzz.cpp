// Runs DGET, DGETA and DGETB against an in-memory server that sends any
// listings (one per directory the walk enters) and any file contents, into
// a scratch tree that holds an existing file, a link to a directory outside
// and a link to a file outside. Afterwards: nothing was created or changed
// outside the destination, the links are untouched and nothing was written
// through them, no new link appeared, and the existing file keeps its bytes
// unless the job may overwrite (-w 0) or append (-a) to it.
#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fuzz_peer.h"
#include "scratch_folder.h"
#include "ops/operations.h"
#include "transport/control_session.h"

namespace {

using vorsal::fuzzing::Check;

std::string g_base;  // holds dest/ and outside/ only
std::FILE* g_trace = nullptr;
constexpr const char* kKept = "keep\n";
constexpr const char* kOutside = "outside\n";

int RemoveOne(const char* path, const struct stat*, int, FTW* at) {
  if (at->level > 0) remove(path);
  return 0;
}

void WriteFile(const std::string& path, const char* text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  DIR* stream = opendir(dir.c_str());
  Check(stream != nullptr);
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(stream);
  return names;
}

std::string LinkTarget(const std::string& path) {
  char target[256] = {};
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

void ResetTree() {
  nftw(g_base.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  Check(mkdir((g_base + "/dest").c_str(), 0755) == 0 && mkdir((g_base + "/outside").c_str(), 0755) == 0);
  WriteFile(g_base + "/outside/target", kOutside);
  WriteFile(g_base + "/dest/existing", kKept);
  Check(symlink("../outside", (g_base + "/dest/link").c_str()) == 0);
  Check(symlink("../outside/target", (g_base + "/dest/filelink").c_str()) == 0);
}

int CountLinks(const char*, const struct stat* info, int, FTW*) {
  return S_ISLNK(info->st_mode) ? 1 : 0;
}

void CheckTree(bool may_replace, bool appends) {
  Check(Names(g_base) == std::set<std::string>{"dest", "outside"});
  Check(Names(g_base + "/outside") == std::set<std::string>{"target"});
  Check(ReadFile(g_base + "/outside/target") == kOutside);
  Check(LinkTarget(g_base + "/dest/link") == "../outside");
  Check(LinkTarget(g_base + "/dest/filelink") == "../outside/target");
  // Only the two links of the seed: none was made (nftw stops at the first
  // non-zero answer, so any link but those two shows as a walk that stopped).
  for (const char* name : {"/dest/link", "/dest/filelink"}) {
    struct stat info {};
    Check(lstat((g_base + name).c_str(), &info) == 0 && S_ISLNK(info.st_mode));
  }
  const std::string dest = g_base + "/dest";
  DIR* top = opendir(dest.c_str());
  Check(top != nullptr);
  while (const dirent* entry = readdir(top)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "link" || name == "filelink") continue;
    std::string path = dest;
    path.append("/").append(name);
    Check(nftw(path.c_str(), CountLinks, 16, FTW_PHYS) == 0);
  }
  closedir(top);
  if (!may_replace) {
    struct stat info {};
    Check(lstat((dest + "/existing").c_str(), &info) == 0 && S_ISREG(info.st_mode));
    const std::string kept = ReadFile(dest + "/existing");
    Check(appends ? kept.starts_with(kKept) : kept == kKept);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vorsal::fuzzing::QuietStandardStreams(argc, argv);
  g_base = vorsal::fuzzing::MakeScratchFolder("vorsal-treefuzz");
  g_trace = std::fopen("/dev/null", "w");
  Check(g_trace != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  vorsal::ops::FtpJob job;
  job.HostAddress = "127.0.0.1";
  job.Operation = vorsal::ops::kGetDirectory;
  job.ActiveMode = provider.ConsumeBool() ? 1 : 0;
  job.WaitCount = 1;
  const int32_t types[] = {vorsal::ops::kAscii, vorsal::ops::kBinary, vorsal::ops::kByExtension};
  job.Type = provider.PickValueInArray(types);
  job.OverwriteLevel = provider.ConsumeIntegralInRange<int16_t>(0, 2);
  job.MkdirLevel = provider.ConsumeIntegralInRange<int16_t>(0, 2);
  job.AppendOrLong = provider.ConsumeBool() ? 1 : 0;
  job.HashFlag = provider.ConsumeBool() ? 1 : 0;
  job.ReportFlag = provider.ConsumeBool() ? 1 : 0;
  const int16_t name_codes[] = {0, 12, 13};
  job.NameConv = provider.PickValueInArray(name_codes);
  const int16_t data_codes[] = {0, 12, 13, 21, 31};
  job.DataConv = provider.PickValueInArray(data_codes);
  job.TraceStream = provider.ConsumeBool() ? g_trace : nullptr;
  job.SourcePath = "/r";
  job.DestPath = g_base + "/dest";
  vorsal::fuzzing::FuzzPeer peer;
  peer.not_a_file = job.SourcePath;
  peer.refused = provider.ConsumeIntegral<uint8_t>() == 0 ? provider.ConsumeIntegral<uint32_t>() : 0;
  peer.chunk = provider.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const int levels = provider.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < levels; ++i) peer.listings.push_back(provider.ConsumeRandomLengthString(2000));
  while (provider.remaining_bytes() > 0 && peer.files.size() < 8) {
    peer.files.push_back(provider.ConsumeRandomLengthString(600));
  }

  ResetTree();
  vorsal::fuzzing::MemoryConnector connector(peer);
  vorsal::transport::ControlSession session({.NameConv = job.NameConv,
                                             .WaitCount = 1,
                                             .Trace = job.TraceStream,
                                             .Connections = &connector});
  Check(session.Open(job.HostAddress, "21") == 0);
  char password[] = "secret";
  Check(session.Login("user", password) == 0);
  vorsal::ops::GetDirectory(session, job);
  session.Close();
  CheckTree(job.OverwriteLevel == 0, job.AppendOrLong == 1);
  return 0;
}
