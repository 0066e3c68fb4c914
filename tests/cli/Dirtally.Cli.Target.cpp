/*
 * Picks the program under test from the environment at each call and hides the difference between
 * its two targets. Run starts the Linux binary directly or hands the executable to wine with the
 * environment WineOptions adds, while ShellCommand puts the same choice into text for a script.
 * The remaining functions turn fixture paths, times, messages and exit codes into what the chosen
 * target shows, so a test can state one expectation for both.
 */
#include "cli/Dirtally.Cli.Target.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>

namespace TCliTarget {
namespace {
const char* WindowsExecutable() {
  const char* lExe = std::getenv("DIRTALLY_TEST_EXE");
  // An empty variable counts as unset. The pointer belongs to the environment, so callers must not
  // free it.
  return lExe != nullptr && *lExe != '\0' ? lExe : nullptr;
}
}  // namespace

bool IsWindows() { return WindowsExecutable() != nullptr; }

bool CanPassAsTheyAre(const std::vector<std::string>& pArguments) {
  return !IsWindows() || std::none_of(pArguments.begin(), pArguments.end(), [](const std::string& pArgument) {
    return pArgument.find('"') != std::string::npos;
  });
}

std::string Path(const std::string& pLinuxPath) {
  // Relative paths stay as they are, and so does a path already converted, since it starts with
  // "Z" and not "/".
  if (!IsWindows() || !pLinuxPath.starts_with('/')) return pLinuxPath;
  std::string lPath = "Z:" + pLinuxPath;
  for (char& c : lPath)
    if (c == '/') c = '\\';
  return lPath;
}

namespace {
// What a program under Wine needs of the test's environment.
TRunOptions WineOptions(const TRunOptions& pOptions) {
  TRunOptions lOptions = pOptions;
  // The prefix is made once per test run by the script that runs the suite.
  for (const char* lName : {"WINEPREFIX", "HOME", "WINESERVER"}) {
    // emplace keeps an entry that is already there, so a value set by the test case wins over the
    // inherited one.
    if (const char* lValue = std::getenv(lName)) lOptions.Environment.emplace(lName, lValue);
  }
  lOptions.Environment.emplace("WINEDEBUG", "-all");
  return lOptions;
}
}  // namespace

TRunResult Run(const std::vector<std::string>& pArguments, const TRunOptions& pOptions) {
  if (!IsWindows()) return RunProgram(DIRTALLY_BINARY, pArguments, pOptions);
  std::vector<std::string> lArguments = {WindowsExecutable()};
  lArguments.insert(lArguments.end(), pArguments.begin(), pArguments.end());
  return RunProgram("wine", lArguments, WineOptions(pOptions));
}

std::string WindowsProgramPath() {
  const char* lExe = WindowsExecutable();
  if (lExe == nullptr) return std::string();
  // With a null buffer realpath allocates the result, which is freed below once Path has built its
  // string. On failure it gives null, and the path is used as it was given.
  char* lFull = realpath(lExe, nullptr);
  std::string lPath = Path(lFull != nullptr ? lFull : lExe);
  free(lFull);
  return lPath;
}

TRunResult RunBatchFile(const std::string& pBatchFile, const TRunOptions& pOptions) {
  return RunProgram("wine", {"cmd", "/c", Path(pBatchFile)}, WineOptions(pOptions));
}

std::string ShellCommand() {
  if (!IsWindows()) return std::string("\"") + DIRTALLY_BINARY + "\"";
  std::string lCommand = "WINEDEBUG=-all ";
  if (const char* lPrefix = std::getenv("WINEPREFIX")) lCommand += "WINEPREFIX='" + std::string(lPrefix) + "' ";
  return lCommand + "wine \"" + WindowsExecutable() + "\"";
}

std::string UtcText(long long pSeconds) {
  time_t lTime = static_cast<time_t>(pSeconds);
  struct tm lTm;
  gmtime_r(&lTime, &lTm);
  char lText[40];
  if (!IsWindows()) {
    strftime(lText, sizeof lText, "%Y-%m-%d %H:%M:%S", &lTm);
    return lText;
  }
  // M/d/yyyy h:mm:ss tt
  int lHour = lTm.tm_hour % 12 == 0 ? 12 : lTm.tm_hour % 12;
  // Hours 0 and 12 both show as 12: 1600000000 gives "9/13/2020 12:26:40 PM".
  snprintf(lText, sizeof lText, "%d/%d/%d %d:%02d:%02d %s", lTm.tm_mon + 1, lTm.tm_mday, lTm.tm_year + 1900,
           lHour, lTm.tm_min, lTm.tm_sec, lTm.tm_hour < 12 ? "AM" : "PM");
  return lText;
}

std::string PathNotFoundText() { return IsWindows() ? "Path not found" : "No such file or directory"; }

std::string CurrentUserName() {
  // An account without a passwd entry is named by its numeric user id.
  passwd* lEntry = getpwuid(geteuid());
  return lEntry ? lEntry->pw_name : std::to_string(geteuid());
}

int ExitStatus(int pExitCode) {
  // 267 becomes 11 and 1901 becomes 109, while 160 stays 160.
  if (IsWindows()) return pExitCode & 0xFF;
  // The numbers the README and the manual page give.
  static const std::map<int, int> LINUX_STATUS = {{0, 0},   {3, 3},     {6, 6},    {31, 31},   {87, 87},
                                                  {112, 112}, {126, 26}, {160, 60}, {195, 95}, {267, 11},
                                                  {1901, 109}};
  const auto lStatus = LINUX_STATUS.find(pExitCode);
  // EXPECT_NE records the failure but does not stop, so the iterator is tested again before it is
  // read.
  EXPECT_NE(lStatus, LINUX_STATUS.end()) << pExitCode << " is no code a run ends with";
  return lStatus != LINUX_STATUS.end() ? lStatus->second : -1;
}

int ItemFailureStatus(int pExitCode) { return IsWindows() ? pExitCode & 0xFF : 1; }

std::string CombinedListing(const std::string& pSwitches, const std::string& pPath, const std::string& pOutput,
                            const TRunOptions& pOptions) {
  // The shell opens pOutput itself, so that stays a Linux path. The closing echo makes the script
  // end with 0 even when the program fails, whose own status becomes the last line of the file.
  const std::string lScript = ShellCommand() + " " + pSwitches + " \"" + Path(pPath) + "\" > \"" + pOutput +
                              "\" 2>&1; echo $? >> \"" + pOutput + "\"";
  TRunResult lResult = RunProgram("/bin/sh", {"-c", lScript}, pOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  static const std::regex TIME_STAMP("\\d{4}-\\d\\d-\\d\\d[T ]\\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(ReadText(pOutput), TIME_STAMP, "TIME");
}
}  // namespace TCliTarget
