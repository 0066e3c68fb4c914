/*
 * Pins down how TPath splits, joins, normalises, compares and classifies paths under Windows and
 * POSIX rules. Where the rules depend on the platform, the style is passed explicitly, so both
 * sets are tested wherever the program is built. The usual test is a table walked by a loop that
 * names the row through SCOPED_TRACE and compares with EXPECT macros, so one bad row does not hide
 * the next. Current folder and host name are handed in as plain values, and the tests share
 * nothing but constants and small helpers, so they can run in any order.
 */
#include "patterns/Tarn.PathUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Tarn.Exceptions.h"

namespace {

constexpr TPathStyle WIN = TPathStyle::psWindows;
constexpr TPathStyle POSIX = TPathStyle::psPosix;

// Whatever is not Windows is labelled POSIX, so a third style would need its own branch here.
const char* StyleName(TPathStyle pStyle) { return pStyle == WIN ? "Windows" : "POSIX"; }

// A case for a function of one path that answers text.
struct TTextCase {
  TPathStyle Style;
  std::string Path;
  std::string Expected;
};

// A case for a function of one path that answers a flag.
struct TFlagCase {
  TPathStyle Style;
  std::string Path;
  bool Expected;
};

// The first part is wrapped in std::string because two C strings cannot be joined with "+". The
// quotes make an empty path visible in the trace.
std::string Describe(TPathStyle pStyle, const std::string& pPath) {
  return std::string(StyleName(pStyle)) + " \"" + pPath + "\"";
}

// A Volume{GUID} name: "Volume{" and 36 GUID characters put '}' at index 43.
const std::string VOLUME_NAME = "Volume{12345678-abcd-ef01-2345-6789abcdef01}";

TEST(TPathTest, AddPathDelimiter) {
  // A delimiter is added only where none ends the path, and on Windows "/" counts as one, so
  // "C:/Data/" stays as it is. An empty path becomes a lone delimiter, which is the root under
  // POSIX, so callers must expect that.
  const std::vector<TTextCase> lCases = {
      {WIN, "C:\\Data", "C:\\Data\\"},
      {WIN, "C:\\Data\\", "C:\\Data\\"},
      {WIN, "C:/Data/", "C:/Data/"},
      {WIN, "C:", "C:\\"},
      {WIN, "", "\\"},
      {WIN, "\\\\server\\share", "\\\\server\\share\\"},
      {POSIX, "/home", "/home/"},
      {POSIX, "/home/", "/home/"},
      {POSIX, "/", "/"},
      {POSIX, "", "/"},
      {POSIX, "relative/dir", "relative/dir/"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::AddPathDelimiter(c.Path, c.Style), c.Expected);
  }
}

TEST(TPathTest, IsRooted) {
  // On Windows a path counts as rooted when it names its drive, server or volume. "C:Data" depends
  // on the current folder of drive C and "\Data" on the current drive, so both are false, while a
  // bare "C:" is true. The last Volume row has "x" where the closing brace belongs.
  const std::vector<TFlagCase> lCases = {
      {WIN, "\\\\server", true},
      {WIN, "\\\\server\\share\\dir", true},
      {WIN, "\\\\?\\C:\\Data", true},
      {WIN, "C:\\", true},
      {WIN, "c:\\data", true},
      {WIN, "C:/Data", true},
      {WIN, "C:", true},
      {WIN, "C:Data", false},
      {WIN, "Data\\file.txt", false},
      {WIN, "\\Data", false},
      {WIN, "1:\\", false},
      {WIN, "", false},
      {WIN, VOLUME_NAME, true},
      {WIN, VOLUME_NAME + "\\", true},
      {WIN, VOLUME_NAME + "\\Data", true},
      {WIN, "Volume{1234}", false},
      {WIN, "Volume{12345678-abcd-ef01-2345-6789abcdef01x", false},
      {POSIX, "/", true},
      {POSIX, "/home/user", true},
      {POSIX, "//server/share", true},
      {POSIX, "a/b", false},
      {POSIX, "file", false},
      {POSIX, "C:\\", false},
      {POSIX, "", false},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::IsRooted(c.Path, c.Style), c.Expected);
  }
}

TEST(TPathTest, IsNetworkRoot) {
  // Exactly two delimiters, alone or followed by a single "*", name the root of the network. A
  // third backslash or the start of a server name already makes it something else.
  const std::vector<TFlagCase> lCases = {
      {WIN, "\\\\", true},
      {WIN, "\\\\*", true},
      {WIN, "\\\\server", false},
      {WIN, "\\\\server\\share", false},
      {WIN, "\\", false},
      {WIN, "\\\\\\", false},
      {WIN, "C:\\", false},
      {WIN, "", false},
      {POSIX, "//", true},
      {POSIX, "//*", true},
      {POSIX, "//server", false},
      {POSIX, "/", false},
      {POSIX, "\\\\", false},
      {POSIX, "", false},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::IsNetworkRoot(c.Path, c.Style), c.Expected);
  }
}

