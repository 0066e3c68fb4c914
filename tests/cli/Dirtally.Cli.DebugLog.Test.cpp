// The debug files: the library's log on the desktop (/DEBUGLOG, /DEBUGMODE),
// the program's own log in the current folder (/DEBUG), and the report of an
// exception that nothing handles (/TESTEXCEPTION).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";

bool Exists(const std::string& pPath) {
  struct stat lStatus;
  return stat(pPath.c_str(), &lStatus) == 0;
}

// The message texts of a log: each line without its date, time and level.
std::vector<std::string> Messages(const std::string& pLog) {
  static const std::regex PREFIX("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d -- DBUG \\[\\] ");
  std::vector<std::string> lMessages;
  for (const std::string& lLine : SplitCrLf(pLog)) {
    std::smatch lMatch;
    lMessages.push_back(std::regex_search(lLine, lMatch, PREFIX) ? lMatch.suffix().str() : "<" + lLine + ">");
  }
  return lMessages;
}

// A home folder of its own for each run, so the desktop is known.
struct THome {
  TTempDir Dir;
  std::string Desktop() const { return Dir / "Desktop"; }
  std::string LogPath() const {
    return Desktop() + "/Dirtally Debug Logs/Dirtally-V" DIRTALLY_VERSION "-DebugLog.txt";
  }
  TRunOptions Options() const {
    TRunOptions lOptions;
    lOptions.Environment["HOME"] = Dir.Path();
    return lOptions;
  }
};
}  // namespace

TEST(CliDebugLog, OnlyDebugLogAndDebugModeWriteTheLogWithItsStartLines) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  TTempDir lTree;
  WriteFile(lTree / "f.txt", "x");
  struct TCase {
    std::vector<std::string> Switches;
    bool Expected;
    int ExitStatus;
  };
  const TCase CASES[] = {
      {{}, false, 0},
      {{"/DEBUG"}, false, 0},
      // No switch of the program either: an invalid parameter.
      {{"/DEBUGLOGX"}, false, 87},
      {{"/DEBUGLOG"}, true, 0},
      {{"/debuglog"}, true, 0},
      {{"-DebugMode"}, true, 0},
  };
  for (const TCase& lCase : CASES) {
    THome lHome;
    TRunOptions lOptions = lHome.Options();
    lOptions.WorkingDirectory = lHome.Dir.Path();
    std::vector<std::string> lArguments = lCase.Switches;
    lArguments.push_back(lTree.Path());
    TRunResult lResult = TCliTarget::Run(lArguments, lOptions);
    const std::string lName = lCase.Switches.empty() ? "none" : lCase.Switches[0];
    EXPECT_EQ(lResult.ExitStatus, lCase.ExitStatus) << lName << lResult.Err;
    // The debug switches are no path arguments: the tree is listed.
    if (lCase.ExitStatus == 0) {
      EXPECT_NE(lResult.Out.find("\"f.txt\""), std::string::npos) << lName;
    }
    ASSERT_EQ(Exists(lHome.LogPath()), lCase.Expected) << lName;
    if (!lCase.Expected) {
      EXPECT_FALSE(Exists(lHome.Desktop())) << lName;
      continue;
    }
    std::string lLog = ReadText(lHome.LogPath());
    ASSERT_TRUE(lLog.starts_with(BOM)) << lName;
    std::vector<std::string> lMessages = Messages(lLog.substr(BOM.size()));
    ASSERT_GE(lMessages.size(), 4u) << lName;
    EXPECT_EQ(lMessages[0], "Tarn.Debug.TDebug.Create: ACTIVE via CmdLineSwitch");
    EXPECT_EQ(lMessages[1], "Application title: Dirtally");
    EXPECT_TRUE(std::regex_match(lMessages[2], std::regex("Application version: " DIRTALLY_VERSION
                                                          " (64|32) Bit Edition on Linux \\S+ .+")))
        << lMessages[2];
    EXPECT_EQ(lMessages[3], "Command line: " DIRTALLY_BINARY " " + lName + " " + lTree.Path());
  }
}

