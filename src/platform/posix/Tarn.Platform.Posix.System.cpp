#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.System.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace TProcess {
namespace {
// /dev/null opened against the stream's direction (standard input for
// writing, the others for reading), so that every use fails with EBADF just
// as on the closed stream.
void FillClosedStandardStreams() {
  for (int lFd = 0; lFd <= 2; ++lFd) {
    if (fcntl(lFd, F_GETFD) >= 0 || errno != EBADF) continue;
    int lPlaceholder = open("/dev/null", lFd == 0 ? O_WRONLY : O_RDONLY);
    if (lPlaceholder < 0) lPlaceholder = open("/", O_RDONLY | O_DIRECTORY);
    if (lPlaceholder < 0 || lPlaceholder == lFd) continue;
    dup2(lPlaceholder, lFd);
    close(lPlaceholder);
  }
}

bool IsKeptSetting(const std::string& pName, const std::string& pValue) {
  // Settings that name no file: a locale or language name with a slash
  // would be a path to locale data, a zone that begins with one a zone file.
  static const char* const KEPT[] = {"TERM",     "NO_COLOR", "COLUMNS", "LINES",
                                     "CI",       "USER",     "LOGNAME", "DIRTALLY_PARALLEL",
                                     "DIRTALLY_READ_AHEAD",    "DIRTALLY_PROGRESS",
                                     "DIRTALLY_NETWORK_TIMEOUT"};
  if (pName == "LANG" || pName == "LANGUAGE" || pName.starts_with("LC_"))
    return pValue.find('/') == std::string::npos;
  if (pName == "TZ")
    return !pValue.starts_with('/') && !pValue.starts_with(":/") && pValue.find("..") == std::string::npos;
  for (const char* lKept : KEPT)
    if (pName == lKept) return true;
  return false;
}

// What a run with raised rights keeps of the environment its user gave it:
// the settings of IsKeptSetting, the home folder of the user database, and
// a search path of the system's own folders. Everything else (module and
// library folders, configuration and data folders, certificate stores, the
// files libraries write their keys or logs to) is dropped before any
// library reads it.
void KeepOnlyTrustedEnvironment() {
  std::vector<std::string> lDropped;
  for (char** lEntry = environ; lEntry != nullptr && *lEntry != nullptr; ++lEntry) {
    const std::string lSetting = *lEntry;
    const size_t lEquals = lSetting.find('=');
    const std::string lName = lSetting.substr(0, lEquals);
    if (lEquals == std::string::npos || !IsKeptSetting(lName, lSetting.substr(lEquals + 1))) lDropped.push_back(lName);
  }
  for (const std::string& lName : lDropped) unsetenv(lName.c_str());
  struct passwd lEntry;
  struct passwd* lFound = nullptr;
  std::vector<char> lBuffer(16384);
  if (getpwuid_r(getuid(), &lEntry, lBuffer.data(), lBuffer.size(), &lFound) == 0 && lFound != nullptr &&
      lFound->pw_dir != nullptr && lFound->pw_dir[0] == '/')
    setenv("HOME", lFound->pw_dir, 1);
  setenv("PATH", "/usr/bin:/bin", 1);
}
}  // namespace

bool HasRaisedRights() {
  static const bool sRaised = [] {
    // Set for set-user-id and set-group-id programs and for a program whose
    // file capabilities gave it more than its user had.
    if (getauxval(AT_SECURE) != 0) return true;
    if (getuid() != geteuid() || getgid() != getegid()) return true;
    // Capabilities that a user other than root holds without a secure start.
    if (getuid() == 0) return false;
    struct __user_cap_header_struct lHeader {};
    lHeader.version = _LINUX_CAPABILITY_VERSION_3;
    struct __user_cap_data_struct lData[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &lHeader, lData) != 0) return false;
    for (const auto& lSet : lData)
      if (lSet.permitted != 0) return true;
    return false;
  }();
  return sRaised;
}