TEST(TPathTest, ExtractFileName) {
  // One delimiter at the end is skipped before the name is taken, so "C:\Data\Sub\" gives "Sub".
  // Roots have no name and give empty text. Under POSIX the backslash is an ordinary character and
  // stays inside the name.
  const std::vector<TTextCase> lCases = {
      {WIN, "C:\\Data\\file.txt", "file.txt"},
      {WIN, "C:\\Data\\Sub\\", "Sub"},
      {WIN, "C:/Data/file.txt", "file.txt"},
      {WIN, "C:\\", ""},
      {WIN, "C:", ""},
      {WIN, "file.txt", "file.txt"},
      {WIN, "\\\\server\\share", "share"},
      {WIN, "", ""},
      {POSIX, "/home/x", "x"},
      {POSIX, "/home/x/", "x"},
      {POSIX, "/", ""},
      {POSIX, "name", "name"},
      {POSIX, "/dir/back\\slash", "back\\slash"},
      {POSIX, "", ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::ExtractFileName(c.Path, c.Style), c.Expected);
  }
}

TEST(TPathTest, GetParentFolder) {
  // The parent keeps its closing delimiter, and a delimiter at the end of the input does not count
  // as a level. Climbing from "C:\Data\Sub\" gives "C:\Data\", then "C:\", then empty text. A bare
  // name also gives empty text, since it holds no folder.
  const std::vector<TTextCase> lCases = {
      {WIN, "C:\\Data\\file.txt", "C:\\Data\\"},
      {WIN, "C:\\Data\\Sub\\", "C:\\Data\\"},
      {WIN, "C:\\Data", "C:\\"},
      {WIN, "C:\\Data\\", "C:\\"},
      {WIN, "C:/Data", "C:/"},
      {WIN, "C:\\", ""},
      {WIN, "C:/", ""},
      {WIN, "file.txt", ""},
      {WIN, "Data\\file.txt", "Data\\"},
      {WIN, "\\\\server\\share\\dir", "\\\\server\\share\\"},
      {WIN, "\\\\server\\share", "\\\\server\\"},
      {POSIX, "/home/x", "/home/"},
      {POSIX, "/home/x/", "/home/"},
      {POSIX, "/home", "/"},
      {POSIX, "/home/", "/"},
      {POSIX, "/", ""},
      {POSIX, "name", ""},
      {POSIX, "dir/name", "dir/"},
      {POSIX, "//server/share/dir", "//server/share/"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::GetParentFolder(c.Path, c.Style), c.Expected);
  }
}

TEST(TPathTest, GetParentFolderOfSingleLetterFolder) {
  // "x\file.txt" lies in the folder "x\" just as "ab\file.txt" lies in "ab\".
  EXPECT_EQ(TPath::GetParentFolder("x\\file.txt", WIN), "x\\");
  // One letter without a colon is a folder name, not a drive.
  EXPECT_EQ(TPath::GetParentFolder("D\\Data", WIN), "D\\");
}

TEST(TPathTest, GetParentFolderOfEmptyPathThrows) {
  // A root answers with empty text but empty input throws, so a loop that climbs upwards must stop
  // at the first empty answer instead of passing it in again.
  for (TPathStyle lStyle : {WIN, POSIX}) {
    SCOPED_TRACE(StyleName(lStyle));
    EXPECT_THROW(TPath::GetParentFolder("", lStyle), EInvalidPathException);
  }
}

TEST(TPathTest, ExtractFileExtension) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    // Longest extension accepted, in characters after the dot; 0 switches the limit off.
    int Limit;
    std::string Expected;
  };
  // Twenty letters lie well over the limit of 14 used below, while fourteen and fifteen sit on
  // either side of it.
  const std::string lTwenty = "abcdefghijklmnopqrst";
  const std::string lFourteen = "abcdefghijklmn";
  const std::string lFifteen = "abcdefghijklmno";
  // Extensions ending in "-ms" with 32 and 33 characters after the dot.
  const std::string lMs32 = std::string(29, 'x') + "-ms";
  const std::string lMs33 = std::string(30, 'x') + "-ms";
  // 14 two-byte characters: 28 bytes, but 14 characters.
  std::string lUmlauts;
  // Appended pair by pair to make 28 bytes, so a limit that counted bytes would turn this
  // extension away.
  for (int i = 0; i < 14; ++i) lUmlauts += "\xC3\xA4";
  // The answer includes the dot, and an extension over the limit gives empty text instead of a
  // shortened one. Fourteen letters pass and fifteen do not. Endings in "-ms", in either case, may
  // have up to 32 characters despite the limit of 14. A dot in a folder name does not count, but
  // under POSIX "dir.x\file" is one single name, so its extension is ".x\file".
  const std::vector<TCase> lCases = {
      {WIN, "C:\\Data\\file.txt", 14, ".txt"},
      {WIN, "file.tar.gz", 14, ".gz"},
      {WIN, "C:\\Data\\file", 14, ""},
      {WIN, "C:\\my.dir\\file", 14, ""},
      {WIN, "C:/my.dir/file", 14, ""},
      {WIN, "file." + lFourteen, 14, "." + lFourteen},
      {WIN, "file." + lFifteen, 14, ""},
      {WIN, "file." + lTwenty, 14, ""},
      {WIN, "file." + lTwenty, 0, "." + lTwenty},
      {WIN, "file." + lMs32, 14, "." + lMs32},
      {WIN, "file." + lMs33, 14, ""},
      {WIN, "file." + lMs32, 0, "." + lMs32},
      {WIN, "file." + std::string(29, 'x') + "-MS", 14, "." + std::string(29, 'x') + "-MS"},
      {WIN, "file." + lUmlauts, 14, "." + lUmlauts},
      {WIN, "file." + lUmlauts + "\xC3\xA4", 14, ""},
      {POSIX, "/home/x/file.txt", 14, ".txt"},
      {POSIX, "/home/my.dir/file", 14, ""},
      {POSIX, "/home/x/file", 14, ""},
      {POSIX, "/home/x/file." + lTwenty, 14, ""},
      {POSIX, "/home/x/file." + lTwenty, 0, "." + lTwenty},
      {POSIX, "/home/x/file." + lMs32, 14, "." + lMs32},
      {POSIX, "dir.x\\file", 14, ".x\\file"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path) + " limit " + std::to_string(c.Limit));
    EXPECT_EQ(TPath::ExtractFileExtension(c.Path, c.Limit, c.Style), c.Expected);
  }
}

