// Assembles the help output from the text blocks.
#include "cli/usage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/help_texts.h"
#include "messages/messages.h"
#include "password/store_location.h"
#include "platform/console.h"

namespace vorsal::cli {
namespace {

constexpr const char* kSeparatorLine =
    "-----------------------------------------------------------------------------------------------\n";
// Leads the option lines that PrintCommandHelp prints below the syntax line; the option texts
// themselves carry no indent.
constexpr const char* kIndent17 = "                 ";
constexpr const char* kTreeOptionLine = "[-par <n>] \n";
constexpr const char* kProgressOptionLine = "[-progress] \n";
constexpr const char* kConfirmOptionLine = "[-c] [-report <file>] \n";
constexpr const char* kReportOptionLine = "[-report <file>] \n";
constexpr const char* kRetryOptionLine = "[-retry <n>] \n";

// Prints a block, putting the program's name wherever it says "%s".
void PrintNamed(std::string_view text) {
  // The view below points into this converted copy, so the copy has to stay alive until the loop
  // ends.
  const std::string local = platform::LocalText(text);
  const std::string_view block = local;
  for (std::size_t pos = 0;;) {
    // Only the pair "%s" is special here. The text is never used as a printf format, so any other
    // percent sign is written as it stands.
    const std::size_t mark = block.find("%s", pos);
    // Writes the stretch up to the next mark, or the rest of the block if there is none. With "a
    // %s b" the first pass finds the mark at 2 and writes "a ", then the name; pos becomes 4 and
    // the second pass writes " b" and returns. A block that ends in "%s" finishes with a write of
    // zero bytes.
    std::fwrite(block.data() + pos, 1, (mark == std::string_view::npos ? block.size() : mark) - pos, stdout);
    if (mark == std::string_view::npos) return;
    std::fputs(kProgramName, stdout);
    pos = mark + 2;
  }
}

// The text blocks of one help kind; nullptr where the kind has none.
struct KindBlocks {
  int16_t kind;
  const char* operands_text;
  const char* option_lines;  // after 17 blanks; a second line, if any, follows "\n"
  const char* second_option_line;
  // PrintCommandHelp also uses this as the sign of a tree job: when it is set, the full help adds
  // kDirNotes.
  const char* tree_option_line;  // the options of the tree jobs alone
  const char* operands;
  const char* wd_block;
  const char* conv_block;
  const char* options;
  const char* permission;
};

// Builds the blocks by position, and all members after kind are plain text pointers, so two
// swapped values would still compile and print under the wrong heading. Keep each list in the
// order of the struct. Only second_option_line, tree_option_line, wd_block, conv_block and
// permission may be nullptr; the others are printed without a check.
KindBlocks BlocksOf(int16_t kind) {
  constexpr const char* kTransfer = "<source> <destination>";
  constexpr const char* kRename = "<beforeName> <afterName>";
  switch (kind) {
    case 10:
      return {kind, kTransfer, "[-w <n>] [-d <n>] [-append] [-hash] [-conv <src>.<dest>] [-p <permission>] \n",
              nullptr, nullptr, kFileOperands, kTransferWdBlock, kConvSimpleBlock, kFileOptions,
              kPermissionExample};
    case 11:
      return {kind, kTransfer, "[-w <n>] [-d <n>] [-append] [-hash] [-p <permission>] \n", nullptr,
              nullptr, kFileOperands, kTransferWdBlock, nullptr, kFileOptions, kPermissionExample};
    case 12:
    case 13:
      // Both kinds accept the same options and differ only in the explanation of -conv: 12 gets
      // the extended block, 13 the simple one.
      return {kind, kTransfer, "[-w <n>] [-d <n>] [-append] [-hash] [-conv <src>.<dest>] [-dd] \n",
              "[-p <permission>] \n", kTreeOptionLine, kDirOperands, kTransferWdBlock,
              kind == 12 ? kConvExtBlock : kConvSimpleBlock, kDirOptions, kPermissionExample};
    case 14:
      return {kind, kTransfer, "[-w <n>] [-d <n>] [-append] [-hash] [-dd] [-p <permission>] \n", nullptr,
              kTreeOptionLine, kDirOperands, kTransferWdBlock, nullptr, kDirOptions, kPermissionExample};
    case 20:
      return {kind, "<object>", "[-l] [-p]\n", nullptr, nullptr, kListOperand, nullptr, nullptr, kListOptions,
              nullptr};
    case 30:
      return {kind, kRename, "[-w <n>] [-d <n>] [-p <permission>] \n", nullptr, nullptr, kFileRenameOperands,
              kRenameWdBlock, nullptr, kRenameOptions, kPermissionExample};
    // Takes every kind without a case of its own, so a new kind in the help table shows the
    // directory rename texts until it gets a case here.
    default:
      return {kind, kRename, "[-d <n>] [-p <permission>] \n", nullptr, nullptr, kDirRenameOperands,
              kDirRenameDBlock, nullptr, kRenameOptions, kPermissionExample};
  }
}

void PrintIf(const char* block) {
  if (block != nullptr) platform::ConsoleWrite(stdout, block);
}

// Matches the whole name with exact case, so the caller has to pass it already upper-cased. The
// result points at the table's own entry; nullptr means no such command.
const HelpEntry* FindHelp(const char* name) {
  for (const HelpEntry& entry : HelpTable()) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

int ReportUnknownTopic() {
  // The null hint keeps PrintParamError from adding its "-help" advice, because the list of
  // command names printed next takes that place.
  messages::PrintParamError(-1040, kHelpTopicName, "help", nullptr);
  platform::ConsoleWrite(stdout, kCommandListHead);
  // Each name brings its own leading comma, the first one included, so the names continue the line
  // that the head text begins.
  for (const HelpEntry& entry : HelpTable()) platform::ConsolePrint(stdout, ", %s", entry.name);
  platform::ConsoleWrite(stdout, kCommandListTail);
  return -1;
}

}  // namespace

void PrintVersion() { platform::ConsolePrint(stdout, "%s : Version %s : LastUpdate %s\n", kProgramName, kVersion, kLastUpdate); }

void PrintUsage(int form) {
  if (form == kUsageAbort) {
    platform::ConsoleWrite(stdout, kUsageAbortLine);
    return;
  }
  if (form == kUsageFull) {
    platform::ConsoleWrite(stdout, kSeparatorLine);
    platform::ConsolePrint(stdout, "                                         %s  ver.%s\n\n", kProgramName, kVersion);
    platform::ConsolePrint(stdout, "                       %s   Last Update %s\n", kRightsNotice, kLastUpdate);
    platform::ConsoleWrite(stdout, kSeparatorLine);
    platform::ConsoleWrite(stdout, "\n");
    platform::ConsoleWrite(stdout, kUsageSyntaxHeading);
  }
  // Reached by every form except the abort line. The synopsis goes through PrintNamed because the
  // program's name is filled in at its marks; the short form ends right after it.
  PrintNamed(kSynopsis);
  if (form != kUsageFull) return;
  platform::ConsoleWrite(stdout, kExplanation);
  platform::ConsoleWrite(stdout, kConfirmHelp);
  platform::ConsoleWrite(stdout, "\n");
  platform::ConsoleWrite(stdout, kReportHelp);
  platform::ConsoleWrite(stdout, kExplanationTail);
  // The closing paragraph depends on the layout in use: an installed program names the system
  // store directory, otherwise a fixed text is printed.
  if (password::InstalledLayout()) {
    platform::ConsolePrint(stdout, kStoreInstalledFormat, password::SystemStoreDirectory());
  } else {
    platform::ConsoleWrite(stdout, kStoreBesideProgram);
  }
}

int PrintCommandHelp(int form, const char* name) {
  const HelpEntry* const entry = FindHelp(name);
  // Checked before anything is printed, so an unknown name yields only the error and the command
  // list, and its -1 becomes the result.
  if (entry == nullptr) return ReportUnknownTopic();
  const KindBlocks blocks = BlocksOf(entry->kind);
  if (form == kUsageFull) {
    platform::ConsoleWrite(stdout, kSeparatorLine);
    platform::ConsolePrint(stdout, kCommandHeaderFormat, kProgramName, entry->name,
                           platform::LocalText(entry->description).c_str());
    platform::ConsoleWrite(stdout, kSeparatorLine);
    platform::ConsoleWrite(stdout, "\n");
    platform::ConsoleWrite(stdout, kUsageSyntaxHeading);
  } else {
    platform::ConsolePrint(stdout, kCommandShortHeaderFormat,
                           platform::LocalText(entry->description).c_str());
  }
  platform::ConsolePrint(stdout, "        %s  <host> <user> <mode> %s %s \n", kProgramName, entry->name, blocks.operands_text);
  platform::ConsolePrint(stdout, "%s[-pw <password>] [-pwf] [-wt <times>] [-cs <code>] [-sys] \n", kIndent17);
  platform::ConsolePrint(stdout, "%s[-cp <port>] [-dp <from>-<to>] [-plog <file>] \n", kIndent17);
  platform::ConsolePrint(stdout, "%s[-tls] [-tlsca <file>] \n", kIndent17);
  // The option texts bring their own line ends and are passed as arguments, not as formats.
  platform::ConsolePrint(stdout, "%s%s", kIndent17, blocks.option_lines);
  if (blocks.second_option_line != nullptr) platform::ConsolePrint(stdout, "%s%s", kIndent17, blocks.second_option_line);
  if (blocks.tree_option_line != nullptr) platform::ConsolePrint(stdout, "%s%s", kIndent17, blocks.tree_option_line);
  // Transfers take -progress, -c and -retry; every command takes -report.
  const bool transfer = entry->kind >= 10 && entry->kind <= 14;
  if (transfer) platform::ConsolePrint(stdout, "%s%s", kIndent17, kProgressOptionLine);
  // kConfirmOptionLine already contains -report, so exactly one of the two lines is printed. Kind
  // 12 ends with the -progress, "-c -report" and -retry lines, while kind 20 gets the -report line
  // alone.
  platform::ConsolePrint(stdout, "%s%s", kIndent17, transfer ? kConfirmOptionLine : kReportOptionLine);
  if (transfer) platform::ConsolePrint(stdout, "%s%s", kIndent17, kRetryOptionLine);
  if (form != kUsageFull) return 0;

  platform::ConsoleWrite(stdout, kCommandExplanationHeading);
  platform::ConsoleWrite(stdout, blocks.operands);
  // True for kinds 12 to 14 only; a directory rename has no tree options and so gets no directory
  // notes.
  if (blocks.tree_option_line != nullptr) platform::ConsoleWrite(stdout, kDirNotes);
  platform::ConsoleWrite(stdout, "\n");
  // Listings have neither of these two blocks and kinds 11 and 14 lack the -conv one, hence the
  // null-tolerant calls.
  PrintIf(blocks.wd_block);
  PrintIf(blocks.conv_block);
  platform::ConsoleWrite(stdout, "\n");
  platform::ConsoleWrite(stdout, blocks.options);
  PrintIf(blocks.permission);
  if (transfer) {
    platform::ConsoleWrite(stdout, "\n");
    platform::ConsoleWrite(stdout, kConfirmHelp);
  }
  platform::ConsoleWrite(stdout, "\n");
  platform::ConsoleWrite(stdout, kReportHelp);
  return 0;
}

}  // namespace vorsal::cli