void Initialize() {
  FillClosedStandardStreams();
  // Before the locale is read, and before any library reads the environment.
  if (HasRaisedRights()) KeepOnlyTrustedEnvironment();
  setlocale(LC_ALL, "");
  // Without TZ the C library looks at the default zone file again at every
  // mktime (the zip library calls it for every entry of an archive's
  // directory, from every thread that opens one); the same file named in TZ
  // is read once. Set before any thread starts.
  if (getenv("TZ") == nullptr) {
    setenv("TZ", ":/etc/localtime", 0);
    TClock::ZoneChanged();
  }
  signal(SIGPIPE, SIG_IGN);
  struct rlimit lLimit;
  if (getrlimit(RLIMIT_NOFILE, &lLimit) == 0 && lLimit.rlim_cur < lLimit.rlim_max) {
    lLimit.rlim_cur = lLimit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lLimit);
  }
}

namespace {
// A static inside a function is built on first use, so it is ready no matter in which order the
// source files are initialized.
std::vector<std::string>& HandedOutArguments() {
  static std::vector<std::string> sArguments;
  return sArguments;
}

// The argument vector the process was started with.
std::pair<int, char**>& ArgumentMemory() {
  static std::pair<int, char**> sMemory{0, nullptr};
  return sMemory;
}
}  // namespace

// Keeps both a copy of the strings, for CommandLineArguments, and the original vector, for
// HideInCommandLine. The vector is not copied and has to stay valid as long as the process may
// mask something in it.
std::vector<std::string> Arguments(int pArgc, char** pArgv) {
  std::vector<std::string> lArguments(pArgv, pArgv + pArgc);
  HandedOutArguments() = lArguments;
  ArgumentMemory() = {pArgc, pArgv};
  return lArguments;
}

bool ArgumentQuotesAreTheUsers() { return true; }

void HideInCommandLine(size_t pArgument, size_t pOffset, size_t pLength) {
  // The kernel shows the argument strings where they lie in the process's
  // memory, so they are overwritten in place.
  auto [lCount, lVector] = ArgumentMemory();
  if (lVector == nullptr || pArgument >= static_cast<size_t>(lCount) || lVector[pArgument] == nullptr) return;
  char* lArgument = lVector[pArgument];
  const size_t lSize = std::strlen(lArgument);
  if (pOffset >= lSize) return;
  std::memset(lArgument + pOffset, '*', std::min(pLength, lSize - pOffset));
}

std::vector<std::string> CommandLineArguments() {
  // The recorded copy comes first because it is unaffected by masking; /proc is read only when no
  // arguments were recorded.
  if (!HandedOutArguments().empty()) return HandedOutArguments();
  std::ifstream lIn("/proc/self/cmdline", std::ios::binary);
  std::string lAll((std::istreambuf_iterator<char>(lIn)), std::istreambuf_iterator<char>());
  std::vector<std::string> lArguments;
  size_t lStart = 0;
  while (lStart < lAll.size()) {
    // Arguments in /proc are each ended by a NUL, so "a\0\0b\0" gives "a", an empty string and
    // "b". A last piece without a NUL is taken up to the end.
    size_t lEnd = lAll.find('\0', lStart);
    if (lEnd == std::string::npos) lEnd = lAll.size();
    lArguments.push_back(lAll.substr(lStart, lEnd - lStart));
    lStart = lEnd + 1;
  }
  return lArguments;
}

std::string OperatingSystemDescription() {
  struct utsname lName;
  if (uname(&lName) != 0) return "Linux";
  return std::string(lName.sysname) + " " + lName.release + " " + lName.version;
}

std::string ProductVersion() { return DIRTALLY_VERSION; }

std::string ProductName() { return "Dirtally"; }