TEST(TPathTest, SplitPathWithWildcards) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    std::string Folder;
    std::string Wildcards;
  };
  // The cut falls after the last delimiter before the first wildcard. In "C:\Data\2*\*.log" the
  // first "*" follows the "2", so the folder is "C:\Data\" and the rest, with its own delimiter,
  // is "2*\*.log". Without a wildcard the whole path is the folder. Names that begin with "::{"
  // are never cut, even with a "*" at the end.
  const std::vector<TCase> lCases = {
      {WIN, "C:\\Data\\file.txt", "C:\\Data\\file.txt", ""},
      {WIN, "C:\\Data\\", "C:\\Data\\", ""},
      {WIN, "\\\\?\\C:\\Data", "\\\\?\\C:\\Data", ""},
      {WIN, "C:\\Data\\*.txt", "C:\\Data\\", "*.txt"},
      {WIN, "C:\\Data\\2*\\*.log", "C:\\Data\\", "2*\\*.log"},
      {WIN, "C:\\Data\\file?.txt", "C:\\Data\\", "file?.txt"},
      {WIN, "C:\\*", "C:\\", "*"},
      {WIN, "\\\\server\\share\\*.txt", "\\\\server\\share\\", "*.txt"},
      {WIN, "*.txt", "", "*.txt"},
      {WIN, "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\*", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\*", ""},
      {POSIX, "/data/file.txt", "/data/file.txt", ""},
      {POSIX, "/data/*.txt", "/data/", "*.txt"},
      {POSIX, "/data/2*/*.log", "/data/", "2*/*.log"},
      {POSIX, "/*", "/", "*"},
      {WIN, "\\\\*", "\\\\", "*"},
      {POSIX, "//*", "//", "*"},
      {POSIX, "//ser*/x", "//", "ser*/x"},
      {POSIX, "/data/a?c/x", "/data/", "a?c/x"},
      {POSIX, "*.txt", "", "*.txt"},
      {POSIX, "::{x}/*", "::{x}/*", ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    // Filled beforehand to prove that the call clears the output when the path has no wildcards.
    std::string lWildcards = "left over";
    EXPECT_EQ(TPath::SplitPathWithWildcards(c.Path, lWildcards, c.Style), c.Folder);
    EXPECT_EQ(lWildcards, c.Wildcards);
  }
}

TEST(TPathTest, SplitPathWithWildcardsAfterLongPathPrefix) {
  // The "?" of the "\\?\" prefix is no wildcard; only "*.txt" is.
  std::string lWildcards;
  // A search for the first "?" from the start of the path would stop inside the prefix and cut
  // there, so the prefix has to be passed over first.
  EXPECT_EQ(TPath::SplitPathWithWildcards("\\\\?\\C:\\Data\\*.txt", lWildcards, WIN),
            "\\\\?\\C:\\Data\\");
  EXPECT_EQ(lWildcards, "*.txt");
}

TEST(TPathTest, RemoveRelativeParts) {
  // Each ".." takes away the part before it: in "C:\a\b\..\..\c" the first removes "b" and the
  // second "a". At a root there is nothing left to remove, so the ".." is dropped. A relative
  // POSIX path has no such floor: "a/../../b" keeps one ".." and gives "../b", and "a/.." becomes
  // "." instead of empty text.
  const std::vector<TTextCase> lCases = {
      {WIN, "C:\\Data\\file.txt", "C:\\Data\\file.txt"},
      {WIN, "C:\\Data\\.\\file.txt", "C:\\Data\\file.txt"},
      {WIN, "C:\\Data\\Sub\\..\\file.txt", "C:\\Data\\file.txt"},
      {WIN, "C:\\a\\b\\..\\..\\c", "C:\\c"},
      {WIN, "C:\\..\\Data", "C:\\Data"},
      {WIN, "C:\\Data\\", "C:\\Data\\"},
      {WIN, "\\\\server\\share\\dir\\..\\x", "\\\\server\\share\\x"},
      {POSIX, "/home/user/file", "/home/user/file"},
      {POSIX, "/home/./user", "/home/user"},
      {POSIX, "/home/user/../x", "/home/x"},
      {POSIX, "/a/b/../../c", "/c"},
      {POSIX, "/..", "/"},
      {POSIX, "/../home", "/home"},
      {POSIX, "/home/user/", "/home/user/"},
      {POSIX, "/home//user", "/home/user"},
      {POSIX, "/", "/"},
      {POSIX, "//server/share/../x", "//server/x"},
      {POSIX, "a/./b", "a/b"},
      {POSIX, "a/..", "."},
      {POSIX, "a/../../b", "../b"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::RemoveRelativeParts(c.Path, c.Style), c.Expected);
  }
}

TEST(TPathTest, MakeCanonic) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    // Stands in for the working folder of the process, so the results do not depend on where the
    // tests run.
    std::string CurrentDir;
    std::string Expected;
  };
  // A relative path is joined to the current folder before dots and doubled delimiters are
  // resolved. "\Data" takes just the drive from "D:\Work", while "C:Data" names its own drive and
  // ignores that folder. A last part that is exactly "*" is dropped and its delimiter kept, but
  // "*.txt" stays, and so does the network root with its "*". From "/home/user", "../../.." climbs
  // one step more than there are folders and ends at "/".
  const std::vector<TCase> lCases = {
      {WIN, "C:\\Data\\file.txt", "D:\\Work", "C:\\Data\\file.txt"},
      {WIN, "file.txt", "D:\\Work", "D:\\Work\\file.txt"},
      {WIN, "Sub\\file.txt", "D:\\Work\\", "D:\\Work\\Sub\\file.txt"},
      {WIN, ".\\file.txt", "D:\\Work", "D:\\Work\\file.txt"},
      {WIN, "..\\file.txt", "D:\\Work\\Sub", "D:\\Work\\file.txt"},
      {WIN, ".", "D:\\Work", "D:\\Work"},
      {WIN, "\\Data", "D:\\Work", "D:\\Data"},
      {WIN, "C:\\a\\.\\b\\..\\c", "D:\\Work", "C:\\a\\c"},
      {WIN, "C:\\a\\\\b\\\\\\c", "D:\\Work", "C:\\a\\b\\c"},
      {WIN, "\\\\server\\share\\\\dir", "D:\\Work", "\\\\server\\share\\dir"},
      {WIN, "C:\\Data\\*", "D:\\Work", "C:\\Data\\"},
      {WIN, "C:\\*", "D:\\Work", "C:\\"},
      {WIN, "\\\\server\\share\\*", "D:\\Work", "\\\\server\\share\\"},
      {WIN, "\\\\*", "D:\\Work", "\\\\*"},
      {WIN, "C:\\Data\\*.txt", "D:\\Work", "C:\\Data\\*.txt"},
      {WIN, "C:Data", "D:\\Work", "C:\\Data"},
      {WIN, "C:Data\\Sub", "D:\\Work", "C:\\Data\\Sub"},
      {POSIX, "/home/user/file", "/tmp", "/home/user/file"},
      {POSIX, "docs/a.txt", "/home/user", "/home/user/docs/a.txt"},
      {POSIX, "./a.txt", "/home/user", "/home/user/a.txt"},
      {POSIX, "../a.txt", "/home/user", "/home/a.txt"},
      {POSIX, ".", "/home/user", "/home/user"},
      {POSIX, "..", "/home/user", "/home"},
      {POSIX, "../../..", "/home/user", "/"},
      {POSIX, "/a//b///c", "/tmp", "/a/b/c"},
      {POSIX, "//server/share//dir", "/tmp", "//server/share/dir"},
      {POSIX, "/data/*", "/tmp", "/data/"},
      {POSIX, "/*", "/tmp", "/"},
      {POSIX, "//*", "/tmp", "//*"},
      {POSIX, "/data/*.txt", "/tmp", "/data/*.txt"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path) + " in \"" + c.CurrentDir + "\"");
    EXPECT_EQ(TPath::MakeCanonic(c.Path, c.CurrentDir, c.Style), c.Expected);
  }
}

