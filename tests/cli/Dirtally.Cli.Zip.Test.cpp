// Zip archives on the command line: listed as folders, entries hashed, and
// damaged archives reported without losing the rest of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"
#include "support/Tarn.ZipFixtures.h"

namespace {
// Builds zip archives, intact, damaged or made by the zip tool, runs the listing program on them
// and compares rows, error text and exit status. Most tests write their archive into a temporary
// folder, list it with List or TCliTarget::Run, and pass the output through DataLines, which drops
// the header. Expected rows come from constants, from Line, or from what zipinfo or the same files
// on disk show. Rows are sorted on both sides where their order is not part of the check;
// elsewhere it is.
const std::string BOM = "\xEF\xBB\xBF";
// Digests of the contents "hello", "log" and "why" that the fixtures store. Whoever changes a
// fixture's content has to change its digests here too.
const std::string HELLO_MD5 = "5d41402abc4b2a76b9719d911017c592";
const std::string HELLO_SHA256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string LOG_MD5 = "dc1d71bbb5c4d2a5e936db79ef10c19f";
const std::string LOG_SHA256 = "836ff184e7b41b1e13cb5fd89fa1de98dbbab99e9d2918913ff43b86a5c7c213";
const std::string WHY_MD5 = "531e70a6745d07a8befbd79e5cc7e4c1";
const std::string WHY_SHA256 = "2be23c585f15e5fd3279d0663036dd9f6e634f4225ef326fc83fb874dbb81a0f";
// 20000 times "z".
const std::string ZEDS_MD5 = "60bfb7b7776658ef36d422c8cc3a23c0";
const std::string ZEDS_SHA256 = "09ef7eb5c2cd6571647475fd220c7b88426cf645dd18a063ad27b4c8f1f180a6";

// The data lines of a /NOTITLE run (header dropped), in listing order.
std::vector<std::string> DataLines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::vector<std::string> lLines = SplitCrLf(lOut);
  // The first line goes without a look at what it holds, so a run with /NOHEADER would lose a data
  // row here. When one run prints a second header, that one stays among the lines.
  if (!lLines.empty()) lLines.erase(lLines.begin());
  return lLines;
}

bool Contains(const std::string& pText, const std::string& pPart) { return pText.find(pPart) != std::string::npos; }

// Builds a row for the columns NAME,SIZE,MD5,SHA256 in that order: text is quoted, the size is
// not. Line("y.txt", 3, "", "") gives "y.txt",3,"","", the form expected when a digest could not
// be read. The 64-bit size leaves room for values near 4 GB.
std::string Line(const std::string& pName, int64_t pSize, const std::string& pMD5, const std::string& pSHA256) {
  return "\"" + pName + "\"," + std::to_string(pSize) + ",\"" + pMD5 + "\",\"" + pSHA256 + "\"";
}

// docs/, docs/x.txt ("hello", deflated, with a comment), docs/2020/,
// docs/2020/r.log ("log"), y.txt ("why", stored, read-only).
std::string MakeArchive(const std::string& pPath) {
  // Attribute 0x21 is read-only (0x01) plus archive (0x20), which the listing shows as RA. The
  // time of y.txt has even seconds because MS-DOS times count in steps of two.
  // EntryColumnsComeFromTheCentralDirectory relies on both.
  WriteZipFixture(pPath, {ZipFolder("docs/"),
                          ZipFile("docs/x.txt", "hello").Deflated().WithAttributes(0x20).WithComment("greeting"),
                          ZipFolder("docs/2020/"), ZipFile("docs/2020/r.log", "log").WithAttributes(0x20),
                          ZipFile("y.txt", "why").WithAttributes(0x21).At(DosTime(13, 45, 58), DosDate(2021, 7, 9))});
  return pPath;
}

// The listing of the paths (in the program's form) with the given columns.
TRunResult List(const std::vector<std::string>& pPaths, const std::string& pColumns = "NAME,SIZE,MD5,SHA256") {
  // All paths go into a single run, which lets a test put a damaged archive before a good one and
  // see whether the second is still listed.
  std::vector<std::string> lArguments = {"/USECOLUMNS", pColumns, "/NOTITLE"};
  for (const auto& lPath : pPaths) lArguments.push_back(TCliTarget::Path(lPath));
  return TCliTarget::Run(lArguments);
}

// Rows in listing order, and tests pick them by index: 0 is x.txt, 1 is r.log, 2 is y.txt. The
// folders of the archive have no rows here.
const std::vector<std::string> WHOLE_TREE = {Line("x.txt", 5, HELLO_MD5, HELLO_SHA256),
                                             Line("r.log", 3, LOG_MD5, LOG_SHA256),
                                             Line("y.txt", 3, WHY_MD5, WHY_SHA256)};
}  // namespace

