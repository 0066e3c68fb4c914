// The status line on standard error's terminal while the list goes to a
// file or a pipe. A preloaded library makes every folder slow to read, so a
// small fixture is walked long enough for the line to be drawn.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/Dirtally.Cli.Target.h"

namespace {
constexpr const char* STATUS_MARK = " lines/s  ";
constexpr const char* FOLDER_DELAY_MS = "120";

// Folders that take about 240 ms each to read (two reads of entries).
void MakeSlowTree(const std::string& pRoot, int pFolders) {
  for (int lFolder = 0; lFolder < pFolders; ++lFolder)
    for (int lFile = 0; lFile < 3; ++lFile)
      WriteFile(pRoot + "/d" + std::to_string(lFolder) + "/f" + std::to_string(lFile) + ".txt",
                std::string(static_cast<size_t>(lFolder + lFile), 'x'));
}

// A slow tree with a folder that cannot be opened, three levels down, so
// that its error comes when the status line has been drawn. Needs the
// program to run without capabilities.
void MakeSlowTreeWithClosedFolder(const std::string& pRoot) {
  MakeSlowTree(pRoot, 4);
  WriteFile(pRoot + "/a/b/c/closed/inside.txt", "x");
  WriteFile(pRoot + "/a/b/c/open/inside.txt", "x");
  ASSERT_EQ(chmod((pRoot + "/a/b/c/closed").c_str(), 0), 0);
}

TRunOptions SlowWalk() {
  TRunOptions lOptions;
  lOptions.Environment["LD_PRELOAD"] = DIRTALLY_SLOW_PRELOAD;
  lOptions.Environment["DIRTALLY_TEST_FOLDER_DELAY_MS"] = FOLDER_DELAY_MS;
  // The walk reads the folders itself, one after another, so that their
  // delays add up: threads scanning ahead would read them all at once.
  lOptions.Environment["DIRTALLY_PARALLEL"] = "1";
  lOptions.Environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  lOptions.Environment["TERM"] = "xterm";
  return lOptions;
}

size_t CountOf(const std::string& pText, const std::string& pPart) {
  size_t lCount = 0;
  for (size_t lAt = pText.find(pPart); lAt != std::string::npos; lAt = pText.find(pPart, lAt + 1)) ++lCount;
  return lCount;
}

// A terminal emulator that a test can look at: a tmux session on a server
// of its own, running a shell script, whose screen is read with
// capture-pane.
class TTmuxTerminal {
 public:
  // Runs pScript (sh) in a 100 x 20 terminal; the pane stays after it ends.
  TTmuxTerminal(const std::string& pDir, const std::string& pScript)
      : fSocket("dirtally-test-" + std::to_string(getpid()) + "-" + std::to_string(sCount++)) {
    const std::string lScriptPath = pDir + "/terminal-" + fSocket + ".sh";
    WriteFile(lScriptPath, pScript + "\necho \"[exit $?]\"\nsleep 600\n");
    Tmux("-f /dev/null new-session -d -x 100 -y 20 -s t \"sh '" + lScriptPath + "'\"");
  }
  ~TTmuxTerminal() { Tmux("kill-server"); }
  TTmuxTerminal(const TTmuxTerminal&) = delete;
  TTmuxTerminal& operator=(const TTmuxTerminal&) = delete;

  // The text on the screen now, one line per line of text (wrapped rows
  // joined), without trailing blanks.
  std::string Screen() {
    std::string lCaptured;
    FILE* lPipe = popen(("tmux -L " + fSocket + " capture-pane -p -J -t t 2>/dev/null").c_str(), "r");
    if (lPipe == nullptr) return lCaptured;
    char lBuffer[4096];
    for (size_t lRead; (lRead = fread(lBuffer, 1, sizeof lBuffer, lPipe)) > 0;) lCaptured.append(lBuffer, lRead);
    pclose(lPipe);
    std::string lScreen;
    for (size_t lStart = 0; lStart < lCaptured.size();) {
      size_t lEnd = lCaptured.find('\n', lStart);
      if (lEnd == std::string::npos) lEnd = lCaptured.size();
      std::string lLine = lCaptured.substr(lStart, lEnd - lStart);
      lLine.erase(lLine.find_last_not_of(' ') + 1);
      lScreen += lLine + "\n";
      lStart = lEnd + 1;
    }
    return lScreen;
  }

