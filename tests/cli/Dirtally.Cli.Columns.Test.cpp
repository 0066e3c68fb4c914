// The column and output switches, run on small fixture trees.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";
// What a run shows when no switch changes the columns. Cases that add nothing new, or whose column
// list is refused, are compared with it.
const std::string DEFAULT_HEADER =
    "\"Name\",\"Size\",\"Last Modified\",\"Last Accessed\",\"Creation Date\",\"Extension\","
    "\"Containing Path (encoded)\"";

TRunResult Dirtally(const std::vector<std::string>& pArguments, const TRunOptions& pOptions = {}) {
  return TCliTarget::Run(pArguments, pOptions);
}

// A fixture path as the program sees and shows it.
std::string P(const std::string& pPath) { return TCliTarget::Path(pPath); }

// Standard output without its byte-order mark, split into lines.
std::vector<std::string> OutputLines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  // The mark is removed only where it is present, so this also works for output without one. Left
  // in, it would become part of the first line and spoil the comparison.
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  return SplitCrLf(lOut);
}

// The lines of a run without title and header, sorted.
std::vector<std::string> SortedLines(const TRunResult& pResult) {
  std::vector<std::string> lLines = OutputLines(pResult);
  // The order in which files are listed is not what these tests check, so the lines are put in
  // byte order and the expected ones must be in the same order.
  std::sort(lLines.begin(), lLines.end());
  return lLines;
}

// lstat describes a symbolic link itself and not its target, which the inode and size checks on
// "to-a" need. If the call fails, the test is marked as failed and a zeroed status is returned.
struct stat LinkStatus(const std::string& pPath) {
  struct stat lStatus {};
  EXPECT_EQ(lstat(pPath.c_str(), &lStatus), 0) << pPath;
  return lStatus;
}
}  // namespace

TEST(CliColumns, AddedColumnsKeepCatalogueOrderUsedColumnsTheGivenOrder) {
  TTempDir lDir;
  WriteFile(lDir / "f.txt", "abc");
  struct TCase {
    std::vector<std::string> Switches;
    std::string Header;
  };
  // /C and the single-column switches add to the current set and sort it into catalogue order, so
  // "SIZE,NAME" changes nothing and a repeated /MD5 counts once. /USECOLUMNS replaces the set and
  // keeps order and repeats: "SIZE,SIZE" gives two Size columns, and a /FULLPATH before it has no
  // effect. /FP puts the full path in place of both the name and the containing path.
  const TCase CASES[] = {
      {{"/C", "SIZE,NAME"}, DEFAULT_HEADER},
      {{"/C", "FRN,Dir Level"},
       "\"Name\",\"Size\",\"Last Modified\",\"Last Accessed\",\"Creation Date\",\"Extension\","
       "\"File Reference Number\",\"Dir Level\",\"Containing Path (encoded)\""},
      {{"/ADDITIONALCOLUMNS", "pathlength"},
       "\"Name\",\"Size\",\"Last Modified\",\"Last Accessed\",\"Creation Date\",\"Extension\","
       "\"Path Length\",\"Containing Path (encoded)\""},
      {{"/USECOLUMNS", "SIZE,NAME"}, "\"Size\",\"Name\""},
      {{"/USECOLUMNS", "SIZE,SIZE,\"Full Path (encoded)\""}, "\"Size\",\"Size\",\"Full Path (encoded)\""},
      {{"/USECOLUMNS", "NAME", "/COLUMNS", "FRN"}, "\"Name\",\"File Reference Number\""},
      {{"/FP"}, "\"Full Path\",\"Size\",\"Last Modified\",\"Last Accessed\",\"Creation Date\",\"Extension\""},
      {{"-fullpath", "/USECOLUMNS", "NAME"}, "\"Name\""},
      {{"/MD5", "/MD5", "/V", "/VERSION", "/dl"},
       "\"Name\",\"Size\",\"Last Modified\",\"Last Accessed\",\"Creation Date\",\"Extension\","
       "\"Dir Level (Relative)\",\"File Version\",\"MD5 Checksum\",\"Containing Path (encoded)\""},
      {{"/USECOLUMNS", "NAME", "/AU", "/LASTSAVEDATE", "/OWNERS", "/ATTRIBUTES", "/SHA256", "/PATHLENGTH",
        "/FRN", "/DIRLEVEL", "/VERSIONS", "/AUTHORS"},
       "\"Name\",\"Owner\",\"Attributes\",\"Dir Level (Relative)\",\"File Version\",\"Author\","
       "\"Last Save Date\",\"Path Length\",\"SHA256 Checksum\",\"File Reference Number\""},
  };
  for (const TCase& lCase : CASES) {
    if (!TCliTarget::CanPassAsTheyAre(lCase.Switches)) continue;
    std::vector<std::string> lArguments = lCase.Switches;
    lArguments.push_back("/NOTITLE");
    // The folder comes last because a switch acts only on the paths that follow it.
    lArguments.push_back(P(lDir.Path()));
    TRunResult lResult = Dirtally(lArguments);
    EXPECT_EQ(lResult.ExitStatus, 0) << lCase.Header << lResult.Err;
    std::vector<std::string> lLines = OutputLines(lResult);
    // One header and one file make two lines. The check must end the test on failure because both
    // lines are indexed below.
    ASSERT_EQ(lLines.size(), 2u) << lResult.Out;
    EXPECT_EQ(lLines[0], lCase.Header);
    // As many fields as titles.
    EXPECT_EQ(std::count(lLines[1].begin(), lLines[1].end(), ','),
              std::count(lCase.Header.begin(), lCase.Header.end(), ',')) << lLines[1];
  }
}