TEST(CliZip, AnArchiveAndPlacesInsideItAreListedWithTheDigestsOfTheContent) {
  TTempDir lDir;
  std::string lZip = MakeArchive(lDir / "a.zip");
  struct TCase {
    std::string Path;
    std::vector<std::string> Lines;
  };
  // A place inside the archive is written as a path below it, and a closing slash makes no
  // difference. The rows are compared unsorted, so the listing order is checked as well.
  const std::vector<TCase> CASES = {
      {lZip, WHOLE_TREE},
      {lZip + "/docs", {WHOLE_TREE[0], WHOLE_TREE[1]}},
      {lZip + "/docs/", {WHOLE_TREE[0], WHOLE_TREE[1]}},
      {lZip + "/docs/2020", {WHOLE_TREE[1]}},
  };
  for (const auto& lCase : CASES) {
    TRunResult lResult = List({lCase.Path});
    EXPECT_EQ(lResult.ExitStatus, 0) << lCase.Path << "\n" << lResult.Err;
    EXPECT_EQ(DataLines(lResult), lCase.Lines) << lCase.Path << "\n" << lResult.Out;
  }
}

// Archives without folder entries (zip -D, streaming writers): every file is
// listed, as zipinfo names them, and the folders that the names pass through
// are walked, totalled, filtered and listed like stored ones.
TEST(CliZip, FoldersWithoutEntriesAreWalkedTotalledAndListed) {
  TTempDir lDir;
  std::string lZip = lDir / "implied.zip";
  // The folders a/b and A/B differ only in case, and no folder has an entry of its own. The
  // contents have 3, 5, 3, 1 and 1 bytes, which the totals below add up.
  WriteZipFixture(lZip, {ZipFile("t.txt", "why"), ZipFile("a/b/f.txt", "hello"), ZipFile("a/c.txt", "log"),
                         ZipFile("A/B/g.txt", "g"), ZipFile("x/y/z/deep.txt", "d")});
  auto lQuoted = [&](const std::string& pInside) { return "\"" + TCliTarget::Path(lZip + pInside) + "\""; };
  TRunResult lZipinfo = RunProgram("zipinfo", {"-1", lZip});
  ASSERT_EQ(lZipinfo.ExitStatus, 0) << lZipinfo.Err;
  std::vector<std::string> lFiles;
  // Takes one name per line of zipinfo; text after the last line feed would be dropped. Names that
  // end in a slash are folders and are left out, since the listing is compared by files.
  for (size_t lStart = 0, lEnd; (lEnd = lZipinfo.Out.find('\n', lStart)) != std::string::npos; lStart = lEnd + 1) {
    std::string lName = lZipinfo.Out.substr(lStart, lEnd - lStart);
    if (!lName.empty() && !lName.ends_with('/')) lFiles.push_back(lQuoted("/" + lName));
  }
  ASSERT_EQ(lFiles.size(), 5u) << lZipinfo.Out;
  struct TCase {
    std::vector<std::string> Switches;
    std::string Path;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> CASES = {
      {{"/USECOLUMNS", "FULLPATH"}, lZip, lFiles},
      // Folder totals of the files below; the top is the archive itself.
      {{"/A", "D", "/USECOLUMNS", "FULLPATH,SIZE,ATTRIBUTES"},
       lZip,
       {lQuoted("") + ",13,\"D\"", lQuoted("/a/") + ",9,\"D\"", lQuoted("/a/b/") + ",6,\"D\"",
        lQuoted("/x/") + ",1,\"D\"", lQuoted("/x/y/") + ",1,\"D\"", lQuoted("/x/y/z/") + ",1,\"D\""}},
      {{"/USECOLUMNS", "FULLPATH"}, lZip + "/A/b", {lQuoted("/A/B/g.txt"), lQuoted("/a/b/f.txt")}},
      {{"/USECOLUMNS", "FULLPATH", "/INCLUDE", "deep*"}, lZip + "/x", {lQuoted("/x/y/z/deep.txt")}},
  };
  for (const auto& lCase : CASES) {
    std::vector<std::string> lArguments = lCase.Switches;
    lArguments.push_back("/NOTITLE");
    lArguments.push_back(TCliTarget::Path(lCase.Path));
    TRunResult lResult = TCliTarget::Run(lArguments);
    EXPECT_EQ(lResult.ExitStatus, 0) << lCase.Path << "\n" << lResult.Err;
    std::vector<std::string> lLines = DataLines(lResult);
    std::sort(lLines.begin(), lLines.end());
    std::vector<std::string> lExpected = lCase.Lines;
    std::sort(lExpected.begin(), lExpected.end());
    EXPECT_EQ(lLines, lExpected) << lCase.Path << "\n" << lResult.Out;
  }
}

TEST(CliZip, EntryColumnsComeFromTheCentralDirectory) {
  TTempDir lDir;
  std::string lZip = MakeArchive(lDir / "a.zip");
  TRunOptions lOptions;
  // The MS-DOS time in an entry carries no zone. With the zone set to UTC, the 13:45:58 given to
  // y.txt appears unchanged in the listing.
  lOptions.Environment["TZ"] = "UTC";
  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "Name,PathWithoutName,Attributes,Description,LastChange",
                                        "/NOTITLE", "/ISO", TCliTarget::Path(lZip)},
                                       lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  const std::string lFolder = TCliTarget::Path(lZip + "/docs/");
  std::vector<std::string> lLines = DataLines(lResult);
  // Has to be an assertion that ends the test, because the lines are indexed next.
  ASSERT_EQ(lLines.size(), 3u) << lResult.Out;
  // Only the start of the row is compared: the fixture sets no time for x.txt, so its date is left
  // open.
  EXPECT_TRUE(lLines[0].starts_with("\"x.txt\",\"" + lFolder + "\",\"A\",\"greeting\",")) << lLines[0];
  // An entry at the top has the archive itself as its folder, without a closing delimiter, whereas
  // the folder docs above is shown with one.
  EXPECT_EQ(lLines[2], "\"y.txt\",\"" + TCliTarget::Path(lZip) + "\",\"RA\",\"\",2021-07-09T13:45:58.000Z");
}