TEST(CliDebugLog, PasswordIsMaskedAndTheEnumeratorsNotesAreLogged) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  THome lHome;
  // "//tmp" is the folder /tmp to the system, but a bare server name to the
  // enumerators: its shares are asked for, and there is no such server.
  TTempDir lTree;
  const std::string lOdd = "/" + lTree.Path().substr(0, lTree.Path().find('/', 1));
  TRunResult lResult = TCliTarget::Run(
      {"/USERNAME", "someone", "/PASSWORD", "s3cret", "/DEBUGMODE", "/NOHEADER", lOdd}, lHome.Options());
  EXPECT_EQ(lResult.ExitStatus, 3) << lResult.Err;
  std::string lLog = ReadText(lHome.LogPath());
  std::vector<std::string> lMessages = Messages(lLog.substr(std::min(lLog.size(), BOM.size())));
  ASSERT_GE(lMessages.size(), 5u) << lLog;
  EXPECT_EQ(lMessages[3], "Command line: " DIRTALLY_BINARY " /USERNAME someone /PASSWORD ******** /DEBUGMODE "
                          "/NOHEADER " + lOdd);
  EXPECT_EQ(lLog.find("s3cret"), std::string::npos);
  EXPECT_NE(std::find(lMessages.begin(), lMessages.end(), "TShareEnumerator created for path: " + lOdd),
            lMessages.end())
      << lLog;
  // Without debug mode the line goes nowhere, not even into /DEBUG's file,
  // while the error itself does.
  TTempDir lWork;
  TRunOptions lOptions = lHome.Options();
  lOptions.WorkingDirectory = lWork.Path();
  THome lQuietHome;
  lOptions.Environment["HOME"] = lQuietHome.Dir.Path();
  lResult = TCliTarget::Run({"/DEBUG", "/NOHEADER", lOdd}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 3);
  EXPECT_FALSE(Exists(lQuietHome.Desktop()));
  std::string lOwnLog = ReadText(lWork / "Dirtally_debug.log");
  EXPECT_NE(lOwnLog.find("ERRR [] Caught Error EOSError: "), std::string::npos) << lOwnLog;
  EXPECT_EQ(lOwnLog.find("DBUG [] TShareEnumerator created"), std::string::npos) << lOwnLog;
  // In debug mode the notes reach it as well.
  lResult = TCliTarget::Run({"/DEBUG", "/DEBUGLOG", "/NOHEADER", lOdd}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 3);
  lOwnLog = ReadText(lWork / "Dirtally_debug.log");
  EXPECT_NE(lOwnLog.find("DBUG [] TShareEnumerator created for path: " + lOdd), std::string::npos) << lOwnLog;
  // It starts with the same lines as the desktop log, its password masked.
  lResult = TCliTarget::Run({"/DEBUG", "/DEBUGMODE", "/USERNAME", "x", "/PASSWORD", "s3cret", "/NOHEADER", lOdd},
                            lOptions);
  lOwnLog = ReadText(lWork / "Dirtally_debug.log");
  for (const std::string lStart : {"Tarn.Debug.TDebug.Create: ACTIVE via CmdLineSwitch", "Application title: Dirtally",
                                    "Application version: " DIRTALLY_VERSION " ", "Command line: "})
    EXPECT_NE(lOwnLog.find("DBUG [] " + lStart), std::string::npos) << lStart << "\n" << lOwnLog;
  EXPECT_NE(lOwnLog.find("/PASSWORD ******** /NOHEADER"), std::string::npos) << lOwnLog;
  EXPECT_EQ(lOwnLog.find("s3cret"), std::string::npos);
}

TEST(CliDebugLog, AnOwnLogThatCannotBeCreatedIsSaidOnceAndTheRunGoesOn) {
  TTempDir lTree;
  for (int i = 0; i < 6; ++i) WriteFile(lTree / ("f" + std::to_string(i) + ".txt"), "x");
  TTempDir lBlocked;
  // A folder holds the log's name.
  std::filesystem::create_directory(lBlocked / "Dirtally_debug.log");
  std::vector<std::string> lPlaces = {lBlocked.Path()};
  // No file can be made in /proc, not even by root.
  if (!TCliTarget::IsWindows()) lPlaces.push_back("/proc");
  for (const std::string& lWorkingDirectory : lPlaces) {
    TRunOptions lOptions;
    lOptions.WorkingDirectory = lWorkingDirectory;
    // The missing path's error is the log's first message.
    TRunResult lResult = TCliTarget::Run(
        {"/DEBUG", "/NOHEADER", TCliTarget::Path(lTree.Path()), TCliTarget::Path(lTree / "missing")}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(3)) << lWorkingDirectory << lResult.Err;
    EXPECT_NE(lResult.Err.find("Error 3: "), std::string::npos) << lResult.Err;
    EXPECT_EQ(SplitCrLf(lResult.Out).size(), 6u) << lWorkingDirectory << lResult.Out;
    const std::string lSaid =
        "The log " + TCliTarget::Path(lWorkingDirectory + "/Dirtally_debug.log") + " cannot be written";
    const size_t lAt = lResult.Err.find(lSaid);
    EXPECT_NE(lAt, std::string::npos) << lResult.Err;
    EXPECT_EQ(lResult.Err.find(lSaid, lAt + 1), std::string::npos) << lResult.Err;
    EXPECT_EQ(lResult.Err.find("Unhandled exception"), std::string::npos) << lResult.Err;
  }
}

