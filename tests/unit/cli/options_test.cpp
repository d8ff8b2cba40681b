/*
 * Checks the command line parser against the program's own option table, then against a small
 * table built for rules that table does not use. A test hands words to Parse, which builds an
 * argument vector, runs ParseOptions and returns the result code with one slot per table row. The
 * tests then read the slots: the value a row received and the argument position blamed for an
 * error. Job puts extra words behind six valid positional ones, so its first extra word stands at
 * position 7. The last tests call the value checks directly, without a command line.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vorsal::cli {
namespace {

// Keeps the words alive beside the slots. argv holds pointers into args, so a Parsed must be moved
// or built in place, as Parse does on return: moving a vector hands over its elements where they
// lie, while the argv of a copy would still point at the strings of the source.
struct Parsed {
  int result = 0;
  std::array<OptionValue, kOptionSlots> slots{};
  std::vector<std::string> args;
  std::vector<const char*> argv;

  // Absent and empty must stay apart: a null Value reads "<null>", while "-p" without a value
  // gives "". Building a std::string from a null pointer would be undefined.
  std::string Value(int row) const { return slots[row].Value ? slots[row].Value : "<null>"; }
  int Index(int row) const { return slots[row].ArgIndex; }
};

// "vorsal" fills argv[0], so the words count from 1. args gets its final contents before the
// c_str() pointers are taken; growing it later could move the strings and leave argv dangling.
Parsed Parse(std::vector<std::string> args) {
  Parsed parsed;
  parsed.args = std::move(args);
  parsed.argv.push_back("vorsal");
  for (const std::string& arg : parsed.args) parsed.argv.push_back(arg.c_str());
  parsed.result = ParseOptions(static_cast<int>(parsed.argv.size()), parsed.argv.data(), parsed.slots,
                               OptionTable());
  return parsed;
}

// One valid word for each positional parameter, in the order the parser expects them: host, user,
// mode, command, source, destination.
const std::vector<std::string> kJob = {"host", "user", "PASV", "PUTA", "src", "dst"};

std::vector<std::string> Job(std::vector<std::string> extra) {
  std::vector<std::string> args = kJob;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Slots are addressed by row number, so a row's number must equal its place in the table; a row
// inserted in the middle without renumbering fails here. The extra last row is no option: "-EOD"
// on a command line gives -4.
TEST(OptionTable, HasItsRowsInOrderAndAnEndRow) {
  const auto table = OptionTable();
  ASSERT_EQ(table.size(), static_cast<std::size_t>(kOptionSlots) + 1);
  for (int i = 0; i < kOptionSlots; ++i) EXPECT_EQ(table[i].Row, i);
  EXPECT_EQ(table[kOptionSlots].Row, kEndRow);
  EXPECT_STREQ(table[kOptionSlots].KeyWord, "EOD");
  int enabled = 0;
  // The comparison adds 0 or 1, so this counts the rows switched on. Turning a row on or off means
  // changing the 36 below.
  for (int i = 0; i < kOptionSlots; ++i) enabled += table[i].Enabled == 1;
  EXPECT_EQ(enabled, 36);
  // -progress takes the row after the reserved ones: a switch.
  EXPECT_STREQ(table[kRowProgress].KeyWord, "progress");
  EXPECT_EQ(table[kRowProgress].F, kSwitch);
  // -retry takes the row after it: one digit.
  EXPECT_STREQ(table[kRowRetry].KeyWord, "retry");
  EXPECT_EQ(table[kRowRetry].F, kValue);
  EXPECT_EQ(table[kRowRetry].Size, 1);
  EXPECT_STREQ(table[kRowConnections].KeyWord, "par");
  EXPECT_EQ(kRowConnections, 33);
}

// Shows what the slots hold when parsing fails. Words seen before an error stay recorded:
// "--version", "-x" gives -4 with the version row set, and the reverse order leaves it null. An
// option whose value is refused keeps its own word as its value, so "--help", "TOOLONGNAME" gives
// -5 and "--help", whereas "--help" alone gives an empty text.
TEST(ParseOptions, LongHelpAndVersionAreHelpAndVer) {
  struct Case {
    std::vector<std::string> args;
    int result;
    int row;
    std::string value;
  };
  const Case cases[] = {
      // Alone they leave the positional parameters missing (-2), which the
      // driver looks at only after help and version.
      {{"--help"}, -2, kRowHelp, ""},
      {{"--help", "puta"}, -2, kRowHelp, "puta"},
      {{"--version"}, -2, kRowVersion, "--version"},
      {{"-x", "--version"}, -4, kRowVersion, "<null>"},
      {{"--version", "-x"}, -4, kRowVersion, "--version"},
      {{"--help", "TOOLONGNAME"}, -5, kRowHelp, "--help"},
      // No other spelling changes: a long form of another keyword, capitals,
      // or a single dash before the long word stay unknown.
      {{"--ver"}, -4, kRowVersion, "<null>"},
      {{"--hint"}, -4, kRowHint, "<null>"},
      {{"--HELP"}, -4, kRowHelp, "<null>"},
      {{"-version"}, -4, kRowVersion, "<null>"},
      {{"--progress"}, -4, kRowProgress, "<null>"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.result, c.result) << c.args[0];
    EXPECT_EQ(p.Value(c.row), c.value) << c.args[0];
  }
}

// A switch that was given holds its own word as its value, which tells it from one left out, whose
// value is null.
TEST(ParseOptions, ProgressIsASwitch) {
  const Parsed p = Parse(Job({"-progress", "-hash"}));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.Value(kRowProgress), "-progress");
  EXPECT_EQ(p.Value(kRowHash), "-hash");
  // A word after it is the next positional parameter, not its value.
  EXPECT_EQ(Parse({"host", "user", "PASV", "-progress", "PUTA", "src", "dst"}).result, 0);
}

// A missing file name gives -6 both at the end of the line and before a word that looks like an
// option, so "-report" does not swallow "-c" as its file.
TEST(ParseOptions, ConfirmSwitchAndReportFile) {
  const Parsed p = Parse({"host", "user", "PASV", "PUTB", "src", "dst", "-c", "-report", "r.jsonl"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.Value(kRowConfirm), "-c");
  EXPECT_EQ(p.Value(kRowReport), "r.jsonl");
  EXPECT_EQ(Parse({"host", "user", "PASV", "PUTB", "src", "dst", "-report"}).result, -6);
  EXPECT_EQ(Parse({"host", "user", "PASV", "PUTB", "src", "dst", "-report", "-c"}).result, -6);
}

TEST(ParseOptions, TlsSwitchAndCaFile) {
  const Parsed p = Parse({"host", "user", "PASV", "GETB", "src", "dst", "-tls", "-tlsca", "ca.pem"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.Value(kRowTls), "-tls");
  EXPECT_EQ(p.Value(kRowTlsCaFile), "ca.pem");
  // The CA file is a value that must not look like an option.
  EXPECT_EQ(Parse({"host", "user", "PASV", "GETB", "src", "dst", "-tlsca", "-tls"}).result, -6);
}

// Rows the line does not name get their defaults, such as "6" for the wait and "none" for the
// conversion; rows without a default stay null. Row 2 gets neither a word nor a default. After a
// success each ArgIndex is 0, so a nonzero index marks an error.
TEST(ParseOptions, ValidLineFillsPositionalsAndDefaults) {
  const Parsed p = Parse(kJob);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.Value(kRowHost), "host");
  EXPECT_EQ(p.Value(kRowUser), "user");
  EXPECT_EQ(p.Value(2), "<null>");
  EXPECT_EQ(p.Value(kRowMode), "PASV");
  EXPECT_EQ(p.Value(kRowCommand), "PUTA");
  EXPECT_EQ(p.Value(kRowSource), "src");
  EXPECT_EQ(p.Value(kRowDest), "dst");
  EXPECT_EQ(p.Value(kRowOverwrite), "1");
  EXPECT_EQ(p.Value(kRowMkdir), "1");
  EXPECT_EQ(p.Value(kRowWait), "6");
  EXPECT_EQ(p.Value(kRowConv), "none");
  EXPECT_EQ(p.Value(kRowConnections), "1");
  EXPECT_EQ(p.Value(kRowPassword), "<null>");
  EXPECT_EQ(p.Value(kRowAppend), "<null>");
  for (int i = 0; i < kOptionSlots; ++i) EXPECT_EQ(p.Index(i), 0) << i;
}

// Options take their values out of the line before the positional words are counted: "-w" takes
// the "0" between host and user, and "user" still lands in its own row. The password accepts a
// word with a leading dash, where "-cs" or "-plog" would give -6.
TEST(ParseOptions, OptionsMayStandAnywhere) {
  const Parsed p = Parse({"-append", "host", "-w", "0", "user", "PASV", "-hash", "PUTA", "src", "dst",
                          "-w", "2", "-pw", "-secret"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.Value(kRowAppend), "-append");
  EXPECT_EQ(p.Value(kRowHash), "-hash");
  EXPECT_EQ(p.Value(kRowOverwrite), "2");  // a repeated option replaces the earlier value
  EXPECT_EQ(p.Value(kRowPassword), "-secret");
  EXPECT_EQ(p.Value(kRowHost), "host");
  EXPECT_EQ(p.Value(kRowDest), "dst");
}

// Codes seen here: -1 a positional word too many, -2 one missing, -4 an unknown option, -5 a value
// too long, -6 a value missing, -8 a character not allowed, -9 the wrong length where an exact one
// is set. Case matters, so "-W" is unknown. A dash before a digit does not make a word an option:
// "-w", "-1" takes "-1" as the value and fails on its dash with -8, whereas "-w", "-d" gives -6.
TEST(ParseOptions, ResultCodesAndErrorIndexes) {
  const struct {
    std::vector<std::string> args;
    int result;
    int row;
    // Position of the word at fault: the option word for a bad option value, the word itself for a
    // bad positional one, and -1 when a word is missing. An error that belongs to no row (-1 and
    // -4) is filed in row 0, whose value may already be "host".
    int index;
    std::string value;  // the row's value after the parse
  } cases[] = {
      {{}, -2, kRowHost, -1, "<null>"},
      {{"h", "u", "PASV", "PUTA"}, -2, kRowSource, -1, "<null>"},
      {Job({"extra"}), -1, 0, 7, "host"},
      {{"h", "u", "PASV", "PUTA", "s", "d", "-w", "1", "x"}, -1, 0, 9, "h"},
      {Job({"-w"}), -6, kRowOverwrite, 7, "-w"},
      {Job({"-w", "-d", "1"}), -6, kRowOverwrite, 7, "-w"},
      {Job({"-w", "-1"}), -8, kRowOverwrite, 7, "-w"},
      {Job({"-w", "12"}), -9, kRowOverwrite, 7, "-w"},
      {Job({"-w", "a"}), -8, kRowOverwrite, 7, "-w"},
      {Job({"-w", ""}), -9, kRowOverwrite, 7, "-w"},
      {Job({"-cs", "-euc"}), -6, kRowNameCode, 7, "-cs"},
      {Job({"-cs", "sjis"}), -5, kRowNameCode, 7, "-cs"},
      {Job({"-p", "7555"}), -9, kRowPermission, 7, "-p"},
      {Job({"-p", "75x"}), -8, kRowPermission, 7, "-p"},
      {Job({"-help", "TOOLONGX"}), -5, kRowHelp, 7, "-help"},
      {Job({"-W", "1"}), -4, 0, 7, "host"},
      {Job({"-sz", "f"}), -4, 0, 7, "host"},
      {Job({"-dp", "50000-50099"}), 0, kRowDataPorts, 0, "50000-50099"},
      {Job({"-dp", "5000x"}), -8, kRowDataPorts, 7, "-dp"},
      {Job({"-dp", "50000-500999"}), -5, kRowDataPorts, 7, "-dp"},
      {Job({"-plog"}), -6, kRowProtocolLog, 7, "-plog"},
      {Job({"-plog", "-hash"}), -6, kRowProtocolLog, 7, "-plog"},
      {Job({"-plog", std::string(257, 'f')}), -5, kRowProtocolLog, 7, "-plog"},
      {Job({"-plog", "trace.log"}), 0, kRowProtocolLog, 0, "trace.log"},
      {Job({"-cp", "2121"}), 0, kRowControlPort, 0, "2121"},
      {Job({"-cp", "21a"}), -8, kRowControlPort, 7, "-cp"},
      {Job({"-cp", "-21"}), -8, kRowControlPort, 7, "-cp"},
      {Job({"-cp", "100000"}), -5, kRowControlPort, 7, "-cp"},
      {Job({"-cp"}), -6, kRowControlPort, 7, "-cp"},
      {Job({"-xx"}), -4, 0, 7, "host"},
      {Job({"-EOD"}), -4, 0, 7, "host"},
      {Job({"-wt", "100"}), -5, kRowWait, 7, "-wt"},
      {Job({"-wt"}), -6, kRowWait, 7, "-wt"},
      {Job({"-par", "100"}), -5, kRowConnections, 7, "-par"},
      {Job({"-par", "x"}), -8, kRowConnections, 7, "-par"},
      {Job({"-par", "-1"}), -8, kRowConnections, 7, "-par"},
      {Job({"-par"}), -6, kRowConnections, 7, "-par"},
      {Job({"-PAR", "4"}), -4, 0, 7, "host"},
      {Job({"-pw"}), -6, kRowPassword, 7, "-pw"},
      {Job({"-pw", std::string(33, 'p')}), -5, kRowPassword, 7, "-pw"},
      {Job({"-conv", "sjis.euc.x"}), -5, kRowConv, 7, "-conv"},
      {{"h", "u", "PA-V"}, -8, kRowMode, 3, "<null>"},
      {{"h", "u", "PASVX"}, -5, kRowMode, 3, "<null>"},
      {{"h", "u", "PASV", "PUT.A"}, -8, kRowCommand, 4, "<null>"},
      {{"h", "u", "PASV", "DRENAMEX"}, -5, kRowCommand, 4, "<null>"},
      {{std::string(65, 'h')}, -5, kRowHost, 1, "<null>"},
      {{"h", std::string(33, 'u')}, -5, kRowUser, 2, "<null>"},
      {{"h", "u", "PASV", "PUTA", std::string(257, 's')}, -5, kRowSource, 5, "<null>"},
      // The parser stops at the first error: -ver after it is never seen.
      {{"-bad", "-ver"}, -4, 0, 1, "<null>"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    // back() on an empty vector is undefined, and the first case has no words.
    const std::string where = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(p.result, c.result) << where;
    EXPECT_EQ(p.Index(c.row), c.index) << where;
    EXPECT_EQ(p.Value(c.row), c.value) << where;
    // No failing case has a version word before its error, so a value here would mean that parsing
    // went on past the error.
    if (c.result != 0) {
      EXPECT_EQ(p.Value(kRowVersion), "<null>");
    }
  }
}

// Defaults wait until the whole line has passed. "-w" lacks its value, which gives -6 even though
// four positional words are missing too, and the rows that would read "1" and "none" stay null.
TEST(ParseOptions, NoDefaultsAfterAnError) {
  const Parsed p = Parse({"h", "u", "-w"});
  EXPECT_EQ(p.result, -6);
  EXPECT_EQ(p.Value(kRowMkdir), "<null>");
  EXPECT_EQ(p.Value(kRowConv), "<null>");
}

// An option with an optional value gives an empty text when none follows, unlike a switch, which
// gives its own word. The parser judges characters and length, not the size of a number: "17"
// passes for "-par" with two digits, while "100" fails in the table above with three. Digits are
// kept as typed, so "00" stays "00".
TEST(ParseOptions, OptionalValues) {
  const struct {
    std::vector<std::string> extra;
    int row;
    std::string value;
  } cases[] = {
      {{"-p"}, kRowPermission, ""},
      {{"-p", "-hash"}, kRowPermission, ""},
      {{"-p", "755"}, kRowPermission, "755"},
      {{"-help"}, kRowHelp, ""},
      {{"-hint", "puta"}, kRowHint, "puta"},
      {{"-help", "-ver"}, kRowHelp, ""},
      {{"-pw", "-w"}, kRowPassword, "-w"},
      {{"-pw", ""}, kRowPassword, ""},
      {{"-wt", "0"}, kRowWait, "0"},
      {{"-wt", "00"}, kRowWait, "00"},
      {{"-par", "0"}, kRowConnections, "0"},
      {{"-par", "17"}, kRowConnections, "17"},
      {{"-w", "0", "-w", "2"}, kRowOverwrite, "2"},
      {{"-cs", "euc"}, kRowNameCode, "euc"},
      {{"-conv", "sjis.euc"}, kRowConv, "sjis.euc"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(Job(c.extra));
    EXPECT_EQ(p.result, 0) << c.extra[0];
    EXPECT_EQ(p.Value(c.row), c.value) << c.extra[0];
  }
}

// A lone dash, a dash before a digit and an empty text are positional words. With "-append" taken
// out, six words remain and fill the positional rows in turn.
TEST(ParseOptions, DashDigitsEmptyTextsAndWordsAfterSwitchesArePositional) {
  const Parsed p = Parse({"-5", "", "PASV", "-append", "LIST", "-", "-0.5"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.Value(kRowHost), "-5");
  EXPECT_EQ(p.Value(kRowUser), "");
  EXPECT_EQ(p.Value(kRowCommand), "LIST");
  EXPECT_EQ(p.Value(kRowSource), "-");
  EXPECT_EQ(p.Value(kRowDest), "-0.5");
}

// An optional value is taken whenever the next word does not look like an option. "dir" therefore
// goes to "-p" and fails the digit check, and the index names "-p" as word 5, not "dir" as word 6.
TEST(ParseOptions, PermissionBeforeAPositionalTakesItAsValue) {
  const Parsed p = Parse({"h", "u", "PASV", "LIST", "-p", "dir"});
  EXPECT_EQ(p.result, -8);
  EXPECT_EQ(p.Index(kRowPermission), 5);
}

// The fields set the rules: DC = 1 refuses a repeat (-7), E = kRequired on a keyword row demands
// the option (-3), and Enabled = 0 makes a keyword unknown (-4) and takes a positional row out of
// the count even when it is marked required.
TEST(ParseOptions, DisabledRowsAndTableRules) {
  // A small table exercising rules the program's table does not use.
  const OptionSpec table[] = {
      {.Enabled = 1, .Name = "a", .Row = 0, .E = kRequired, .SC = kAtMostSize, .Size = 8},
      {.Enabled = 0, .Name = "off", .Row = 1, .E = kRequired},
      {.Enabled = 1, .Name = "b", .Row = 2, .SC = kAtMostSize, .Size = 8},
      {.Enabled = 1, .Name = "once", .KeyWord = "o", .Row = 3, .DC = 1},
      {.Enabled = 1, .Name = "must", .KeyWord = "m", .Row = 4, .E = kRequired, .F = kValue, .TC = 25},
      {.Enabled = 0, .Name = "offkw", .KeyWord = "z", .Row = 5},
      {.Enabled = 1, .Name = "end", .KeyWord = "EOD", .Row = kEndRow},
  };
  // The runs below share these slots, so a value from one run must not count in the next: "-m" has
  // just received "v" when the run of "x" alone expects -3.
  std::array<OptionValue, 6> slots{};
  auto run = [&](std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    return ParseOptions(static_cast<int>(args.size()), args.data(), slots, table);
  };
  EXPECT_EQ(run({"x", "y", "-m", "!?"}), 0);  // TC 25: no type rule
  EXPECT_STREQ(slots[2].Value, "y");           // the disabled positional row is skipped
  EXPECT_EQ(slots[1].Value, nullptr);
  // The words are x 1, -m 2, v 3, -o 4, -o 5; the index names the repeat, not the first use.
  EXPECT_EQ(run({"x", "-m", "v", "-o", "-o"}), -7);
  EXPECT_EQ(slots[3].ArgIndex, 5);
  EXPECT_EQ(run({"x"}), -3);
  EXPECT_EQ(slots[4].ArgIndex, -1);
  EXPECT_EQ(run({"x", "-m", "v", "-z"}), -4);
  EXPECT_EQ(slots[0].ArgIndex, 4);
  // x fills row 0 and y fills row 2, so z is one too many. This is reported although the required
  // "-m" is missing as well.
  EXPECT_EQ(run({"x", "y", "z"}), -1);
  EXPECT_EQ(slots[0].ArgIndex, 3);
}

// A value with both faults reports its characters: "A-CDEF" exceeds the limit of 4 and holds a
// dash, and gives -8, not -5. An empty text has no wrong character, so the size rule decides:
// exact size 1 gives -9, at most 4 gives 0.
TEST(CheckOptionValue, TypeBeforeLength) {
  const OptionSpec digits{.Enabled = 1, .Name = "n", .KeyWord = "n", .F = kValue, .TC = kDigits,
                          .SC = kExactSize, .Size = 1};
  const OptionSpec alnum{.Enabled = 1, .Name = "n", .KeyWord = "n", .F = kValue,
                         .TC = kLettersAndDigits, .SC = kAtMostSize, .Size = 4};
  // kDigits + 1 also lets a dash through at either end, so "-1-" passes while the point in "1.0"
  // does not. No size rule is set, so length does not matter.
  const OptionSpec dash{.Enabled = 1, .Name = "n", .KeyWord = "n", .F = kValue, .TC = kDigits + 1};
  const OptionSpec none{.Enabled = 1, .Name = "n", .KeyWord = "n", .F = kValue};
  EXPECT_EQ(CheckOptionValue(digits, "1"), 0);
  EXPECT_EQ(CheckOptionValue(digits, "12"), -9);
  EXPECT_EQ(CheckOptionValue(digits, "ab"), -8);
  EXPECT_EQ(CheckOptionValue(digits, ""), -9);
  EXPECT_EQ(CheckOptionValue(alnum, "Ab9"), 0);
  EXPECT_EQ(CheckOptionValue(alnum, "ABCDE"), -5);
  EXPECT_EQ(CheckOptionValue(alnum, "A-"), -8);
  EXPECT_EQ(CheckOptionValue(alnum, "A-CDEF"), -8);
  EXPECT_EQ(CheckOptionValue(alnum, "\x83\x5C"), -8);
  EXPECT_EQ(CheckOptionValue(alnum, ""), 0);
  EXPECT_EQ(CheckOptionValue(dash, "-1-"), 0);
  EXPECT_EQ(CheckOptionValue(dash, "1.0"), -8);
  EXPECT_EQ(CheckOptionValue(none, "\xff any text"), 0);
}

// The result is 0 or the negated position, counted from 1, of the first character not allowed:
// "12a" gives -3. Kind 0 takes digits, kind 1 adds the dash, kinds 2 and 9 add the point as well.
// The form of the number is not judged, so "1.-." passes, and so does an empty text.
TEST(CheckDigits, KindsAndPositions) {
  const struct {
    const char* text;
    int kind;
    int result;
  } cases[] = {
      {"", 0, 0},       {"0123456789", 0, 0}, {"12a", 0, -3}, {"-1", 0, -1}, {"-1", 1, 0},
      {"1.5", 1, -2},   {"-1.5", 2, 0},       {"1.-.", 9, 0}, {"1 ", 2, -2}, {"\x83", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckDigits(c.text, c.kind), c.result) << c.text << " " << c.kind;
}

}  // namespace
}  // namespace vorsal::cli
