// The bash completion (packaging/bash-completion/vorsal) sourced in bash and
// its function called the way bash calls it, for partial command lines. Its
// option names, what each option takes and its command list are checked
// against the program's own tables, so an option added to the table without
// the completion fails here.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/driver_helpers.h"
#include "cli/options.h"

namespace vorsal::cli {
namespace {

using Words = std::set<std::string>;

const std::string kScript = std::string(VORSAL_TEST_DATA) + "/../../packaging/bash-completion/vorsal";

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The replies for the command line `words`, whose last word is the one being
// completed, run in folder `dir`.
Words Complete(const std::vector<std::string>& words, const std::string& dir = ".") {
  std::string command = "cd " + Quoted(dir) +
                        " && bash --norc --noprofile -c 'source \"$0\" && COMP_WORDS=(\"$@\") && "
                        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _vorsal && "
                        "printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
                        Quoted(kScript);
  for (const std::string& word : words) command += " " + Quoted(word);
  Words replies;
  FILE* const out = popen(command.c_str(), "r");
  if (out == nullptr) return {"<no bash>"};
  char line[4096];
  while (fgets(line, sizeof line, out) != nullptr) {
    std::string reply(line);
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    if (!reply.empty()) replies.insert(reply);
  }
  if (pclose(out) != 0) replies.insert("<bash failed>");
  return replies;
}

std::vector<const OptionSpec*> KeywordRows() {
  std::vector<const OptionSpec*> rows;
  for (const OptionSpec& row : OptionTable()) {
    if (row.Row != kEndRow && row.Enabled == 1 && row.KeyWord[0] != '\0') rows.push_back(&row);
  }
  return rows;
}

const Words kModes = {"ACTV", "PASV"};

TEST(Completion, OffersEveryOptionOfTheTableAndNoOther) {
  Words options = {"--help", "--version"};
  for (const OptionSpec* row : KeywordRows()) options.insert(std::string("-") + row->KeyWord);
  EXPECT_EQ(Complete({"vorsal", "-"}), options);
  EXPECT_EQ(Complete({"vorsal", "h", "u", "PASV", "PUTA", "a", "b", "-"}), options);
}

// Each option takes the words its row says: a switch none, a value option
// the next word, an optional value the next word unless it is an option.
// Counted right, the third positional word is the mode.
TEST(Completion, SkipsTheValueOfEachOptionAsTheParserDoes) {
  for (const OptionSpec* row : KeywordRows()) {
    const std::string option = std::string("-") + row->KeyWord;
    std::vector<std::string> words = {"vorsal", option};
    if (row->F >= kOptionalValue) words.push_back("1");
    words.insert(words.end(), {"h", "u", ""});
    const bool password_mode = row->Row == kRowPasswordAdd || row->Row == kRowPasswordDel ||
                               row->Row == kRowPasswordList;
    EXPECT_EQ(Complete(words), password_mode ? Words{} : kModes) << option;
    if (row->F == kOptionalValue) {
      EXPECT_EQ(Complete({"vorsal", option, "-append", "h", "u", ""}), kModes) << option;
    }
  }
}

TEST(Completion, OffersTheCommandTableAfterTheMode) {
  Words commands;
  for (const CommandEntry& entry : CommandTable()) commands.insert(entry.name);
  EXPECT_EQ(Complete({"vorsal", "h", "u", "PASV", ""}), commands);
  EXPECT_EQ(Complete({"vorsal", "-help", ""}), commands);
}

TEST(Completion, OffersTheEncodingsTheDriverAccepts) {
  const Words pairs = Complete({"vorsal", "h", "u", "PASV", "PUTA", "a", "b", "-conv", ""});
  EXPECT_EQ(pairs.size(), 13u);  // none, and each ordered pair of four encodings
  for (const std::string& pair : pairs) {
    if (pair != "none") {
      EXPECT_GT(ParseCodePair(UpperCopy(pair)), 0) << pair;
    }
  }
  const Words codes = Complete({"vorsal", "-cs", ""});
  EXPECT_EQ(codes.size(), 4u);
  for (const std::string& code : codes) {
    EXPECT_LE(code.size(), 3u) << code;  // the row's length rule
    EXPECT_GT(ParseCodePair("SJIS." + RemoteCodeName(code)), 0) << code;
  }
}

TEST(Completion, PartialCommandLines) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorsal-completion-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "tree");
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "ab.bin") << "b";
  const Words files = {"a.txt", "ab.bin", "tree"};
  const Words none;
  struct Case {
    std::vector<std::string> words;
    Words replies;
  };
  const Case cases[] = {
      {{"vorsal", "h", "u", "pa"}, {"PASV"}},
      {{"vorsal", "h", "u", ""}, kModes},
      {{"vorsal", "h", "u", "PASV", "dg"}, {"DGET", "DGETA", "DGETB"}},
      {{"vorsal", "h", "u", "act", "getb", ""}, none},               // the source is remote
      {{"vorsal", "h", "u", "PASV", "PUTA", "a"}, {"a.txt", "ab.bin"}},
      {{"vorsal", "h", "u", "PASV", "DPUTB", ""}, {"tree"}},         // a folder
      {{"vorsal", "h", "u", "PASV", "PUTB", "a.txt", ""}, none},     // the destination is remote
      {{"vorsal", "h", "u", "PASV", "GETB", "/r/x", ""}, files},
      {{"vorsal", "-w", "0", "h", "u", "ACTV", "getb", "/r/x", "ab"}, {"ab.bin"}},
      {{"vorsal", "h", "u", "PASV", "DGET", "/r", "t"}, {"tree"}},
      {{"vorsal", "h", "u", "PASV", "RENAME", "a", ""}, none},
      {{"vorsal", "h", "u", "PASV", "LIST", "/pub", "-l"}, {"-l"}},
      {{"vorsal", "h", "u", "PASV", "PUTA", "a.txt", "x", "-con"}, {"-conv"}},
      {{"vorsal", "h", "u", "PASV", "PUTA", "a.txt", "x", "-conv", "utf."}, {"utf.sjis", "utf.euc", "utf.jis"}},
      {{"vorsal", "h", "u", "PASV", "PUTA", "a.txt", "x", "-plog", "a"}, {"a.txt", "ab.bin"}},
      {{"vorsal", "h", "u", "PASV", "PUTA", "a.txt", "x", "-w", ""}, {"0", "1", "2"}},
      {{"vorsal", "h", "u", "PASV", "DPUT", "tree", "x", "-par", "1"},
       {"1", "10", "11", "12", "13", "14", "15", "16"}},
      {{"vorsal", "h", "u", "PASV", "DPUT", "tree", "x", "-pro"}, {"-progress"}},
      {{"vorsal", "h", "u", "PASV", "PUTA", "a.txt", "x", "-pw", ""}, none},
      {{"vorsal", "--help", "g"}, {"GETA", "GETB"}},
      {{"vorsal", "--"}, {"--help", "--version"}},
      {{"vorsal", "-pwadd", "h", ""}, none},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(Complete(c.words, dir.string()), c.replies) << line;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorsal::cli