TEST(CliZip, MissingPlacesAndFilesThatAreNoArchives) {
  TTempDir lDir;
  std::string lZip = MakeArchive(lDir / "a.zip");
  WriteFile(lDir / "notes.txt", "text");
  // The archive itself is good here and only the place inside it is missing; the second run names
  // a file that is no archive at all. Each has its own code and message.
  TRunResult lMissing = List({lZip + "/nothing"});
  EXPECT_EQ(lMissing.ExitStatus, TCliTarget::ExitStatus(3)) << lMissing.Err;
  EXPECT_TRUE(Contains(lMissing.Err, "Error 3: ")) << lMissing.Err;

  TRunResult lText = List({lDir / "notes.txt"});
  EXPECT_EQ(lText.ExitStatus, TCliTarget::ExitStatus(267)) << lText.Err;
  EXPECT_TRUE(Contains(lText.Err, "Passed File: " + TCliTarget::Path(lDir / "notes.txt") +
                                      ". This application can scan folders and zip files only"))
      << lText.Err;
}

// A damaged archive gets an error line naming it; the paths after it and
// the folder around it are listed as ever.
TEST(CliZip, DamagedArchivesAreReportedAndTheRestIsListed) {
  TTempDir lDir;
  MakeDirs(lDir / "t");
  std::string lGood = MakeArchive(lDir / "t/good.zip");
  const std::string lBytes = ReadFileBytes(lGood);
  // The record that ends a zip archive takes 22 bytes when there is no archive comment. Cutting 30
  // bytes removes it and the tail of the central directory before it.
  WriteFileBytes(lDir / "t/truncated.zip", lBytes.substr(0, lBytes.size() - 30));
  std::string lNoise;
  // A fixed formula gives the same bytes in each run, so a failure can be repeated: i = 0 gives
  // 13, i = 1 gives 7932 % 251 = 151.
  for (int i = 0; i < 3000; ++i) lNoise += static_cast<char>((i * 7919 + 13) % 251);
  WriteFileBytes(lDir / "t/random.zip", lNoise);
  for (const std::string lName : {"truncated.zip", "random.zip"}) {
    // The damaged archive is named first, so the rows of the good one show that the run did not
    // stop at the failure.
    TRunResult lResult = List({lDir / ("t/" + lName), lGood});
    // A failed item, like a folder that cannot be read: the paths after it are listed.
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ItemFailureStatus(267)) << lName << "\n" << lResult.Err;
    EXPECT_TRUE(Contains(lResult.Err, "zip archive")) << lResult.Err;
    EXPECT_TRUE(Contains(lResult.Err, TCliTarget::Path(lDir / ("t/" + lName)))) << lResult.Err;
    std::vector<std::string> lLines = DataLines(lResult);
    // The second run's header, then the good archive's lines.
    ASSERT_GE(lLines.size(), 1u + WHOLE_TREE.size()) << lResult.Out;
    // Counted from the end, because DataLines removed only the first line and another header may
    // stand before the rows. The assertion above, at least 1 + 3 lines, keeps end() - 3 within the
    // vector.
    EXPECT_EQ(std::vector<std::string>(lLines.end() - 3, lLines.end()), WHOLE_TREE) << lResult.Out;
  }
  // In a folder an archive is a file like any other.
  TRunResult lFolder = List({lDir / "t"}, "NAME");
  EXPECT_EQ(lFolder.ExitStatus, 0) << lFolder.Err;
  std::vector<std::string> lNames = DataLines(lFolder);
  std::sort(lNames.begin(), lNames.end());
  EXPECT_EQ(lNames, (std::vector<std::string>{"\"good.zip\"", "\"random.zip\"", "\"truncated.zip\""}));
}

