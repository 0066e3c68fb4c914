// Process, console, clock and locale services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Types.h"

// What ended a run, as a script may want to tell it apart.
enum class TExitKind {
  ekSuccess,             // every path was listed completely
  ekItemFailed,          // an item failed in a walk; the rest was listed
  ekPathNotFound,        // a root that does not exist or that nothing lists
  ekInvalidParameter,    // an argument or switch value was refused
  ekMissingValue,        // a switch value is missing or malformed
  ekInvalidMinimumSize,  // a /MINSIZE value that is no integer
  ekNotAFolder,          // a file where a folder or zip archive is expected
  ekInvalidDate,         // a /MINDATE or /MAXDATE value that is no date
  ekReadersNotLoaded,    // the module of the property readers is missing
  ekInternalError,       // an unexpected exception ended the program
  ekOutputClosed,        // standard output is closed
  ekDiskFull,            // standard output's disk is full
  ekOutputFailed,        // standard output failed otherwise
  ekBrokenPipe,          // the reader of the list went away (no failure)
};

// How a run ended: its kind and the Windows error number that says it.
struct TExitCode {
  TExitKind Kind = TExitKind::ekSuccess;
  uint32_t Code = 0;
};

namespace TProcess {
// Once at start: the user's locale, no SIGPIPE (a closed pipe becomes a write
// error), and the open-file limit raised so that deep trees can be walked.
// A standard stream that was closed gets a placeholder that fails every read
// and write, so no file or folder opened later can take its number (and
// receive the listing).
void Initialize();
// Whether the process runs with more rights than the user who started it:
// a set-user-id or set-group-id program, or one whose file carries
// capabilities (the system marks such a start as secure). Such a run takes
// no path, module or library location from the environment: Initialize
// leaves it only the settings that name none (locale, zone, terminal, the
// program's own tuning), sets HOME from the user database, and the program's
// module is loaded only from where it is installed. Always false on Windows,
// where a program cannot be given more rights than its user has.
bool HasRaisedRights();
// The program's arguments in UTF-8, the program's own name first. Where the
// system hands them over in another form (UTF-16 on Windows), pArgv is not used.
std::vector<std::string> Arguments(int pArgc, char** pArgv);
// Whether every double quote in the arguments is the user's own: true where
// a shell split the command line and took off the quotes it used (POSIX),
// false where the program splits its own command line (Windows) and quotes
// that enclose a value are left for the parser to take off.
bool ArgumentQuotesAreTheUsers();
// The process's own arguments, the program's name first, for code that reads
// switches by itself before (or without) the parser: what Arguments handed
// out, else what the system keeps of the command line (/proc/self/cmdline,
// GetCommandLineW). Empty when neither can be read.
std::vector<std::string> CommandLineArguments();
// Overwrites with asterisks the pLength bytes at pOffset of argument
// pArgument (counted as Arguments hands them out, the program's name 0) in
// the command line that the system shows of this process (ps,
// /proc/<pid>/cmdline, the process's own command line on Windows); nothing
// else of the line changes, and the copies Arguments handed out keep them.
// A place beyond the argument is cut to its end.
void HideInCommandLine(size_t pArgument, size_t pOffset, size_t pLength);
// The system's name and version for a log: "Linux 6.1.0-18-amd64 #1 SMP ..."
// (uname), "Windows 10.0 Build 19045" (RtlGetVersion).
std::string OperatingSystemDescription();
std::optional<std::string> GetEnv(const std::string& pName);
// The status the process ends with. Windows keeps the whole 32-bit number,
// so there it is pExit.Code, the Windows error number. A Linux parent sees
// only 8 bits, of which the shell takes 126 and up for itself (cannot run,
// not found, killed by a signal): there each kind has a number of its own
// below 126 (the table in the posix side), whatever the code.
int ExitStatus(const TExitCode& pExit);
// Every kind of ending with the status it gives on this system, in the
// order of TExitKind; for the manual page and the tests. -1 where the
// status is the Windows number of the failure itself (Windows only).
struct TExitStatusRow {
  TExitKind Kind;
  int Status;
};
const std::vector<TExitStatusRow>& ExitStatusTable();
// Ends the process as a write to a closed pipe ends a program: on Linux
// killed by SIGPIPE (the shell shows 141), at once and without a word. On
// Windows, which has no such signal, it returns, and the program ends with
// the broken-pipe error number (109).
void EndByBrokenPipe();
// Has pHandler run when the user interrupts or ends the program (Ctrl+C,
// Ctrl+Break, SIGINT, SIGTERM, closing the console window); the program then
// ends as it would have without it. On POSIX the handler runs in a signal
// handler, so it may only do what is safe there (write to a stream).
// nullptr takes the handler away.
void SetInterruptHandler(void (*pHandler)());
// The product version of the running program ("0.2.0"), as the help screen shows it.
std::string ProductVersion();
// The product name of the running program ("Dirtally").
std::string ProductName();
// How many files the process may have open at once (the soft limit).
uint64_t OpenFileLimit();
// This computer's host name (its DNS name when the system knows one).
std::string GetHostName();
// How many processors this process may run on, at least 1: the processors
// of its affinity mask (sched_getaffinity, GetProcessAffinityMask), fewer
// where a CPU quota of its control group (cgroup v2 cpu.max) allows less
// time than that. Read once; every pool of threads is sized from it.
unsigned UsableProcessors();
// The processors a quota allows: the text of a cpu.max file ("max 100000",
// "150000 100000": quota and period in microseconds), rounded up; 0 where
// it sets no limit or cannot be read.
unsigned ProcessorsOfQuota(const std::string& pCpuMax);
}  // namespace TProcess

