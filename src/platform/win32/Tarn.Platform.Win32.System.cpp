#include "platform/win32/Tarn.Platform.Win32.h"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Tarn.Platform.System.h"

namespace {
// The arguments of pLine, and for each of its characters the position in
// pLine it was taken from.
std::vector<std::wstring> SplitWithPositions(std::wstring_view pLine, std::vector<std::vector<size_t>>* pPositions) {
  std::vector<std::wstring> lArguments;
  size_t i = 0;
  const size_t n = pLine.size();
  for (;;) {
    // Blanks and control characters part the arguments; a pair of quotes
    // that stands alone is no argument at all.
    for (;;) {
      while (i < n && pLine[i] <= L' ') ++i;
      if (i + 1 < n && pLine[i] == L'"' && pLine[i + 1] == L'"') i += 2;
      else break;
    }
    if (i >= n) break;
    std::wstring lArgument;
    std::vector<size_t> lPositions;
    auto lTake = [&](size_t pAt) {
      lArgument += pLine[pAt];
      lPositions.push_back(pAt);
    };
    while (i < n && pLine[i] > L' ') {
      if (pLine[i] != L'"') {
        lTake(i++);
        continue;
      }
      // Quotes group and are dropped; a backslash is a character like any
      // other, so "C:\Data\" is the folder C:\Data\.
      for (++i; i < n && pLine[i] != L'"'; ++i) lTake(i);
      if (i < n) ++i;
    }
    if (!lArgument.empty()) {
      lArguments.push_back(std::move(lArgument));
      if (pPositions != nullptr) pPositions->push_back(std::move(lPositions));
    }
  }
  return lArguments;
}
}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view pLine) { return SplitWithPositions(pLine, nullptr); }

