// The debug log of the library code: lines for support, not for users. They
// are written only in debug mode, which the switches /DEBUGLOG and /DEBUGMODE
// turn on; the parser does not know them. Every line goes to the message
// manager at debug level, so it reaches the debug log file on the desktop
// and any other handler that takes debug messages (the /DEBUG file).
#pragma once

#include <cstdarg>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/Tarn.PathUtils.h"

class TDebug {
 public:
  static constexpr int MAX_NESTING_DEPTH = 20;

  // Writes pText as one debug line. A positive pDepthChange indents this line
  // and the following ones further; a negative one takes the indentation
  // back after this line. Nothing is written outside debug mode, but the
  // first call of the process sets up the (then silent) log file handler.
  // Raises nothing: a log file that cannot be written is said once on
  // standard error, and its lines are lost.
  static void Write(const std::string& pText, int pDepthChange = 0);
  // printf-style formatting, then Write.
  static void WriteFormat(int pDepthChange, const char* pFormat, ...);
  // The exception's class and message, a line break and pText.
  static void WriteException(const std::string& pText, const std::exception& pException,
                             int pDepthChange = 0);
  static void WriteException(const std::exception& pException, int pDepthChange = 0);
  // The debug log file: the desktop's "<product> Debug Logs" folder and
  // "<product>-V<version>-DebugLog.txt", made valid. Computed once.
  static std::string GetDebugLogFilePath();
  static bool IsDebugMode();
  // The lines a debug log starts with: what runs, which version, where, and
  // the command line with its passwords masked.
  static std::vector<std::string> StartLines();
  // At program start: in debug mode the log gets its start lines at once, so
  // that a run in which no library code writes a line still leaves its log.
  static void Start();
  // At program end: no more lines, and the log file handler falls silent.
  static void SwitchOff();

  // What the unit does, apart from the process's state (the tests use these).

  // True when an argument after the program's name is "/" or "-" followed by
  // exactly DEBUGLOG or DEBUGMODE, in any case.
  static bool HasDebugSwitch(const std::vector<std::string>& pArguments);
  // The arguments joined by blanks (those holding a blank in double quotes),
  // with the value of /PASSWORD and /ENCRYPTEDPASSWORD (the next argument, or
  // what follows a colon or equals sign in the same one) as asterisks.
  static std::string MaskedCommandLine(const std::vector<std::string>& pArguments);
  // pPath made valid with pReplacement. In the file name (the last
  // component) each of : \ / * ? < > | " and every control character is
  // replaced, and blanks are trimmed at both ends. In the folder part every
  // control character and every character that a folder name of the style
  // may not hold is replaced (a drive colon is kept), blanks next to a
  // delimiter are dropped, and a run of delimiters is written once, except
  // the two that begin a network path.
  static std::string MakeValidFilePath(std::string_view pPath, char pReplacement,
                                       TPathStyle pStyle = NATIVE_PATH_STYLE);
  // The debug log file path for the given desktop folder, product name,
  // program path (whose name stands in for an empty product name) and version.
  static std::string BuildDebugLogFilePath(const std::string& pDesktopFolder, const std::string& pProductName,
                                           const std::string& pProgramPath, const std::string& pVersion,
                                           TPathStyle pStyle = NATIVE_PATH_STYLE);
  // Applies pDepthChange to the process-wide nesting depth as Write does and
  // answers the indented line.
  static std::string IndentLine(const std::string& pText, int pDepthChange);
  static int NestingDepth();
  static void ResetNestingDepthForTesting();
  // Turns debug mode on or off for the lines of library code under test.
  // The log file stays silent: the lines reach only the handlers the test
  // enregisters.
  static void SetDebugModeForTesting(bool pOn);

 private:
  static void EnsureInitialized();
};