TEST(CliZip, EntriesThatCannotBeReadLeaveTheirDigestEmptyWithAnErrorLine) {
  TTempDir lDir;
  const std::string lText(20000, 'z');
  std::string lSource = lDir / "source.zip";
  WriteZipFixture(lSource, {ZipFile("bad.txt", lText).Deflated().WithAttributes(0x20),
                            ZipFile("y.txt", "why").WithAttributes(0x20)});
  const std::string lBytes = ReadFileBytes(lSource);
  std::string lDamaged = lBytes;
  // A local file header has 30 fixed bytes, then the name and the extra field, whose lengths stand
  // at offsets 26 and 28. Only the low byte of each length is read, enough while both are below
  // 256. With the 7 letters of bad.txt and no extra field, the data would start at 37.
  size_t lDataStart = 30 + static_cast<unsigned char>(lBytes[26]) + static_cast<unsigned char>(lBytes[28]);
  // XOR with a value other than zero changes each of the eight bytes for certain. The headers and
  // the central directory stay intact, so the entry keeps its name and size and only its content
  // fails.
  for (size_t i = lDataStart; i < lDataStart + 8; ++i) lDamaged[i] = static_cast<char>(lDamaged[i] ^ 0x5A);
  WriteFileBytes(lDir / "corrupt.zip", lDamaged);
  WriteFileBytes(lDir / "encrypted.zip", WithEncryptedFlag(lBytes));
  // 5ull << 30 is 5368709120, too large for a 32-bit size field, so the size has to come from the
  // zip64 field. The archive holds just three bytes of content.
  WriteFileBytes(lDir / "huge.zip", Zip64FixtureBytes("huge.bin", 5ull << 30, "abc"));
  // Central directories that declare more or less than the content holds,
  // and stored content that fails its CRC.
  WriteFileBytes(lDir / "longer.zip", WithDeclaredSize(lBytes, "bad.txt", 4294967280u));
  WriteFileBytes(lDir / "shorter.zip", WithDeclaredSize(lBytes, "bad.txt", 100));
  std::string lChanged = lBytes;
  // The text can be found because y.txt is stored, not deflated. The replacement has the same
  // length, so the offsets in the archive stay right and only the CRC no longer matches.
  lChanged.replace(lChanged.find("why"), 3, "wHy");
  WriteFileBytes(lDir / "crc.zip", lChanged);
  struct TCase {
    std::string Archive;
    std::vector<std::string> Lines;
    std::string Error;
    std::string Entry;  // the entry the error names
  };
  // A bad entry loses its digests but keeps the size the central directory declares, even a false
  // one. The other entry still gets its digests, except in encrypted.zip, where neither can be
  // read. In crc.zip the roles change: bad.txt is whole and y.txt fails. The size in longer.zip is
  // 15 below the all-ones value that refers to a zip64 field, so it counts as an ordinary size.
  const std::vector<TCase> CASES = {
      {"corrupt.zip", {Line("bad.txt", 20000, "", ""), Line("y.txt", 3, WHY_MD5, WHY_SHA256)}, "bad.txt", "bad.txt"},
      {"encrypted.zip", {Line("bad.txt", 20000, "", ""), Line("y.txt", 3, "", "")}, "Encrypted", "bad.txt"},
      // Listed from the central directory alone; the content is not there.
      {"huge.zip", {"\"huge.bin\",5368709120,\"\",\"\""}, "huge.bin", "huge.bin"},
      {"longer.zip", {Line("bad.txt", 4294967280, "", ""), Line("y.txt", 3, WHY_MD5, WHY_SHA256)}, "bad.txt", "bad.txt"},
      {"shorter.zip", {Line("bad.txt", 100, "", ""), Line("y.txt", 3, WHY_MD5, WHY_SHA256)}, "bad.txt", "bad.txt"},
      {"crc.zip", {Line("bad.txt", 20000, ZEDS_MD5, ZEDS_SHA256), Line("y.txt", 3, "", "")}, "y.txt", "y.txt"},
  };
  for (const auto& lCase : CASES) {
    TRunResult lResult = List({lDir / lCase.Archive});
    // Any failure status will do here; the rows and the message tell the cases apart.
    EXPECT_NE(lResult.ExitStatus, 0) << lCase.Archive;
    EXPECT_EQ(DataLines(lResult), lCase.Lines) << lCase.Archive << "\n" << lResult.Out;
    EXPECT_TRUE(Contains(lResult.Err, lCase.Error)) << lCase.Archive << "\n" << lResult.Err;
    // The entry is named as the full-path column names it, with one delimiter.
    EXPECT_TRUE(Contains(lResult.Err, TCliTarget::Path(lDir / (lCase.Archive + "/" + lCase.Entry))))
        << lCase.Archive << "\n" << lResult.Err;
  }
}

