#include "transport/list_parser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace vorsal::transport {
namespace {

// "YYYY" in an expected date stands for the current local year: a UNIX line
// with a time of day carries no year of its own.
std::string WithCurrentYear(std::string date) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (date.rfind("YYYY", 0) == 0) date.replace(0, 4, std::to_string(local.tm_year + 1900));
  return date;
}

struct EntryCase {
  const char* line;
  int kind;
  const char* name;
  int64_t size;
  const char* date;
  const char* time;
  const char* permission;
  int nameKind;  // what ParseListName makes of the same line
};

// Lines as pyftpdlib and vsftpd write them, the second style, and the edges.
const EntryCase kEntryCases[] = {
    // pyftpdlib
    {"-rw-r--r--   1 root     root         1234 Sep 03 15:02 two words.txt", 1, "two words.txt",
     1234, "YYYY/09/03", "15:02:00", "-rw-r--r--", 1},
    {"drwxr-xr-x   2 root     root         4096 Jan 12  2005 sub", 2, "sub", 0, "2005/01/12",
     "00:00:00", "drwxr-xr-x", 2},
    {"drwxr-xr-x   3 root     root         4096 Dec 15 12:51 .", 3, ".", 0, "YYYY/12/15",
     "12:51:00", "drwxr-xr-x", 0},
    {"drwxr-xr-x   3 root     root         4096 Dec 15 12:51 ..", 0, "..", 0, "YYYY/12/15",
     "12:51:00", "drwxr-xr-x", 0},
    {"-rw-r--r--   1 root     root            0 Dec 15 12:51 .hidden", 0, ".hidden", 0,
     "YYYY/12/15", "12:51:00", "-rw-r--r--", 1},
    {"drwxr-xr-x   2 root     root         4096 Dec 15 12:51 .git", 0, ".git", 0, "YYYY/12/15",
     "12:51:00", "drwxr-xr-x", 2},
    // vsftpd
    {"drwxr-xr-x    2 102      105          4096 Dec 15 14:08 sub", 2, "sub", 0, "YYYY/12/15",
     "14:08:00", "drwxr-xr-x", 2},
    {"-rw-r--r--    1 102      105       1048576 Feb 28  2019 big.bin", 1, "big.bin", 1048576,
     "2019/02/28", "00:00:00", "-rw-r--r--", 1},
    {"-rw-r--r--    1 102      105          1234 Dec 15 14:08 two words.txt", 1, "two words.txt",
     1234, "YYYY/12/15", "14:08:00", "-rw-r--r--", 1},
    // beyond 32 bits, an access-list mark after the letters, a month name not known
    {"-rw-r--r-- 1 u g 5000000000 Jan 1 2001 huge", 1, "huge", 5000000000LL, "2001/01/01",
     "00:00:00", "-rw-r--r--", 1},
    {"drwxr-xr-x+ 1 u g 0 Jan 1 2001 acl", 2, "acl", 0, "2001/01/01", "00:00:00", "drwxr-xr-x", 2},
    {"-rw-r--r-- 1 u g 5 jan 7 2001 f", 1, "f", 5, "2001/13/07", "00:00:00", "-rw-r--r--", 1},
    // the name keeps inner and trailing blanks
    {"-rw-r--r-- 1 u g 5 Sep 3 15:02 a  b  ", 1, "a  b  ", 5, "YYYY/09/03", "15:02:00",
     "-rw-r--r--", 1},
    // Shift-JIS: the byte after a lead byte never ends a token or matches a letter
    {"-rw-r--r-- 1 \x81 owner group 7 Jan 1 2001 \x83\x5c\x83\x67.txt", 1, "\x83\x5c\x83\x67.txt",
     7, "2001/01/01", "00:00:00", "-rw-r--r--", 1},
    {"12-31-06  08:15PM  \x83\x64 \x83\x64.txt", 1, "\x83\x64.txt", 0, "2006/12/31", "20:15:00",
     "-.........", 1},
    // second style
    {"12-31-06  08:15PM       <DIR>          My Documents", 2, "My Documents", 0, "2006/12/31",
     "20:15:00", "d.........", 2},
    {"01-02-07  12:05AM                 1234 a b.txt", 1, "a b.txt", 1234, "2007/01/02",
     "00:05:00", "-.........", 1},
    {"01-02-07  12:05PM                 1234 noon.txt", 1, "noon.txt", 1234, "2007/01/02",
     "12:05:00", "-.........", 1},
    {"  03-04-10  09:07AM  DIR  up", 2, "up", 0, "2010/03/04", "09:07:00", "d.........", 2},
    {"10-05-09  11:59AM                  0 .profile", 1, ".profile", 0, "2009/10/05",
     "11:59:00", "-.........", 1},
    {"12-31-06  08:15PM  <DIR>  .", 2, ".", 0, "2006/12/31", "20:15:00", "d.........", 0},
    // a date token under six characters is no file; the date ends where the token does
    {"1-2-3 08:15PM 99 name", 0, "name", 0, "20", "20:15:00", "", 1},
    // ProFTPD
    {"-rw-r--r--   1 ftp      ftp          1234 Dec 16 00:11 file.txt", 1, "file.txt", 1234,
     "YYYY/12/16", "00:11:00", "-rw-r--r--", 1},
    {"drwxrwxrwt   2 root     root         4096 Dec 16 00:11 tmp", 2, "tmp", 0, "YYYY/12/16",
     "00:11:00", "drwxrwxrwt", 2},
    {"lrwxrwxrwx   1 ftp      ftp             8 Dec 16 00:11 link -> file.txt", 1, "link", 8,
     "YYYY/12/16", "00:11:00", "lrwxrwxrwx", 1},
    // Pure-FTPd
    {"-rw-r--r--    1 1000       1000             5 Dec 16 00:11 a.txt", 1, "a.txt", 5,
     "YYYY/12/16", "00:11:00", "-rw-r--r--", 1},
    {"lrwxrwxrwx    1 1000       1000             5 Dec 16 00:11 to-dir -> sub", 1, "to-dir", 5,
     "YYYY/12/16", "00:11:00", "lrwxrwxrwx", 1},
    // pyftpdlib and vsftpd symbolic links, sticky and set-id modes
    {"lrwxrwxrwx   1 root     root            7 Jan 01  2005 link -> target", 1, "link", 7,
     "2005/01/01", "00:00:00", "lrwxrwxrwx", 1},
    {"lrwxrwxrwx    1 0        0               6 Dec 16 00:11 a b -> c -> d", 1, "a b", 6,
     "YYYY/12/16", "00:11:00", "lrwxrwxrwx", 1},
    {"drwxrwxrwt  14 root     root         4096 Dec 15 12:51 ..", 0, "..", 0, "YYYY/12/15",
     "12:51:00", "drwxrwxrwt", 0},
    {"drwxrwxrwt  14 root     root         4096 Dec 15 12:51 .", 3, ".", 0, "YYYY/12/15",
     "12:51:00", "drwxrwxrwt", 0},
    // every mode letter ls -l writes: the type letter decides, the others do not matter
    {"-rwsr-xr-x 1 u g 9 Jan 1 2001 suid", 1, "suid", 9, "2001/01/01", "00:00:00", "-rwsr-xr-x", 1},
    {"-rwSr-Sr-T 1 u g 9 Jan 1 2001 caps", 1, "caps", 9, "2001/01/01", "00:00:00", "-rwSr-Sr-T", 1},
    {"drwxr-sr-x 1 u g 0 Jan 1 2001 sgid", 2, "sgid", 0, "2001/01/01", "00:00:00", "drwxr-sr-x", 2},
    {"drwxrwxrwT 1 u g 0 Jan 1 2001 T", 2, "T", 0, "2001/01/01", "00:00:00", "drwxrwxrwT", 2},
    {"brw-rw---- 1 u g 0 Jan 1 2001 blk", 1, "blk", 0, "2001/01/01", "00:00:00", "brw-rw----", 1},
    {"crw-rw-rw- 1 u g 0 Jan 1 2001 chr", 1, "chr", 0, "2001/01/01", "00:00:00", "crw-rw-rw-", 1},
    {"prw-r--r-- 1 u g 0 Jan 1 2001 fifo", 1, "fifo", 0, "2001/01/01", "00:00:00", "prw-r--r--", 1},
    {"srwxr-xr-x 1 u g 0 Jan 1 2001 sock", 1, "sock", 0, "2001/01/01", "00:00:00", "srwxr-xr-x", 1},
    // a link line without a target is the link's name
    {"lrwxrwxrwx 1 u g 4 Jan 1 2001 bare", 1, "bare", 4, "2001/01/01", "00:00:00", "lrwxrwxrwx", 1},
    // the name starts after the single blank behind the time or year column
    {"-rw-r--r--    1 1000 1000 5 Dec 16 00:11   lead.bin", 1, "  lead.bin", 5, "YYYY/12/16",
     "00:11:00", "-rw-r--r--", 1},
    {"drwxr-xr-x 1 u g 0 Jan 12  2005  lead dir", 2, " lead dir", 0, "2005/01/12", "00:00:00",
     "drwxr-xr-x", 2},
    {"-rw-r--r-- 1 u g 5 Jan 12  2005  .x", 1, " .x", 5, "2005/01/12", "00:00:00", "-rw-r--r--", 1},
    // neither a mode column nor ten "dwrx-" letters: the second style reads it
    {"zrwxrwxrwx   1 root     root            7 Jan 01  2005 odd", 1,
     "root            7 Jan 01  2005 odd", 0, "20xr/zr/xr", "13:", "-.........", 1},
};