std::optional<std::string> GetEnv(const std::string& pName) {
  const char* lValue = getenv(pName.c_str());
  if (lValue == nullptr) return std::nullopt;
  return std::string(lValue);
}
// UINT64_MAX stands both for no limit and for a limit that could not be read.
uint64_t OpenFileLimit() {
  struct rlimit lLimit;
  if (getrlimit(RLIMIT_NOFILE, &lLimit) != 0 || lLimit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(lLimit.rlim_cur);
}

namespace {
// The processors of the affinity mask; 0 when it cannot be read.
unsigned AffinityProcessors() {
  // The mask is as large as the kernel's count of processors, which may
  // exceed the 1024 of a cpu_set_t.
  for (size_t lCount = 1024; lCount <= (1u << 20); lCount *= 2) {
    cpu_set_t* lSet = CPU_ALLOC(lCount);
    if (lSet == nullptr) return 0;
    const size_t lSize = CPU_ALLOC_SIZE(lCount);
    CPU_ZERO_S(lSize, lSet);
    if (sched_getaffinity(0, lSize, lSet) == 0) {
      const int lProcessors = CPU_COUNT_S(lSize, lSet);
      CPU_FREE(lSet);
      return lProcessors > 0 ? static_cast<unsigned>(lProcessors) : 0;
    }
    CPU_FREE(lSet);
    if (errno != EINVAL) return 0;
  }
  return 0;
}

// The tightest CPU quota on the way from the process's cgroup (v2) up to
// the root of the hierarchy it sees; 0 where none is set.
unsigned QuotaProcessors() {
  std::ifstream lGroups("/proc/self/cgroup");
  std::string lLine, lGroup;
  while (std::getline(lGroups, lLine))
    if (lLine.starts_with("0::")) lGroup = lLine.substr(3);
  if (lGroup.empty() || lGroup[0] != '/') return 0;
  unsigned lTightest = 0;
  for (;;) {
    std::ifstream lFile("/sys/fs/cgroup" + (lGroup == "/" ? std::string() : lGroup) + "/cpu.max");
    std::string lText;
    if (lFile && std::getline(lFile, lText)) {
      const unsigned lAllowed = ProcessorsOfQuota(lText);
      if (lAllowed != 0 && (lTightest == 0 || lAllowed < lTightest)) lTightest = lAllowed;
    }
    if (lGroup == "/") break;
    const size_t lSlash = lGroup.rfind('/');
    lGroup.resize(lSlash == 0 ? 1 : lSlash);
  }
  return lTightest;
}
}  // namespace

unsigned UsableProcessors() {
  static const unsigned sProcessors = [] {
    unsigned lProcessors = AffinityProcessors();
    if (lProcessors == 0) {
      const long lOnline = sysconf(_SC_NPROCESSORS_ONLN);
      lProcessors = lOnline > 0 ? static_cast<unsigned>(lOnline) : 1;
    }
    const unsigned lQuota = QuotaProcessors();
    if (lQuota != 0 && lQuota < lProcessors) lProcessors = lQuota;
    return lProcessors;
  }();
  return sProcessors;
}

// Numbers below 126 keep their Windows number (3, 6, 31, 87, 112). 267 and
// 1901 keep the low 8 bits a shell has always shown for them (11, 109: the
// broken pipe that also gave 109 is now a signal). 160, 195 and 126, whose
// low bits would be 126 or more, lose their leading 1. A failed item, whose
// Windows number is whatever the system said last, is 1, as for other tools
// that list what they can.
const std::vector<TExitStatusRow>& ExitStatusTable() {
  static const std::vector<TExitStatusRow> sTable = {
      {TExitKind::ekSuccess, 0},          {TExitKind::ekItemFailed, 1},
      {TExitKind::ekPathNotFound, 3},     {TExitKind::ekInvalidParameter, 87},
      {TExitKind::ekMissingValue, 60},    {TExitKind::ekInvalidMinimumSize, 95},
      {TExitKind::ekNotAFolder, 11},      {TExitKind::ekInvalidDate, 109},
      {TExitKind::ekReadersNotLoaded, 26}, {TExitKind::ekInternalError, 31},
      {TExitKind::ekOutputClosed, 6},     {TExitKind::ekDiskFull, 112},
      {TExitKind::ekOutputFailed, 29},    {TExitKind::ekBrokenPipe, 128 + SIGPIPE},
  };
  return sTable;
}

int ExitStatus(const TExitCode& pExit) {
  for (const TExitStatusRow& lRow : ExitStatusTable())
    if (lRow.Kind == pExit.Kind) return lRow.Status;
  return ExitStatusTable()[size_t(TExitKind::ekInternalError)].Status;
}

// Dying by the signal, rather than exiting with 141, is what a parent
// expects of a program at the head of a pipe: a shell shows 141 either way,
// but a parent that asks how the child ended (WIFSIGNALED, Python's -13,
// make, xargs) learns that it was the pipe, not a failure.
void EndByBrokenPipe() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t lPipe;
  sigemptyset(&lPipe);
  sigaddset(&lPipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &lPipe, nullptr);
  raise(SIGPIPE);
  // Not reached unless something keeps the signal from ending the process.
  _exit(128 + SIGPIPE);
}

