// Runs the built program on fixture trees and checks the exact bytes it writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";
const std::string HEADER =
    "\"Name\",\"Size\",\"Last Modified\",\"Last Accessed\",\"Creation Date\",\"Extension\","
    "\"Containing Path (encoded)\"";

TRunResult Dirtally(const std::vector<std::string>& pArguments, const TRunOptions& pOptions = {}) {
  return TCliTarget::Run(pArguments, pOptions);
}

using TCliTarget::UtcText;
// A fixture path as the program shows it.
std::string P(const std::string& pPath) { return TCliTarget::Path(pPath); }

// The creation date as the program shows it in UTC; empty where the file
// system keeps none.
std::string CreationText(const std::string& pPath) {
  struct statx lStx;
  // Wine gives the modification time as the creation time of a Unix file.
  if (TCliTarget::IsWindows()) {
    struct stat lStat;
    return stat(pPath.c_str(), &lStat) == 0 ? UtcText(lStat.st_mtime) : "";
  }
  if (statx(AT_FDCWD, pPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &lStx) != 0 ||
      !(lStx.stx_mask & STATX_BTIME))
    return "";
  return UtcText(lStx.stx_btime.tv_sec);
}

// The listing lines after the title, blank line and header, sorted.
std::vector<std::string> DataLines(const TRunResult& pResult) {
  std::vector<std::string> lLines = SplitCrLf(pResult.Out);
  EXPECT_GE(lLines.size(), 3u);
  if (lLines.size() < 3) return {};
  std::vector<std::string> lData(lLines.begin() + 3, lLines.end());
  std::sort(lData.begin(), lData.end());
  return lData;
}

std::string ExpectedHelpScreen() {
  std::string lText = ReadText(std::string(DIRTALLY_TEST_DATA) + "/help.txt");
  std::string lOut;
  for (char c : lText) {
    if (c == '\n') lOut += "\r\n";
    else lOut += c;
  }
  return lOut.insert(std::string("Dirtally V").size(), DIRTALLY_VERSION);
}

// Builds a chain of nested folders whose full path is longer than PATH_MAX,
// component by component, and puts one file at the bottom.
std::string MakeDeepTree(const std::string& pRoot, int pLevels, const std::string& pFileName) {
  std::string lName(200, 'd');
  std::string lPath = pRoot;
  int lFd = open(pRoot.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < pLevels; ++i) {
    mkdirat(lFd, lName.c_str(), 0755);
    int lNext = openat(lFd, lName.c_str(), O_RDONLY | O_DIRECTORY);
    close(lFd);
    lFd = lNext;
    lPath += "/" + lName;
  }
  int lFile = openat(lFd, pFileName.c_str(), O_WRONLY | O_CREAT, 0644);
  close(lFile);
  close(lFd);
  return lPath;
}
}  // namespace

TEST(CliHelp, SlashQuestionMarkPrintsTheHelpScreenOnly) {
  TRunResult lResult = Dirtally({"/?"});
  EXPECT_EQ(lResult.ExitStatus, 0);
  EXPECT_EQ(lResult.Out, BOM + ExpectedHelpScreen());
  EXPECT_EQ(lResult.Err, "");
}

TEST(CliHelp, NoArgumentPrintsHelpAndWaitsForOneLine) {
  for (const std::string lInput : {"\n", ""}) {
    TRunOptions lOptions;
    lOptions.Input = lInput + "more input that is never read\n";
    if (lInput.empty()) lOptions.Input.reset();
    TRunResult lResult = Dirtally({}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 0);
    EXPECT_EQ(lResult.Out, BOM + ExpectedHelpScreen());
    EXPECT_EQ(lResult.Err, BOM + "Press enter to exit ..\r\n");
  }
}

// The requests a Linux user types first. They are seen as the first
// argument only, whatever follows (as "/?" is); "-V" stays the file version
// column and "/?" later on stays an unknown path.
TEST(CliHelp, HelpAndVersionRequests) {
  TTempDir lDir;
  WriteFile(lDir / "a.txt", "x");
  const std::string lFolder = P(lDir.Path());
  const std::string lVersion = std::string("Dirtally ") + DIRTALLY_VERSION + "\n";
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Out;  // empty: a listing of the folder
    int Status;
  };
  const TCase CASES[] = {
      {{"--help"}, BOM + ExpectedHelpScreen(), 0},
      {{"-h"}, BOM + ExpectedHelpScreen(), 0},
      {{"--help", "/MINSIZE", "x", lFolder}, BOM + ExpectedHelpScreen(), 0},
      {{"-h", "/no/such/path"}, BOM + ExpectedHelpScreen(), 0},
      {{"/?", "--version"}, BOM + ExpectedHelpScreen(), 0},
      {{"--version"}, lVersion, 0},
      {{"--version", "/USERNAME"}, lVersion, 0},
      {{"-V", lFolder}, "", 0},
      {{lFolder, "--help"}, "", TCliTarget::ExitStatus(3)},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Arguments[0] + (lCase.Arguments.size() > 1 ? " " + lCase.Arguments[1] : ""));
    const TRunResult lResult = Dirtally(lCase.Arguments);
    EXPECT_EQ(lResult.ExitStatus, lCase.Status) << lResult.Err;
    if (!lCase.Out.empty()) {
      EXPECT_EQ(lResult.Out, lCase.Out);
      EXPECT_EQ(lResult.Err, "");
      continue;
    }
    EXPECT_TRUE(lResult.Out.starts_with(BOM + "Dirtally of " + lFolder + "\r\n")) << lResult.Out;
    EXPECT_NE(lResult.Out.find("\"a.txt\""), std::string::npos) << lResult.Out;
  }
  // -V adds the file version column.
  EXPECT_NE(Dirtally({"-V", lFolder}).Out.find("\"File Version\""), std::string::npos);
}