TEST(CliDebugLog, NoPasswordReachesAStreamOrALog) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  const std::string PW = "Pw0rd-Xyz";
  TTempDir lTree;
  WriteFile(lTree / "f.txt", "x");
  // Each form a password can take; nothing listens on port 9 of the loopback.
  const std::vector<std::vector<std::string>> CASES = {
      {"/USERNAME", "ann", "/PASSWORD", PW, "//127.0.0.1/nosuch"},
      {"/PASSWORD:" + PW, lTree.Path()},
      {"/PASSWORD=" + PW, lTree.Path()},
      {"-password", PW, "/NOSUCHSWITCH"},
      {"/ENCRYPTEDPASSWORD", PW, "/NOSUCHSWITCH"},
      {"ftp://ann:" + PW + "@127.0.0.1:9/dir/", lTree.Path()},
      {"http://ann:" + PW + "@127.0.0.1:9/dav/", lTree.Path()},
      {"//ann:" + PW + "@127.0.0.1/share", lTree.Path()},
  };
  for (const auto& lArguments : CASES) {
    SCOPED_TRACE(lArguments[0]);
    THome lHome;
    TTempDir lWork;
    TRunOptions lOptions = lHome.Options();
    lOptions.WorkingDirectory = lWork.Path();
    std::vector<std::string> lAll = {"/DEBUG", "/DEBUGMODE"};
    lAll.insert(lAll.end(), lArguments.begin(), lArguments.end());
    TRunResult lResult = TCliTarget::Run(lAll, lOptions);
    EXPECT_NE(lResult.ExitStatus, 0);
    EXPECT_NE(lResult.Err, "");
    EXPECT_EQ(lResult.Out.find(PW), std::string::npos) << lResult.Out;
    EXPECT_EQ(lResult.Err.find(PW), std::string::npos) << lResult.Err;
    const std::string lOwnLog = ReadText(lWork / "Dirtally_debug.log");
    const std::string lDesktopLog = ReadText(lHome.LogPath());
    EXPECT_NE(lDesktopLog, "");
    EXPECT_EQ(lOwnLog.find(PW), std::string::npos) << lOwnLog;
    EXPECT_EQ(lDesktopLog.find(PW), std::string::npos) << lDesktopLog;
  }
}

TEST(CliDebugLog, APasswordLeavesTheProcessListOnceRead) {
  SKIP_ON_WINDOWS_TARGET("the process list is read from /proc");
  const std::string PW = "Pw0rd-Xyz";
  TTempDir lTree;
  for (int i = 0; i < 3000; ++i) WriteFile(lTree / ("file-number-" + std::to_string(i) + ".dat"));
  // The listing fills the pipe and waits for its reader, which reads the
  // program's command line first.
  const std::string lScript =
      "import subprocess, sys, time\n"
      "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)\n"
      "time.sleep(1)\n"
      "line = open('/proc/%d/cmdline' % p.pid, 'rb').read()\n"
      "p.stdout.read()\n"
      "p.wait()\n"
      "sys.stdout.write(line.replace(b'\\0', b' ').decode())\n";
  TRunResult lResult = RunProgram("python3", {"-c", lScript, DIRTALLY_BINARY, "/USERNAME", "ann", "/PASSWORD", PW,
                                              "/NOHEADER", "ftp://ann:" + PW + "@127.0.0.1:9/", lTree.Path()});
  EXPECT_EQ(lResult.Out.find(PW), std::string::npos) << lResult.Out;
  EXPECT_NE(lResult.Out.find("/PASSWORD *********"), std::string::npos) << lResult.Out;
  EXPECT_NE(lResult.Out.find("ftp://ann:*********@127.0.0.1:9/"), std::string::npos) << lResult.Out;
}

