/*
 * Prints a listing entry in one of three line forms; ChooseEntryPrinter picks the form from the
 * job's options and returns it as a function pointer to call per entry.
 */
#include "ops/list_print.h"

#include <cstdio>

namespace vorsal::ops {
namespace {

// An entry without permission text counts as a file; the empty test must come first, since front()
// needs a character.
bool IsDirectory(const transport::RemoteEntry& entry) {
  return !entry.Permission.empty() && entry.Permission.front() == 'd';
}

long long SizeOf(const transport::RemoteEntry& entry) { return static_cast<long long>(entry.Size); }

}  // namespace

int PrintName(const transport::RemoteEntry& entry) {
  std::printf(IsDirectory(entry) ? "%s/\n" : "%s\n", entry.Name.c_str());
  return 0;
}

int PrintLong(const transport::RemoteEntry& entry) {
  if (IsDirectory(entry)) {
    // Twelve blanks stand for the size column (1 + 9 + 2), so names line up with those of files;
    // %5.5s cuts 12:34:56 to 12:34.
    std::printf("%s %5.5s            %s/\n", entry.Date.c_str(), entry.Time.c_str(),
                entry.Name.c_str());
  } else {
    std::printf("%s %5.5s %9lld  %s\n", entry.Date.c_str(), entry.Time.c_str(), SizeOf(entry),
                entry.Name.c_str());
  }
  return 0;
}

int PrintLongWithRights(const transport::RemoteEntry& entry) {
  if (IsDirectory(entry)) {
    std::printf("%s %s %5.5s            %s/\n", entry.Permission.c_str(), entry.Date.c_str(),
                entry.Time.c_str(), entry.Name.c_str());
  } else {
    std::printf("%s %s %5.5s %9lld  %s\n", entry.Permission.c_str(), entry.Date.c_str(),
                entry.Time.c_str(), SizeOf(entry), entry.Name.c_str());
  }
  return 0;
}

EntryPrinter ChooseEntryPrinter(const FtpJob& job) {
  if (job.Permission != 0) return PrintLongWithRights;
  return job.AppendOrLong > 0 ? PrintLong : PrintName;
}

}  // namespace vorsal::ops