namespace {
// The ISO text of a UTC time as "2021-03-04T05:06:07.000Z" from zipinfo's
// "2021 Mar 4 05:06:07".
std::string IsoFromZipinfo(const std::string& pText) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Room for the three letters that %3s reads at most, and the closing zero.
  char lMonth[4] = {};
  int lYear = 0, lDay = 0, lHour = 0, lMinute = 0, lSecond = 0;
  // All six fields must be read. Otherwise the text returned can equal no listed time, and the
  // failed comparison shows what could not be parsed.
  if (std::sscanf(pText.c_str(), "%d %3s %d %d:%d:%d", &lYear, lMonth, &lDay, &lHour, &lMinute, &lSecond) != 6)
    return "unreadable: " + pText;
  int lNumber = 0;
  while (lNumber < 12 && std::string(MONTHS[lNumber]) != lMonth) ++lNumber;
  char lIso[40];
  // For "2021 Mar 4 05:06:07" the search stops at index 2, so the month is written as 03. An
  // unknown month runs to index 12 and comes out as 13, which matches no listed time.
  std::snprintf(lIso, sizeof lIso, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", lYear, lNumber + 1, lDay, lHour, lMinute,
                lSecond);
  return lIso;
}
}  // namespace

// zip (Info-ZIP) records the modification time to the second in UTC in its
// extended time stamp, beside the MS-DOS local time in steps of two seconds:
// the listing gives the time zipinfo -v reads from the stamp, in any zone.
TEST(CliZip, DatesAreThoseOfTheExtendedTimeStampAsZipinfoReadsThem) {
  TTempDir lDir;
  MakeDirs(lDir / "src/sub");
  WriteFile(lDir / "src/odd.txt", "odd");
  WriteFile(lDir / "src/sub/even.txt", "even");
  TRunOptions lZone;
  // The zone must differ from UTC, or the two times in the archive would agree and the test could
  // not tell which was used. 05:06:07 UTC is 00:06:07 in New York on that day, so a listing that
  // took the MS-DOS time would be five hours off.
  lZone.Environment["TZ"] = "America/New_York";
  lZone.WorkingDirectory = lDir / "src";
  // The odd second cannot be held in steps of two seconds, and the fraction .9 must be cut, not
  // rounded: the time expected below ends in 07.000.
  ASSERT_EQ(RunProgram("touch", {"-d", "2021-03-04 05:06:07.9 UTC", "odd.txt"}, lZone).ExitStatus, 0);
  ASSERT_EQ(RunProgram("touch", {"-d", "1999-12-31 23:59:58 UTC", "sub/even.txt"}, lZone).ExitStatus, 0);
  TRunResult lZip = RunProgram("zip", {"-q", "-r", lDir / "t.zip", "odd.txt", "sub/even.txt"}, lZone);
  ASSERT_EQ(lZip.ExitStatus, 0) << lZip.Err;
  TRunResult lInfo = RunProgram("zipinfo", {"-v", lDir / "t.zip"});
  ASSERT_EQ(lInfo.ExitStatus, 0) << lInfo.Err;
  // Per entry: its name (the line after the underlined heading) and the
  // stamp's UTC time.
  std::map<std::string, std::string> lExpected;
  std::string lName;
  const std::string STAMP = "(UT extra field modtime):";
  std::vector<std::string> lLines;
  for (size_t lStart = 0, lEnd; (lEnd = lInfo.Out.find('\n', lStart)) != std::string::npos; lStart = lEnd + 1)
    lLines.push_back(lInfo.Out.substr(lStart, lEnd - lStart));
  // zipinfo prints the heading of an entry before its details, so the name found three lines below
  // the heading is kept until the stamp line of the same entry comes.
  for (size_t i = 0; i < lLines.size(); ++i) {
    if (lLines[i].starts_with("Central directory entry #") && i + 3 < lLines.size())
      lName = lLines[i + 3].substr(lLines[i + 3].find_first_not_of(' '));
    size_t lAt = lLines[i].find(STAMP);
    // Only the line that gives the time in UTC is taken. Its last four characters, a blank and the
    // zone, are cut off before the text is parsed.
    if (lAt != std::string::npos && lLines[i].ends_with(" UTC")) {
      std::string lTime = lLines[i].substr(lAt + STAMP.size());
      lTime = lTime.substr(lTime.find_first_not_of(' '));
      lExpected[lName] = IsoFromZipinfo(lTime.substr(0, lTime.size() - 4));
    }
  }
  // Guards the parsing: if zipinfo's layout did not match, the map would be short, and the
  // comparison below would say little.
  ASSERT_EQ(lExpected.size(), 2u) << lInfo.Out;
  // Holds one time to a fixed value, so that the expected rows do not rest on the parsing of
  // zipinfo's text alone.
  EXPECT_EQ(lExpected["odd.txt"], "2021-03-04T05:06:07.000Z") << lInfo.Out;
  TRunOptions lUtc;
  lUtc.Environment["TZ"] = "UTC";
  TRunResult lResult = TCliTarget::Run(
      {"/USECOLUMNS", "FULLPATH,LASTCHANGE", "/NOTITLE", "/ISO", TCliTarget::Path(lDir / "t.zip")}, lUtc);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lGot = DataLines(lResult);
  std::sort(lGot.begin(), lGot.end());
  std::vector<std::string> lWant;
  for (const auto& [lEntry, lTime] : lExpected)
    lWant.push_back("\"" + TCliTarget::Path(lDir / ("t.zip/" + lEntry)) + "\"," + lTime);
  std::sort(lWant.begin(), lWant.end());
  EXPECT_EQ(lGot, lWant) << lResult.Out;
}