namespace {
// Read inside the signal handler, so a plain atomic pointer.
std::atomic<void (*)()> gInterruptHandler{nullptr};

// Runs the registered handler first and then lets the signal end the process. The raised signal
// stays pending while this function runs and takes effect on its return.
void OnInterruptSignal(int pSignal) {
  const int lSavedErrno = errno;
  if (auto lHandler = gInterruptHandler.load()) lHandler();
  // The default action ends the process as the signal would have (a parent
  // sees "killed by SIGINT"); the signal is blocked until this returns.
  signal(pSignal, SIG_DFL);
  raise(pSignal);
  errno = lSavedErrno;
}
}  // namespace

// pHandler runs inside a signal handler, so it may call only async-signal-safe functions. A null
// pHandler restores the default action. The pointer is stored before the signals are hooked, so
// that a signal arriving at once already finds it.
void SetInterruptHandler(void (*pHandler)()) {
  gInterruptHandler.store(pHandler);
  for (int lSignal : {SIGINT, SIGTERM}) {
    // A signal the parent had ignored (a background job's Ctrl+C) stays so.
    struct sigaction lBefore {};
    if (sigaction(lSignal, nullptr, &lBefore) == 0 && lBefore.sa_handler == SIG_IGN) continue;
    struct sigaction lAction {};
    lAction.sa_handler = pHandler != nullptr ? OnInterruptSignal : SIG_DFL;
    sigemptyset(&lAction.sa_mask);
    // SA_RESTART lets interrupted system calls that support it carry on, and SA_RESETHAND puts the
    // default action back as soon as the handler is entered.
    lAction.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(lSignal, &lAction, nullptr);
  }
}

std::string GetHostName() {
  char lName[256] = {};
  // One byte less than the zeroed buffer is offered, so the name is terminated even when
  // gethostname cuts it off.
  if (gethostname(lName, sizeof lName - 1) != 0) return "localhost";
  return lName;
}
}  // namespace TProcess

namespace TUserFolders {
namespace {
std::string HomeFolder() {
  auto lHome = TProcess::GetEnv("HOME");
  return lHome && !lHome->empty() ? *lHome : "/";
}

// An XDG user directory: the environment's value, else the line
// NAME="$HOME/..." of user-dirs.dirs, else $HOME/pFallback.
std::string UserDirectory(const std::string& pName, const std::string& pFallback) {
  const std::string lHome = HomeFolder();
  auto lExpand = [&](std::string pValue) {
    if (pValue.starts_with("$HOME")) pValue = lHome + pValue.substr(5);
    while (pValue.size() > 1 && pValue.back() == '/') pValue.pop_back();
    return pValue;
  };
  // With raised rights the user's own settings name no folder: the home
  // folder is the user database's, and the folders are the defaults in it.
  if (TProcess::HasRaisedRights()) return (lHome == "/" ? "" : lHome) + "/" + pFallback;
  if (auto lValue = TProcess::GetEnv(pName); lValue && !lValue->empty()) return lExpand(*lValue);
  auto lConfig = TProcess::GetEnv("XDG_CONFIG_HOME");
  std::string lFile = (lConfig && !lConfig->empty() ? *lConfig : lHome + "/.config") + "/user-dirs.dirs";
  std::ifstream lStream(lFile);
  std::string lLine;
  while (std::getline(lStream, lLine)) {
    if (!lLine.starts_with(pName + "=")) continue;
    std::string lValue = lLine.substr(pName.size() + 1);
    if (lValue.size() >= 2 && lValue.front() == '"' && lValue.back() == '"')
      lValue = lValue.substr(1, lValue.size() - 2);
    if (!lValue.empty()) return lExpand(lValue);
  }
  return (lHome == "/" ? "" : lHome) + "/" + pFallback;
}
}  // namespace

std::string GetDocumentsFolder() { return UserDirectory("XDG_DOCUMENTS_DIR", "Documents"); }
std::string GetDesktopFolder() { return UserDirectory("XDG_DESKTOP_DIR", "Desktop"); }
}  // namespace TUserFolders