  // Waits until pText is on the screen; false after a generous while.
  bool WaitFor(const std::string& pText) {
    const auto lGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < lGiveUp) {
      if (Screen().find(pText) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
  }

  void SendKeys(const std::string& pKeys) { Tmux("send-keys -t t " + pKeys); }

 private:
  void Tmux(const std::string& pArguments) {
    const std::string lCommand = "env -u TMUX tmux -L " + fSocket + " " + pArguments + " >/dev/null 2>&1";
    if (std::system(lCommand.c_str()) != 0 && pArguments != "kill-server")
      ADD_FAILURE() << "tmux failed: " << lCommand;
  }

  static inline std::atomic<int> sCount{0};
  std::string fSocket;
};

// The shell line that runs the program in a clean environment with the
// slow folders, for a terminal's script.
std::string SlowCommand(const std::string& pArguments, bool pWithoutCapabilities = false) {
  std::string lPrefix;
  if (pWithoutCapabilities)
    for (const std::string& lWord : DropCapabilitiesPrefix()) lPrefix += lWord + " ";
  return std::string("env -i PATH=/usr/bin:/bin LC_ALL=C TZ=UTC TERM=\"$TERM\" DIRTALLY_PROGRESS=1 DIRTALLY_PARALLEL=1 ") +
         "LD_PRELOAD='" + DIRTALLY_SLOW_PRELOAD + "' DIRTALLY_TEST_FOLDER_DELAY_MS=" + FOLDER_DELAY_MS +
         " ASAN_OPTIONS=verify_asan_link_order=0 " + lPrefix + "'" + DIRTALLY_BINARY + "' " + pArguments;
}
}  // namespace

TEST(CliStatusLine, ShownOnlyOnATerminalAndTheListStaysTheSame) {
  SKIP_ON_WINDOWS_TARGET("Wine draws a console on a terminal with escapes of its own");
  TTempDir lDir;
  const std::string lRoot = lDir / "slow";
  MakeSlowTree(lRoot, 6);
  struct TCase {
    const char* Name;
    bool ErrorToTerminal;
    std::vector<std::pair<std::string, std::string>> Environment;
    bool Shown;
    bool Colour;
  };
  const TCase CASES[] = {
      {"terminal", true, {{"DIRTALLY_PROGRESS", "1"}}, true, true},
      {"NO_COLOR", true, {{"DIRTALLY_PROGRESS", "1"}, {"NO_COLOR", "1"}}, true, false},
      {"switched off", true, {{"DIRTALLY_PROGRESS", "0"}}, false, false},
      {"CI", true, {{"DIRTALLY_PROGRESS", "1"}, {"CI", "true"}}, false, false},
      {"dumb terminal", true, {{"DIRTALLY_PROGRESS", "1"}, {"TERM", "dumb"}}, false, false},
      {"pipe", false, {{"DIRTALLY_PROGRESS", "1"}}, false, false},
  };
  std::string lFirstList;
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TRunOptions lOptions = SlowWalk();
    lOptions.ErrorToTerminal = lCase.ErrorToTerminal;
    for (const auto& [lName, lValue] : lCase.Environment) lOptions.Environment[lName] = lValue;
    TRunResult lResult = TCliTarget::Run({lRoot}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    // Byte for byte the same list, with or without the line.
    if (lFirstList.empty()) lFirstList = lResult.Out;
    EXPECT_EQ(lResult.Out, lFirstList);
    EXPECT_EQ(CountOf(lResult.Out, "\"f1.txt\""), 6u);
    if (!lCase.Shown) {
      EXPECT_EQ(lResult.Err, "");
      continue;
    }
    // Drawn over and over in place, naming the folders it reads.
    EXPECT_GE(CountOf(lResult.Err, STATUS_MARK), 3u) << lResult.Err;
    EXPECT_NE(lResult.Err.find(" files  "), std::string::npos) << lResult.Err;
    EXPECT_NE(lResult.Err.find(lRoot + "/d"), std::string::npos) << lResult.Err;
    EXPECT_EQ(lResult.Err.find('\n'), std::string::npos) << lResult.Err;
    EXPECT_EQ(lResult.Err.find("\x1b[36m") != std::string::npos, lCase.Colour) << lResult.Err;
    if (!lCase.Colour) {
      EXPECT_EQ(lResult.Err.find('\x1b'), std::string::npos) << lResult.Err;
    }
    // And taken away at the end: blanks over it, the cursor at its start.
    const size_t lLastDraw = lResult.Err.rfind('\r', lResult.Err.rfind(STATUS_MARK));
    const size_t lEraseStart = lResult.Err.find('\r', lLastDraw + 1);
    ASSERT_NE(lEraseStart, std::string::npos) << lResult.Err;
    const std::string lErase = lResult.Err.substr(lEraseStart);
    EXPECT_EQ(lErase.find_first_not_of(" \r"), std::string::npos) << lErase;
    EXPECT_TRUE(lErase.ends_with(" \r")) << lErase;
  }
}

TEST(CliStatusLine, MessagesTakeTheLinesPlaceAndTheTerminalIsLeftClean) {
  SKIP_ON_WINDOWS_TARGET("the terminal cases run the Linux build in tmux");
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  if (!CanDropCapabilities()) GTEST_SKIP() << "cannot drop capabilities here";
  TTempDir lDir;
  const std::string lFirst = lDir / "first", lSecond = lDir / "second";
  MakeSlowTreeWithClosedFolder(lFirst);
  MakeSlowTree(lSecond, 4);
  const std::string lList = lDir / "list.csv";
  const std::string lDenied = "TIME -- ERRR [] Caught Error EOSError: Permission denied Path: " + lFirst +
                              "/a/b/c/closed at path " + lFirst + "/a/b/c";
  struct TCase {
    const char* Name;
    std::string Command;
    std::vector<std::string> Lines;  // the screen's rows, from the top
  };
  const TCase CASES[] = {
      // An error half-way: its line stays, the status line comes back below
      // it and goes at the end.
      {"error", SlowCommand("'" + lFirst + "' '" + lSecond + "' > '" + lList + "'", true), {lDenied, "[exit 1]"}},
      // A critical error ends the run: the error, then a clean line.
      {"critical error", SlowCommand("'" + lSecond + "' '" + lDir / "missing" + "' > '" + lList + "'"),
       {"TIME -- ERRR [] Error 3: No such file or directory: " + lDir / "missing", "[exit 3]"}},
      // The reader of the list goes away half-way.
      {"closed pipe", SlowCommand("'" + lSecond + "' '" + lSecond + "' | sh -c 'sleep 1.5'"), {"[exit 0]"}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TTmuxTerminal lTerminal(lDir.Path(), lCase.Command);
    ASSERT_TRUE(lTerminal.WaitFor("[exit ")) << lTerminal.Screen();
    std::string lScreen = lTerminal.Screen();
    // Times vary.
    for (size_t lAt = lScreen.find(" -- ERRR"); lAt != std::string::npos && lAt >= 19;
         lAt = lScreen.find(" -- ERRR", lAt + 1))
      lScreen.replace(lAt - 19, 19, "TIME");
    std::string lExpected;
    for (const std::string& lLine : lCase.Lines) lExpected += lLine + "\n";
    EXPECT_TRUE(lScreen.starts_with(lExpected)) << lScreen;
    EXPECT_EQ(lScreen.find_first_not_of("\n", lExpected.size()), std::string::npos) << lScreen;
  }
}

TEST(CliStatusLine, DrawnAroundAnErrorLine) {
  SKIP_ON_WINDOWS_TARGET("Wine draws a console on a terminal with escapes of its own");
  if (!CanDropCapabilities()) GTEST_SKIP() << "cannot drop capabilities here";
  TTempDir lDir;
  const std::string lRoot = lDir / "first";
  MakeSlowTreeWithClosedFolder(lRoot);
  TRunOptions lOptions = SlowWalk();
  lOptions.ErrorToTerminal = true;
  lOptions.Environment["DIRTALLY_PROGRESS"] = "1";
  lOptions.Environment["NO_COLOR"] = "1";
  lOptions.Prefix = DropCapabilitiesPrefix();
  TRunResult lResult = TCliTarget::Run({lRoot}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, TCliTarget::ItemFailureStatus(5));
  const std::string& lErr = lResult.Err;
  const std::string lMessage = " at path " + lRoot + "/a/b/c\r\n";
  const size_t lError = lErr.find(lMessage);
  ASSERT_NE(lError, std::string::npos) << lErr;
  const size_t lLineStart = lErr.rfind('\r', lError);
  // Before the message: the status line, then blanks over it from its
  // start, the cursor back at its start.
  const size_t lDrawnBefore = lErr.rfind(STATUS_MARK, lError);
  ASSERT_NE(lDrawnBefore, std::string::npos) << lErr;
  const size_t lEraseStart = lErr.find('\r', lDrawnBefore);
  ASSERT_LT(lEraseStart, lLineStart);
  const std::string lErase = lErr.substr(lEraseStart, lLineStart + 1 - lEraseStart);
  EXPECT_GT(lErase.size(), 20u);
  EXPECT_EQ(lErase.find_first_not_of(' ', 1), lErase.size() - 1) << lErase;
  // After it, the line is drawn again on the next row.
  EXPECT_EQ(lErr.substr(lError + lMessage.size(), 1), "\r") << lErr;
  EXPECT_NE(lErr.find(STATUS_MARK, lError), std::string::npos) << lErr;
}

TEST(CliStatusLine, CtrlCErasesTheLine) {
  SKIP_ON_WINDOWS_TARGET("the terminal cases run the Linux build in tmux");
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TTempDir lDir;
  const std::string lRoot = lDir / "slow";
  MakeSlowTree(lRoot, 40);
  // The shell's trap lets the program take the signal as usual and the
  // script go on to say how it ended.
  TTmuxTerminal lTerminal(lDir.Path(), "trap 'echo interrupted' INT\n" +
                                           SlowCommand("'" + lRoot + "' > '" + lDir / "list.csv" + "'"));
  ASSERT_TRUE(lTerminal.WaitFor(STATUS_MARK)) << lTerminal.Screen();
  lTerminal.SendKeys("C-c");
  ASSERT_TRUE(lTerminal.WaitFor("[exit ")) << lTerminal.Screen();
  const std::string lScreen = lTerminal.Screen();
  EXPECT_EQ(lScreen.find("lines/s"), std::string::npos) << lScreen;
  EXPECT_EQ(lScreen.find("files"), std::string::npos) << lScreen;
  // Ended by the signal, as without the line.
  EXPECT_NE(lScreen.find("[exit 130]"), std::string::npos) << lScreen;
}