TEST(CliListing, DefaultColumnsWithTitleHeaderQuotingAndCrLf) {
  TTempDir lDir;
  WriteFile(lDir / "a.txt", "hello");
  WriteFile(lDir / "say \"hi\", twice.md", "12");
  WriteFile(lDir / "sub/b.tar.gz", "abc");
  WriteFile(lDir / "sub/noext", "");
  MakeDirs(lDir / "empty");
  SetTimes(lDir / "a.txt", 1500000000, 1600000000);
  SetTimes(lDir / "say \"hi\", twice.md", 1500000001, 1600000001);
  SetTimes(lDir / "sub/b.tar.gz", 1500000002, 1600000002);
  SetTimes(lDir / "sub/noext", 1500000003, 1600000003);

  TRunResult lResult = Dirtally({P(lDir.Path())});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  ASSERT_TRUE(lResult.Out.starts_with(BOM + "Dirtally of " + P(lDir.Path()) + "\r\n\r\n" + HEADER + "\r\n"))
      << lResult.Out;
  auto lLine = [&](const std::string& pName, const std::string& pShownName, int pSize, long long pAccess,
                   long long pModify, const std::string& pExtension, const std::string& pFolder) {
    return "\"" + pShownName + "\"," + std::to_string(pSize) + "," + UtcText(pModify) + "," +
           UtcText(pAccess) + "," + CreationText(pFolder + "/" + pName) + ",\"" + pExtension + "\",\"" +
           P(pFolder) + "\"";
  };
  std::vector<std::string> lExpected = {
      lLine("a.txt", "a.txt", 5, 1500000000, 1600000000, ".txt", lDir.Path()),
      lLine("say \"hi\", twice.md", "say \"\"hi\"\", twice.md", 2, 1500000001, 1600000001, ".md", lDir.Path()),
      lLine("b.tar.gz", "b.tar.gz", 3, 1500000002, 1600000002, ".gz", lDir / "sub"),
      lLine("noext", "noext", 0, 1500000003, 1600000003, "", lDir / "sub"),
  };
  std::sort(lExpected.begin(), lExpected.end());
  EXPECT_EQ(DataLines(lResult), lExpected);
  EXPECT_TRUE(lResult.Out.ends_with("\r\n"));
  EXPECT_EQ(std::count(lResult.Out.begin(), lResult.Out.end(), '\n'),
            std::count(lResult.Out.begin(), lResult.Out.end(), '\r'));
}

TEST(CliListing, DatesFollowTheTimeZoneAndStopAtTheEpoch) {
  SKIP_ON_WINDOWS_TARGET("the time zone is a setting of the Windows system, not TZ");
  struct TCase {
    std::string Zone;
    long long Modify, Access;
    std::string ModifyText, AccessText;
  };
  const TCase CASES[] = {
      {"UTC", 1600000000, 1500000000, "2020-09-13 12:26:40", "2017-07-14 02:40:00"},
      {"XYZ-2", 1600000000, 1500000000, "2020-09-13 14:26:40", "2017-07-14 04:40:00"},
      {"XYZ+5", 1600000000, 1500000000, "2020-09-13 07:26:40", "2017-07-13 21:40:00"},
      // 1970-01-01 00:00:00 local time and earlier have no text.
      {"UTC", 0, 1, "", "1970-01-01 00:00:01"},
      {"XYZ-1", -3600, -3599, "", "1970-01-01 00:00:01"},
  };
  for (const TCase& lCase : CASES) {
    TTempDir lDir;
    WriteFile(lDir / "f.log");
    SetTimes(lDir / "f.log", lCase.Access, lCase.Modify);
    TRunOptions lOptions;
    lOptions.Environment["TZ"] = lCase.Zone;
    TRunResult lResult = Dirtally({lDir.Path()}, lOptions);
    std::vector<std::string> lLines = DataLines(lResult);
    ASSERT_EQ(lLines.size(), 1u) << lCase.Zone << " " << lResult.Out << lResult.Err;
    std::string lPrefix = "\"f.log\",0," + lCase.ModifyText + "," + lCase.AccessText + ",";
    EXPECT_TRUE(lLines[0].starts_with(lPrefix)) << lCase.Zone << ": " << lLines[0];
  }
}