namespace TProcess {
void Initialize() {
  // The console shows what WriteConsoleW hands it; the code page matters
  // only to programs that read the console after this one.
  SetConsoleOutputCP(CP_UTF8);
  // The bright-red error wrapping is an escape sequence the console must interpret.
  for (DWORD lStream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE lHandle = GetStdHandle(lStream);
    DWORD lMode;
    if (lHandle != nullptr && lHandle != INVALID_HANDLE_VALUE && GetConsoleMode(lHandle, &lMode))
      SetConsoleMode(lHandle, lMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool HasRaisedRights() { return false; }

std::vector<std::string> Arguments(int pArgc, char** pArgv) {
  std::vector<std::wstring> lArguments = SplitCommandLine(GetCommandLineW());
  if (lArguments.empty()) return std::vector<std::string>(pArgv, pArgv + pArgc);
  std::vector<std::string> lOut;
  for (const std::wstring& lArgument : lArguments) lOut.push_back(WideToUtf8(lArgument));
  return lOut;
}

bool ArgumentQuotesAreTheUsers() { return false; }

void HideInCommandLine(size_t pArgument, size_t pOffset, size_t pLength) {
  // GetCommandLineW answers the process's own copy, the one other programs
  // read; the characters the argument was taken from are overwritten in place.
  LPWSTR lLine = GetCommandLineW();
  std::vector<std::vector<size_t>> lPositions;
  const std::vector<std::wstring> lArguments = SplitWithPositions(lLine, &lPositions);
  if (pArgument >= lArguments.size()) return;
  // The place counts UTF-8 bytes; the line holds UTF-16 units.
  const std::string lArgument = WideToUtf8(lArguments[pArgument]);
  if (pOffset >= lArgument.size()) return;
  pLength = std::min(pLength, lArgument.size() - pOffset);
  const size_t lFirst = Utf8ToWide(lArgument.substr(0, pOffset)).size();
  const size_t lCount = Utf8ToWide(lArgument.substr(pOffset, pLength)).size();
  const std::vector<size_t>& lAt = lPositions[pArgument];
  for (size_t k = lFirst; k < lFirst + lCount && k < lAt.size(); ++k) lLine[lAt[k]] = L'*';
}

std::optional<std::string> GetEnv(const std::string& pName) {
  std::wstring lName = Utf8ToWide(pName);
  SetLastError(ERROR_SUCCESS);
  DWORD lLength = GetEnvironmentVariableW(lName.c_str(), nullptr, 0);
  if (lLength == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring lValue(lLength, L'\0');
  lLength = GetEnvironmentVariableW(lName.c_str(), lValue.data(), lLength);
  lValue.resize(lLength);
  return WideToUtf8(lValue);
}

// Windows keeps the whole 32-bit exit code: the Windows number itself.
const std::vector<TExitStatusRow>& ExitStatusTable() {
  static const std::vector<TExitStatusRow> sTable = {
      {TExitKind::ekSuccess, 0},           {TExitKind::ekItemFailed, -1},
      {TExitKind::ekPathNotFound, 3},      {TExitKind::ekInvalidParameter, 87},
      {TExitKind::ekMissingValue, 160},    {TExitKind::ekInvalidMinimumSize, 195},
      {TExitKind::ekNotAFolder, 267},      {TExitKind::ekInvalidDate, 1901},
      {TExitKind::ekReadersNotLoaded, 126}, {TExitKind::ekInternalError, 31},
      {TExitKind::ekOutputClosed, 6},      {TExitKind::ekDiskFull, 112},
      {TExitKind::ekOutputFailed, -1},     {TExitKind::ekBrokenPipe, 109},
  };
  return sTable;
}

int ExitStatus(const TExitCode& pExit) { return static_cast<int>(pExit.Code); }

// The program ends with ERROR_BROKEN_PIPE.
void EndByBrokenPipe() {}

namespace {
std::atomic<void (*)()> gInterruptHandler{nullptr};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD pEvent) {
  switch (pEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (auto lHandler = gInterruptHandler.load()) lHandler();
      break;
    default:
      break;
  }
  // The next handler, in the end the system's, ends the process.
  return FALSE;
}
}  // namespace

void SetInterruptHandler(void (*pHandler)()) {
  const bool lHad = gInterruptHandler.exchange(pHandler) != nullptr;
  if (pHandler != nullptr && !lHad) SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  else if (pHandler == nullptr && lHad) SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

// Windows has no per-process limit on open handles worth counting.
uint64_t OpenFileLimit() { return UINT64_MAX; }

unsigned UsableProcessors() {
  static const unsigned sProcessors = [] {
    DWORD_PTR lProcess = 0, lSystem = 0;
    unsigned lCount = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &lProcess, &lSystem))
      for (DWORD_PTR lMask = lProcess; lMask != 0; lMask &= lMask - 1) ++lCount;
    if (lCount == 0) {
      SYSTEM_INFO lInfo;
      GetSystemInfo(&lInfo);
      lCount = lInfo.dwNumberOfProcessors > 0 ? lInfo.dwNumberOfProcessors : 1;
    }
    return lCount;
  }();
  return sProcessors;
}

std::string GetHostName() {
  wchar_t lName[256];
  DWORD lLength = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, lName, &lLength) || lLength == 0) {
    lLength = 256;
    if (!GetComputerNameW(lName, &lLength)) return "localhost";
  }
  return WideToUtf8(lName, lLength);
}

namespace {
// A text of the executable's own version resource (ProductVersion,
// ProductName); pFallback when there is none.
std::string VersionResourceText(const wchar_t* pName, const std::string& pFallback) {
  wchar_t lModule[MAX_PATH * 4];
  DWORD lLength = GetModuleFileNameW(nullptr, lModule, MAX_PATH * 4);
  if (lLength == 0 || lLength >= MAX_PATH * 4) return pFallback;
  DWORD lHandle = 0;
  DWORD lSize = GetFileVersionInfoSizeW(lModule, &lHandle);
  if (lSize == 0) return pFallback;
  std::vector<char> lData(lSize);
  if (!GetFileVersionInfoW(lModule, 0, lSize, lData.data())) return pFallback;
  struct TTranslation {
    WORD Language, CodePage;
  }* lTranslation = nullptr;
  UINT lTranslationSize = 0;
  wchar_t lKey[128];
  swprintf(lKey, 128, L"\\StringFileInfo\\040904B0\\%ls", pName);
  if (VerQueryValueW(lData.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&lTranslation),
                     &lTranslationSize) &&
      lTranslationSize >= sizeof(TTranslation))
    swprintf(lKey, 128, L"\\StringFileInfo\\%04x%04x\\%ls", lTranslation->Language, lTranslation->CodePage,
             pName);
  wchar_t* lValue = nullptr;
  UINT lValueLength = 0;
  if (!VerQueryValueW(lData.data(), lKey, reinterpret_cast<void**>(&lValue), &lValueLength) ||
      lValueLength == 0)
    return pFallback;
  std::wstring lText(lValue, lValueLength);
  while (!lText.empty() && lText.back() == L'\0') lText.pop_back();
  return WideToUtf8(lText);
}
}  // namespace