TEST(TPathTest, MakeCanonicUpToTheDriveRootKeepsTheBackslash) {
  // "C:" alone names the current folder of drive C, not its root.
  EXPECT_EQ(TPath::MakeCanonic("C:\\Data\\..", "D:\\Work", WIN), "C:\\");
  // The same rule has to hold when the drive comes from the current folder and not from the path
  // itself.
  EXPECT_EQ(TPath::MakeCanonic("..", "C:\\Data", WIN), "C:\\");
  EXPECT_EQ(TPath::RemoveRelativeParts("C:\\Data\\..", WIN), "C:\\");
}

TEST(TPathTest, PathDepth) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    int Expected;
  };
  // Counts the parts below the root once dots are resolved, so "C:\Data\..\Other\x" has two. A
  // closing delimiter adds nothing, but a mask such as "*.txt" counts as a part. On network paths
  // server and share count as one each, and the long path prefixes, with or without "UNC", count
  // for nothing.
  const std::vector<TCase> lCases = {
      {WIN, "C:\\", 0},
      {WIN, "C:\\Data", 1},
      {WIN, "C:\\Data\\", 1},
      {WIN, "C:\\Data\\Sub", 2},
      {WIN, "C:\\Data\\Sub\\file.txt", 3},
      {WIN, "C:\\Data\\*.txt", 2},
      {WIN, "C:\\Data\\..\\Other\\x", 2},
      {WIN, "\\\\server\\share\\dir", 3},
      {WIN, "\\\\server\\share", 2},
      {WIN, "\\\\", 0},
      {WIN, "\\\\*", 0},
      {WIN, "\\\\?\\C:\\Data", 1},
      {WIN, "\\\\?\\UNC\\server\\share\\dir", 3},
      {POSIX, "/", 0},
      {POSIX, "/home", 1},
      {POSIX, "/home/", 1},
      {POSIX, "/home/x", 2},
      {POSIX, "/home/x/", 2},
      {POSIX, "/home/x/*.txt", 3},
      {POSIX, "/home/./x", 2},
      {POSIX, "/home/../x", 1},
      {POSIX, "//server/share/dir", 3},
      {POSIX, "//", 0},
      {POSIX, "//*", 0},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::PathDepth(c.Path, c.Style), c.Expected);
  }
}