TEST(CliDebugLog, TheDesktopLogIsNeverWrittenThroughALinkOrIntoAnotherUsersFile) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  TTempDir lTree;
  WriteFile(lTree / "f.txt", "x");
  TTempDir lElsewhere;
  const std::string lTarget = lElsewhere / "victim.conf";
  struct TCase {
    std::string What;
    bool Link;
  };
  for (const TCase& lCase : {TCase{"a link", true}, TCase{"another user's file", false}}) {
    SCOPED_TRACE(lCase.What);
    THome lHome;
    WriteFile(lTarget, "untouched\n");
    MakeDirs(lHome.LogPath().substr(0, lHome.LogPath().rfind('/')));
    if (lCase.Link) {
      ASSERT_EQ(symlink(lTarget.c_str(), lHome.LogPath().c_str()), 0);
    } else {
      if (getuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
      WriteFile(lHome.LogPath(), "untouched\n");
      ASSERT_EQ(chown(lHome.LogPath().c_str(), 65534, 65534), 0);
    }
    TRunResult lResult = TCliTarget::Run({"/DEBUGLOG", "/NOHEADER", lTree.Path()}, lHome.Options());
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_NE(lResult.Out.find("\"f.txt\""), std::string::npos);
    EXPECT_EQ(ReadText(lTarget), "untouched\n");
    EXPECT_EQ(ReadText(lHome.LogPath()), "untouched\n");
  }
}

TEST(CliDebugLog, ALogThatCannotBeWrittenDoesNotStopTheListing) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  TTempDir lTree;
  WriteFile(lTree / "f.txt", "x");
  TRunOptions lOptions;
  // No folder can be made below /proc, not even by root.
  lOptions.Environment["HOME"] = "/proc";
  const std::string lOdd = "/" + lTree.Path().substr(0, lTree.Path().find('/', 1));
  TRunResult lResult = TCliTarget::Run({"/DEBUGLOG", "/NOHEADER", lTree.Path(), lOdd}, lOptions);
  // The tree is listed, and the path after it still gets its own error.
  EXPECT_NE(lResult.Out.find("\"f.txt\""), std::string::npos) << lResult.Err;
  EXPECT_NE(lResult.Err.find("at path " + lOdd), std::string::npos) << lResult.Err;
  EXPECT_EQ(lResult.ExitStatus, 3) << lResult.Err;
}

TEST(CliDebugLog, DebugSwitchWritesItsOwnFileOfMessagesWithItsMark) {
  TTempDir lWork;
  // A file of an earlier run is replaced.
  WriteFile(lWork / "Dirtally_debug.log", "old content\r\n");
  TRunOptions lOptions;
  lOptions.WorkingDirectory = lWork.Path();
  TRunResult lResult = TCliTarget::Run({"/DEBUG", "/MS", "x"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(195));
  std::string lLog = ReadText(lWork / "Dirtally_debug.log");
  std::vector<std::string> lLines = SplitCrLf(lLog);
  // The mark, then the messages: no line of the format's placeholders.
  ASSERT_GE(lLines.size(), 1u) << lLog;
  ASSERT_TRUE(lLines[0].starts_with(BOM)) << lLog;
  EXPECT_TRUE(std::regex_match(lLines[0].substr(BOM.size()),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d -- ERRR \\[\\] "
                                          "Invalid minimum size: x")))
      << lLines[0];
  EXPECT_EQ(lLog.find('%'), std::string::npos) << lLog;
  EXPECT_EQ(lLog.find("old content"), std::string::npos);
}

TEST(CliDebugLog, TestExceptionEndsTheProgramWithAReportOfItsClassAndMessage) {
  TTempDir lTree;
  WriteFile(lTree / "f.txt", "x");
  // The paths before the switch are listed; the one after it is not reached.
  TRunResult lResult =
      TCliTarget::Run({"/NOHEADER", TCliTarget::Path(lTree.Path()), "/TESTEXCEPTION", TCliTarget::Path(lTree.Path())});
  EXPECT_NE(lResult.ExitStatus, 0);
  EXPECT_NE(lResult.ExitStatus, -1) << "the program crashed instead of reporting";
  EXPECT_NE(lResult.Err.find("ETARNTestException: This is a test Exception of Dirtally"), std::string::npos)
      << lResult.Err;
  EXPECT_EQ(SplitCrLf(lResult.Out).size(), 1u) << lResult.Out;
}

