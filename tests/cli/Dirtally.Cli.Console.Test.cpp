// How the program's two output streams behave when they are closed, failing,
// shared or terminals.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";

TRunResult Dirtally(const std::vector<std::string>& pArguments, const TRunOptions& pOptions = {}) {
  return TCliTarget::Run(pArguments, pOptions);
}

// A fixture path as the program shows it.
std::string P(const std::string& pPath) { return TCliTarget::Path(pPath); }

// Runs the program through bash with pRedirections after its arguments.
TRunResult DirtallyRedirected(const std::vector<std::string>& pArguments, const std::string& pRedirections) {
  std::string lScript = TCliTarget::ShellCommand();
  for (const std::string& lArgument : pArguments) lScript += " '" + lArgument + "'";
  return RunProgram("bash", {"-c", lScript + " " + pRedirections});
}

size_t CountOf(const std::string& pText, const std::string& pPart) {
  size_t lCount = 0;
  for (size_t i = pText.find(pPart); i != std::string::npos; i = pText.find(pPart, i + 1)) ++lCount;
  return lCount;
}

// A folder with a few files, and the path of a missing one beside it.
struct TFixture {
  TTempDir Dir;
  std::string Missing;
  std::string Path;  // as the program sees it
  TFixture() : Missing(P(Dir / "missing")), Path(P(Dir.Path())) {
    for (int i = 0; i < 20; ++i) WriteFile(Dir / ("file-" + std::to_string(i) + ".txt"));
  }
};
}  // namespace

TEST(CliConsoleStreams, FailingStandardErrorChangesNeitherListNorExitCode) {
  TFixture lFixture;
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Redirection;
    int ExitStatus;
  };
  const TCase CASES[] = {
      {{lFixture.Path}, "2>/dev/full", 0},
      {{lFixture.Path}, "2>&-", 0},
      // The error itself cannot be shown, but its exit code stays.
      {{lFixture.Path, lFixture.Missing}, "2>/dev/full", 3},
      {{lFixture.Path, lFixture.Missing}, "2>&-", 3},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Redirection + " with " + std::to_string(lCase.Arguments.size()) + " arguments");
    TRunResult lExpected = Dirtally(lCase.Arguments);
    TRunResult lResult = DirtallyRedirected(lCase.Arguments, lCase.Redirection);
    EXPECT_EQ(lResult.ExitStatus, lCase.ExitStatus);
    EXPECT_EQ(lResult.Out, lExpected.Out);
    EXPECT_NE(lResult.Out.find("\"file-19.txt\","), std::string::npos);
  }
}

TEST(CliConsoleStreams, ListThatCannotBeWrittenFailsTheRun) {
  TFixture lFixture;
  struct TCase {
    std::string Redirection;
    int ExitStatus;    // the system's error number for the failed write
    std::string Error, WineError;
  };
  const TCase CASES[] = {
      {">&-", 6, "Write error: Bad file descriptor\r\n", "Write error: Invalid handle.\r\n"},
      {">/dev/full", 112, "Write error: No space left on device\r\n", "Write error: Disk full.\r\n"},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Redirection);
    TRunResult lResult = DirtallyRedirected({lFixture.Path}, lCase.Redirection);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(lCase.ExitStatus));
    EXPECT_EQ(lResult.Err, BOM + (TCliTarget::IsWindows() ? lCase.WineError : lCase.Error));
  }
}

