// Assembles the help output from the text blocks.
#include "cli/usage.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/help_texts.h"
#include "messages/messages.h"
#include "password/store_location.h"

namespace vorsal::cli {
namespace {

constexpr const char* kSeparatorLine =
    "-----------------------------------------------------------------------------------------------\n";
constexpr const char* kIndent17 = "                 ";
constexpr const char* kTreeOptionLine = "[-par <n>] \n";

// Prints a block, putting the program's name wherever it says "%s".
void PrintNamed(std::string_view block) {
  for (std::size_t pos = 0;;) {
    const std::size_t mark = block.find("%s", pos);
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
  const char* tree_option_line;  // the options of the tree jobs alone
  const char* operands;
  const char* wd_block;
  const char* conv_block;
  const char* options;
  const char* permission;
};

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
    default:
      return {kind, kRename, "[-d <n>] [-p <permission>] \n", nullptr, nullptr, kDirRenameOperands,
              kDirRenameDBlock, nullptr, kRenameOptions, kPermissionExample};
  }
}

void PrintIf(const char* block) {
  if (block != nullptr) std::fputs(block, stdout);
}

const HelpEntry* FindHelp(const char* name) {
  for (const HelpEntry& entry : HelpTable()) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

int ReportUnknownTopic() {
  messages::PrintParamError(-1040, kHelpTopicName, "help", nullptr);
  std::fputs(kCommandListHead, stdout);
  for (const HelpEntry& entry : HelpTable()) std::printf(", %s", entry.name);
  std::fputs(kCommandListTail, stdout);
  return -1;
}

}  // namespace

void PrintVersion() { std::printf("%s : Version %s : LastUpdate %s\n", kProgramName, kVersion, kLastUpdate); }

void PrintUsage(int form) {
  if (form == kUsageAbort) {
    std::fputs(kUsageAbortLine, stdout);
    return;
  }
  if (form == kUsageFull) {
    std::fputs(kSeparatorLine, stdout);
    std::printf("                                         %s  ver.%s\n\n", kProgramName, kVersion);
    std::printf("                       %s   Last Update %s\n", kRightsNotice, kLastUpdate);
    std::fputs(kSeparatorLine, stdout);
    std::fputs("\n", stdout);
    std::fputs(kUsageSyntaxHeading, stdout);
  }
  PrintNamed(kSynopsis);
  if (form != kUsageFull) return;
  std::fputs(kExplanation, stdout);
  if (password::InstalledLayout()) {
    std::printf(kStoreInstalledFormat, password::SystemStoreDirectory());
  } else {
    std::fputs(kStoreBesideProgram, stdout);
  }
}

int PrintCommandHelp(int form, const char* name) {
  const HelpEntry* const entry = FindHelp(name);
  if (entry == nullptr) return ReportUnknownTopic();
  const KindBlocks blocks = BlocksOf(entry->kind);
  if (form == kUsageFull) {
    std::fputs(kSeparatorLine, stdout);
    std::printf(kCommandHeaderFormat, kProgramName, entry->name, entry->description);
    std::fputs(kSeparatorLine, stdout);
    std::fputs("\n", stdout);
    std::fputs(kUsageSyntaxHeading, stdout);
  } else {
    std::printf(kCommandShortHeaderFormat, entry->description);
  }
  std::printf("        %s  <host> <user> <mode> %s %s \n", kProgramName, entry->name, blocks.operands_text);
  std::printf("%s[-pw <password>] [-pwf] [-wt <times>] [-cs <code>] [-sys] \n", kIndent17);
  std::printf("%s[-cp <port>] [-plog <file>] \n", kIndent17);
  std::printf("%s%s", kIndent17, blocks.option_lines);
  if (blocks.second_option_line != nullptr) std::printf("%s%s", kIndent17, blocks.second_option_line);
  if (blocks.tree_option_line != nullptr) std::printf("%s%s", kIndent17, blocks.tree_option_line);
  if (form != kUsageFull) return 0;

  std::fputs(kCommandExplanationHeading, stdout);
  std::fputs(blocks.operands, stdout);
  std::fputs("\n", stdout);
  PrintIf(blocks.wd_block);
  PrintIf(blocks.conv_block);
  std::fputs("\n", stdout);
  std::fputs(blocks.options, stdout);
  PrintIf(blocks.permission);
  return 0;
}

}  // namespace vorsal::cli