// Hiding a password in the process list must not find the asterisks it
// has just written: a password of asterisks is hidden, and the run ends.
TEST(CliDebugLog, APasswordOfAsterisksIsHiddenAndTheRunEnds) {
  TTempDir lTree;
  WriteFile(lTree / "f.txt", "x");
  const std::string lPath = TCliTarget::Path(lTree.Path());
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitStatus;  // 0: any
    bool Lists;
  };
  std::vector<TCase> lCases = {
      {{"/USERNAME", "u", "/PASSWORD", "*", lPath}, 0, true},
      {{"/USERNAME", "u", "/PASSWORD", "***", lPath}, 0, true},
      // Not the switch: a path whose last part is a wildcard.
      {{"/PASSWORD:*", lPath}, 0, true},
      // Refused (no provider for encrypted passwords), once it is hidden.
      {{"/USERNAME", "u", "/ENCRYPTEDPASSWORD", "**", lPath}, 0, false},
  };
  // Nothing listens on port 9 of the loopback: one error, and the tree after it.
  if (!TCliTarget::IsWindows()) lCases.push_back({{"/NOHEADER", "ftp://u:*@127.0.0.1:9/x/", lPath}, 3, true});
  for (const TCase& lCase : lCases) {
    std::string lLine;
    for (const std::string& lArgument : lCase.Arguments) lLine += lArgument + " ";
    SCOPED_TRACE(lLine);
    TRunOptions lOptions;
    lOptions.KillAfterSeconds = 60;
    const TRunResult lResult = TCliTarget::Run(lCase.Arguments, lOptions);
    ASSERT_FALSE(lResult.TimedOut) << "the run hangs";
    if (lCase.ExitStatus != 0) {
      EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(lCase.ExitStatus)) << lResult.Err;
    }
    EXPECT_EQ(lResult.Out.find("\"f.txt\"") != std::string::npos, lCase.Lists) << lResult.Out << lResult.Err;
  }
}

// A password is masked where it stands as one: the value of a password
// switch, the password of a URL. The same letters in a path are the path's.
TEST(CliDebugLog, APasswordIsMaskedWhereItStandsAsAPasswordOnly) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  TTempDir lTree;
  WriteFile(lTree / "t5/sub/f.txt", "x");
  const std::string lSub = lTree / "t5/sub";
  const std::string lMissing = lTree / "t5/missing";
  struct TCase {
    std::vector<std::string> Arguments;
    std::string CommandLine;  // as the debug logs show it, after the program's name
    std::string Error;        // the end of the last path's error line
  };
  const std::string lUrl = "ftp://t5:t5@127.0.0.1:9/t5/";
  const std::string lMaskedUrl = "ftp://t5:********@127.0.0.1:9/t5/";
  const TCase CASES[] = {
      {{"/USERNAME", "u", "/PASSWORD", "t5", lSub, lMissing},
       "/USERNAME u /PASSWORD ******** " + lSub + " " + lMissing,
       "No such file or directory: " + lMissing},
      {{"/USERNAME", "t5", "-password", "t5", lSub, lMissing},
       "/USERNAME t5 -password ******** " + lSub + " " + lMissing,
       "No such file or directory: " + lMissing},
      {{lSub, lUrl}, lSub + " " + lMaskedUrl, lMaskedUrl},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.CommandLine);
    THome lHome;
    TTempDir lWork;
    TRunOptions lOptions = lHome.Options();
    lOptions.WorkingDirectory = lWork.Path();
    std::vector<std::string> lArguments = {"/DEBUG", "/DEBUGLOG"};
    lArguments.insert(lArguments.end(), lCase.Arguments.begin(), lCase.Arguments.end());
    const TRunResult lResult = TCliTarget::Run(lArguments, lOptions);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(3)) << lResult.Err;
    EXPECT_NE(lResult.Out.find("Dirtally of " + lSub + "\r\n"), std::string::npos) << lResult.Out;
    EXPECT_NE(lResult.Out.find("\"f.txt\""), std::string::npos) << lResult.Out;
    EXPECT_NE(lResult.Err.find(lCase.Error + "\r\n"), std::string::npos) << lResult.Err;
    EXPECT_EQ(lResult.Err.find("t5:t5"), std::string::npos) << lResult.Err;
    const std::string lLine = "Command line: " DIRTALLY_BINARY " /DEBUG /DEBUGLOG " + lCase.CommandLine + "\r\n";
    const std::string lDesktopLog = ReadText(lHome.LogPath());
    EXPECT_NE(lDesktopLog.find(lLine), std::string::npos) << lDesktopLog;
    const std::string lOwnLog = ReadText(lWork / "Dirtally_debug.log");
    EXPECT_NE(lOwnLog.find(lLine), std::string::npos) << lOwnLog;
    EXPECT_NE(lOwnLog.find(lCase.Error + "\r\n"), std::string::npos) << lOwnLog;
    EXPECT_EQ(lOwnLog.find("t5:t5"), std::string::npos) << lOwnLog;
  }
}