TEST(TPathTest, IsPathDelimiter) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    // Counted from 1, not from 0 as in std::string.
    int Index;
    bool Expected;
  };
  // In "C:\a" the backslash is the third character, so index 3 is true. Zero, negative numbers and
  // positions past the end must answer false instead of reading outside the text.
  const std::vector<TCase> lCases = {
      {WIN, "C:\\a", 3, true},   {WIN, "C:/a", 3, true},     {WIN, "C:\\a", 4, false},
      {WIN, "C:\\a", 0, false},  {WIN, "C:\\a", 5, false},   {WIN, "", 1, false},
      {WIN, "\\", -1, false},    {POSIX, "/a", 1, true},     {POSIX, "a\\b", 2, false},
      {POSIX, "a/", 2, true},    {POSIX, "a/", 3, false},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path) + " at " + std::to_string(c.Index));
    EXPECT_EQ(TPath::IsPathDelimiter(c.Path, c.Index, c.Style), c.Expected);
  }
}

TEST(TPathTest, IsPathAndIsServerName) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    bool IsPath;
    bool IsServerName;
  };
  // No row is both a path and a server name. A server alone, with or without a closing delimiter,
  // becomes a path once a share follows. On Windows wildcards, "/", "|", "<", quotes and control
  // characters such as tab or 0x7F rule a path out, whereas POSIX accepts a backslash as part of a
  // name.
  const std::vector<TCase> lCases = {
      {WIN, "C:\\Data", true, false},
      {WIN, "C:\\", true, false},
      {WIN, "C:\\Data\\*.txt", false, false},
      {WIN, "C:\\Data\\file?.txt", false, false},
      {WIN, "C:/Data", false, false},
      {WIN, "C:\\a|b", false, false},
      {WIN, "C:\\a<b", false, false},
      {WIN, "C:\\a\"b", false, false},
      {WIN, "C:\\a\tb", false, false},
      {WIN, "C:\\a\x7F" "b", false, false},
      {WIN, "\\\\server", false, true},
      {WIN, "\\\\server\\", false, true},
      {WIN, "\\\\ser*", false, false},
      {WIN, "\\\\server\\share", true, false},
      {WIN, "\\\\", false, false},
      {WIN, "\\\\*", false, false},
      {WIN, "Data", false, false},
      {WIN, VOLUME_NAME + "\\x", true, false},
      {POSIX, "/home", true, false},
      {POSIX, "/", true, false},
      {POSIX, "/home/*.txt", false, false},
      {POSIX, "/a\\b", true, false},
      {POSIX, "//server", false, true},
      {POSIX, "//server/", false, true},
      {POSIX, "//server/share", true, false},
      {POSIX, "//", false, false},
      {POSIX, "//*", false, false},
      {POSIX, "\\\\server", false, false},
      {POSIX, "relative", false, false},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::IsPath(c.Path, c.Style), c.IsPath);
    EXPECT_EQ(TPath::IsServerName(c.Path, c.Style), c.IsServerName);
    // A server is not a file or folder, so the name function has to treat it like a root.
    if (c.IsServerName) {
      EXPECT_EQ(TPath::ExtractFileName(c.Path, c.Style), "");
    }
  }
}