namespace TStdStreams {
namespace {
int FdOf(TStdStream pStream) { return pStream == TStdStream::ssOutput ? 1 : 2; }
}  // namespace

bool IsTerminal(TStdStream pStream) { return isatty(FdOf(pStream)) != 0; }

// 0 means that the stream is no terminal and has no width to fit; a terminal that does not tell
// its width is taken as 80 columns.
int TerminalColumns(TStdStream pStream) {
  if (!IsTerminal(pStream)) return 0;
  struct winsize lSize {};
  if (ioctl(FdOf(pStream), TIOCGWINSZ, &lSize) != 0 || lSize.ws_col == 0) return 80;
  return lSize.ws_col;
}

// Device and inode together identify an open file, so this is true for output redirected with
// "2>&1" and for both streams on one terminal. If either cannot be examined, they count as
// different.
bool IsSameTarget(TStdStream pFirst, TStdStream pSecond) {
  struct stat lFirst, lSecond;
  if (fstat(FdOf(pFirst), &lFirst) != 0 || fstat(FdOf(pSecond), &lSecond) != 0) return false;
  return lFirst.st_dev == lSecond.st_dev && lFirst.st_ino == lSecond.st_ino;
}

// write may take only part of the data, so the loop moves on by what was taken until nothing is
// left. On failure, the part already written stays written and pError holds the cause.
bool WriteAll(TStdStream pStream, const char* pData, size_t pLength, TOSError& pError) {
  int lFd = FdOf(pStream);
  while (pLength > 0) {
    ssize_t lWritten = write(lFd, pData, pLength);
    if (lWritten < 0) {
      if (errno == EINTR) continue;
      // A stream that the parent left non-blocking: wait until the reader
      // has taken some, then write the rest.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd lPoll{lFd, POLLOUT, 0};
        if (poll(&lPoll, 1, -1) >= 0 || errno == EINTR) continue;
      }
      pError = ErrnoToOSError(errno);
      return false;
    }
    pData += lWritten;
    pLength -= static_cast<size_t>(lWritten);
  }
  return true;
}

// Reads byte by byte so that nothing after the line end is taken from standard input. End of input
// or a read error also ends the wait.
void ReadLine() {
  char lChar;
  for (;;) {
    ssize_t lRead = read(0, &lChar, 1);
    if (lRead < 0 && errno == EINTR) continue;
    if (lRead <= 0 || lChar == '\n') return;
  }
}
}  // namespace TStdStreams

namespace TClock {
namespace {
// Null means the real clock and the real sleep; the tests put their own functions here.
TTickSource gTickSource = nullptr;
TSleepFunction gSleep = nullptr;
}  // namespace

void ReplaceTickSourceForTesting(TTickSource pSource) { gTickSource = pSource; }

void ReplaceSleepForTesting(TSleepFunction pSleep) { gSleep = pSleep; }

void Sleep(uint32_t pMilliseconds) {
  if (gSleep) return gSleep(pMilliseconds);
  struct timespec lWait;
  lWait.tv_sec = pMilliseconds / 1000;
  lWait.tv_nsec = static_cast<long>(pMilliseconds % 1000) * 1000000L;
  // nanosleep stores the time still left in lWait when a signal interrupts it, so repeating the
  // call waits only for the rest.
  while (nanosleep(&lWait, &lWait) != 0 && errno == EINTR) {
  }
}

// The monotonic clock does not jump when the system time is set, which makes differences between
// two readings usable as durations.
uint64_t GetTickCount64() {
  if (gTickSource) return gTickSource();
  struct timespec lNow;
  clock_gettime(CLOCK_MONOTONIC, &lNow);
  return static_cast<uint64_t>(lNow.tv_sec) * 1000 + static_cast<uint64_t>(lNow.tv_nsec) / 1000000;
}

// One second is 10000000 ticks of 100 ns. The constant added moves the start from 1970 to the file
// time epoch.
TTarnFileTime NowUtc() {
  struct timespec lNow;
  clock_gettime(CLOCK_REALTIME, &lNow);
  return static_cast<TTarnFileTime>(lNow.tv_sec) * 10000000 +
         static_cast<TTarnFileTime>(lNow.tv_nsec) / 100 + UNIX_EPOCH_AS_FILETIME;
}

namespace {
// The local times of the seconds this thread converted last, in the zone of
// the generation they were converted in. A list converts three times a
// line, and a tree's times repeat (a package's files, a copy's, a build's);
// the C library's conversion takes its lock and walks the zone's rules
// every time.
struct TConvertedSecond {
  uint64_t Zone = 0;  // 0: an empty slot
  int64_t Second = 0;
  struct tm Local {};
};
std::atomic<uint64_t> sZoneGeneration{1};
}  // namespace

void ZoneChanged() { sZoneGeneration.fetch_add(1, std::memory_order_relaxed); }

bool ToLocal(TTarnFileTime pTime, TLocalDateTime& pLocal) {
  // FILETIME values are signed 64-bit: above that the system converts nothing,
  // and nothing below can overflow the sums that follow.
  if (pTime > MAX_CONVERTIBLE_FILE_TIME) return false;
  int64_t lTicks = static_cast<int64_t>(pTime) - static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME);
  int64_t lSeconds = lTicks / 10000000;
  int64_t lRemainder = lTicks % 10000000;
  if (lRemainder < 0) {
    lRemainder += 10000000;
    --lSeconds;
  }
  time_t lTime = static_cast<time_t>(lSeconds);
  thread_local std::array<TConvertedSecond, 64> tConverted;
  const uint64_t lZone = sZoneGeneration.load(std::memory_order_relaxed);
  TConvertedSecond& lKept = tConverted[static_cast<uint64_t>(lSeconds) % tConverted.size()];
  struct tm lTm;
  if (lKept.Zone == lZone && lKept.Second == lSeconds) {
    lTm = lKept.Local;
  } else {
    if (localtime_r(&lTime, &lTm) == nullptr) return false;
    lKept = {lZone, lSeconds, lTm};
  }
  pLocal.Year = lTm.tm_year + 1900;
  pLocal.Month = lTm.tm_mon + 1;
  pLocal.Day = lTm.tm_mday;
  pLocal.Hour = lTm.tm_hour;
  pLocal.Minute = lTm.tm_min;
  pLocal.Second = lTm.tm_sec;
  pLocal.Millisecond = static_cast<int>(lRemainder / 10000);
  pLocal.DayOfWeek = lTm.tm_wday;
  pLocal.UtcOffsetMinutes = static_cast<int>(lTm.tm_gmtoff / 60);
  return true;
}