TEST(CliConsoleStreams, StreamsSharingAFileGetOneByteOrderMark) {
  TFixture lFixture;
  const std::string lOut = lFixture.Dir / "out.csv", lErr = lFixture.Dir / "err.txt";
  struct TCase {
    std::string Redirection;
    size_t OutMarks, ErrMarks;  // at the start of each file
  };
  const TCase CASES[] = {
      {"> '" + lOut + "' 2>&1", 1, 0},
      {"2>&1 | cat > '" + lOut + "'; exit ${PIPESTATUS[0]}", 1, 0},
      // Two files keep a mark each.
      {"> '" + lOut + "' 2> '" + lErr + "'", 1, 1},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Redirection);
    std::remove(lOut.c_str());
    std::remove(lErr.c_str());
    TRunResult lResult = DirtallyRedirected({lFixture.Path, lFixture.Missing}, lCase.Redirection);
    EXPECT_EQ(lResult.ExitStatus, 3);
    std::string lOutText = ReadText(lOut), lErrText = ReadText(lErr);
    EXPECT_TRUE(lOutText.starts_with(BOM)) << lOutText;
    EXPECT_EQ(CountOf(lOutText, BOM), lCase.OutMarks);
    EXPECT_EQ(CountOf(lErrText, BOM), lCase.ErrMarks);
    EXPECT_EQ(lErrText.starts_with(BOM), lCase.ErrMarks == 1);
    // Both the list and the error are there.
    EXPECT_NE((lOutText + lErrText).find("\"file-19.txt\","), std::string::npos);
    EXPECT_NE((lOutText + lErrText).find("Error 3: "), std::string::npos);
  }
}

TEST(CliConsoleStreams, TerminalShowsControlCharactersAndRedirectedStreamKeepsThem) {
  SKIP_ON_WINDOWS_TARGET("Windows names cannot hold control characters; Wine hides such Unix names");
  TTempDir lDir;
  const std::string lName = "e\x1b]0;retitled\x07 \xC2\x9B" "2J.txt";
  const std::string lShown = "e\\x1B]0;retitled\\x07 \\xC2\\x9B2J.txt";
  const std::string lMissing = "gone\x1b[2J";
  const std::string lMissingShown = "gone\\x1B[2J";
  WriteFile(lDir / lName);
  struct TCase {
    bool OutTerminal, ErrTerminal;
    bool Colour;
  };
  const TCase CASES[] = {
      {true, true, false},
      {false, true, true},
      {true, false, false},
      {false, false, false},
  };
  for (const TCase& lCase : CASES) {
    // Wine draws a console on a terminal with escapes of its own (cursor,
    // line wrapping), so only the redirected streams are compared there.
    if (TCliTarget::IsWindows() && (lCase.OutTerminal || lCase.ErrTerminal)) continue;
    SCOPED_TRACE(testing::Message() << lCase.OutTerminal << lCase.ErrTerminal);
    TRunOptions lOptions;
    lOptions.OutputToTerminal = lCase.OutTerminal;
    lOptions.ErrorToTerminal = lCase.ErrTerminal;
    lOptions.Environment = {{"TERM", "xterm"}};
    TRunResult lResult = Dirtally({P(lDir.Path()), P(lDir / lMissing)}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 3);
    const std::string lListed = "\"" + (lCase.OutTerminal ? lShown : lName) + "\",0,";
    EXPECT_NE(lResult.Out.find(lListed), std::string::npos) << lResult.Out;
    EXPECT_TRUE(lResult.Out.ends_with("\"\r\n")) << lResult.Out;
    const std::string lReported = (lCase.ErrTerminal ? lMissingShown : lMissing) + "\r\n";
    // The error colour is the program's own escape sequence and still works.
    std::string lError = lResult.Err;
    if (lCase.Colour) {
      ASSERT_TRUE(lError.starts_with("\x1b[91m") && lError.ends_with("\x1b[0m")) << lError;
      lError = lError.substr(5, lError.size() - 9);
    }
    EXPECT_TRUE(lError.ends_with(lReported)) << lError;
    if (lCase.OutTerminal) {
      EXPECT_EQ(lResult.Out.find_first_of("\x1b\x07"), std::string::npos);
    }
    if (lCase.ErrTerminal) {
      EXPECT_EQ(lError.find_first_of("\x1b\x07"), std::string::npos);
    }
  }
}