std::string ProductVersion() { return VersionResourceText(L"ProductVersion", DIRTALLY_VERSION); }

std::string ProductName() { return VersionResourceText(L"ProductName", "Dirtally"); }

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> lOut;
  for (const std::wstring& lArgument : SplitCommandLine(GetCommandLineW())) lOut.push_back(WideToUtf8(lArgument));
  return lOut;
}

std::string OperatingSystemDescription() {
  // RtlGetVersion tells the real version; GetVersionExW answers what the
  // program's manifest claims to support.
  RTL_OSVERSIONINFOW lInfo{};
  lInfo.dwOSVersionInfoSize = sizeof lInfo;
  using TRtlGetVersion = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  bool lKnown = false;
  if (HMODULE lNtDll = GetModuleHandleW(L"ntdll.dll")) {
    auto lRtlGetVersion = reinterpret_cast<TRtlGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(lNtDll, "RtlGetVersion")));
    lKnown = lRtlGetVersion != nullptr && lRtlGetVersion(&lInfo) == 0;
  }
  if (!lKnown) {
    OSVERSIONINFOW lLegacy{};
    lLegacy.dwOSVersionInfoSize = sizeof lLegacy;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&lLegacy)) return "Windows";
#pragma GCC diagnostic pop
    lInfo.dwMajorVersion = lLegacy.dwMajorVersion;
    lInfo.dwMinorVersion = lLegacy.dwMinorVersion;
    lInfo.dwBuildNumber = lLegacy.dwBuildNumber;
    std::memcpy(lInfo.szCSDVersion, lLegacy.szCSDVersion, sizeof lInfo.szCSDVersion);
  }
  std::string lText = "Windows " + std::to_string(lInfo.dwMajorVersion) + "." +
                      std::to_string(lInfo.dwMinorVersion) + " Build " + std::to_string(lInfo.dwBuildNumber);
  std::string lServicePack = WideToUtf8(std::wstring_view(lInfo.szCSDVersion));
  if (!lServicePack.empty()) lText += " " + lServicePack;
  return lText;
}
}  // namespace TProcess

namespace TUserFolders {
namespace {
std::string KnownFolder(REFKNOWNFOLDERID pId) {
  wchar_t* lPath = nullptr;
  std::string lOut;
  if (SUCCEEDED(SHGetKnownFolderPath(pId, 0, nullptr, &lPath)) && lPath != nullptr)
    lOut = WideToUtf8(std::wstring_view(lPath));
  CoTaskMemFree(lPath);
  return lOut;
}
}  // namespace

std::string GetDocumentsFolder() { return KnownFolder(FOLDERID_Documents); }
std::string GetDesktopFolder() { return KnownFolder(FOLDERID_Desktop); }
}  // namespace TUserFolders