bool FromLocal(const TLocalDateTime& pLocal, TTarnFileTime& pTime) {
  // Years outside 1601..30827 are no file times (and would overflow tm_year).
  if (pLocal.Year < 1601 || pLocal.Year > 30827) return false;
  struct tm lTm {};
  lTm.tm_year = pLocal.Year - 1900;
  lTm.tm_mon = pLocal.Month - 1;
  lTm.tm_mday = pLocal.Day;
  lTm.tm_hour = pLocal.Hour;
  lTm.tm_min = pLocal.Minute;
  lTm.tm_sec = pLocal.Second;
  // A negative value makes mktime work out for itself whether daylight saving time applies on that
  // date.
  lTm.tm_isdst = -1;
  errno = 0;
  time_t lTime = mktime(&lTm);
  // -1 is also the valid second just before 1970 began, so only errno, cleared above, tells a
  // failure from that time.
  if (lTime == static_cast<time_t>(-1) && errno != 0) return false;
  // The bounds are checked in seconds, before multiplying, so the product cannot overflow. The
  // upper one stops a second early to leave room for the milliseconds.
  constexpr int64_t lFirstSecond = -static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME / 10000000);
  constexpr int64_t lLastSecond =
      static_cast<int64_t>((MAX_CONVERTIBLE_FILE_TIME - UNIX_EPOCH_AS_FILETIME) / 10000000) - 1;
  if (lTime < lFirstSecond || lTime > lLastSecond) return false;
  int64_t lTicks = static_cast<int64_t>(lTime) * 10000000 +
                   static_cast<int64_t>(pLocal.Millisecond) * 10000 +
                   static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME);
  // A negative millisecond value in the very first second could still lead below zero.
  if (lTicks < 0) return false;
  pTime = static_cast<TTarnFileTime>(lTicks);
  return true;
}
}  // namespace TClock

namespace {
// Letters in a pattern stand for date and time fields, so literal text holding any is put in
// quotes. Plain separators such as "." or ": " stay as they are.
std::string Quoted(const std::string& pLiteral) {
  std::string lOut;
  bool lNeedsQuotes = false;
  for (char c : pLiteral)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) lNeedsQuotes = true;
  if (!lNeedsQuotes) return pLiteral;
  return "\"" + pLiteral + "\"";
}
}  // namespace