namespace TProgramParts {
// The Windows number of the first part of the program that could not be
// loaded when it was needed (126: the module of the property readers); 0
// while none failed. A run that failed in nothing else ends with it.
uint32_t LoadError();
void RecordLoadError(uint32_t pCode);
}  // namespace TProgramParts

namespace TUserFolders {
// The user's documents and desktop folders: the XDG user directories
// (XDG_DOCUMENTS_DIR, XDG_DESKTOP_DIR in the environment or in
// $XDG_CONFIG_HOME/user-dirs.dirs), else $HOME/Documents and $HOME/Desktop.
std::string GetDocumentsFolder();
std::string GetDesktopFolder();
}  // namespace TUserFolders

enum class TStdStream { ssOutput, ssError };

namespace TStdStreams {
// True when the stream is an interactive terminal. A closed stream is not one:
// it counts as redirected, so writing to it fails.
bool IsTerminal(TStdStream pStream);
// True when both streams lead to the same open file, pipe or device (the same
// device and inode), as with "> list.csv 2>&1"; false when either cannot be
// examined.
bool IsSameTarget(TStdStream pFirst, TStdStream pSecond);
// The width in columns of the terminal the stream writes to, read afresh at
// every call (the user may resize it); 80 when the terminal does not say. 0
// when the stream is no terminal (on Windows: no console, or no handle).
int TerminalColumns(TStdStream pStream);
// Writes all of pData; answers false and sets pError when the write fails.
bool WriteAll(TStdStream pStream, const char* pData, size_t pLength, TOSError& pError);
// Reads one line from standard input (or up to its end).
void ReadLine();
}  // namespace TStdStreams

// A broken-down local date and time.
struct TLocalDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int DayOfWeek = 0;          // 0 = Sunday
  int UtcOffsetMinutes = 0;   // east of UTC positive
};

namespace TClock {
// Milliseconds since an arbitrary start, never going back.
uint64_t GetTickCount64();
// Lets a test stand in for the tick count; nullptr goes back to the system's.
using TTickSource = uint64_t (*)();
void ReplaceTickSourceForTesting(TTickSource pSource);
// Blocks the calling thread for pMilliseconds.
void Sleep(uint32_t pMilliseconds);
// Lets a test stand in for the wait (to advance its own tick source instead);
// nullptr goes back to the system's.
using TSleepFunction = void (*)(uint32_t pMilliseconds);
void ReplaceSleepForTesting(TSleepFunction pSleep);
// The current time as a file time.
TTarnFileTime NowUtc();
// The largest file time the system converts: FILETIME values are signed.
constexpr TTarnFileTime MAX_CONVERTIBLE_FILE_TIME = 0x7FFFFFFFFFFFFFFFULL;
// A file time in the current time zone (TZ and the system's zone database);
// false when it cannot be converted (above MAX_CONVERTIBLE_FILE_TIME).
bool ToLocal(TTarnFileTime pTime, TLocalDateTime& pLocal);
// To be called after the process's time zone was set anew (TZ changed and
// tzset called): ToLocal keeps what it converted last, in the zone it had.
void ZoneChanged();
// A local date and time to a file time, with the current zone's rules;
// false for a time before 1601 or beyond the file time range.
bool FromLocal(const TLocalDateTime& pLocal, TTarnFileTime& pTime);
}  // namespace TClock

// Regional settings, read once from the user's locale.
struct TLocaleSettings {
  std::string ShortDatePattern;  // in the program's pattern letters (yyyy-mm-dd)
  std::string ShortTimePattern;
  std::string LongTimePattern;
  char DateSeparator = '-';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator;
  std::vector<std::string> ShortMonthNames, LongMonthNames;  // 12 each
  std::vector<std::string> ShortDayNames, LongDayNames;      // 7 each, Sunday first
  std::string TimeAMString = "AM", TimePMString = "PM";
};

namespace TLocale {
// The process's regional settings: read at first use from the locale the
// environment names (LC_ALL, LC_TIME / LC_NUMERIC, LANG), the C locale's when
// that locale is not installed.
const TLocaleSettings& Settings();
// The settings of a named locale ("de_DE.UTF-8"); "" is the environment's.
// Empty when the locale is not installed.
std::optional<TLocaleSettings> ReadSettings(const std::string& pLocaleName);
// Replaces the process's settings (Settings() answers the new ones).
void SetSettings(const TLocaleSettings& pSettings);
// Grows by one at every SetSettings, so that what is derived from the
// settings can tell when to derive it again.
uint64_t SettingsGeneration();
}  // namespace TLocale
