// Report texts of the directory transfers (Shift-JIS bytes).
#pragma once

namespace vorsal::ops {

// Skip lines; %s is the path the line names.
extern const char* const kTextSkipDestIsDirectory;   // -33100, -43100
extern const char* const kTextSkipDestExists;        // -33200, -43200
extern const char* const kTextSkipAppendMissing;     // -33210, -43210
extern const char* const kTextSkipDestDirMissing;    // -33300, -43300
extern const char* const kTextSkipStorRefused;       // -37100
extern const char* const kTextSkipAppeRefused;       // -37101
extern const char* const kTextSkipRetrRefused;       // -47100
extern const char* const kTextSkipByUser;            // answered "n"
extern const char* const kTextLocalEntrySkipped;     // not a regular file or directory
extern const char* const kTextLocalNameSkipped;      // local name holding a backslash
extern const char* const kTextRemoteNameSkipped;     // listing name unusable as a local name
extern const char* const kTextLocalLinkSkipped;      // local destination through a symbolic link
extern const char* const kTextSkipSourceNotFile;     // -43000 in a tree: SIZE refused (gone, a link to a folder, dangling)
extern const char* const kTextNameNotRepresentable;  // name the other side's code has no form for
extern const char* const kTextNameNoRoundTrip;       // name whose conversion does not come back to its bytes
extern const char* const kTextNameCollision;         // name landing on another entry's name of its directory
// With -dd: the file or directory whose failure ends the tree (before the failure line).
extern const char* const kTextTreeStoppedAt;

// Standard error, once: some further connections of -par could not log in;
// "%d/%d" connections working, connections asked for.
extern const char* const kTextExtraLoginsWarning;

// Summary: label, status, successes, bytes, time, rate, host, source, found, destination.
extern const char* const kTextDirSummary;
extern const char* const kTextPermissionField;  // "%03d"
extern const char* const kTextStatusSucceeded;
extern const char* const kTextStatusFinished;

}  // namespace vorsal::ops