// Turns "%d.%m.%Y" into "dd.mm.yyyy" and "%H:%M:%S" into "hh:nn:ss"; minutes are "nn" because "mm"
// is the month. Literal text is gathered in lLiteral and written only when a field follows or the
// format ends, so that a whole run is quoted once. pTwelveHourFormat is what "%r" expands to.
std::string PosixTimeFormatToPattern(const std::string& pFormat,
                                     const std::string& pTwelveHourFormat) {
  std::string lOut, lLiteral;
  auto lFlush = [&] {
    lOut += Quoted(lLiteral);
    lLiteral.clear();
  };
  for (size_t i = 0; i < pFormat.size(); ++i) {
    char c = pFormat[i];
    // A lone "%" at the very end has no specifier and is kept as text.
    if (c != '%' || i + 1 >= pFormat.size()) {
      lLiteral += c;
      continue;
    }
    char lSpec = pFormat[++i];
    // Flags, widths and the E and O modifiers change nothing that matters here.
    while ((lSpec == 'E' || lSpec == 'O' || lSpec == '_' || lSpec == '-' || lSpec == '0' ||
            lSpec == '^' || lSpec == '#') && i + 1 < pFormat.size())
      lSpec = pFormat[++i];
    std::string lPart;
    switch (lSpec) {
      case 'd': lPart = "dd"; break;
      case 'e': lPart = "d"; break;
      case 'm': lPart = "mm"; break;
      case 'Y': case 'G': lPart = "yyyy"; break;
      case 'y': case 'g': lPart = "yy"; break;
      case 'b': case 'h': lPart = "mmm"; break;
      case 'B': lPart = "mmmm"; break;
      case 'a': lPart = "ddd"; break;
      case 'A': lPart = "dddd"; break;
      case 'H': case 'I': lPart = "hh"; break;
      case 'k': case 'l': lPart = "h"; break;
      case 'M': lPart = "nn"; break;
      case 'S': lPart = "ss"; break;
      case 'p': case 'P': lPart = "AMPM"; break;
      case 'D': lPart = "mm/dd/yy"; break;
      case 'F': lPart = "yyyy-mm-dd"; break;
      case 'T': lPart = "hh:nn:ss"; break;
      case 'R': lPart = "hh:nn"; break;
      // The inner call gets a fixed format without "%r", so even a twelve-hour format that
      // contains "%r" itself cannot recurse endlessly.
      case 'r': lPart = PosixTimeFormatToPattern(pTwelveHourFormat, "%I:%M:%S %p"); break;
      // The continue here and below goes on with the outer loop, skipping the flush, so the text
      // keeps gathering.
      case 'n': case 't': lLiteral += ' '; continue;
      case '%': lLiteral += '%'; continue;
      default: continue;  // time-zone names and the like have no place in the patterns
    }
    lFlush();
    lOut += lPart;
  }
  lFlush();
  return lOut;
}

// Removes the seconds along with the separator before them: in "hh:nn:ss" the start moves back
// from 6 to 5, behind the last "n", and "hh:nn" remains. "hh:nn:ss AMPM" becomes "hh:nn AMPM". The
// walk back also stops at a quote, so quoted text is not cut open.
std::string ShortTimePatternOf(const std::string& pLongTimePattern) {
  std::string lPattern = pLongTimePattern;
  size_t lSeconds = lPattern.find("ss");
  if (lSeconds == std::string::npos) return lPattern;
  size_t lStart = lSeconds;
  while (lStart > 0 && lPattern[lStart - 1] != 'n' && lPattern[lStart - 1] != 'h' &&
         lPattern[lStart - 1] != '"')
    --lStart;
  lPattern.erase(lStart, lSeconds + 2 - lStart);
  return lPattern;
}