TEST(TPathTest, IsUrl) {
  struct TCase {
    std::string Path;
    bool Expected;
  };
  // The scheme needs at least two characters, or "C:Data" would pass for a URL, and something must
  // follow the colon. Digits may appear in the scheme but "_" may not. A backslash after the colon
  // is accepted for "file" in either case and refused for "mtp".
  const std::vector<TCase> lCases = {
      {"http://host/x", true},     {"HTTPS://host", true},  {"ftp:x", true},
      {"x1:/", true},              {"file:\\C:\\x", true},  {"FILE:\\x", true},
      {"mtp:\\x", false},          {"ab:{x", false},        {"ab:%20", false},
      {"a:bc", false},             {"C:\\Data", false},     {"C:Data", false},
      {"/home/x", false},          {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", false},
      {"ab:", false},              {"a_b:x", false},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(TPath::IsUrl(c.Path), c.Expected);
  }
}

TEST(TPathTest, ExtractFileDriveAndParentFolderName) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    std::string Drive;
    std::string ParentName;
  };
  // The drive is "C:" in the letter case given, or server and share together. A path on no named
  // drive gives empty text, and POSIX knows no drive letters. The parent's name is empty when the
  // parent is a root, as for "C:\Data".
  const std::vector<TCase> lCases = {
      {WIN, "C:\\Data\\Sub\\file.txt", "C:", "Sub"},
      {WIN, "c:\\Data", "c:", ""},
      {WIN, "\\\\server\\share\\dir\\file", "\\\\server\\share", "dir"},
      {WIN, "\\\\server\\share\\dir", "\\\\server\\share", "share"},
      // The parent is the bare server name, which has no file name.
      {WIN, "\\\\server\\share", "\\\\server\\share", ""},
      {WIN, "Data\\file", "", "Data"},
      {WIN, "\\Data\\file", "", "Data"},
      {POSIX, "/home/x/file", "", "x"},
      {POSIX, "/home", "", ""},
      {POSIX, "//server/share/dir", "//server/share", "share"},
      {POSIX, "C:\\x", "", ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    EXPECT_EQ(TPath::ExtractFileDrive(c.Path, c.Style), c.Drive);
    EXPECT_EQ(TPath::GetParentFolderName(c.Path, c.Style), c.ParentName);
  }
}

TEST(TPathTest, LongPathForm) {
  // "C:\" and 244 more characters is 247 in all.
  const std::string lLocal247 = "C:\\" + std::string(244, 'a');
  // One character more than the longest path that stays unprefixed.
  const std::string lLocal248 = lLocal247 + "b";
  // The part before the filler is 15 characters long, which makes 295 in all, well past the limit.
  const std::string lUnc = "\\\\server\\share\\" + std::string(280, 'u');
  const std::string lLongPosix = "/" + std::string(300, 'p');
  struct TCase {
    TPathStyle Style;
    std::string Path;
    std::string Expected;
  };
  // The prefix appears from 248 characters on. For a network path "\\?\UNC\" takes the place of
  // the two leading backslashes, and a path that has its prefix already is not given a second one.
  // The dotted row is 262 characters long as written and 255 once resolved, so it needs the prefix
  // either way.
  const std::vector<TCase> lCases = {
      {WIN, lLocal247, lLocal247},
      {WIN, lLocal248, "\\\\?\\" + lLocal248},
      {WIN, lUnc, "\\\\?\\UNC\\server\\share\\" + std::string(280, 'u')},
      {WIN, "\\\\?\\" + lLocal248, "\\\\?\\" + lLocal248},
      {WIN, "C:\\x\\.\\y\\..\\" + std::string(250, 'c'), "\\\\?\\C:\\x\\" + std::string(250, 'c')},
      {POSIX, lLongPosix, lLongPosix},
  };
  for (const auto& c : lCases) {
    // Shortened because the paths run to hundreds of characters; the length tells the rows apart.
    SCOPED_TRACE(Describe(c.Style, c.Path.substr(0, 20)) + " length " + std::to_string(c.Path.size()));
    const std::string lLong = TPath::GetUnicodeAPICallPath(c.Path, false, c.Style);
    EXPECT_EQ(lLong, c.Expected);
    // The result must be recognised as prefixed exactly when the call changed the path or the
    // prefix was there from the start.
    EXPECT_EQ(TPath::IsUnicodeAPICallPath(lLong, c.Style), lLong != c.Path || c.Path.starts_with("\\\\?\\"));
  }
  // A path said to be canonic is taken as it is.
  const std::string lDotted = "C:\\x\\.\\" + std::string(250, 'c');
  // Windows does not resolve dots behind this prefix, so passing true is a promise by the caller
  // that none are left. Here the ".\" survives to show that no second check is made.
  EXPECT_EQ(TPath::GetUnicodeAPICallPath(lDotted, true, WIN), "\\\\?\\" + lDotted);
  // Back again.
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath("\\\\?\\" + lLocal248, WIN), lLocal248);
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath(TPath::GetUnicodeAPICallPath(lUnc, false, WIN), WIN), lUnc);
  // The "UNC" part is recognised in lower case too.
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath("\\\\?\\unc\\srv\\s\\x", WIN), "\\\\srv\\s\\x");
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath("C:\\x", WIN), "C:\\x");
  // Without the closing backslash this is not the prefix, and the text comes back as it went in.
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath("\\\\?", WIN), "\\\\?");
  EXPECT_FALSE(TPath::IsUnicodeAPICallPath("\\\\?", WIN));
  // The prefix has no meaning under POSIX, so the path is neither recognised nor changed.
  EXPECT_FALSE(TPath::IsUnicodeAPICallPath("\\\\?\\C:\\x", POSIX));
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath("\\\\?\\C:\\x", POSIX), "\\\\?\\C:\\x");
}