TEST(ParseListEntry, TableOfListingLines) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    RemoteEntry entry;
    EXPECT_EQ(ParseListEntry(entry, line.data()), c.kind);
    EXPECT_EQ(entry.Name, c.name);
    EXPECT_EQ(entry.Size, c.size);
    EXPECT_EQ(entry.Date, WithCurrentYear(c.date));
    EXPECT_EQ(entry.Time, c.time);
    EXPECT_EQ(entry.Permission, c.permission);
  }
}

TEST(ParseListName, TableOfListingLines) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    std::string name = "stale";
    EXPECT_EQ(ParseListName(name, line.data()), c.nameKind);
    EXPECT_EQ(name, c.name);
  }
}

TEST(ParseListEntry, LinesThatAreNoEntries) {
  const char* const lines[] = {
      "", "   ", "total 16", "a b c", "a b c ",
      "-rw-r--r-- 1 u g 5 Jan 1 2001",   // no name
      "-rw-r--r-- 1 u g 5 Jan 1 2001 ",  // blanks but no name
  };
  for (const char* text : lines) {
    SCOPED_TRACE(text);
    std::string line = text;
    RemoteEntry entry{"old", 9, "d", "t", "p"};
    EXPECT_EQ(ParseListEntry(entry, line.data()), 0);
    EXPECT_EQ(entry.Name, "");
    EXPECT_EQ(entry.Permission, "");
    EXPECT_EQ(entry.Size, 0);
    std::string again = text;
    std::string name = "old";
    EXPECT_EQ(ParseListName(name, again.data()), 0);
    EXPECT_EQ(name, "");
  }
}

