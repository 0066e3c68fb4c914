// Fixtures for the tests: temporary folder trees and running the program.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A temporary folder, removed (with everything in it) at the end of the test.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return fPath; }
#ifdef _WIN32
  std::string operator/(const std::string& pName) const { return fPath + "\\" + pName; }
#else
  std::string operator/(const std::string& pName) const { return fPath + "/" + pName; }
#endif

 private:
  std::string fPath;
};

// A path written in POSIX form, in the build's native style, so that a case
// is written once: on Windows "/srv/a" is "C:\srv\a", "//server/share" is
// "\\server\share" and "a/b" is "a\b"; on POSIX the text stays as it is.
// Wildcard texts that are paths ("*/lib/*.so") convert the same way.
inline std::string NativePath(std::string_view pPosixPath) {
  std::string lPath(pPosixPath);
#ifdef _WIN32
  if (lPath.starts_with('/') && !lPath.starts_with("//")) lPath.insert(0, "C:");
  std::replace(lPath.begin(), lPath.end(), '/', '\\');
#endif
  return lPath;
}

// Writes a file with the given content, creating its folders.
void WriteFile(const std::string& pPath, const std::string& pContent = std::string());
void MakeDirs(const std::string& pPath);
// The whole content of a file; empty when it cannot be read.
std::string ReadText(const std::string& pPath);
// Sets access and modification time (seconds since 1970 UTC).
void SetTimes(const std::string& pPath, long long pAccess, long long pModify);

struct TRunResult {
  std::string Out;
  std::string Err;
  int ExitStatus = -1;  // -1 when the program did not exit normally
  bool TimedOut = false;  // killed after TRunOptions::KillAfterSeconds
};

struct TRunOptions {
  // Added to a clean C/UTC environment, in which DIRTALLY_PROGRESS is "0".
  std::map<std::string, std::string> Environment;
  std::optional<std::string> Input;                // standard input; /dev/null when absent
  std::string WorkingDirectory;
  bool OutputToTerminal = false;  // standard output on a pseudo-terminal
  bool ErrorToTerminal = false;   // standard error on a pseudo-terminal
  std::vector<std::string> Prefix;  // e.g. a command that drops capabilities
  // When above 0, a program still running after this many seconds is killed
  // (TRunResult::TimedOut), so that a hang fails its test instead of the suite.
  int KillAfterSeconds = 0;
};

// Runs pProgram with pArguments and collects both streams and the exit status.
TRunResult RunProgram(const std::string& pProgram, const std::vector<std::string>& pArguments,
                      const TRunOptions& pOptions = TRunOptions());

// The lines of a text split at CR LF (the last, empty piece after a final CR LF dropped).
inline std::vector<std::string> SplitCrLf(const std::string& pText) {
  std::vector<std::string> lLines;
  size_t lStart = 0;
  for (;;) {
    size_t lEnd = pText.find("\r\n", lStart);
    if (lEnd == std::string::npos) {
      if (lStart < pText.size()) lLines.push_back(pText.substr(lStart));
      return lLines;
    }
    lLines.push_back(pText.substr(lStart, lEnd - lStart));
    lStart = lEnd + 2;
  }
}

// The lines of a listing (its byte-order mark dropped), sorted.
inline std::vector<std::string> SortedLines(const std::string& pOut) {
  std::string lOut = pOut;
  if (lOut.starts_with("\xEF\xBB\xBF")) lOut.erase(0, 3);
  std::vector<std::string> lLines = SplitCrLf(lOut);
  std::sort(lLines.begin(), lLines.end());
  return lLines;
}

// Whether setpriv can drop capabilities here (tests that need access denied).
bool CanDropCapabilities();
// The command prefix that runs a program with every capability dropped.
std::vector<std::string> DropCapabilitiesPrefix();