TEST(CliColumns, FullPathDigestAndOwner) {
  TTempDir lDir;
  WriteFile(lDir / "sub/r.txt", "12");
  // For a plain path both full-path columns show the same text. Size is the one value here that
  // stands without quotes.
  TRunResult lResult =
      Dirtally({"/NOHEADER", "/USECOLUMNS", "FULLPATH,MD5,SIZE,OWNERS,Full Path (encoded)", P(lDir.Path())});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // The MD5 of "12"; the owner is the account that made the file.
  EXPECT_EQ(OutputLines(lResult),
            (std::vector<std::string>{"\"" + P(lDir / "sub/r.txt") + "\",\"c20ad4d76fe97759aa27a0c99bff6710\",2,\"" +
                                      TCliTarget::CurrentUserName() + "\",\"" + P(lDir / "sub/r.txt") + "\""}));
}

TEST(CliColumns, FileSystemValuesMatchTheStatus) {
  SKIP_ON_WINDOWS_TARGET("Wine reports neither the Unix hard links, inode numbers nor symbolic links");
  TTempDir lDir;
  WriteFile(lDir / "a.txt", "hello");
  WriteFile(lDir / "big.bin", std::string(20000, 'b'));
  WriteFile(lDir / "sub/deeper/c", "");
  // The hard link gives "a.txt" and "sub/twin.txt" the same inode number and a link count of 2
  // each, while the symbolic link has an inode of its own and a count of 1.
  ASSERT_EQ(link((lDir / "a.txt").c_str(), (lDir / "sub/twin.txt").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", (lDir / "to-a").c_str()), 0);
  struct statvfs lVolume;
  ASSERT_EQ(statvfs(lDir.Path().c_str(), &lVolume), 0);
  // st_blocks counts units of 512 bytes whatever the block size of the volume. Less than one
  // volume block is expected as 0: with f_bsize 4096, 8 units give 4096, but 1 unit gives 512 and
  // so 0.
  auto lAllocated = [&](const std::string& pPath) {
    int64_t lBytes = int64_t(LinkStatus(pPath).st_blocks) * 512;
    return lBytes < int64_t(lVolume.f_bsize) ? 0 : lBytes;
  };
  // The absolute level of an item is the number of delimiters in its path.
  auto lLine = [&](const std::string& pRelative, int pHardLinks, int pLevel, const std::string& pTarget) {
    const std::string lPath = lDir / pRelative;
    // A path without a slash is its own name; otherwise the name is what follows the last slash,
    // so "sub/twin.txt" gives "twin.txt".
    const size_t lSlash = pRelative.rfind('/');
    const std::string lName = lSlash == std::string::npos ? pRelative : pRelative.substr(lSlash + 1);
    // The fields follow the order of the /USECOLUMNS list below, and a change in one needs the
    // same change in the other. For "sub/deeper/c" under "/tmp/x" the relative level is 3 and the
    // absolute one 5, the number of slashes in "/tmp/x/sub/deeper/c".
    return lName + "\t" + std::to_string(LinkStatus(lPath).st_ino) + "\t" + std::to_string(pHardLinks) +
           "\t" + std::to_string(lAllocated(lPath)) + "\t" + std::to_string(lPath.size()) + "\t" +
           std::to_string(pLevel) + "\t" + std::to_string(std::count(lPath.begin(), lPath.end(), '/')) +
           "\t" + pTarget;
  };
  // With a tab as separator these plain values stand without quotes, so the expected lines can be
  // joined as they are.
  TRunResult lResult = Dirtally({"/LS", "TAB", "/NOHEADER", "/USECOLUMNS",
                                 "NAME,FRN,HARDLINKS,ALLOCATED,PATHLENGTH,DIRLEVEL,Dir Level,LINKTARGET",
                                 lDir.Path()});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lExpected = {
      lLine("a.txt", 2, 1, ""),         lLine("big.bin", 1, 1, ""), lLine("sub/deeper/c", 1, 3, ""),
      lLine("sub/twin.txt", 2, 2, ""), lLine("to-a", 1, 1, "a.txt"),
  };
  std::sort(lExpected.begin(), lExpected.end());
  EXPECT_EQ(SortedLines(lResult), lExpected);
}

TEST(CliQuoting, SeparatorsAndValuesThatWouldBreakTheRecord) {
  SKIP_ON_WINDOWS_TARGET("quotes and tabs cannot be in Windows names; Wine hides such Unix names");
  TTempDir lDir;
  // Each name brings one danger: a comma and a semicolon, a tab, and a quote at the start.
  WriteFile(lDir / "a,b;c.txt", "abc");
  WriteFile(lDir / "t\tab.md", "1");
  WriteFile(lDir / "\"q.log", "");
  struct TCase {
    std::string Separator;
    std::vector<std::string> Lines;
  };
  // A quote inside a quoted value is doubled, so the name "q.log with its leading quote begins
  // with three. Under a tab only values that need quotes get them, which moves "a,b;c.txt" to the
  // end, as a quote sorts before a letter. The lines must be listed in that sorted order. Literals
  // are split before a digit so that the hex escape does not take it in.
  const TCase CASES[] = {
      {",", {"\"\"\"q.log\",0,\".log\"", "\"a,b;c.txt\",3,\".txt\"", "\"t\tab.md\",1,\".md\""}},
      {";", {"\"\"\"q.log\";0;\".log\"", "\"a,b;c.txt\";3;\".txt\"", "\"t\tab.md\";1;\".md\""}},
      {"TAB", {"\"\"\"q.log\"\t0\t.log", "\"t\tab.md\"\t1\t.md", "a,b;c.txt\t3\t.txt"}},
      {"tabulator", {"\"\"\"q.log\"\t0\t.log", "\"t\tab.md\"\t1\t.md", "a,b;c.txt\t3\t.txt"}},
      {"\xC2\xA7", {"\"\"\"q.log\"\xC2\xA7" "0\xC2\xA7\".log\"", "\"a,b;c.txt\"\xC2\xA7" "3\xC2\xA7\".txt\"",
                    "\"t\tab.md\"\xC2\xA7" "1\xC2\xA7\".md\""}},
      // Only the first character counts.
      {"|x", {"\"\"\"q.log\"|0|\".log\"", "\"a,b;c.txt\"|3|\".txt\"", "\"t\tab.md\"|1|\".md\""}},
  };
  for (const TCase& lCase : CASES) {
    TRunResult lResult =
        Dirtally({"/LS", lCase.Separator, "/NOHEADER", "/USECOLUMNS", "NAME,SIZE,EXTENSION", lDir.Path()});
    ASSERT_EQ(lResult.ExitStatus, 0) << lCase.Separator << lResult.Err;
    EXPECT_EQ(SortedLines(lResult), lCase.Lines) << lCase.Separator;
  }
}

TEST(CliQuoting, ColumnsNeverQuotedAreQuotedWhenTheyHoldTheSeparator) {
  TTempDir lDir;
  WriteFile(lDir / "x,y/f", "1");
  TRunResult lComma = Dirtally({"/NOHEADER", "/USECOLUMNS", "SIZE,EFFECTIVEFULLPATH", P(lDir / "x,y")});
  EXPECT_EQ(OutputLines(lComma), (std::vector<std::string>{"1,\"" + P(lDir / "x,y/f") + "\""}));
  // The same path stands bare here, which shows that the quotes above came from the comma in the
  // folder's name and not from the column.
  TRunResult lSemicolon =
      Dirtally({"/LS", ";", "/NOHEADER", "/USECOLUMNS", "SIZE,EFFECTIVEFULLPATH", P(lDir / "x,y")});
  EXPECT_EQ(OutputLines(lSemicolon), (std::vector<std::string>{"1;" + P(lDir / "x,y/f")}));
  // A date pattern that holds the separator (hh:nn:ss in the C locale's
  // long time; Wine's English one adds AM or PM).
  if (TCliTarget::IsWindows()) return;
  TRunResult lDate = Dirtally({"/LS", ":", "/NOHEADER", "/DATEFORMAT", "TimeLong", "/USECOLUMNS", "SIZE,LASTCHANGE",
                               lDir / "x,y"});
  std::vector<std::string> lLines = OutputLines(lDate);
  ASSERT_EQ(lLines.size(), 1u) << lDate.Out << lDate.Err;
  // The file's time is that of the test run, so only the shape is checked: 2 characters for "1:",
  // 2 quotes and 8 for the time make 12.
  EXPECT_TRUE(lLines[0].starts_with("1:\"") && lLines[0].ends_with("\"") && lLines[0].size() == 12) << lLines[0];
}

TEST(CliQuoting, TitlesAreUnquotedUnderTab) {
  TTempDir lDir;
  // The folder is empty, so the header is the only line left. "Real Size" is another name for the
  // size column and shows its title, "Size".
  TRunResult lResult = Dirtally({"/LS", "tab", "/NOTITLE", "/USECOLUMNS", "NAME,SIZE,Real Size", P(lDir.Path())});
  EXPECT_EQ(OutputLines(lResult), (std::vector<std::string>{"Name\tSize\tSize"}));
}

TEST(CliOutput, TitleHeaderAndDateSwitches) {
  SKIP_ON_WINDOWS_TARGET("the expected dates are in the C locale's formats, which Wine does not have");
  TTempDir lDir;
  WriteFile(lDir / "f");
  // The two times differ so that a mix-up would show. LASTCHANGE must give the second, 1600000000,
  // which is 2020-09-13 12:26:40 in UTC.
  SetTimes(lDir / "f", 1500000000, 1600000000);
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Lines;
  };
  // /NOTITLE drops the first line and the blank one after it, while /NOHEADER drops these and the
  // column titles too. Format names are taken in any case. The last case shows that a later
  // /DATEFORMAT overrides /ISO.
  const TCase CASES[] = {
      {{}, {"Dirtally of " + lDir.Path(), "", "\"Size\",\"Last Modified\"", "0,2020-09-13 12:26:40"}},
      {{"/NOTITLE"}, {"\"Size\",\"Last Modified\"", "0,2020-09-13 12:26:40"}},
      {{"/NOHEADER"}, {"0,2020-09-13 12:26:40"}},
      {{"-noheader", "/NOTITLE"}, {"0,2020-09-13 12:26:40"}},
      {{"/NOHEADER", "/DATEFORMAT", "Date"}, {"0,2020-09-13"}},
      {{"/NOHEADER", "/DATEFORMAT", "datetimeshort"}, {"0,2020-09-13 12:26"}},
      {{"/NOHEADER", "/DATEFORMAT", "DateTimeLong"}, {"0,2020-09-13 12:26:40"}},
      {{"/NOHEADER", "/DATEFORMAT", "TimeShort"}, {"0,12:26"}},
      {{"/NOHEADER", "/DATEFORMAT", "timelong"}, {"0,12:26:40"}},
      {{"/NOHEADER", "/DATEFORMAT", "DateTimeISO"}, {"0,2020-09-13T12:26:40.000Z"}},
      {{"/NOHEADER", "/ISO"}, {"0,2020-09-13T12:26:40.000Z"}},
      {{"/NOHEADER", "/ISO", "/DATEFORMAT", "Date"}, {"0,2020-09-13"}},
  };
  for (const TCase& lCase : CASES) {
    std::vector<std::string> lArguments = {"/USECOLUMNS", "SIZE,LASTCHANGE"};
    // The switches of the case must go in before the folder, or they would come too late to affect
    // it.
    lArguments.insert(lArguments.end(), lCase.Switches.begin(), lCase.Switches.end());
    lArguments.push_back(lDir.Path());
    TRunResult lResult = Dirtally(lArguments);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_EQ(OutputLines(lResult), lCase.Lines) << lCase.Lines.back();
  }
}

TEST(CliOutput, ASwitchAffectsOnlyThePathsAfterIt) {
  TTempDir lFirst, lSecond;
  WriteFile(lFirst / "one", "1");
  WriteFile(lSecond / "two", "22");
  // The first folder is listed with title, header and one column. The switches after it then
  // remove both for the second folder, change the separator and add Size to the column already
  // chosen, which gives "two";2.
  TRunResult lResult = Dirtally({"/USECOLUMNS", "NAME", P(lFirst.Path()), "/NOHEADER", "/LS", ";", "/C", "SIZE",
                                 P(lSecond.Path())});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(OutputLines(lResult), (std::vector<std::string>{"Dirtally of " + P(lFirst.Path()), "", "\"Name\"",
                                                            "\"one\"", "\"two\";2"}));
}

TEST(CliErrors, UnknownColumnsAndDateFormatsAreReportedAndParsingGoesOn) {
  TTempDir lDir;
  WriteFile(lDir / "f", "1");
  const std::string lFolder = P(lDir.Path());
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Error;
    int ExitStatus;
  };
  const TCase CASES[] = {
      // The refused value is then taken as an argument of its own.
      {{"/C", "Percent", lFolder}, "Unknown Column: Percent.", 87},
      {{"/USECOLUMNS", "NAME,,SIZE", lFolder}, "Unknown Column: .", 87},
      {{"/DATEFORMAT", "Weekday", lFolder}, "Unknown date format: Weekday.", 87},
      // An empty value: what a shell hands over for "" (quotes that reach
      // the program on Linux are the value's own).
      {{"/LS", TCliTarget::IsWindows() ? "\"\"" : "", lFolder}, "The parameter LS must not be empty.", 87},
      {{"/C"}, "Mandatory value missing", TCliTarget::ExitStatus(160)},
  };
  for (const TCase& lCase : CASES) {
    if (!TCliTarget::CanPassAsTheyAre(lCase.Arguments)) continue;
    TRunResult lResult = Dirtally(lCase.Arguments);
    EXPECT_EQ(lResult.ExitStatus, lCase.ExitStatus) << lCase.Error << lResult.Err;
    EXPECT_NE(lResult.Err.find(lCase.Error), std::string::npos) << lResult.Err;
  }
}

TEST(CliErrors, RefusedColumnListThatIsAFolderLeavesTheColumnsAsTheyWere) {
  TTempDir lDir;
  WriteFile(lDir / "f", "1");
  // No other path is given: the folder is first refused as a column list and then taken as the
  // path to list. The refusal is still reported, yet the run ends with 0.
  TRunResult lResult = Dirtally({"/NOTITLE", "/C", P(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_NE(lResult.Err.find("Unknown Column: " + P(lDir.Path()) + "."), std::string::npos) << lResult.Err;
  std::vector<std::string> lLines = OutputLines(lResult);
  ASSERT_EQ(lLines.size(), 2u);
  // The refused list must not leave a partly changed or empty set behind, so the default titles
  // appear.
  EXPECT_EQ(lLines[0], DEFAULT_HEADER);
}