// An archive made on Unix keeps modes, not Windows attributes: its files,
// folders and links show the attributes they show on disk.
TEST(CliZip, UnixArchivesShowTheAttributesOfTheFilesTheyWereMadeFrom) {
  SKIP_ON_WINDOWS_TARGET("files on disk have Windows attributes under Wine");
  TTempDir lDir;
  MakeDirs(lDir / "src/folder/inner");
  WriteFile(lDir / "src/plain.txt", "plain");
  WriteFile(lDir / "src/run.sh", "#!/bin/sh\n");
  WriteFile(lDir / "src/folder/read-only.txt", "r");
  // The modes cover the cases: a file or folder that nobody may write shows R, while the execute
  // bits of run.sh add no letter.
  ASSERT_EQ(RunProgram("chmod", {"0664", lDir / "src/plain.txt"}).ExitStatus, 0);
  ASSERT_EQ(RunProgram("chmod", {"0755", lDir / "src/run.sh"}).ExitStatus, 0);
  ASSERT_EQ(RunProgram("chmod", {"0444", lDir / "src/folder/read-only.txt"}).ExitStatus, 0);
  ASSERT_EQ(RunProgram("chmod", {"0555", lDir / "src/folder/inner"}).ExitStatus, 0);
  ASSERT_EQ(RunProgram("ln", {"-s", "plain.txt", lDir / "src/to-file"}).ExitStatus, 0);
  ASSERT_EQ(RunProgram("ln", {"-s", "folder", lDir / "src/to-folder"}).ExitStatus, 0);
  TRunOptions lIn;
  lIn.WorkingDirectory = lDir / "src";
  // The switch -y stores links as links instead of the files they point to. Zipping "." from
  // inside the folder gives names relative to it, so both trees can be compared by relative path.
  TRunResult lZip = RunProgram("zip", {"-q", "-r", "-y", lDir / "u.zip", "."}, lIn);
  ASSERT_EQ(lZip.ExitStatus, 0) << lZip.Err;
  // Relative path and attribute letters of every row below the root.
  auto lRows = [](const std::string& pRoot) {
    std::vector<std::string> lArguments = {"/A", "*", "/USECOLUMNS", "FULLPATH,ATTRIBUTES", "/NOTITLE",
                                           TCliTarget::Path(pRoot)};
    TRunResult lResult = TCliTarget::Run(lArguments);
    EXPECT_EQ(lResult.ExitStatus, 0) << pRoot << "\n" << lResult.Err;
    std::map<std::string, std::string> lSeen;
    for (std::string lLine : DataLines(lResult)) {
      // Splits a row at the quotes and comma between its two fields. For "/s/a","R" the separator
      // is at 5: the path is the 4 characters from 1, and the attributes are the 10 - 5 - 4 = 1
      // character from 8.
      size_t lComma = lLine.find("\",\"");
      std::string lPath = lLine.substr(1, lComma - 1);
      // Passes over the row of the root itself. For the others, the root and the delimiter after
      // it are cut off, since the folder and the archive have different roots.
      if (lPath.size() <= pRoot.size()) continue;
      lPath = lPath.substr(pRoot.size() + 1);
      if (lPath.ends_with('/')) lPath.pop_back();
      lSeen[lPath] = lLine.substr(lComma + 3, lLine.size() - lComma - 4);
    }
    return lSeen;
  };
  std::map<std::string, std::string> lOnDisk = lRows(lDir / "src");
  std::map<std::string, std::string> lInZip = lRows(lDir / "u.zip");
  // The first comparison alone would pass if both listings were wrong in the same way; the fixed
  // table after it rules that out.
  EXPECT_EQ(lInZip, lOnDisk);
  EXPECT_EQ(lInZip, (std::map<std::string, std::string>{{"folder", "D"},
                                                       {"folder/inner", "RD"},
                                                       {"folder/read-only.txt", "R"},
                                                       {"plain.txt", ""},
                                                       {"run.sh", ""},
                                                       {"to-file", "L"},
                                                       {"to-folder", "DL"}}));
}