namespace {
// Every entry below pFolder, as "name" or "name -> target" for a link.
std::vector<std::string> EntriesBelow(const std::string& pFolder) {
  std::vector<std::string> lEntries;
  for (const auto& lEntry : std::filesystem::recursive_directory_iterator(pFolder)) {
    std::string lText = lEntry.path().string().substr(pFolder.size());
    if (lEntry.is_symlink()) lText += " -> " + std::filesystem::read_symlink(lEntry.path()).string();
    lEntries.push_back(lText);
  }
  std::sort(lEntries.begin(), lEntries.end());
  return lEntries;
}

// Gives pFolder and everything below it, links themselves included, to the
// user pUser (and to the group of that number).
void GiveTo(const std::string& pFolder, uid_t pUser) {
  ASSERT_EQ(lchown(pFolder.c_str(), pUser, pUser), 0);
  for (const auto& lEntry : std::filesystem::recursive_directory_iterator(pFolder))
    ASSERT_EQ(lchown(lEntry.path().c_str(), pUser, pUser), 0);
}
}  // namespace

// The desktop log is written through no linked folder on its way and into
// no folder of another user: root's run with another user's HOME (as sudo
// -E leaves it) must not write where that user's links point, nor into
// that user's folders.
TEST(CliDebugLog, TheDesktopLogFollowsNoLinkedFolderOnItsWay) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  TTempDir lTree;
  WriteFile(lTree / "f.txt", "x");
  const uid_t OTHER = 65534;
  struct TCase {
    std::string What;
    std::string Link;  // below the home folder: a link to the target folder
    bool OtherUsersHome;
    bool Written;
  };
  const TCase CASES[] = {
      {"the logs' folder is a link", "Desktop/Dirtally Debug Logs", false, false},
      {"the desktop is a link", "Desktop", false, false},
      {"the home folder's parent is a link", "", false, false},
      {"another user's logs' folder is a link", "Desktop/Dirtally Debug Logs", true, false},
      {"another user's folders", "", true, false},
      {"the user's own folders", "", false, true},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.What);
    if (lCase.OtherUsersHome && getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    TTempDir lDir;
    const std::string lTarget = lDir / "target";
    MakeDirs(lTarget);
    std::string lHome = lDir / "home/bob";
    MakeDirs(lHome);
    if (lCase.What == "the home folder's parent is a link") {
      ASSERT_EQ(symlink((lDir / "home").c_str(), (lDir / "linked").c_str()), 0);
      lHome = lDir / "linked/bob";
    } else if (!lCase.Link.empty()) {
      MakeDirs(lHome + "/" + lCase.Link.substr(0, lCase.Link.rfind('/') + 1));
      ASSERT_EQ(symlink(lTarget.c_str(), (lHome + "/" + lCase.Link).c_str()), 0);
    } else {
      MakeDirs(lHome + "/Desktop/Dirtally Debug Logs");
    }
    if (lCase.OtherUsersHome) {
      ASSERT_NO_FATAL_FAILURE(GiveTo(lHome, OTHER));
    }
    const std::vector<std::string> lTargetBefore = EntriesBelow(lTarget);
    const std::vector<std::string> lHomeBefore = EntriesBelow(lDir / "home");
    TRunOptions lOptions;
    lOptions.Environment["HOME"] = lHome;
    TRunResult lResult = TCliTarget::Run({"/DEBUGLOG", "/NOHEADER", lTree.Path()}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_NE(lResult.Out.find("\"f.txt\""), std::string::npos);
    EXPECT_EQ(EntriesBelow(lTarget), lTargetBefore);
    const std::string lLog = "/bob/Desktop/Dirtally Debug Logs/Dirtally-V" DIRTALLY_VERSION "-DebugLog.txt";
    std::vector<std::string> lHomeAfter = lHomeBefore;
    if (lCase.Written) {
      lHomeAfter.push_back(lLog);
      std::sort(lHomeAfter.begin(), lHomeAfter.end());
    }
    EXPECT_EQ(EntriesBelow(lDir / "home"), lHomeAfter);
    if (lCase.Written) {
      EXPECT_NE(ReadText(lDir / "home" + lLog).find("Command line: "), std::string::npos);
    }
  }
}