TEST(CliListing, NameThatIsNotUtf8IsListedWithReplacementCharacter) {
  SKIP_ON_WINDOWS_TARGET("Windows names are UTF-16; Wine maps such Unix names itself");
  TTempDir lDir;
  WriteFile(lDir / "bad\xff name.txt", "x");
  TRunResult lResult = Dirtally({lDir.Path()});
  EXPECT_EQ(lResult.ExitStatus, 0);
  ASSERT_EQ(DataLines(lResult).size(), 1u);
  EXPECT_TRUE(DataLines(lResult)[0].starts_with("\"bad\xEF\xBF\xBD name.txt\",1,")) << DataLines(lResult)[0];
}

TEST(CliListing, FolderLinkIsListedLikeAFileAndNotFollowed) {
  SKIP_ON_WINDOWS_TARGET("Wine shows a Unix symbolic link as the folder it leads to");
  TTempDir lDir;
  WriteFile(lDir / "real/inside.txt", "1");
  ASSERT_EQ(symlink((lDir / "real").c_str(), (lDir / "link").c_str()), 0);
  TRunResult lResult = Dirtally({lDir.Path()});
  ASSERT_EQ(lResult.ExitStatus, 0);
  std::vector<std::string> lLines = DataLines(lResult);
  ASSERT_EQ(lLines.size(), 2u) << lResult.Out;
  EXPECT_TRUE(lLines[0].starts_with("\"inside.txt\",1,"));
  EXPECT_TRUE(lLines[1].starts_with("\"link\",0,"));
}

TEST(CliListing, TreeDeeperThanPathMax) {
  SKIP_ON_WINDOWS_TARGET("Wine reaches the Unix files by paths limited to PATH_MAX");
  TTempDir lDir;
  std::string lDeepFolder = MakeDeepTree(lDir.Path(), 25, "deep.txt");
  ASSERT_GT(lDeepFolder.size(), 4096u);
  TRunResult lResult = Dirtally({lDir.Path()});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = DataLines(lResult);
  ASSERT_EQ(lLines.size(), 1u);
  EXPECT_TRUE(lLines[0].starts_with("\"deep.txt\",0,"));
  EXPECT_TRUE(lLines[0].ends_with(",\".txt\",\"" + lDeepFolder + "\""));
}