namespace TStdStreams {
namespace {
HANDLE HandleOf(TStdStream pStream) {
  return GetStdHandle(pStream == TStdStream::ssOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE pHandle) {
  DWORD lMode;
  return GetConsoleMode(pHandle, &lMode) != 0;
}
}  // namespace

// A null standard handle counts as a console: writing to it goes nowhere.
bool IsTerminal(TStdStream pStream) {
  HANDLE lHandle = HandleOf(pStream);
  return lHandle == nullptr || IsConsole(lHandle);
}

int TerminalColumns(TStdStream pStream) {
  HANDLE lHandle = HandleOf(pStream);
  if (lHandle == nullptr || lHandle == INVALID_HANDLE_VALUE || !IsConsole(lHandle)) return 0;
  CONSOLE_SCREEN_BUFFER_INFO lInfo;
  if (!GetConsoleScreenBufferInfo(lHandle, &lInfo)) return 80;
  const int lColumns = lInfo.srWindow.Right - lInfo.srWindow.Left + 1;
  return lColumns > 0 ? lColumns : 80;
}

bool IsSameTarget(TStdStream pFirst, TStdStream pSecond) {
  HANDLE lFirst = HandleOf(pFirst), lSecond = HandleOf(pSecond);
  if (lFirst == nullptr || lFirst == INVALID_HANDLE_VALUE || lSecond == nullptr || lSecond == INVALID_HANDLE_VALUE)
    return false;
  if (lFirst == lSecond) return true;
  // A process has one console: two console handles show on the same one.
  if (IsConsole(lFirst) && IsConsole(lSecond)) return true;
  // The volume and the file's 128-bit id: these need no access right on
  // the handles, which a redirection opens for writing only.
  FILE_ID_INFO lFirstId, lSecondId;
  if (!GetFileInformationByHandleEx(lFirst, FileIdInfo, &lFirstId, sizeof lFirstId) ||
      !GetFileInformationByHandleEx(lSecond, FileIdInfo, &lSecondId, sizeof lSecondId))
    return false;
  return lFirstId.VolumeSerialNumber == lSecondId.VolumeSerialNumber &&
         memcmp(&lFirstId.FileId, &lSecondId.FileId, sizeof lFirstId.FileId) == 0;
}

bool WriteAll(TStdStream pStream, const char* pData, size_t pLength, TOSError& pError) {
  HANDLE lHandle = HandleOf(pStream);
  if (lHandle == nullptr) return true;
  if (IsConsole(lHandle)) {
    // A console takes UTF-16 text, whatever its code page; its result is not checked.
    std::wstring lText = Utf8ToWide(std::string_view(pData, pLength));
    for (size_t lDone = 0; lDone < lText.size();) {
      DWORD lWritten = 0;
      DWORD lChunk = static_cast<DWORD>(std::min<size_t>(lText.size() - lDone, 16384));
      if (!WriteConsoleW(lHandle, lText.data() + lDone, lChunk, &lWritten, nullptr) || lWritten == 0) break;
      lDone += lWritten;
    }
    return true;
  }
  while (pLength > 0) {
    DWORD lWritten = 0;
    DWORD lChunk = static_cast<DWORD>(std::min<size_t>(pLength, 1 << 20));
    if (!WriteFile(lHandle, pData, lChunk, &lWritten, nullptr)) {
      pError = LastWin32Error();
      // A pipe whose reader has gone: "being closed" (232) or "not
      // connected" (233, as Wine says) mean the same as a broken pipe here.
      if (pError.Code == ERROR_NO_DATA || pError.Code == ERROR_PIPE_NOT_CONNECTED)
        pError.Code = ERROR_BROKEN_PIPE_CODE;
      return false;
    }
    pData += lWritten;
    pLength -= lWritten;
  }
  return true;
}

void ReadLine() {
  HANDLE lInput = GetStdHandle(STD_INPUT_HANDLE);
  if (lInput == nullptr || lInput == INVALID_HANDLE_VALUE) return;
  char lChar;
  DWORD lRead;
  while (ReadFile(lInput, &lChar, 1, &lRead, nullptr) && lRead == 1 && lChar != '\n') {
  }
}
}  // namespace TStdStreams

namespace TClock {
namespace {
TTickSource gTickSource = nullptr;
TSleepFunction gSleep = nullptr;

bool FileTimeToSystem(TTarnFileTime pTime, SYSTEMTIME& pSystem) {
  FILETIME lTime;
  lTime.dwLowDateTime = static_cast<DWORD>(pTime);
  lTime.dwHighDateTime = static_cast<DWORD>(pTime >> 32);
  return FileTimeToSystemTime(&lTime, &pSystem) != 0;
}

bool SystemToFileTime(const SYSTEMTIME& pSystem, TTarnFileTime& pTime) {
  FILETIME lTime;
  if (!SystemTimeToFileTime(&pSystem, &lTime)) return false;
  pTime = (static_cast<TTarnFileTime>(lTime.dwHighDateTime) << 32) | lTime.dwLowDateTime;
  return true;
}

// Minutes from a to b, both file times.
int MinutesBetween(TTarnFileTime pFrom, TTarnFileTime pTo) {
  return static_cast<int>((static_cast<int64_t>(pTo) - static_cast<int64_t>(pFrom)) / 600000000LL);
}
}  // namespace

void ReplaceTickSourceForTesting(TTickSource pSource) { gTickSource = pSource; }

void ReplaceSleepForTesting(TSleepFunction pSleep) { gSleep = pSleep; }

void Sleep(uint32_t pMilliseconds) {
  if (gSleep) return gSleep(pMilliseconds);
  ::Sleep(pMilliseconds);
}

uint64_t GetTickCount64() {
  if (gTickSource) return gTickSource();
  return ::GetTickCount64();
}

TTarnFileTime NowUtc() {
  FILETIME lNow;
  GetSystemTimePreciseAsFileTime(&lNow);
  return (static_cast<TTarnFileTime>(lNow.dwHighDateTime) << 32) | lNow.dwLowDateTime;
}

// Each conversion asks the system's zone: nothing is kept to forget.
void ZoneChanged() {}

bool ToLocal(TTarnFileTime pTime, TLocalDateTime& pLocal) {
  if (pTime > MAX_CONVERTIBLE_FILE_TIME) return false;
  SYSTEMTIME lUtc, lLocal;
  if (!FileTimeToSystem(pTime, lUtc) || !SystemTimeToTzSpecificLocalTime(nullptr, &lUtc, &lLocal)) return false;
  TTarnFileTime lLocalTime;
  if (!SystemToFileTime(lLocal, lLocalTime)) return false;
  pLocal.Year = lLocal.wYear;
  pLocal.Month = lLocal.wMonth;
  pLocal.Day = lLocal.wDay;
  pLocal.Hour = lLocal.wHour;
  pLocal.Minute = lLocal.wMinute;
  pLocal.Second = lLocal.wSecond;
  pLocal.Millisecond = lLocal.wMilliseconds;
  pLocal.DayOfWeek = lLocal.wDayOfWeek;
  // The file time drops what lies below the millisecond; so does the offset.
  pLocal.UtcOffsetMinutes = MinutesBetween(pTime - pTime % 10000, lLocalTime);
  return true;
}

bool FromLocal(const TLocalDateTime& pLocal, TTarnFileTime& pTime) {
  if (pLocal.Year < 1601 || pLocal.Year > 30827) return false;
  SYSTEMTIME lLocal{}, lUtc;
  lLocal.wYear = static_cast<WORD>(pLocal.Year);
  lLocal.wMonth = static_cast<WORD>(pLocal.Month);
  lLocal.wDay = static_cast<WORD>(pLocal.Day);
  lLocal.wHour = static_cast<WORD>(pLocal.Hour);
  lLocal.wMinute = static_cast<WORD>(pLocal.Minute);
  lLocal.wSecond = static_cast<WORD>(pLocal.Second);
  lLocal.wMilliseconds = static_cast<WORD>(pLocal.Millisecond);
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &lLocal, &lUtc)) return false;
  return SystemToFileTime(lUtc, pTime) && pTime <= MAX_CONVERTIBLE_FILE_TIME;
}
}  // namespace TClock

