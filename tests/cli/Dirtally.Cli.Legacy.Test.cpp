// The classic folder enumerator (/UseLegacyEnumerator) against the native
// one, and the folder of the drives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
// The UTF-8 byte-order mark. Output that consists of it alone is an empty listing, which the
// drives test takes as its reason to skip.
const std::string BOM = "\xEF\xBB\xBF";

std::string P(const std::string& pPath) { return TCliTarget::Path(pPath); }

// The same listing through the native and the classic enumerator.
struct TBothRuns {
  TRunResult Native;
  TRunResult Classic;
};
// Both runs get the same arguments and options; the classic one only has its switch and value put
// in front. The braces evaluate in order, so the native run comes first and both must find the
// same tree on disk.
TBothRuns ListBoth(const std::vector<std::string>& pArguments, const TRunOptions& pOptions = {}) {
  std::vector<std::string> lClassic = {"/UseLegacyEnumerator", "True"};
  lClassic.insert(lClassic.end(), pArguments.begin(), pArguments.end());
  return {TCliTarget::Run(pArguments, pOptions), TCliTarget::Run(lClassic, pOptions)};
}
}  // namespace

TEST(CliLegacyEnumerator, ListsTheSameLinesAsTheNativeOne) {
  TTempDir lDir;
  WriteFile(lDir / "a.txt", "abc");
  WriteFile(lDir / "folder/inner.bin", std::string(5000, 'x'));
  WriteFile(lDir / "folder/deeper/deepest/last.txt", "1");
  WriteFile(lDir / ".hidden");
  const bool lWindows = TCliTarget::IsWindows();
  if (!lWindows) {
    // A name that is no UTF-8, a FIFO and a link to a folder inside the tree.
    WriteFile(lDir / "name\xff.bin", "zz");
    // Nobody writes to the FIFO, so an enumerator that opened it to read would block here instead
    // of listing it.
    ASSERT_EQ(mkfifo((lDir / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("folder", (lDir / "link").c_str()), 0);
  }
  // Every column but the last access, which reading a link may move.
  const std::vector<std::string> lArguments = {
      "/NOTITLE", "/USECOLUMNS",
      "NAME,SIZE,LASTCHANGE,CREATIONDATE,EXTENSION,ATTRIBUTES,HARDLINKS,FULLPATH,DIRLEVEL,PATHWITHOUTNAME",
      P(lDir.Path())};
  TBothRuns lRuns = ListBoth(lArguments);
  EXPECT_EQ(lRuns.Classic.ExitStatus, 0) << lRuns.Classic.Err;
  // Sorted, because the two enumerators may return a folder's entries in different orders.
  EXPECT_EQ(SortedLines(lRuns.Classic.Out), SortedLines(lRuns.Native.Out));
  // The column titles and four files make 5; the odd name, the FIFO and the link make 8. Folders
  // get no line, and the link is not walked into, or inner.bin and last.txt would appear twice.
  EXPECT_EQ(SortedLines(lRuns.Classic.Out).size(), lWindows ? 5u : 8u) << lRuns.Classic.Out;
}

TEST(CliLegacyEnumerator, UnreadableFolderGivesTheSameErrorAndTheWalkGoesOn) {
  SKIP_ON_WINDOWS_TARGET("folder modes do not deny access under Wine");
  // Root's capabilities override folder modes, so with them the locked folder would be read and no
  // error would arise.
  if (!CanDropCapabilities()) GTEST_SKIP() << "capabilities cannot be dropped here";
  TTempDir lDir;
  WriteFile(lDir / "before.txt", "1");
  WriteFile(lDir / "locked/inside.txt", "2");
  WriteFile(lDir / "open/after.txt", "3");
  ASSERT_EQ(chmod((lDir / "locked").c_str(), 0), 0);
  TRunOptions lOptions;
  lOptions.Prefix = DropCapabilitiesPrefix();
  TBothRuns lRuns = ListBoth({"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "FULLPATH", lDir.Path()}, lOptions);
  // Restored before the checks, as an unprivileged user cannot empty a folder of mode 0.
  chmod((lDir / "locked").c_str(), 0755);
  EXPECT_EQ(lRuns.Classic.ExitStatus, TCliTarget::ItemFailureStatus(5));
  EXPECT_EQ(lRuns.Classic.ExitStatus, lRuns.Native.ExitStatus);
  EXPECT_EQ(SortedLines(lRuns.Classic.Out), SortedLines(lRuns.Native.Out));
  // before.txt and open/after.txt; inside.txt stays out of reach.
  EXPECT_EQ(SortedLines(lRuns.Classic.Out).size(), 2u) << lRuns.Classic.Out;
  // The same error line, the time stamp left out.
  auto lMessage = [](const std::string& pErr) { return pErr.substr(std::min(pErr.size(), pErr.find(" -- "))); };
  EXPECT_NE(lRuns.Classic.Err.find("locked"), std::string::npos) << lRuns.Classic.Err;
  // Where " -- " is missing, find gives npos and min turns it into the text's length, so lMessage
  // returns an empty string instead of letting substr throw.
  EXPECT_EQ(lMessage(lRuns.Classic.Err), lMessage(lRuns.Native.Err));
}

TEST(CliLegacyEnumerator, TreeDeeperThanPathMaxUnderALowOpenFileLimit) {
  SKIP_ON_WINDOWS_TARGET("Unix resource limits do not bound a Windows process under Wine");
  // 2 000 levels of "d": far beyond PATH_MAX, with 64 open files at most.
  TTempDir lDir;
  std::string lDeep = lDir.Path();
  int lFd = open(lDir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  // Each level is made and opened relative to its parent's descriptor, so no call takes the long
  // path, and the parent is closed at once to hold one descriptor at a time. lDeep only keeps the
  // text of the path, 4 000 bytes longer at the end.
  for (int i = 0; i < 2000; ++i) {
    mkdirat(lFd, "d", 0755);
    int lNext = openat(lFd, "d", O_RDONLY | O_DIRECTORY);
    close(lFd);
    lFd = lNext;
    lDeep += "/d";
  }
  close(openat(lFd, "bottom.txt", O_WRONLY | O_CREAT, 0644));
  close(lFd);
  TRunOptions lOptions;
  // The last "sh" becomes $0, and the program with its arguments becomes "$@"; exec keeps the
  // limits. One open folder per level would run out at 64, and a stack of 1 024 KiB leaves a
  // recursive walk about 524 bytes for each of 2 000 levels.
  lOptions.Prefix = {"sh", "-c", "ulimit -n 64 && ulimit -s 1024 && exec \"$@\"", "sh"};
  TBothRuns lRuns = ListBoth({"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "NAME,PATHLENGTH", lDir.Path()}, lOptions);
  EXPECT_EQ(lRuns.Classic.ExitStatus, 0) << lRuns.Classic.Err.substr(0, 300);
  EXPECT_EQ(SortedLines(lRuns.Classic.Out), SortedLines(lRuns.Native.Out));
  // The 11 is "/bottom.txt": a temporary path of 20 bytes would give 20 + 4000 + 11 = 4031.
  EXPECT_EQ(SortedLines(lRuns.Classic.Out),
            (std::vector<std::string>{"\"bottom.txt\"," + std::to_string(lDeep.size() + 11)}));
}

TEST(CliLegacyEnumerator, WildcardInTheLastComponent) {
  TTempDir lDir;
  WriteFile(lDir / "one.txt", "1");
  WriteFile(lDir / "two.TXT", "22");
  WriteFile(lDir / "three.log", "333");
  WriteFile(lDir / "sub/four.txt", "4444");
  TBothRuns lRuns = ListBoth({"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "NAME,SIZE", P(lDir / "*.txt")});
  EXPECT_EQ(lRuns.Classic.ExitStatus, 0) << lRuns.Classic.Err;
  // The pattern ignores case, hence two.TXT, on every target. four.txt would match by name but
  // lies in sub, which the listing does not enter.
  EXPECT_EQ(SortedLines(lRuns.Classic.Out), (std::vector<std::string>{"\"one.txt\",1", "\"two.TXT\",2"}));
  EXPECT_EQ(SortedLines(lRuns.Classic.Out), SortedLines(lRuns.Native.Out));
}

TEST(CliLegacyEnumerator, ForceSwitchKeepsTheNativeOneAndIsNoPath) {
  TTempDir lDir;
  WriteFile(lDir / "one.bin", "1");
  // Native: the allocation as the volume records it; classic: whole clusters.
  TRunResult lForced = TCliTarget::Run({"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "NAME,ALLOCATED", "/UseLegacyEnumerator",
                                        "True", "/TARN_ForceNTEnumerator", P(lDir.Path())});
  TRunResult lNative = TCliTarget::Run({"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "NAME,ALLOCATED", P(lDir.Path())});
  EXPECT_EQ(lForced.ExitStatus, 0) << lForced.Err;
  // One file gives one line, so the raw output can be compared unsorted. A switch mistaken for a
  // path would change it.
  EXPECT_EQ(lForced.Out, lNative.Out);
  TRunResult lHelp = TCliTarget::Run({"/?"});
  EXPECT_EQ(lHelp.Out.find("TARN_"), std::string::npos);
}

TEST(CliDrives, ComputerListsTheMountedFileSystemsAndWalksIntoThem) {
  // Two levels: the drives, then the items in each drive's root.
  TRunResult lResult = TCliTarget::Run({"/NOTITLE", "/NOHEADER", "/MAXLEVEL", "2", "/USECOLUMNS", "NAME,PATHWITHOUTNAME", "computer"});
  if (lResult.Out == BOM && lResult.ExitStatus == 0) GTEST_SKIP() << "no real file system is mounted here";
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err.substr(0, 300);
  std::vector<std::string> lLines = SortedLines(lResult.Out);
  const std::string lRootField = TCliTarget::IsWindows() ? ":\\\"" : ",\"/\"";
  EXPECT_TRUE(std::any_of(lLines.begin(), lLines.end(),
                          [&](const std::string& pLine) { return pLine.ends_with(lRootField); }))
      << lResult.Out.substr(0, 500);
}