namespace {
// The error lines of a run, each without its date and time, sorted.
std::vector<std::string> ErrorMessages(std::string pErr) {
  static const std::regex PREFIX("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d -- ERRR \\[\\] ");
  if (pErr.starts_with(BOM)) pErr.erase(0, BOM.size());
  std::vector<std::string> lMessages;
  for (const std::string& lLine : SplitCrLf(pErr)) lMessages.push_back(std::regex_replace(lLine, PREFIX, ""));
  std::sort(lMessages.begin(), lMessages.end());
  return lMessages;
}
}  // namespace

// A log that is refused (a link on the way, a folder of another user, a
// folder no file can be made in) is said once on standard error, with its
// path and the reason, and left out: the list and the exit code are those of
// the same run without the log. Root runs with the prepared home as HOME (as
// sudo -E leaves it) or in the prepared working folder.
TEST(CliDebugLog, ARefusedLogIsSaidOnceWithItsReasonAndTheRunStaysAsItWas) {
  SKIP_ON_WINDOWS_TARGET("the desktop of a Wine prefix is not the home folder's");
  TTempDir lTree;
  WriteFile(lTree / "a.txt", "a");
  WriteFile(lTree / "sub/b.txt", "bb");
  const uid_t OTHER = 65534;
  const std::string LOG_NAME = "Dirtally-V" DIRTALLY_VERSION "-DebugLog.txt";
  enum TPlace { plLogsFolderLink, plDesktopLink, plLogLink, plOtherUser, plUnwritable, plOwn };
  struct TCase {
    std::string What;
    std::string Switch;
    TPlace Place;
    std::string Reason;  // after the folder prepared ("" when the log is written)
  };
  const TCase CASES[] = {
      {"the logs' folder is a link", "/DEBUGLOG", plLogsFolderLink,
       "the folder {home}/Desktop/Dirtally Debug Logs is a symbolic link"},
      {"the desktop is a link", "/DEBUGLOG", plDesktopLink, "the folder {home}/Desktop is a symbolic link"},
      {"the log's own name is a link", "/DEBUGLOG", plLogLink, "it is a symbolic link"},
      {"the home of another user", "/DEBUGMODE", plOtherUser, "the folder {home} belongs to another user"},
      {"a desktop no folder can be made in", "/DEBUGLOG", plUnwritable,
       "the folder {home}/Desktop/Dirtally Debug Logs cannot be made: Permission denied"},
      {"the user's own home", "/DEBUGLOG", plOwn, ""},
      {"the working folder of another user", "/DEBUG", plOtherUser, "the folder {work} belongs to another user"},
      {"a working folder no file can be made in", "/DEBUG", plUnwritable, "Permission denied"},
      // The log of an earlier run is replaced, and so is a link at its name:
      // nothing is written where it points.
      {"a link at the log's name in the working folder", "/DEBUG", plLogLink, ""},
      {"the user's own working folder", "/DEBUG", plOwn, ""},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.What);
    // Sessions and CI run as root; elsewhere these cases cannot be made.
    if (lCase.Place == plOtherUser && getuid() != 0) {
      std::cerr << "skipped (only root can give a folder to another user): " << lCase.What << "\n";
      continue;
    }
    if (lCase.Place == plUnwritable && (getuid() != 0 || !CanDropCapabilities())) {
      std::cerr << "skipped (setpriv cannot drop capabilities here): " << lCase.What << "\n";
      continue;
    }
    const bool lDesktopLog = lCase.Switch != "/DEBUG";
    TTempDir lDir;
    const std::string lTarget = lDir / "target";
    MakeDirs(lTarget);
    const std::string lHome = lDir / "home/bob";
    const std::string lWork = lDir / "work";
    const std::string lLogs = lHome + "/Desktop/Dirtally Debug Logs";
    MakeDirs(lHome);
    MakeDirs(lWork);
    // The folder the case is about, and the log's path.
    const std::string lPrepared = lDesktopLog ? lHome : lWork;
    const std::string lLog = lDesktopLog ? lLogs + "/" + LOG_NAME : lWork + "/Dirtally_debug.log";
    switch (lCase.Place) {
      case plLogsFolderLink:
        MakeDirs(lHome + "/Desktop");
        ASSERT_EQ(symlink(lTarget.c_str(), lLogs.c_str()), 0);
        break;
      case plDesktopLink:
        MakeDirs(lTarget + "/Dirtally Debug Logs");
        ASSERT_EQ(symlink(lTarget.c_str(), (lHome + "/Desktop").c_str()), 0);
        break;
      case plLogLink:
        if (lDesktopLog) MakeDirs(lLogs);
        WriteFile(lTarget + "/victim.conf", "untouched\n");
        ASSERT_EQ(symlink((lTarget + "/victim.conf").c_str(), lLog.c_str()), 0);
        break;
      case plOtherUser:
        // That user's own log of an earlier run, which must stay as it is.
        if (lDesktopLog) MakeDirs(lLogs);
        WriteFile(lLog, "untouched\n");
        ASSERT_NO_FATAL_FAILURE(GiveTo(lPrepared, OTHER));
        break;
      case plUnwritable:
        if (lDesktopLog) MakeDirs(lHome + "/Desktop");
        ASSERT_EQ(chmod((lDesktopLog ? lHome + "/Desktop" : lWork).c_str(), 0555), 0);
        break;
      case plOwn:
        break;
    }
    const std::vector<std::string> lTargetBefore = EntriesBelow(lTarget);
    TRunOptions lOptions;
    lOptions.Environment["HOME"] = lHome;
    lOptions.WorkingDirectory = lWork;
    // Root with no capability left: its own folder of mode 0555 refuses it.
    if (lCase.Place == plUnwritable) lOptions.Prefix = DropCapabilitiesPrefix();
    // The missing last path gives an error line of its own and the exit
    // code 3; in debug mode the log refuses its start lines before it.
    const std::vector<std::string> lPaths = {"/NOHEADER", lTree.Path(), lTree / "missing"};
    const TRunResult lWithout = TCliTarget::Run(lPaths, lOptions);
    std::vector<std::string> lArguments = {lCase.Switch};
    lArguments.insert(lArguments.end(), lPaths.begin(), lPaths.end());
    const TRunResult lResult = TCliTarget::Run(lArguments, lOptions);

    EXPECT_EQ(lWithout.ExitStatus, TCliTarget::ExitStatus(3)) << lWithout.Err;
    EXPECT_EQ(lResult.ExitStatus, lWithout.ExitStatus) << lResult.Err;
    EXPECT_EQ(SplitCrLf(lWithout.Out).size(), 2u) << lWithout.Out;
    EXPECT_EQ(lResult.Out, lWithout.Out);
    std::vector<std::string> lExpected = ErrorMessages(lWithout.Err);
    EXPECT_EQ(lExpected.size(), 1u) << lWithout.Err;
    if (!lCase.Reason.empty()) {
      std::string lReason = lCase.Reason;
      for (const auto& [lName, lValue] : {std::pair{"{home}", lHome}, {"{work}", lWork}})
        if (size_t lAt = lReason.find(lName); lAt != std::string::npos) lReason.replace(lAt, strlen(lName), lValue);
      lExpected.push_back("The log " + lLog + " cannot be written, it is left out: " + lReason);
      std::sort(lExpected.begin(), lExpected.end());
    }
    EXPECT_EQ(ErrorMessages(lResult.Err), lExpected) << lResult.Err;
    EXPECT_EQ(EntriesBelow(lTarget), lTargetBefore);
    if (lCase.Place == plLogLink) {
      EXPECT_EQ(ReadText(lTarget + "/victim.conf"), "untouched\n");
    }
    if (lCase.Place == plOtherUser) {
      EXPECT_EQ(ReadText(lLog), "untouched\n");
    }
    if (lCase.Reason.empty()) {
      struct stat lStatus;
      ASSERT_EQ(lstat(lLog.c_str(), &lStatus), 0);
      EXPECT_TRUE(S_ISREG(lStatus.st_mode));
      EXPECT_NE(ReadText(lLog).find(lDesktopLog ? "Command line: " : "No such file or directory"), std::string::npos)
          << ReadText(lLog);
    }
  }
}