// Longer than the classic Windows limit of 260 characters, so the Windows
// build must reach it through the long-path forms; given with the long-path
// prefix there, the root is a folder like any other.
TEST(CliListing, PathsBeyondTheClassicWindowsLimit) {
  TTempDir lDir;
  const std::string lName(120, 'w');
  const std::string lDeep = lDir / (lName + "/" + lName + "/" + lName);
  WriteFile(lDeep + "/far.txt", "abc");
  ASSERT_GT(P(lDeep).size(), 260u);
  std::vector<std::string> lRoots = {P(lDir.Path()), P(lDeep)};
  if (TCliTarget::IsWindows()) lRoots.push_back("\\\\?\\" + P(lDir.Path()));
  for (const std::string& lRoot : lRoots) {
    TRunResult lResult = Dirtally({"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "NAME,SIZE,FULLPATH", lRoot});
    EXPECT_EQ(lResult.ExitStatus, 0) << lRoot << lResult.Err;
    const std::string lPrefix = lRoot.starts_with("\\\\?\\") ? "\\\\?\\" : "";
    EXPECT_EQ(SplitCrLf(lResult.Out.substr(BOM.size())),
              (std::vector<std::string>{"\"far.txt\",3,\"" + lPrefix + P(lDeep + "/far.txt") + "\""}))
        << lRoot;
  }
}

TEST(CliListing, DeepTreeUnderLowOpenFileAndStackLimits) {
  SKIP_ON_WINDOWS_TARGET("Unix resource limits do not bound a Windows process under Wine");
  // Thousands of levels, a file beside every sub-folder, the path far longer
  // than PATH_MAX: every file is listed, in its own folder, with 64 open
  // files and 1 MiB of stack.
  const int LEVELS = 2500;
  TTempDir lDir;
  int lFd = open(lDir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<std::string> lExpected;
  std::string lPath = lDir.Path();
  for (int i = 0; i < LEVELS; ++i) {
    std::string lName = "f" + std::to_string(i);
    close(openat(lFd, lName.c_str(), O_WRONLY | O_CREAT, 0644));
    lExpected.push_back(lName + " " + lPath);
    mkdirat(lFd, "d", 0755);
    int lNext = openat(lFd, "d", O_RDONLY | O_DIRECTORY);
    close(lFd);
    lFd = lNext;
    lPath += "/d";
  }
  close(lFd);
  std::sort(lExpected.begin(), lExpected.end());
  TRunOptions lOptions;
  lOptions.Prefix = {"sh", "-c", "ulimit -n 64 && ulimit -s 1024 && exec \"$@\"", "sh"};
  TRunResult lResult = Dirtally({lDir.Path()}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err.substr(0, 500);
  EXPECT_EQ(lResult.Err, "") << lResult.Err.substr(0, 500);
  // Name and containing path of every line.
  std::vector<std::string> lListed;
  for (const std::string& lLine : DataLines(lResult)) {
    size_t lNameEnd = lLine.find("\",");
    size_t lPathStart = lLine.rfind(",\"");
    if (lNameEnd == std::string::npos || lPathStart == std::string::npos || lLine.size() < 2) continue;
    lListed.push_back(lLine.substr(1, lNameEnd - 1) + " " +
                      lLine.substr(lPathStart + 2, lLine.size() - lPathStart - 3));
  }
  std::sort(lListed.begin(), lListed.end());
  EXPECT_EQ(lListed.size(), lExpected.size());
  EXPECT_TRUE(lListed == lExpected) << "the lines name other files or folders";
}

TEST(CliListing, TimesBeyondTheFileTimeRangeAreEmpty) {
  TTempDir lDir;
  WriteFile(lDir / "future.txt", "1");
  WriteFile(lDir / "ancient.txt", "1");
  // Where the file system cannot store such times it clamps them; the run
  // must not fail either way.
  struct timespec lFuture[2] = {{922337203686, 0}, {922337203686, 0}};
  struct timespec lAncient[2] = {{-12000000000LL, 0}, {-12000000000LL, 0}};
  utimensat(AT_FDCWD, (lDir / "future.txt").c_str(), lFuture, 0);
  utimensat(AT_FDCWD, (lDir / "ancient.txt").c_str(), lAncient, 0);
  struct stat lStat;
  ASSERT_EQ(stat((lDir / "future.txt").c_str(), &lStat), 0);
  TRunResult lResult = Dirtally({P(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = DataLines(lResult);
  ASSERT_EQ(lLines.size(), 2u);
  // Name, size, then an empty modification date.
  if (lStat.st_mtim.tv_sec == 922337203686) {
    EXPECT_TRUE(lLines[1].starts_with("\"future.txt\",1,,")) << lLines[1];
  }
}

TEST(CliListing, OnlySwitchesListTheCurrentFolderOnce) {
  TTempDir lDir;
  WriteFile(lDir / "here.txt");
  TRunOptions lOptions;
  lOptions.WorkingDirectory = lDir.Path();
  TRunResult lResult = Dirtally({"/INSTALLCERTIFICATE"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_TRUE(lResult.Out.starts_with(BOM + "Dirtally of " + P(lDir.Path()) + "\r\n")) << lResult.Out;
  ASSERT_EQ(DataLines(lResult).size(), 1u);
  EXPECT_TRUE(DataLines(lResult)[0].starts_with("\"here.txt\","));
}

TEST(CliListing, SeveralPathsGetARunEach) {
  TTempDir lDir;
  WriteFile(lDir / "one/1.txt");
  WriteFile(lDir / "two/2.txt");
  TRunResult lResult = Dirtally({P(lDir / "one"), P(lDir / "two/")});
  EXPECT_EQ(lResult.ExitStatus, 0);
  std::vector<std::string> lLines = SplitCrLf(lResult.Out.substr(BOM.size()));
  ASSERT_EQ(lLines.size(), 8u) << lResult.Out;
  EXPECT_EQ(lLines[0], "Dirtally of " + P(lDir / "one"));
  EXPECT_EQ(lLines[4], "Dirtally of " + P(lDir / "two/"));
  EXPECT_TRUE(lLines[7].ends_with(",\"" + P(lDir / "two/") + "\""));
}

TEST(CliExitCodes, ArgumentsThatAreNotFolders) {
  TTempDir lDir;
  WriteFile(lDir / "plain.txt");
  const std::string lMissing = P(lDir / "missing");
  const std::string lFolder = P(lDir.Path());
  const std::string lNotFound = "Error 3: " + TCliTarget::PathNotFoundText() + ": ";
  struct TCase {
    std::vector<std::string> Arguments;
    int Status;
    std::string ErrorText;
    bool ListsFolder;
  };
  const TCase CASES[] = {
      {{lFolder}, 0, "", true},
      {{lMissing}, 3, lNotFound + lMissing, false},
      {{lMissing, lFolder}, 87, "Invalid Parameter: " + lMissing, false},
      // A path inside an archive that does not exist is a root that nothing
      // lists, wherever it stands; the paths after it are not processed.
      {{P(lDir / "missing.zip/sub"), lFolder}, 3, lNotFound + P(lDir / "missing.zip/sub"), false},
      {{P(lDir / "missing.zip/sub")}, 3, lNotFound + P(lDir / "missing.zip/sub"), false},
      // So is a relative one that leaves nothing once its wildcard part is split off.
      {{"x.zip*", lFolder}, 3, lNotFound + "x.zip*", false},
      {{lFolder, "/?"}, 3, lNotFound + "/?", true},
      {{P(lDir / "plain.txt")}, TCliTarget::ExitStatus(267),
       "Passed File: " + P(lDir / "plain.txt") + ". This application can scan folders and zip files only", false},
      {{"/USERNAME"}, TCliTarget::ExitStatus(160), "Mandatory value missing", false},
      {{"/PASSWORD", "secret", lFolder}, 87,
       "You must not call command line parameter /PASSWORD without defining a user name via /USERNAME "
       "parameter before", false},
  };
  for (const TCase& lCase : CASES) {
    TRunOptions lOptions;
    lOptions.WorkingDirectory = lDir.Path();
    TRunResult lResult = Dirtally(lCase.Arguments, lOptions);
    std::string lWhat = lCase.Arguments[0];
    EXPECT_EQ(lResult.ExitStatus, lCase.Status) << lWhat << "\n" << lResult.Err;
    EXPECT_EQ(lResult.Out.find("Dirtally of " + lFolder + "\r\n") != std::string::npos, lCase.ListsFolder)
        << lWhat;
    if (lCase.ErrorText.empty()) {
      EXPECT_EQ(lResult.Err, "") << lWhat;
    } else {
      // "2026-12-15T04:23:31 -- ERRR [] <text>"
      // The reason may come first; the last line is the one that ends the run.
      std::vector<std::string> lErrors = SplitCrLf(lResult.Err.substr(BOM.size()));
      ASSERT_GE(lErrors.size(), 1u) << lWhat << "\n" << lResult.Err;
      EXPECT_LE(lErrors.size(), 2u) << lWhat << "\n" << lResult.Err;
      EXPECT_EQ(lErrors.back().substr(19), " -- ERRR [] " + lCase.ErrorText) << lWhat;
    }
    EXPECT_EQ(lResult.Err.find("secret"), std::string::npos);
  }
}

TEST(CliConsole, ByteOrderMarksAndErrorColour) {
  struct TCase {
    bool OutTerminal, ErrTerminal;
    std::map<std::string, std::string> Environment;
    bool OutMark, ErrMark, Colour;
  };
  const TCase CASES[] = {
      {false, false, {}, true, true, false},
      {true, false, {}, false, true, false},
      {false, true, {{"TERM", "xterm"}}, true, false, true},
      {false, true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, false, false},
      {false, true, {{"TERM", "dumb"}}, true, false, false},
      {true, true, {{"TERM", "xterm"}}, false, false, false},
  };
  TTempDir lDir;
  WriteFile(lDir / "x.txt");
  for (const TCase& lCase : CASES) {
    // Wine draws a console on a terminal with escapes of its own (cursor,
    // line wrapping), so only the redirected streams are compared there.
    if (TCliTarget::IsWindows() && (lCase.OutTerminal || lCase.ErrTerminal)) continue;
    TRunOptions lOptions;
    lOptions.OutputToTerminal = lCase.OutTerminal;
    lOptions.ErrorToTerminal = lCase.ErrTerminal;
    lOptions.Environment = lCase.Environment;
    // The folder is listed, then the missing last argument is an error.
    TRunResult lResult = Dirtally({P(lDir.Path()), P(lDir / "missing")}, lOptions);
    SCOPED_TRACE(testing::Message() << lCase.OutTerminal << lCase.ErrTerminal);
    EXPECT_EQ(lResult.ExitStatus, 3);
    EXPECT_EQ(lResult.Out.starts_with(BOM), lCase.OutMark);
    EXPECT_EQ(lResult.Out.find(BOM, 1), std::string::npos);
    EXPECT_NE(lResult.Out.find("\"x.txt\","), std::string::npos);
    EXPECT_EQ(lResult.Err.starts_with(BOM), lCase.ErrMark);
    EXPECT_EQ(lResult.Err.find("\x1b[91m") != std::string::npos, lCase.Colour) << lResult.Err;
    EXPECT_EQ(lResult.Err.ends_with("\r\n\x1b[0m"), lCase.Colour) << lResult.Err;
  }
  // The error stream's mark comes with its first message: a clean run leaves
  // "2> errors.log" empty, so that a script can test it for size.
  TRunResult lClean = Dirtally({P(lDir.Path())});
  EXPECT_EQ(lClean.ExitStatus, 0);
  EXPECT_EQ(lClean.Err, "");
  EXPECT_TRUE(lClean.Out.starts_with(BOM));
}

TEST(CliConsole, ClosedPipeEndsTheProgramWithoutACrash) {
  TTempDir lDir;
  for (int i = 0; i < 3000; ++i) WriteFile(lDir / ("file-number-" + std::to_string(i) + ".dat"));
  // head closes the pipe long before 3000 lines are written.
  std::string lScript = TCliTarget::ShellCommand() + " \"" + P(lDir.Path()) +
                        "\" | head -c 100 >/dev/null; echo \"${PIPESTATUS[0]}\"";
  TRunResult lResult = RunProgram("bash", {"-c", lScript});
  // Killed by SIGPIPE on Linux; the Windows program's broken-pipe number under Wine.
  EXPECT_EQ(lResult.Out, TCliTarget::IsWindows() ? "109\n" : "141\n");
  EXPECT_EQ(lResult.Err, "");
}

TEST(CliConsole, ANonBlockingPipeIsWaitedForAndGetsEveryLine) {
  SKIP_ON_WINDOWS_TARGET("a non-blocking pipe is a POSIX parent's doing");
  TTempDir lDir;
  for (int i = 0; i < 3000; ++i) WriteFile(lDir / ("file-number-" + std::to_string(i) + ".dat"));
  // The parent makes the pipe non-blocking and reads only once the pipe is
  // long full; the program must wait for it rather than fail.
  const std::string lScript =
      "import fcntl, os, subprocess, sys, time\n"
      "r, w = os.pipe()\n"
      "fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)\n"
      "p = subprocess.Popen(sys.argv[1:], stdout=w)\n"
      "os.close(w)\n"
      "time.sleep(1)\n"
      "data = b''\n"
      "while True:\n"
      "    chunk = os.read(r, 65536)\n"
      "    if not chunk: break\n"
      "    data += chunk\n"
      "print(data.count(b'\\r\\n'), p.wait())\n";
  TRunResult lResult = RunProgram("python3", {"-c", lScript, DIRTALLY_BINARY, "/NOHEADER", P(lDir.Path())});
  EXPECT_EQ(lResult.Out, "3000 0\n") << lResult.Err;
}

TEST(CliAccess, AFailureAtAnyDepthFailsTheRun) {
  SKIP_ON_WINDOWS_TARGET("Wine's files are reached by wineserver and Wine's own access checks");
  if (!CanDropCapabilities()) GTEST_SKIP() << "setpriv cannot drop capabilities here";
  const std::string LOCKED[] = {"t/locked", "t/a/locked", "t/a/b/c/locked"};
  for (const std::string& lLocked : LOCKED) {
    TTempDir lDir;
    WriteFile(lDir / "t/top.txt");
    WriteFile(lDir / lLocked + "/hidden.txt");
    WriteFile(lDir / lLocked + "/../beside.txt");
    chmod((lDir / lLocked).c_str(), 0);
    TRunOptions lOptions;
    lOptions.Prefix = DropCapabilitiesPrefix();
    TRunResult lResult = Dirtally({lDir / "t"}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ItemFailureStatus(5)) << lLocked;
    // Reported once, by the folder that holds the locked one.
    std::string lContaining = (lDir / lLocked).substr(0, (lDir / lLocked).rfind('/'));
    std::vector<std::string> lErrors = SplitCrLf(lResult.Err.substr(BOM.size()));
    ASSERT_EQ(lErrors.size(), 1u) << lResult.Err;
    EXPECT_EQ(lErrors[0].substr(19), " -- ERRR [] Caught Error EOSError: Permission denied Path: " +
                                         lDir / lLocked + " at path " + lContaining);
    EXPECT_EQ(DataLines(lResult).size(), 2u) << lResult.Out;
  }
}

TEST(CliAccess, UnreadableFolderIsReportedAndTheWalkGoesOn) {
  SKIP_ON_WINDOWS_TARGET("Wine's files are reached by wineserver and Wine's own access checks");
  if (!CanDropCapabilities()) GTEST_SKIP() << "setpriv cannot drop capabilities here";
  TTempDir lDir;
  WriteFile(lDir / "tree/ok.txt", "1");
  WriteFile(lDir / "tree/locked/hidden.txt", "2");
  WriteFile(lDir / "tree/zz/after.txt", "3");
  WriteFile(lDir / "second/two.txt", "4");
  MakeDirs(lDir / "lockedroot");
  chmod((lDir / "tree/locked").c_str(), 0);
  chmod((lDir / "lockedroot").c_str(), 0);
  TRunOptions lOptions;
  lOptions.Prefix = DropCapabilitiesPrefix();

  TRunResult lResult = Dirtally({lDir / "tree"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, TCliTarget::ItemFailureStatus(5));
  std::vector<std::string> lLines = DataLines(lResult);
  ASSERT_EQ(lLines.size(), 2u) << lResult.Out;
  EXPECT_TRUE(lLines[0].starts_with("\"after.txt\","));
  EXPECT_TRUE(lLines[1].starts_with("\"ok.txt\","));
  std::vector<std::string> lErrors = SplitCrLf(lResult.Err.substr(BOM.size()));
  ASSERT_EQ(lErrors.size(), 1u) << lResult.Err;
  EXPECT_EQ(lErrors[0].substr(19), " -- ERRR [] Caught Error EOSError: Permission denied Path: " +
                                       lDir / "tree/locked" + " at path " + lDir / "tree");

  // A folder argument that cannot be opened is no folder: an invalid
  // parameter before other arguments, a missing path as the last one; nothing
  // after it is listed. The system's reason is said first.
  struct TRootCase {
    std::vector<std::string> Arguments;
    int Status;
    std::string Error;
    bool ListsSecond;
  };
  const TRootCase ROOT_CASES[] = {
      {{lDir / "lockedroot", lDir / "second"}, 87, "Invalid Parameter: " + lDir / "lockedroot", false},
      {{lDir / "second", lDir / "lockedroot"}, 3, "Error 3: No such file or directory: " + lDir / "lockedroot",
       true},
  };
  for (const TRootCase& lCase : ROOT_CASES) {
    lResult = Dirtally(lCase.Arguments, lOptions);
    SCOPED_TRACE(lCase.Arguments[0]);
    EXPECT_EQ(lResult.ExitStatus, lCase.Status);
    EXPECT_EQ(lResult.Out.find("Dirtally of " + lDir / "lockedroot") != std::string::npos, false);
    EXPECT_EQ(lResult.Out.find("\"two.txt\",") != std::string::npos, lCase.ListsSecond);
    std::vector<std::string> lRootErrors = SplitCrLf(lResult.Err.substr(BOM.size()));
    ASSERT_EQ(lRootErrors.size(), 2u) << lResult.Err;
    EXPECT_EQ(lRootErrors[0].substr(19), " -- ERRR [] The folder cannot be opened: Permission denied Path: " +
                                             lDir / "lockedroot");
    EXPECT_EQ(lRootErrors[1].substr(19), " -- ERRR [] " + lCase.Error);
  }
}

namespace {
// A copy of the program in pDir with the read capability set on it in the
// form pForm ("+p", "+ep"), readable and runnable by everyone as the tests'
// user nobody needs; empty when this machine cannot set file capabilities.
std::string ProgramWithReadCapability(const std::string& pDir, const std::string& pForm) {
  if (getuid() != 0 || std::system("command -v setcap >/dev/null 2>&1") != 0) return "";
  const std::string lCopy = pDir + "/dirtally-cap" + (pForm == "+p" ? "" : "-ep");
  const std::string lCommand = "cp '" + std::string(DIRTALLY_BINARY) + "' '" + lCopy + "' && chmod 0755 '" + lCopy +
                               "' && setcap cap_dac_read_search" + pForm + " '" + lCopy + "'";
  return std::system(lCommand.c_str()) == 0 ? lCopy : "";
}

const std::vector<std::string> AS_NOBODY = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

// The capability set pSet ("CapEff", "CapPrm") of every thread of process
// pPid, by thread id.
std::map<std::string, uint64_t> ThreadCapabilities(pid_t pPid, const std::string& pSet) {
  std::map<std::string, uint64_t> lSets;
  const std::string lTasks = "/proc/" + std::to_string(pPid) + "/task";
  for (const auto& lTask : std::filesystem::directory_iterator(lTasks)) {
    std::ifstream lStatus(lTask.path() / "status");
    std::string lLine;
    while (std::getline(lStatus, lLine))
      if (lLine.starts_with(pSet + ":"))
        lSets[lTask.path().filename()] = std::stoull(lLine.substr(pSet.size() + 1), nullptr, 16);
  }
  return lSets;
}
}  // namespace

// Given the read capability, a user lists a folder below one it cannot
// search, and reads the digest of a file only root may read: the denied
// opens are made again with the capability raised. The plain program, run
// by the same user, cannot reach the folder.
TEST(CliAccess, CapabilityReachesARootBelowAParentTheUserCannotSearch) {
  SKIP_ON_WINDOWS_TARGET("file capabilities belong to the Linux program");
  TTempDir lDir;
  chmod(lDir.Path().c_str(), 0755);
  WriteFile(lDir / "d/p/sub/found.txt", "1");
  WriteFile(lDir / "d/p/sub/private.bin", "only root reads this");
  chmod((lDir / "d/p").c_str(), 0700);
  chmod((lDir / "d/p/sub/private.bin").c_str(), 0600);
  TRunResult lTool = RunProgram("md5sum", {lDir / "d/p/sub/private.bin"});
  ASSERT_EQ(lTool.ExitStatus, 0);
  const std::string lPrivateMD5 = lTool.Out.substr(0, 32);
  struct TCase {
    std::string Form;  // empty for the plain program
    int Status;
    bool Lists;
  };
  const TCase CASES[] = {{"+p", 0, true}, {"+ep", 0, true}, {"", 3, false}};
  for (const TCase& lCase : CASES) {
    std::string lProgram = DIRTALLY_BINARY;
    if (!lCase.Form.empty()) {
      lProgram = ProgramWithReadCapability(lDir.Path(), lCase.Form);
      if (lProgram.empty()) GTEST_SKIP() << "needs root and setcap to prepare the program copy";
    }
    TRunOptions lOptions;
    lOptions.Prefix = AS_NOBODY;
    TRunResult lResult = RunProgram(lProgram, {"/C", "MD5", lDir / "d/p/sub"}, lOptions);
    SCOPED_TRACE(lProgram);
    EXPECT_EQ(lResult.ExitStatus, lCase.Status) << lResult.Err;
    EXPECT_EQ(lResult.Out.find("\"found.txt\",") != std::string::npos, lCase.Lists) << lResult.Out;
    EXPECT_EQ(lResult.Out.find("\"" + lPrivateMD5 + "\"") != std::string::npos, lCase.Lists) << lResult.Out;
  }
}

// The read capability is raised only around a call the system denied: a
// run that meets no such call never has it effective, on any thread, from
// its start (also where the program file has it as effective) to its end.
// The run is seen half-way, waiting to write into a full pipe while the
// digest workers and the status queries are about; it still holds the
// capability as permitted, for a denied call to come.
TEST(CliAccess, CapabilityIsNeverEffectiveInARunThatMeetsNoDeniedCall) {
  SKIP_ON_WINDOWS_TARGET("file capabilities belong to the Linux program");
  TTempDir lDir;
  chmod(lDir.Path().c_str(), 0755);
  for (int lFolder = 0; lFolder < 20; ++lFolder)
    for (int lFile = 0; lFile < 100; ++lFile)
      WriteFile(lDir / ("t/d" + std::to_string(lFolder) + "/file-" + std::to_string(lFile) + ".bin"),
                std::to_string(lFolder * lFile));
  const uint64_t READ_SEARCH = uint64_t{1} << 2;
  for (const std::string lForm : {"+p", "+ep"}) {
    const std::string lProgram = ProgramWithReadCapability(lDir.Path(), lForm);
    if (lProgram.empty()) GTEST_SKIP() << "needs root and setcap to prepare the program copy";
    for (const std::string lParallel : {"1", "ring", "threads"}) {
      SCOPED_TRACE(lForm + ", status queries: " + lParallel);
      int lPipe[2];
      ASSERT_EQ(pipe(lPipe), 0);
      const pid_t lPid = fork();
      ASSERT_GE(lPid, 0);
      if (lPid == 0) {
        dup2(lPipe[1], 1);
        const int lNull = open("/dev/null", O_RDWR);
        dup2(lNull, 0);
        dup2(lNull, 2);
        close(lPipe[0]);
        std::vector<std::string> lArguments = AS_NOBODY;
        for (const std::string& lArgument : {lProgram, std::string("/C"), std::string("MD5"), lDir / "t"})
          lArguments.push_back(lArgument);
        std::vector<char*> lArgv;
        for (std::string& lArgument : lArguments) lArgv.push_back(lArgument.data());
        lArgv.push_back(nullptr);
        std::string lParallelSetting = "DIRTALLY_PARALLEL=" + lParallel;
        char* lEnvironment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                                const_cast<char*>("LC_ALL=C"), const_cast<char*>("TZ=UTC"),
                                lParallelSetting.data(), nullptr};
        execvpe(lArgv[0], lArgv.data(), lEnvironment);
        _exit(127);
      }
      close(lPipe[1]);
      // Half-way: the program waits to write to standard output, which no
      // one reads yet (whichever of its threads writes).
      const std::string lTasks = "/proc/" + std::to_string(lPid) + "/task";
      bool lWaiting = false;
      while (!lWaiting) {
        int lStatus = 0;
        ASSERT_EQ(waitpid(lPid, &lStatus, WNOHANG), 0) << "the listing ended before it filled the pipe";
        std::error_code lIgnored;
        for (const auto& lTask : std::filesystem::directory_iterator(lTasks, lIgnored))
          if (ReadText(lTask.path() / "syscall").starts_with("1 0x1 ")) lWaiting = true;
        if (!lWaiting) usleep(10000);
      }
      const std::map<std::string, uint64_t> lEffective = ThreadCapabilities(lPid, "CapEff");
      const std::map<std::string, uint64_t> lPermitted = ThreadCapabilities(lPid, "CapPrm");
      EXPECT_GT(lEffective.size(), 1u) << "the digest workers are about";
      for (const auto& [lThread, lSet] : lEffective) EXPECT_EQ(lSet, 0u) << "thread " << lThread;
      EXPECT_EQ(lPermitted.at(std::to_string(lPid)), READ_SEARCH);
      std::string lOut;
      char lBuffer[65536];
      for (ssize_t lRead; (lRead = read(lPipe[0], lBuffer, sizeof lBuffer)) > 0;) lOut.append(lBuffer, size_t(lRead));
      close(lPipe[0]);
      int lStatus = 0;
      ASSERT_EQ(waitpid(lPid, &lStatus, 0), lPid);
      EXPECT_TRUE(WIFEXITED(lStatus) && WEXITSTATUS(lStatus) == 0) << lStatus;
      EXPECT_EQ(SplitCrLf(lOut).size(), 2003u);
    }
  }
}
