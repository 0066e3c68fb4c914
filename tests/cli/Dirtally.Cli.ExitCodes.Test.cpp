// The exit status a script sees: a number of its own for every kind of
// ending, and the reader of a pipe going away ends the run as it ends other
// programs, not as a failure.
#include <sys/stat.h>

#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
std::string ShellWord(const std::string& pText) {
  std::string lWord = "'";
  for (char c : pText) lWord += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return lWord + "'";
}

// Runs the program through bash, pShellTail (redirections, a pipe) after
// its arguments; the result's status is the one the shell shows for the
// program itself.
TRunResult ThroughShell(const std::vector<std::string>& pArguments, const std::string& pShellTail,
                        const TRunOptions& pOptions = {}, const std::vector<std::string>& pPrefix = {}) {
  std::string lScript;
  for (const std::string& lWord : pPrefix) lScript += ShellWord(lWord) + " ";
  lScript += TCliTarget::ShellCommand();
  for (const std::string& lArgument : pArguments) lScript += " " + ShellWord(lArgument);
  lScript += " " + pShellTail + "; exit ${PIPESTATUS[0]}";
  return RunProgram("/bin/bash", {"-c", lScript}, pOptions);
}

// A folder listed so many times that the list is far longer than a pipe holds.
std::vector<std::string> LongListing(const std::string& pFolder) {
  return std::vector<std::string>(400, TCliTarget::Path(pFolder));
}

struct TFixture {
  TTempDir Dir;
  TFixture() {
    for (int i = 0; i < 40; ++i) WriteFile(Dir / ("file-" + std::to_string(i) + ".txt"), "x");
    WriteFile(Dir / "plain.txt", "not a folder");
    WriteFile(Dir / "report.docx", "no package");
  }
};
}  // namespace

// The shell shows 141 (killed by SIGPIPE) for the program at the head of a
// pipe whose reader left, as for any other program there; nothing is said
// on standard error. Under Wine the Windows program ends with its broken-pipe
// number.
TEST(CliExitStatus, AClosedPipeEndsTheRunQuietlyAsUnixToolsEnd) {
  TFixture lFixture;
  for (const char* lReader : {"| head -1 >/dev/null", "| head -c 1 >/dev/null", "| true"}) {
    SCOPED_TRACE(lReader);
    const TRunResult lResult = ThroughShell(LongListing(lFixture.Dir.Path()), lReader);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::IsWindows() ? 109 : 141) << lResult.Err;
    EXPECT_EQ(lResult.Err, "");
  }
  // The help screen too.
  const TRunResult lHelp = ThroughShell({"--help"}, "| head -c 1 >/dev/null");
  EXPECT_TRUE(lHelp.ExitStatus == 0 || lHelp.ExitStatus == (TCliTarget::IsWindows() ? 109 : 141)) << lHelp.ExitStatus;
  EXPECT_EQ(lHelp.Err, "");
}

// Each kind of ending a script can meet has its own number, below the 126
// and up that the shell takes for itself; they are the numbers the README
// and the manual page list. Before, a failed item ended with whatever error
// the system gave last (5 for access denied, 3 for a folder gone: the same
// as a missing root), 267 showed as 11, 1901 as 109, the number a closed
// pipe gave too, and 160, 195 and 126 collided with nothing only by luck.
TEST(CliExitStatus, EveryKindOfEndingHasANumberOfItsOwn) {
  SKIP_ON_WINDOWS_TARGET("Windows keeps the system's numbers");
  TFixture lFixture;
  const std::string lDir = lFixture.Dir.Path();
  const std::string lTree = lFixture.Dir / "tree";
  WriteFile(lTree + "/open/a.txt", "a");
  WriteFile(lTree + "/locked/b.txt", "b");
  const std::string lNoModule = lFixture.Dir / "no-module";
  mkdir(lNoModule.c_str(), 0755);
  struct TCase {
    std::string Kind;
    std::vector<std::string> Arguments;
    std::string ShellTail;
    int Status;
    std::map<std::string, std::string> Environment;
    bool WithoutCapabilities;
  };
  const TCase CASES[] = {
      {"every path listed", {lDir}, ">/dev/null", 0, {}, false},
      {"an item that could not be read", {lTree}, ">/dev/null", 1, {}, true},
      {"a missing path", {lFixture.Dir / "missing"}, ">/dev/null", 3, {}, false},
      {"a missing path before another", {lFixture.Dir / "missing", lDir}, ">/dev/null", 87, {}, false},
      {"a switch without its value", {"/USERNAME"}, ">/dev/null", 60, {}, false},
      {"a minimum size that is no number", {"/MINSIZE", "12kb", lDir}, ">/dev/null", 95, {}, false},
      {"a file where a folder is expected", {lFixture.Dir / "plain.txt"}, ">/dev/null", 11, {}, false},
      {"a date that is no date", {"/MINDATE", "2020-13-01", lDir}, ">/dev/null", 109, {}, false},
      {"the readers' module missing",
       {"/USECOLUMNS", "NAME,System.Title", lDir},
       ">/dev/null",
       26,
       {{"DIRTALLY_MODULE_DIR", lNoModule}},
       false},
      {"an unhandled exception", {"/TESTEXCEPTION"}, ">/dev/null", 31, {}, false},
      {"standard output closed", {lDir}, ">&-", 6, {}, false},
      {"a full disk", {lDir}, ">/dev/full", 112, {}, false},
      {"the reader of the pipe gone", LongListing(lDir), "| head -1 >/dev/null", 141, {}, false},
  };
  if (!CanDropCapabilities()) GTEST_SKIP() << "setpriv cannot drop capabilities here";
  chmod((lTree + "/locked").c_str(), 0);
  std::set<int> lStatuses;
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Kind);
    TRunOptions lOptions;
    lOptions.Environment = lCase.Environment;
    const TRunResult lResult = ThroughShell(lCase.Arguments, lCase.ShellTail, lOptions,
                                            lCase.WithoutCapabilities ? DropCapabilitiesPrefix() : std::vector<std::string>{});
    EXPECT_EQ(lResult.ExitStatus, lCase.Status) << lResult.Err.substr(0, 500);
    EXPECT_TRUE(lStatuses.insert(lCase.Status).second) << lCase.Status << " stands for two kinds";
    EXPECT_TRUE(lCase.Status < 126 || lCase.Status == 141) << lCase.Status;
  }
  chmod((lTree + "/locked").c_str(), 0755);

  // The manual page's EXIT STATUS and the README's table give each number.
  const std::string lPage = ReadText(std::string(DIRTALLY_BUILD_DIR) + "/dirtally.1");
  const size_t lSection = lPage.find(".SH EXIT STATUS");
  ASSERT_NE(lSection, std::string::npos);
  const std::string lExitStatus = lPage.substr(lSection, lPage.find(".SH ", lSection + 1) - lSection);
  const std::string lReadme = ReadText(std::string(DIRTALLY_TEST_DATA) + "/../../README.md");
  for (int lStatus : lStatuses) {
    if (lStatus == 141) continue;
    EXPECT_TRUE(std::regex_search(lExitStatus, std::regex("\\n\\.B " + std::to_string(lStatus) + "\\n")))
        << lStatus << " is not in the manual page:\n" << lExitStatus;
    EXPECT_TRUE(std::regex_search(lReadme, std::regex("\\n\\| " + std::to_string(lStatus) + " \\|")))
        << lStatus << " is not in the README's table";
  }
}