TEST(TPathTest, RemoveRelativePartsWithAGivenDelimiter) {
  struct TCase {
    std::string Path;
    char Delimiter;
    std::string Expected;
  };
  // This overload takes a delimiter instead of a style and treats relative paths differently:
  // "a/../b" gives "/b" and "../x" gives "/x", where the POSIX style would keep a leading "..".
  // Drive letters are respected with either delimiter, so "C:/.." stays at "C:/". Empty input
  // stays empty.
  const std::vector<TCase> lCases = {
      {"/a/b/../c", '/', "/a/c"},
      {"/a/./b/", '/', "/a/b/"},
      {"a/../b", '/', "/b"},
      {"../x", '/', "/x"},
      {"C:/..", '/', "C:/"},
      {"C:\\a\\..\\..\\b", '\\', "C:\\b"},
      {"\\\\server\\share\\..", '\\', "\\\\server"},
      {"", '/', ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(TPath::RemoveRelativeParts(c.Path, c.Delimiter), c.Expected);
  }
}

TEST(TPathTest, Combine) {
  struct TCase {
    TPathStyle Style;
    std::string Base;
    std::string Relative;
    std::string Expected;
  };
  // 263 characters, long enough for the branch that joins without resolving.
  const std::string lLongBase = "C:\\" + std::string(260, 'l');
  // A second path that is rooted wins outright, so "/home" with "/etc" gives "/etc". On Windows a
  // single leading backslash does not make it rooted, and "\file.txt" is simply appended without
  // doubling the delimiter. If one side is empty the other is the answer.
  const std::vector<TCase> lCases = {
      {WIN, "C:\\Data", "file.txt", "C:\\Data\\file.txt"},
      {WIN, "C:\\Data\\", "file.txt", "C:\\Data\\file.txt"},
      {WIN, "C:\\Data", "\\file.txt", "C:\\Data\\file.txt"},
      {WIN, "C:\\Data", "..\\x", "C:\\x"},
      {WIN, "C:\\Data", ".\\x", "C:\\Data\\x"},
      {WIN, "C:\\Data", "D:\\x", "D:\\x"},
      {WIN, "C:\\Data", "\\\\server\\s", "\\\\server\\s"},
      {WIN, "C:\\Data", "", "C:\\Data"},
      {WIN, "C:", "Data", "C:\\Data"},
      {WIN, "", "x", "x"},
      {WIN, "Data", "x", "Data\\x"},
      {WIN, "Data", ".\\x", "Data\\x"},
      {WIN, "Data", "\\x", "Data\\x"},
      // Long paths are joined without resolving dots.
      {WIN, lLongBase, "..\\x", lLongBase + "\\..\\x"},
      {POSIX, "/home", "x", "/home/x"},
      {POSIX, "/home/", "./x", "/home/x"},
      {POSIX, "/home", "/etc", "/etc"},
      {POSIX, "/home", "", "/home"},
      {POSIX, "", "x", "x"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Base.substr(0, 30)) + " + \"" + c.Relative + "\"");
    EXPECT_EQ(TPath::Combine(c.Base, c.Relative, c.Style), c.Expected);
  }
  for (TPathStyle lStyle : {WIN, POSIX}) {
    try {
      // With both sides empty there is nothing to return. The call sits in a try block because the
      // message is compared as well, so rewording it means changing this test.
      TPath::Combine("", "", lStyle);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidPathException& e) {
      EXPECT_EQ(e.Message(), "Both parameters (BasePath and RelativePath) are empty.");
    }
  }
}

TEST(TPathTest, MakeCanonicOfUrlsNetworkPathsAndTheDrivesFolder) {
  const std::string lDrives = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  struct TCase {
    TPathStyle Style;
    std::string Path;
    std::string Expected;
  };
  // In a URL the dots are resolved in the path while query and fragment stay untouched. A server
  // given as an IPv6 address is rewritten into a host name: colons become dashes, "%" becomes "s",
  // square brackets go, and a fixed ending is added. Names and IPv4 addresses are left alone.
  // Under POSIX the backslashes of a network path turn into slashes, and names in the drives
  // folder come back unchanged.
  const std::vector<TCase> lCases = {
      {WIN, "http://host/a/./b/../c?x=1#f", "http://host/a/c?x=1#f"},
      {WIN, "https://host", "https://host"},
      {WIN, "\\\\fe80::1\\share\\x", "\\\\fe80--1.ipv6-literal.net\\share\\x"},
      {WIN, "\\\\[::1]\\share", "\\\\--1.ipv6-literal.net\\share"},
      {WIN, "\\\\fe80::1%4\\s", "\\\\fe80--1s4.ipv6-literal.net\\s"},
      {WIN, "\\\\server\\share", "\\\\server\\share"},
      {WIN, "\\\\10.0.0.1\\share", "\\\\10.0.0.1\\share"},
      {WIN, lDrives + "\\C:\\", lDrives + "\\C:\\"},
      {POSIX, "https://h/x/../y", "https://h/y"},
      {POSIX, "\\\\server\\share\\dir", "//server/share/dir"},
      {POSIX, "//fe80::1/share", "//fe80--1.ipv6-literal.net/share"},
      {POSIX, lDrives + "/x", lDrives + "/x"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path));
    // The rows are absolute, so the current folder must not show up in any result.
    EXPECT_EQ(TPath::MakeCanonic(c.Path, c.Style == WIN ? "D:\\Work" : "/work", c.Style), c.Expected);
  }
}