// Names have no fixed limit: a name of any length is kept whole, never cut.
TEST(ParseListEntry, VeryLongNameIsKeptWhole) {
  const std::string longName(5000, 'n');
  std::string line = "-rw-r--r-- 1 u g 42 Jan 1 2001 " + longName;
  RemoteEntry entry;
  EXPECT_EQ(ParseListEntry(entry, line.data()), 1);
  EXPECT_EQ(entry.Name, longName);
  EXPECT_EQ(entry.Size, 42);

  std::string second = "12-31-06 08:15PM <DIR> " + longName;
  std::string name;
  EXPECT_EQ(ParseListName(name, second.data()), 2);
  EXPECT_EQ(name, longName);
}

// Over-long date and time tokens make longer texts, never an overrun.
TEST(ParseListEntry, OverlongFieldsStayInsideTheEntry) {
  std::string line = "-rw-r--r-- 1 u g 99999999999999999999999 Jan 123456789012 " +
                     std::string(300, '9') + " f";
  RemoteEntry entry;
  EXPECT_EQ(ParseListEntry(entry, line.data()), 1);
  EXPECT_EQ(entry.Size, INT64_MAX);
  EXPECT_EQ(entry.Date, std::string(300, '9') + "/01/123456789012");
  EXPECT_EQ(entry.Name, "f");
}

}  // namespace
}  // namespace vorsal::transport