// A name that leads outside the archive is listed inside it, with one
// warning naming the entry as stored; entries that end up with one name
// are all listed.
TEST(CliZip, EntryNamesThatLeadOutsideAreListedInsideWithAWarning) {
  TTempDir lDir;
  std::string lZip = lDir / "evil.zip";
  // Two entries end up as x, and their different contents let the digests show that both are
  // listed. Neither the plain x nor fine.txt leads outside, so three warnings are due for five
  // entries.
  WriteZipFixture(lZip, {ZipFile("../../x", "hello"), ZipFile("x", "why"), ZipFile("/etc/x", "log"),
                         ZipFile("dir/../../up", "hello"), ZipFile("fine.txt", "why")});
  TRunResult lResult = List({lZip}, "FULLPATH,MD5");
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  auto lLine = [&](const std::string& pInside, const std::string& pMD5) {
    return "\"" + TCliTarget::Path(lZip + "/" + pInside) + "\",\"" + pMD5 + "\"";
  };
  std::vector<std::string> lLines = DataLines(lResult);
  std::sort(lLines.begin(), lLines.end());
  std::vector<std::string> lExpected = {lLine("x", HELLO_MD5), lLine("x", WHY_MD5), lLine("etc/x", LOG_MD5),
                                        lLine("dir/up", HELLO_MD5), lLine("fine.txt", WHY_MD5)};
  std::sort(lExpected.begin(), lExpected.end());
  EXPECT_EQ(lLines, lExpected) << lResult.Out;
  std::vector<std::string> lWarnings;
  for (size_t lStart = 0, lEnd; (lEnd = lResult.Err.find('\n', lStart)) != std::string::npos; lStart = lEnd + 1) {
    std::string lText = lResult.Err.substr(lStart, lEnd - lStart);
    if (Contains(lText, "leads outside the archive")) lWarnings.push_back(lText);
  }
  ASSERT_EQ(lWarnings.size(), 3u) << lResult.Err;
  // The parts that lead upwards are dropped, not resolved: dir/../../up becomes dir/up and keeps
  // its folder. The warnings are expected in the order of the entries, as the loop pairs them by
  // index.
  const std::pair<std::string, std::string> NAMED[] = {{"../../x", "x"}, {"/etc/x", "etc/x"}, {"dir/../../up", "dir/up"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(Contains(lWarnings[i], "\"" + NAMED[i].first + "\"")) << lWarnings[i];
    // The text was split at line feeds alone, so a line that ended in CR LF still has its carriage
    // return.
    EXPECT_TRUE(lWarnings[i].ends_with(TCliTarget::Path(lZip + "/" + NAMED[i].second)) ||
                lWarnings[i].ends_with(TCliTarget::Path(lZip + "/" + NAMED[i].second) + "\r"))
        << lWarnings[i];
  }
}

// Sizes that no entry can have make that entry damaged: its size and digest
// stay empty, an error line names it, and the rest of the archive is listed.
TEST(CliZip, EntriesWithImpossibleSizesAreDamagedAndTheRestIsListed) {
  struct TCase {
    const char* Title;
    TRawZipEntry Entry;
  };
  // All ones in the 32-bit size field say that the real size is in the zip64 field. The first case
  // has no such field; the second has one whose value is beyond any signed 64-bit size.
  const TCase CASES[] = {
      {"all ones without a zip64 field", {"big.bin", "abc", 0xFFFFFFFFu, std::nullopt}},
      {"a zip64 size of 2^64-1", {"big.bin", "abc", 0xFFFFFFFFu, UINT64_MAX}},
  };
  for (const auto& lCase : CASES) {
    TTempDir lDir;
    std::string lZip = lDir / "s.zip";
    // The damaged entry stands between two good ones, so rows are required from both before and
    // after it.
    WriteFileBytes(lZip, RawZipBytes({{"x.txt", "hello"}, lCase.Entry, {"y.txt", "why"}}));
    // The run without digest columns shows that the size alone makes the entry damaged, with the
    // same status and error line, although no digest is asked for.
    for (const std::string lColumns : {"NAME,SIZE,MD5,SHA256", "NAME,SIZE"}) {
      TRunResult lResult = List({lZip}, lColumns);
      EXPECT_EQ(lResult.ExitStatus, TCliTarget::ItemFailureStatus(23)) << lCase.Title << "\n" << lResult.Err;
      // Written out by hand because Line always puts a number in the size column, and here that
      // field is empty and unquoted.
      std::vector<std::string> lExpected = {Line("x.txt", 5, HELLO_MD5, HELLO_SHA256), "\"big.bin\",,\"\",\"\"",
                                            Line("y.txt", 3, WHY_MD5, WHY_SHA256)};
      if (lColumns == "NAME,SIZE") lExpected = {"\"x.txt\",5", "\"big.bin\",", "\"y.txt\",3"};
      EXPECT_EQ(DataLines(lResult), lExpected) << lCase.Title << "\n" << lResult.Out;
      EXPECT_TRUE(Contains(lResult.Err, "damaged")) << lResult.Err;
      EXPECT_TRUE(Contains(lResult.Err, TCliTarget::Path(lZip + "/big.bin"))) << lResult.Err;
    }
  }
}

// The entries' digests are read by several workers, each through an archive
// of its own: the listing, the error lines of entries that cannot be read
// and the exit code must be those of reading them one after the other.
TEST(CliZip, DigestsReadAheadGiveTheSameBytesAsReadingInTurn) {
  TTempDir lDir;
  std::vector<TZipFixtureEntry> lEntries;
  for (int lFolder = 0; lFolder < 6; ++lFolder) {
    const std::string lFolderPath = "f" + std::to_string(lFolder) + "/";
    // Folders 0, 2 and 4 get an entry of their own; 1, 3 and 5 exist only through the names of
    // their files.
    if (lFolder % 2 == 0) lEntries.push_back(ZipFolder(lFolderPath));
    for (int lFile = 0; lFile < 60; ++lFile) {
      // Lengths run from 0 to 4999 before the suffix and jump about from file to file: file 1 of
      // folder 0 gets 104729 % 5000 = 4729. The suffix makes each content unique, so a digest
      // given to the wrong entry would show.
      std::string lContent((lFolder * 7919 + lFile * 104729) % 5000, static_cast<char>('a' + lFile % 26));
      lContent += "entry " + std::to_string(lFolder) + "/" + std::to_string(lFile);
      TZipFixtureEntry lEntry = ZipFile(lFolderPath + "e" + std::to_string(lFile) + ".txt", lContent).WithAttributes(0x20);
      // Each third file is stored and the others deflated: 120 and 240 of the 360.
      lEntries.push_back(lFile % 3 ? lEntry.Deflated() : lEntry);
    }
  }
  // Stored entries whose content no longer matches its CRC, amid the rest.
  lEntries.push_back(ZipFile("f2/changed-a.txt", "MARK-A content").WithAttributes(0x20));
  lEntries.push_back(ZipFile("f4/changed-b.txt", "MARK-B content").WithAttributes(0x20));
  // A good entry after the two bad ones, so the listing has to carry on past the last failure.
  lEntries.push_back(ZipFile("last.txt", "last").WithAttributes(0x20));
  WriteZipFixture(lDir / "source.zip", lEntries);
  std::string lBytes = ReadFileBytes(lDir / "source.zip");
  // Works on the raw bytes because these entries are stored. The new mark is as long as the old
  // one, so nothing in the archive moves and only the CRC check fails.
  for (const std::string lMark : {"MARK-A", "MARK-B"}) lBytes.replace(lBytes.find(lMark), lMark.size(), "mark-x");
  WriteFileBytes(lDir / "a.zip", lBytes);

  // Each case asks for a digest, by column or by switch, and they vary the column order, the
  // separator, the folder rows and the output format.
  const std::vector<std::string> CASES = {
      "/C MD5",
      "/USECOLUMNS Name,Size,MD5,SHA256",
      "/SHA256 /A '*' /USECOLUMNS Name,Files",
      "/LISTSEPARATOR TAB /USECOLUMNS SHA256,Name,MD5",
      "/FORMAT JSON /USECOLUMNS Name,MD5,Size",
  };
  for (const std::string& lCase : CASES) {
    std::string lOutputs[2];
    // The run with the setting at 0 is the reference, the run at 1 is compared with it. Everything
    // else in the two calls is the same.
    for (int lParallel = 0; lParallel < 2; ++lParallel) {
      TRunOptions lOptions;
      lOptions.Environment["DIRTALLY_PARALLEL"] = lParallel == 0 ? "0" : "1";
      lOutputs[lParallel] = TCliTarget::CombinedListing(lCase, lDir / "a.zip", lDir / "out", lOptions);
    }
    // Two outputs that are both empty or cut short would be equal too, so the reference must first
    // show an ordinary file and one of the entries that fail.
    EXPECT_TRUE(Contains(lOutputs[0], "e59.txt")) << lCase << "\n" << lOutputs[0];
    EXPECT_TRUE(Contains(lOutputs[0], "changed-b.txt")) << lCase;
    EXPECT_EQ(lOutputs[1], lOutputs[0]) << lCase;
  }
}