TEST(TPathTest, EqualsIsSubPathOfArePathsRelated) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    std::string Other;
    bool Equal;
    // True when Other lies somewhere beneath Path; the reverse direction and equal paths are
    // false.
    bool OtherIsBelow;
    bool Related;
  };
  // Windows ignores case, also for umlauts, and POSIX does not. A closing delimiter makes no
  // difference. To be below, the other path must go on after a delimiter: "C:\Data2" begins with
  // "C:\Data" but is a neighbour. Roots end in a delimiter already and must not ask for a second
  // one. Related means equal, or one below the other in either direction.
  const std::vector<TCase> lCases = {
      {WIN, "C:\\Data\\", "c:\\data", true, false, true},
      {WIN, "C:\\\xC3\x84rger", "c:\\\xC3\xA4RGER", true, false, true},
      {WIN, "C:\\Data", "C:\\Data2", false, false, false},
      {WIN, "C:\\Data", "C:\\Data\\x", false, true, true},
      {WIN, "C:\\Data\\", "c:\\data\\x\\y", false, true, true},
      {WIN, "C:\\", "C:\\x", false, true, true},
      {WIN, "C:\\Data\\x", "C:\\Data", false, false, true},
      {WIN, "", "C:\\x", false, false, false},
      {POSIX, "/home/a/", "/home/a", true, false, true},
      {POSIX, "/home/A", "/home/a", false, false, false},
      {POSIX, "/home", "/home/x", false, true, true},
      {POSIX, "/home", "/Home/x", false, false, false},
      {POSIX, "/home", "/homes", false, false, false},
      {POSIX, "/", "/home", false, true, true},
      {POSIX, "/a/b", "/a", false, false, true},
      {POSIX, "//nas/share", "//nas/share/x", false, true, true},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path) + " and \"" + c.Other + "\"");
    EXPECT_EQ(TPath::Equals(c.Path, c.Other, false, false, c.Style), c.Equal);
    EXPECT_EQ(TPath::IsSubPathOf(c.Path, c.Other, false, c.Style), c.OtherIsBelow);
    // The row with an empty path is there for the two checks above, which answer false for it.
    if (!c.Path.empty()) {
      EXPECT_EQ(TPath::ArePathsRelated(c.Path, c.Other, c.Style), c.Related);
    }
  }
  // Made canonic first on request.
  EXPECT_FALSE(TPath::Equals("/a/./b", "/a/b", false, false, POSIX));
  EXPECT_TRUE(TPath::Equals("/a/./b", "/a/b", true, false, POSIX));
  EXPECT_TRUE(TPath::Equals("C:\\a\\..\\b", "C:\\B", true, false, WIN));
  // As plain text "/a/x" does not begin with "/a/b/..". Once resolved the first path is "/a", and
  // the answer turns to true.
  EXPECT_FALSE(TPath::IsSubPathOf("/a/b/..", "/a/x", false, POSIX));
  EXPECT_TRUE(TPath::IsSubPathOf("/a/b/..", "/a/x", true, POSIX));
  EXPECT_FALSE(TPath::IsSubPathOf("/a", "", false, POSIX));
  // There is no flag to ask for it here, so the function resolves the dots on its own.
  EXPECT_TRUE(TPath::ArePathsRelated("/a/./b", "/a/b/", POSIX));
}

TEST(TPathTest, IsShadowCopy) {
  struct TCase {
    std::string Path;
    bool Expected;
  };
  // Two signs are enough: the shadow copy device name, in any letter case, or a folder starting
  // with "@GMT-", with either delimiter. The last row names an ordinary volume, so
  // "HarddiskVolume" alone must not be taken for a match.
  const std::vector<TCase> lCases = {
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\x", true},
      {"\\\\?\\globalroot\\device\\harddiskvolumeshadowcopy1", true},
      {"\\\\server\\share\\@GMT-2024.01.01-10.00.00\\x", true},
      {"/snapshots/@GMT-2024.01.01-10.00.00/x", true},
      {"C:\\Data", false},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3", false},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(TPath::IsShadowCopy(c.Path), c.Expected);
  }
}

TEST(TPathTest, GetServerName) {
  struct TCase {
    TPathStyle Style;
    std::string Path;
    std::string CurrentDir;
    std::string Expected;
  };
  // A network path names its server itself, also behind the long path prefix. A local absolute
  // path gives the host name handed in, even when the current folder is on a server. A relative
  // path takes the server from the current folder: "rel\x" in "\\srv\s\d" gives "srv", but in
  // "C:\Work" it gives "myhost".
  const std::vector<TCase> lCases = {
      {WIN, "\\\\server\\share\\x", "C:\\", "server"},
      {WIN, "C:\\x", "\\\\other\\s", "myhost"},
      {WIN, "rel\\x", "\\\\srv\\s\\d", "srv"},
      {WIN, "rel\\x", "C:\\Work", "myhost"},
      {WIN, "\\\\?\\UNC\\srv2\\s", "C:\\", "srv2"},
      {WIN, "\\\\?\\C:\\x", "C:\\", "myhost"},
      {POSIX, "//nas/share/x", "/home", "nas"},
      {POSIX, "/home/x", "//nas/s", "myhost"},
      {POSIX, "x", "//nas/s", "nas"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Describe(c.Style, c.Path) + " in \"" + c.CurrentDir + "\"");
    EXPECT_EQ(TPath::GetServerName(c.Path, c.CurrentDir, "myhost", c.Style), c.Expected);
  }
}

}  // namespace
