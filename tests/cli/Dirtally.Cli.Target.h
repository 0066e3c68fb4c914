// The program the CLI tests run: the Linux build, or, when DIRTALLY_TEST_EXE
// names a Windows executable, that executable under Wine. Expectations differ
// only where the systems do: the path style (fixtures are seen on drive Z:),
// the system's message texts, the regional formats and the exit status that
// reaches a Linux parent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Tarn.TestSupport.h"

namespace TCliTarget {
bool IsWindows();
// Whether pArguments reach the program as they are. The Windows program's
// runtime removes every double quote of its command line (a backslash is no
// escape there), so an argument that holds one cannot be given to it.
bool CanPassAsTheyAre(const std::vector<std::string>& pArguments);
// A fixture path as the program sees and shows it ("Z:\tmp\x" under Wine).
std::string Path(const std::string& pLinuxPath);
// Runs the program with pArguments (paths already given by Path).
TRunResult Run(const std::vector<std::string>& pArguments, const TRunOptions& pOptions = {});
// The program as the Windows side names it ("Z:\\...\\dirtally.exe"); only
// for the Windows target.
std::string WindowsProgramPath();
// Runs the batch file pBatchFile (a Linux path) with the system's command
// interpreter, as "cmd /c" does; only for the Windows target.
TRunResult RunBatchFile(const std::string& pBatchFile, const TRunOptions& pOptions = {});
// The command line that runs the program, for a shell script.
std::string ShellCommand();
// A time (seconds since 1970 UTC) as the listing shows it in the zone UTC
// and the test's regional settings: the C locale on Linux; Wine has no C
// locale and gives the user the English (United States) formats.
std::string UtcText(long long pSeconds);
// The system's text for "path not found" (errors of the missing roots).
std::string PathNotFoundText();
// The owner name the program shows for files the test makes: the account
// the tests run as; under Wine, the Wine user, named as the Linux user.
std::string CurrentUserName();
// The exit status a Linux parent sees for a run that ends with the Windows
// number pExitCode (3, 87, 160, 195, 267, 1901, 126, 6, 112, ...): under
// Wine its low 8 bits, as the Windows program ends with the whole number;
// for the Linux program the number of its own its kind has there.
int ExitStatus(int pExitCode);
// The same for a run in which an item failed with the Windows number
// pExitCode (5 for access denied): the Linux program says 1 for any.
int ItemFailureStatus(int pExitCode);
// Runs the program through the shell with pSwitches (shell words) and the
// path pPath, both streams into the file pOutput, and answers what it wrote
// followed by its exit code, with the times of the title and of error lines
// written as "TIME"; the shell itself must succeed.
std::string CombinedListing(const std::string& pSwitches, const std::string& pPath, const std::string& pOutput,
                            const TRunOptions& pOptions = {});
}  // namespace TCliTarget

// For a case whose subject does not exist on the Windows side, or that Wine
// makes meaningless.
#define SKIP_ON_WINDOWS_TARGET(pReason) \
  if (TCliTarget::IsWindows()) GTEST_SKIP() << pReason