namespace TLocale {
namespace {
bool IsCName(const std::string& pName) {
  return pName.empty() || pName == "C" || pName == "POSIX" || pName.starts_with("C.");
}

// The locale name a category takes from the environment, as setlocale reads it.
std::string EnvironmentLocaleName(const char* pCategory) {
  // LC_ALL overrides the category's own variable, and LANG is the last resort; empty values are
  // passed over.
  for (const char* lVariable : {"LC_ALL", pCategory, "LANG"}) {
    auto lValue = TProcess::GetEnv(lVariable);
    if (lValue && !lValue->empty()) return *lValue;
  }
  return "C";
}

// Returns the first character outside quotes that is not a letter, such as "." for "dd.mm.yyyy". A
// pattern without one yields pDefault.
char FirstSeparator(const std::string& pPattern, char pDefault) {
  bool lInQuotes = false;
  for (char c : pPattern) {
    if (c == '"' || c == '\'') lInQuotes = !lInQuotes;
    else if (!lInQuotes && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return c;
  }
  return pDefault;
}

// pTimeLocaleName decides whether the C patterns apply; every other value
// comes from pLocale.
TLocaleSettings ReadSettingsOf(locale_t pLocale, const std::string& pTimeLocaleName) {
  TLocaleSettings lSettings;
  if (IsCName(pTimeLocaleName)) {
    lSettings.ShortDatePattern = "yyyy-mm-dd";
    lSettings.LongTimePattern = "hh:nn:ss";
  } else {
    lSettings.ShortDatePattern = PosixTimeFormatToPattern(nl_langinfo_l(D_FMT, pLocale));
    lSettings.LongTimePattern =
        PosixTimeFormatToPattern(nl_langinfo_l(T_FMT, pLocale), nl_langinfo_l(T_FMT_AMPM, pLocale));
    // A locale may have an empty format, or one whose fields are all dropped in the conversion.
    if (lSettings.ShortDatePattern.empty()) lSettings.ShortDatePattern = "yyyy-mm-dd";
    if (lSettings.LongTimePattern.empty()) lSettings.LongTimePattern = "hh:nn:ss";
  }
  lSettings.ShortTimePattern = ShortTimePatternOf(lSettings.LongTimePattern);
  lSettings.DateSeparator = FirstSeparator(lSettings.ShortDatePattern, '-');
  lSettings.TimeSeparator = FirstSeparator(lSettings.LongTimePattern, ':');
  for (int i = 0; i < 12; ++i) {
    // The month constants follow one another, as do the day constants, which begin with Sunday;
    // emplace_back copies each text, as it belongs to the locale object.
    lSettings.ShortMonthNames.emplace_back(nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), pLocale));
    lSettings.LongMonthNames.emplace_back(nl_langinfo_l(static_cast<nl_item>(MON_1 + i), pLocale));
  }
  for (int i = 0; i < 7; ++i) {
    lSettings.ShortDayNames.emplace_back(nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), pLocale));
    lSettings.LongDayNames.emplace_back(nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), pLocale));
  }
  std::string lAm = nl_langinfo_l(AM_STR, pLocale), lPm = nl_langinfo_l(PM_STR, pLocale);
  // Empty texts leave the defaults of TLocaleSettings in place, unlike the thousands separator
  // below, which is taken even when empty.
  if (!lAm.empty()) lSettings.TimeAMString = lAm;
  if (!lPm.empty()) lSettings.TimePMString = lPm;
  std::string lDecimal = nl_langinfo_l(RADIXCHAR, pLocale);
  if (!lDecimal.empty()) lSettings.DecimalSeparator = lDecimal;
  lSettings.ThousandSeparator = nl_langinfo_l(THOUSEP, pLocale);
  // Where the comma marks decimals, a list needs another separator to stay readable: "1,5;2".
  lSettings.ListSeparator = lSettings.DecimalSeparator == "," ? ';' : ',';
  return lSettings;
}
}  // namespace

// An empty name means the locale of the environment; an unknown one gives nullopt.
std::optional<TLocaleSettings> ReadSettings(const std::string& pLocaleName) {
  // A locale object of its own: the process locale stays as it is.
  locale_t lLocale = newlocale(LC_ALL_MASK, pLocaleName.c_str(), static_cast<locale_t>(0));
  if (lLocale == static_cast<locale_t>(0)) return std::nullopt;
  // An empty name has to be resolved first, because IsCName would take it for the C locale. The
  // settings hold their own copies of the texts, so the locale object can be freed right after.
  TLocaleSettings lSettings =
      ReadSettingsOf(lLocale, pLocaleName.empty() ? EnvironmentLocaleName("LC_TIME") : pLocaleName);
  freelocale(lLocale);
  return lSettings;
}
}  // namespace TLocale