namespace TLocale {
namespace {
// A Windows date or time format ("dd.MM.yyyy", "h:mm:ss tt") in the
// program's pattern letters ("dd.mm.yyyy", "h:nn:ss AMPM").
std::string WindowsFormatToPattern(const std::string& pFormat) {
  std::string lOut;
  for (size_t i = 0; i < pFormat.size();) {
    char c = pFormat[i];
    size_t lRun = 1;
    while (i + lRun < pFormat.size() && pFormat[i + lRun] == c) ++lRun;
    switch (c) {
      case 'd': lOut.append(std::min<size_t>(lRun, 4), 'd'); break;
      case 'M': lOut.append(std::min<size_t>(lRun, 4), 'm'); break;
      case 'y': lOut += lRun <= 2 ? "yy" : "yyyy"; break;
      case 'g': break;  // era names have no letter here
      case 'h': case 'H': lOut.append(std::min<size_t>(lRun, 2), 'h'); break;
      case 'm': lOut.append(std::min<size_t>(lRun, 2), 'n'); break;
      case 's': lOut.append(std::min<size_t>(lRun, 2), 's'); break;
      case 't': lOut += "AMPM"; break;
      case '\'': {
        size_t lEnd = pFormat.find('\'', i + 1);
        if (lEnd == std::string::npos) lEnd = pFormat.size();
        std::string lLiteral = pFormat.substr(i + 1, lEnd - i - 1);
        if (!lLiteral.empty()) lOut += "\"" + lLiteral + "\"";
        i = lEnd + 1;
        continue;
      }
      default: lOut.append(lRun, c); break;
    }
    i += lRun;
  }
  return lOut;
}

std::string Info(const wchar_t* pLocale, LCTYPE pType) {
  wchar_t lBuffer[256];
  int lLength = GetLocaleInfoEx(pLocale, pType, lBuffer, 256);
  if (lLength <= 1) return std::string();
  return WideToUtf8(lBuffer, static_cast<size_t>(lLength - 1));
}

char FirstChar(const std::string& pText, char pDefault) { return pText.size() == 1 ? pText[0] : pDefault; }

TLocaleSettings ReadSettingsOf(const wchar_t* pLocale) {
  TLocaleSettings lSettings;
  lSettings.ShortDatePattern = WindowsFormatToPattern(Info(pLocale, LOCALE_SSHORTDATE));
  lSettings.LongTimePattern = WindowsFormatToPattern(Info(pLocale, LOCALE_STIMEFORMAT));
  lSettings.ShortTimePattern = WindowsFormatToPattern(Info(pLocale, LOCALE_SSHORTTIME));
  if (lSettings.ShortDatePattern.empty()) lSettings.ShortDatePattern = "yyyy-mm-dd";
  if (lSettings.LongTimePattern.empty()) lSettings.LongTimePattern = "hh:nn:ss";
  if (lSettings.ShortTimePattern.empty()) lSettings.ShortTimePattern = "hh:nn";
  lSettings.DateSeparator = FirstChar(Info(pLocale, LOCALE_SDATE), '-');
  lSettings.TimeSeparator = FirstChar(Info(pLocale, LOCALE_STIME), ':');
  lSettings.ListSeparator = FirstChar(Info(pLocale, LOCALE_SLIST), ',');
  std::string lDecimal = Info(pLocale, LOCALE_SDECIMAL);
  if (!lDecimal.empty()) lSettings.DecimalSeparator = lDecimal;
  lSettings.ThousandSeparator = Info(pLocale, LOCALE_STHOUSAND);
  for (int i = 0; i < 12; ++i) {
    lSettings.ShortMonthNames.push_back(Info(pLocale, LOCALE_SABBREVMONTHNAME1 + i));
    lSettings.LongMonthNames.push_back(Info(pLocale, LOCALE_SMONTHNAME1 + i));
  }
  // Windows counts the days from Monday (DAYNAME1); the program from Sunday.
  for (int i = 0; i < 7; ++i) {
    int lDay = (i + 6) % 7;
    lSettings.ShortDayNames.push_back(Info(pLocale, LOCALE_SABBREVDAYNAME1 + lDay));
    lSettings.LongDayNames.push_back(Info(pLocale, LOCALE_SDAYNAME1 + lDay));
  }
  std::string lAm = Info(pLocale, LOCALE_S1159), lPm = Info(pLocale, LOCALE_S2359);
  if (!lAm.empty()) lSettings.TimeAMString = lAm;
  if (!lPm.empty()) lSettings.TimePMString = lPm;
  return lSettings;
}
}  // namespace

std::optional<TLocaleSettings> ReadSettings(const std::string& pLocaleName) {
  if (pLocaleName.empty()) return ReadSettingsOf(LOCALE_NAME_USER_DEFAULT);
  // "de_DE.UTF-8" names the same locale as "de-DE".
  std::string lName = pLocaleName.substr(0, pLocaleName.find('.'));
  for (char& c : lName)
    if (c == '_') c = '-';
  // The C locale is the same everywhere: the invariant locale's names and
  // numbers, with ISO dates, 24-hour times and no thousands separator.
  if (lName == "C" || lName == "POSIX") {
    TLocaleSettings lSettings = ReadSettingsOf(LOCALE_NAME_INVARIANT);
    lSettings.ShortDatePattern = "yyyy-mm-dd";
    lSettings.LongTimePattern = "hh:nn:ss";
    lSettings.ShortTimePattern = "hh:nn";
    lSettings.DateSeparator = '-';
    lSettings.TimeSeparator = ':';
    lSettings.DecimalSeparator = ".";
    lSettings.ThousandSeparator.clear();
    lSettings.ListSeparator = ',';
    return lSettings;
  }
  std::wstring lWide = Utf8ToWide(lName);
  if (!IsValidLocaleName(lWide.c_str())) return std::nullopt;
  return ReadSettingsOf(lWide.c_str());
}
}  // namespace TLocale

void EnsureCom(DWORD pModel) {
  struct TComThread {
    bool Tried = false;
    bool Initialized = false;
    ~TComThread() {
      if (Initialized) CoUninitialize();
    }
  };
  thread_local TComThread tCom;
  if (tCom.Tried) return;
  tCom.Tried = true;
  tCom.Initialized = SUCCEEDED(CoInitializeEx(nullptr, pModel));
}
