// The informational modes: version, general usage, per-command help and the
// module list.
#pragma once

namespace vorsal::cli {

inline constexpr const char* kProgramName = "vorsal";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kLastUpdate = "2026/12/15";
inline constexpr const char* kRightsNotice = "Copyright (C) 2026 vorsal developers";

enum UsageForm : int { kUsageAbort = 0, kUsageShort = 1, kUsageFull = 2 };

// "-ver": one line with name, version and last-update date.
void PrintVersion();
// Form 0 prints the abort line that points to -hint (the caller then ends
// the run with -1); 1 the synopsis; 2 header, synopsis and explanation.
void PrintUsage(int form);
// Help of one command (name upper-cased), short (1) or full (2). Returns 0,
// or -1 after reporting a name that is no command.
int PrintCommandHelp(int form, const char* name);
// "-detailv": the modules the program is composed of.
void PrintModuleList();

}  // namespace vorsal::cli
