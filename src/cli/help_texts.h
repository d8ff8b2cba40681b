// Texts of the informational modes: general usage, per-command help and
// the fixed lines around them.
#pragma once

#include <cstdint>
#include <span>

namespace vorsal::cli {

// One row of the per-command help table.
struct HelpEntry {
  const char* name;
  const char* description;
  int16_t kind;
};

std::span<const HelpEntry> HelpTable();

// General usage. "%s" in a block stands for the program's name.
extern const char* const kSynopsis;
// The full help's explanation: kExplanation, kConfirmHelp, a blank line,
// kReportHelp, then kExplanationTail. The per-command help shows the two
// option blocks of -c and -report for the commands they apply to.
extern const char* const kExplanation;
extern const char* const kConfirmHelp;
extern const char* const kReportHelp;
extern const char* const kExplanationTail;
extern const char* const kUsageSyntaxHeading;
extern const char* const kUsageAbortLine;
// Where the password file is: beside the program, or (%s: the -sys
// folder) in the installed locations.
extern const char* const kStoreBesideProgram;
extern const char* const kStoreInstalledFormat;

// Per-command help.
extern const char* const kCommandHeaderFormat;
extern const char* const kCommandShortHeaderFormat;
extern const char* const kCommandExplanationHeading;
extern const char* const kFileOperands;
extern const char* const kDirOperands;
// What the tree jobs leave out (dot names, links), after their operands.
extern const char* const kDirNotes;
extern const char* const kListOperand;
extern const char* const kFileRenameOperands;
extern const char* const kDirRenameOperands;
extern const char* const kTransferWdBlock;
extern const char* const kRenameWdBlock;
extern const char* const kDirRenameDBlock;
extern const char* const kConvExtBlock;
extern const char* const kConvSimpleBlock;
extern const char* const kFileOptions;
extern const char* const kDirOptions;
extern const char* const kListOptions;
extern const char* const kRenameOptions;
extern const char* const kPermissionExample;

// Help topic errors and the list of what can be given.
extern const char* const kHelpTopicName;
extern const char* const kCommandListHead;
extern const char* const kCommandListTail;

}  // namespace vorsal::cli
