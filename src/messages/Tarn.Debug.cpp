/*
 * Writes indented support lines through the message manager while debug mode is on, and works out
 * the path of the log file they go to. The mode flag is read from the command line at its first
 * use, and EnsureInitialized creates the file handler once, silent at first. A line passes from
 * WriteFormat or WriteException to Write, where IndentLine applies the depth shared by all threads
 * before TCommonMessageManager gets the result. Start brings the opening lines forward to program
 * start; SwitchOff clears the flag and silences the handler.
 */
#include "messages/Tarn.Debug.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "messages/Tarn.Messages.FileMessageHandler.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "messages/Tarn.Messages.Secrets.h"
#include "platform/Tarn.Platform.System.h"

namespace {

// Stays within 0 and MAX_NESTING_DEPTH. Relaxed access is enough, as no other data is published
// through it.
std::atomic<int> gNestingDepth{0};
// Published once; owned by the message manager, which lives to the end.
std::atomic<TFileMessageHandler*> gHandler{nullptr};

// A local static, so the command line is read at the first call and only once, even when threads
// race for it. After that only SwitchOff and SetDebugModeForTesting change the flag.
std::atomic<bool>& DebugModeFlag() {
  static std::atomic<bool> sDebugMode{TDebug::HasDebugSwitch(TProcess::CommandLineArguments())};
  return sDebugMode;
}

// The four-iterator std::equal also compares the lengths, so a mere prefix does not match. Only a
// to z are folded; other bytes must be identical.
bool SameTextAscii(std::string_view pLeft, std::string_view pRight) {
  return std::equal(pLeft.begin(), pLeft.end(), pRight.begin(), pRight.end(), [](char a, char b) {
    auto lUpper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    return lUpper(a) == lUpper(b);
  });
}

bool IsSwitchSign(char pChar) { return pChar == '/' || pChar == '-'; }

bool IsControl(unsigned char pChar) { return pChar < 0x20 || pChar == 0x7F; }

// Replaces control characters (C0, DEL and the two-byte UTF-8 forms of C1)
// and the characters of pInvalid; bytes of other UTF-8 sequences are kept.
std::string ReplaceInvalid(std::string_view pText, std::string_view pInvalid, char pReplacement,
                           size_t pKeepColonAt = std::string::npos) {
  std::string lOut;
  lOut.reserve(pText.size());
  for (size_t i = 0; i < pText.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(pText[i]);
    // U+0085, the bytes C2 85, becomes one replacement character, not two; the second byte is
    // skipped so that no stray continuation byte is left.
    if (c == 0xC2 && i + 1 < pText.size() && static_cast<unsigned char>(pText[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(pText[i + 1]) <= 0x9F) {
      lOut += pReplacement;
      ++i;
    } else if (IsControl(c) || (pInvalid.find(char(c)) != std::string_view::npos && i != pKeepColonAt)) {
      lOut += pReplacement;
    } else {
      lOut += char(c);
    }
  }
  return lOut;
}

// The result is a view into the caller's text, which must outlive it. Only the blank itself is
// trimmed, not tabs.
std::string_view TrimBlanks(std::string_view pText, bool pLeading, bool pTrailing) {
  while (pLeading && !pText.empty() && pText.front() == ' ') pText.remove_prefix(1);
  while (pTrailing && !pText.empty() && pText.back() == ' ') pText.remove_suffix(1);
  return pText;
}

std::string ProgramName(const std::string& pProgramPath) {
  size_t lStart = pProgramPath.find_last_of("/\\");
  std::string lName = lStart == std::string::npos ? pProgramPath : pProgramPath.substr(lStart + 1);
  size_t lDot = lName.rfind('.');
  // "/opt/tarn.exe" gives "tarn"; a name that starts with its only dot, such as ".tarn", is kept
  // whole.
  if (lDot != std::string::npos && lDot > 0) lName.resize(lDot);
  return lName;
}

// Formats twice: first to measure, then into a buffer of that size. The measuring call uses up its
// argument list, hence the copy. A formatting error (negative length) gives an empty text, as does
// an empty result.
std::string FormatV(const char* pFormat, va_list pArguments) {
  va_list lCopy;
  va_copy(lCopy, pArguments);
  int lLength = std::vsnprintf(nullptr, 0, pFormat, lCopy);
  va_end(lCopy);
  if (lLength <= 0) return std::string();
  // One more byte for the terminating NUL that vsnprintf writes; the resize below takes it off
  // again.
  std::string lText(static_cast<size_t>(lLength) + 1, '\0');
  std::vsnprintf(lText.data(), lText.size(), pFormat, pArguments);
  lText.resize(static_cast<size_t>(lLength));
  return lText;
}
}  // namespace

bool TDebug::HasDebugSwitch(const std::vector<std::string>& pArguments) {
  // Starts at 1 because the first argument is the program's path.
  for (size_t i = 1; i < pArguments.size(); ++i) {
    const std::string& lArgument = pArguments[i];
    if (lArgument.empty() || !IsSwitchSign(lArgument[0])) continue;
    // Takes off one sign only, so "/debuglog" matches, while "--DEBUGLOG" and "/DEBUGLOG:1" do
    // not.
    std::string_view lName = std::string_view(lArgument).substr(1);
    if (SameTextAscii(lName, "DEBUGLOG") || SameTextAscii(lName, "DEBUGMODE")) return true;
  }
  return false;
}

std::string TDebug::MaskedCommandLine(const std::vector<std::string>& pArguments) {
  std::string lLine;
  // Masked while still a list, because a password may be the argument after its switch; once
  // joined, that border would be lost.
  const std::vector<std::string> lArguments = TSecrets::MaskedArguments(pArguments);
  for (size_t i = 0; i < lArguments.size(); ++i) {
    if (i > 0) lLine += ' ';
    if (lArguments[i].find(' ') != std::string::npos) lLine += '"' + lArguments[i] + '"';
    else lLine += lArguments[i];
  }
  return lLine;
}

// Splits at the last delimiter, cleans the file name, then rebuilds the folder part component by
// component. With '_' in Windows style, C:\a \\b?\x*.txt becomes C:\a\b_\x_.txt: the blank and the
// doubled delimiter go, the drive colon stays.
std::string TDebug::MakeValidFilePath(std::string_view pPath, char pReplacement, TPathStyle pStyle) {
  const bool lWindows = pStyle == TPathStyle::psWindows;
  const char lDelimiter = TPath::Delimiter(pStyle);
  size_t lSplit = std::string_view::npos;
  for (size_t i = pPath.size(); i > 0; --i)
    if (TPath::IsDelimiter(pPath[i - 1], pStyle)) {
      lSplit = i - 1;
      break;
    }
  std::string_view lFileName = lSplit == std::string_view::npos ? pPath : pPath.substr(lSplit + 1);
  std::string lName =
      ReplaceInvalid(TrimBlanks(lFileName, true, true), ":\\/*?<>|\"\t", pReplacement);
  if (lSplit == std::string_view::npos) return lName;

  std::string_view lFolder = pPath.substr(0, lSplit + 1);
  std::string lPrefix;
  size_t lPosition = 0;
  // Leading delimiters are counted here because the loop below drops empty components, and a
  // rooted or network path would otherwise turn relative.
  if (lFolder.size() >= 2 && TPath::IsDelimiter(lFolder[0], pStyle) && TPath::IsDelimiter(lFolder[1], pStyle))
    lPosition = 2;
  else if (TPath::IsDelimiter(lFolder[0], pStyle))
    lPosition = 1;
  lPrefix.assign(lPosition, lDelimiter);
  // Folder names on Windows may not hold these; on POSIX only the delimiter
  // (and NUL) is barred.
  const std::string_view lInvalid = lWindows ? "<>:\"|?*" : "";
  std::string lOut = lPrefix;
  bool lAfterDelimiter = lPosition > 0;
  bool lAnyComponent = false;
  while (lPosition < lFolder.size()) {
    size_t lEnd = lPosition;
    while (lEnd < lFolder.size() && !TPath::IsDelimiter(lFolder[lEnd], pStyle)) ++lEnd;
    // Leading blanks of a relative path's first component are kept, so index 1 in it is still the
    // second character of the path.
    std::string_view lComponent = TrimBlanks(lFolder.substr(lPosition, lEnd - lPosition), lAfterDelimiter, true);
    if (!lComponent.empty()) {
      if (lAnyComponent) lOut += lDelimiter;
      // A drive colon is the second character of the whole path.
      size_t lKeepColonAt = (lWindows && lPosition == 0) ? 1 : std::string::npos;
      lOut += ReplaceInvalid(lComponent, lInvalid, pReplacement, lKeepColonAt);
      lAnyComponent = true;
    }
    lPosition = lEnd + 1;
    lAfterDelimiter = true;
  }
  // Without a component the prefix already ends the folder part: "/x" stays "/x" and does not
  // become "//x".
  if (lAnyComponent) lOut += lDelimiter;
  return lOut + lName;
}

std::string TDebug::BuildDebugLogFilePath(const std::string& pDesktopFolder, const std::string& pProductName,
                                          const std::string& pProgramPath, const std::string& pVersion,
                                          TPathStyle pStyle) {
  // Product "Tarn" in version 1.2 gives the folder "Tarn Debug Logs" and the file
  // "Tarn-V1.2-DebugLog.txt". A delimiter in the name must be replaced before joining, as
  // MakeValidFilePath would take it for a folder border.
  std::string lName(TrimBlanks(pProductName, true, true));
  if (lName.empty()) lName = ProgramName(pProgramPath);
  // The name is one component, in the folder's name and in the file's.
  for (char& c : lName)
    if (c == '/' || c == '\\') c = '_';
  std::string lFolder = TPath::AddPathDelimiter(pDesktopFolder, pStyle) + lName + " Debug Logs";
  return MakeValidFilePath(
      TPath::AddPathDelimiter(lFolder, pStyle) + lName + "-V" + pVersion + "-DebugLog.txt", '_', pStyle);
}

std::string TDebug::GetDebugLogFilePath() {
  static const std::string sPath = [] {
    std::vector<std::string> lArguments = TProcess::CommandLineArguments();
    return BuildDebugLogFilePath(TUserFolders::GetDesktopFolder(), TProcess::ProductName(),
                                 lArguments.empty() ? std::string() : lArguments[0], TProcess::ProductVersion());
  }();
  return sPath;
}

bool TDebug::IsDebugMode() { return DebugModeFlag().load(); }

void TDebug::Start() {
  // Outside debug mode the handler is left to the first write call.
  if (IsDebugMode()) EnsureInitialized();
}

void TDebug::SwitchOff() {
  // The flag stops the lines of this class; silencing the handler also stops debug messages that
  // reach it through the manager from elsewhere. There is no handler yet when nothing has asked
  // for one.
  DebugModeFlag().store(false);
  if (TFileMessageHandler* lHandler = gHandler.load()) lHandler->SetMessageLevel(mlSilent);
}

int TDebug::NestingDepth() { return gNestingDepth.load(std::memory_order_relaxed); }

void TDebug::ResetNestingDepthForTesting() { gNestingDepth.store(0, std::memory_order_relaxed); }

void TDebug::SetDebugModeForTesting(bool pOn) {
  // Created while debug mode is off, the file handler stays silent.
  if (!IsDebugMode()) EnsureInitialized();
  DebugModeFlag().store(pOn);
}

// A rise counts before the line is built, a fall after it, so the lines that open and close a
// block align. From depth 2, +1 indents this line by 3 blanks; a later -1 still writes with 3 and
// leaves 2.
std::string TDebug::IndentLine(const std::string& pText, int pDepthChange) {
  // One indentation shared by every thread, as the lines share one file.
  long long lDepth = gNestingDepth.load(std::memory_order_relaxed);
  if (pDepthChange > 0) {
    // Added as long long, so that a large pDepthChange cannot overflow before the limit applies.
    lDepth = std::min<long long>(lDepth + pDepthChange, MAX_NESTING_DEPTH);
    gNestingDepth.store(static_cast<int>(lDepth), std::memory_order_relaxed);
  }
  std::string lLine = std::string(static_cast<size_t>(lDepth), ' ') + pText;
  if (pDepthChange < 0)
    gNestingDepth.store(static_cast<int>(std::max<long long>(lDepth + pDepthChange, 0)), std::memory_order_relaxed);
  return lLine;
}

// Sets up the log file handler once for the process. It is registered even outside debug mode, but
// then keeps the level mlSilent.
void TDebug::EnsureInitialized() {
  if (gHandler.load() != nullptr) return;
  // A log that cannot be written (no desktop, a full disk, a link on the way)
  // is said once on standard error; it must not turn the listing's messages
  // into a failure of the listing.
  auto lHandler = std::make_unique<TTolerantFileMessageHandler>();
  lHandler->SetPrintHeader(false);
  lHandler->SetAppend(fmhmAppend);
  lHandler->SetFilePath(GetDebugLogFilePath());
  lHandler->SetMaxBakFileCount(0);
  lHandler->SetMessageLevel(mlSilent);
  TFileMessageHandler* lExpected = nullptr;
  // Of two threads creating it at once, one handler wins; the other is dropped.
  if (!gHandler.compare_exchange_strong(lExpected, lHandler.get())) return;
  // Ownership moves to the shared pointer only after the exchange is won; a losing handler is
  // deleted by its unique_ptr.
  std::shared_ptr<TFileMessageHandler> lShared(lHandler.release());
  TCommonMessageManager::Enregister(lShared);
  if (!IsDebugMode()) return;
  lShared->SetMessageLevel(mlDebug);
  // Write calls EnsureInitialized again, which returns at once because gHandler is already set.
  for (const std::string& lLine : StartLines()) Write(lLine);
}

// The edition comes from the pointer size of this build, so a 32-bit program reports 32 Bit on a
// 64-bit system too.
std::vector<std::string> TDebug::StartLines() {
  return {"Tarn.Debug.TDebug.Create: ACTIVE via CmdLineSwitch",
          "Application title: " + TProcess::ProductName(),
          "Application version: " + TProcess::ProductVersion() + " " +
              (sizeof(void*) == 8 ? "64 Bit Edition" : "32 Bit Edition") + " on " +
              TProcess::OperatingSystemDescription(),
          "Command line: " + MaskedCommandLine(TProcess::CommandLineArguments())};
}

void TDebug::Write(const std::string& pText, int pDepthChange) {
  // The library code that leaves a note never fails for it.
  try {
    EnsureInitialized();
    // Outside debug mode pDepthChange is dropped too, and the depth stays as it was.
    if (!IsDebugMode()) return;
    TCommonMessageManager::WriteDebug(IndentLine(pText, pDepthChange));
  } catch (const std::exception&) {
  }
}

void TDebug::WriteFormat(int pDepthChange, const char* pFormat, ...) {
  // Tested before formatting, so a call outside debug mode costs no text building, yet the handler
  // is set up as Write would do.
  if (!IsDebugMode()) {
    EnsureInitialized();
    return;
  }
  va_list lArguments;
  va_start(lArguments, pFormat);
  std::string lText = FormatV(pFormat, lArguments);
  va_end(lArguments);
  Write(lText, pDepthChange);
}

void TDebug::WriteException(const std::string& pText, const std::exception& pException, int pDepthChange) {
  if (!IsDebugMode()) {
    EnsureInitialized();
    return;
  }
  std::string lLine = TCommonMessageManager::ExceptionText(pException);
  // The line break lies inside one message, so the indentation goes before the exception text only
  // and pText starts at the margin.
  if (!pText.empty()) lLine += "\r\n" + pText;
  Write(lLine, pDepthChange);
}

void TDebug::WriteException(const std::exception& pException, int pDepthChange) {
  WriteException(std::string(), pException, pDepthChange);
}
