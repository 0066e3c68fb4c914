/*
 * Converts text between UTF-16 and UTF-8, and turns paths and error codes into the forms the
 * Windows calls and the program need. A path goes from SystemPath through Utf8ToWide and
 * FullPathOf, which makes it absolute and resolves its dots, and then gets the long-path prefix.
 * That order matters, as the system no longer interprets a path once it has the prefix. The error
 * helpers never return code 0, so a failure cannot pass for success.
 */
#include "platform/win32/Tarn.Platform.Win32.h"

#include <algorithm>
#include <vector>

// Joins surrogate pairs into one code point. A lone surrogate is encoded as three bytes like any
// other unit, so a file name holding one survives the way through Utf8ToWide and back.
std::string WideToUtf8(const wchar_t* pText, size_t pLength) {
  std::string lOut;
  lOut.reserve(pLength + pLength / 2);
  for (size_t i = 0; i < pLength; ++i) {
    uint32_t lCode = static_cast<uint16_t>(pText[i]);
    if (lCode >= 0xD800 && lCode <= 0xDBFF && i + 1 < pLength) {
      uint32_t lLow = static_cast<uint16_t>(pText[i + 1]);
      if (lLow >= 0xDC00 && lLow <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        lCode = 0x10000 + ((lCode - 0xD800) << 10) + (lLow - 0xDC00);
        ++i;
      }
    }
    if (lCode < 0x80) {
      lOut += static_cast<char>(lCode);
    } else if (lCode < 0x800) {
      lOut += static_cast<char>(0xC0 | (lCode >> 6));
      lOut += static_cast<char>(0x80 | (lCode & 0x3F));
    } else if (lCode < 0x10000) {
      lOut += static_cast<char>(0xE0 | (lCode >> 12));
      lOut += static_cast<char>(0x80 | ((lCode >> 6) & 0x3F));
      lOut += static_cast<char>(0x80 | (lCode & 0x3F));
    } else {
      lOut += static_cast<char>(0xF0 | (lCode >> 18));
      lOut += static_cast<char>(0x80 | ((lCode >> 12) & 0x3F));
      lOut += static_cast<char>(0x80 | ((lCode >> 6) & 0x3F));
      lOut += static_cast<char>(0x80 | (lCode & 0x3F));
    }
  }
  return lOut;
}

std::string WideToUtf8(std::wstring_view pText) { return WideToUtf8(pText.data(), pText.size()); }

// Bad input never fails: a byte that starts no valid sequence becomes U+FFFD and reading resumes
// at the next byte. A text cut off after E2 82 thus ends in two U+FFFD.
std::wstring Utf8ToWide(std::string_view pText) {
  std::wstring lOut;
  lOut.reserve(pText.size());
  const auto* s = reinterpret_cast<const unsigned char*>(pText.data());
  const size_t n = pText.size();
  auto lCont = [&](size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    uint32_t lCode;
    if (c < 0x80) {
      lCode = c;
      i += 1;
    } else if (c >= 0xC2 && c <= 0xDF && lCont(i + 1)) {
      lCode = (uint32_t(c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && lCont(i + 1) && lCont(i + 2) && !(c == 0xE0 && s[i + 1] < 0xA0)) {
      // Surrogates (ED A0..BF) are taken too: they stand for a lone surrogate of a name.
      lCode = (uint32_t(c & 0x0F) << 12) | (uint32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4 && lCont(i + 1) && lCont(i + 2) && lCont(i + 3) &&
               !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] > 0x8F)) {
      lCode = (uint32_t(c & 0x07) << 18) | (uint32_t(s[i + 1] & 0x3F) << 12) |
              (uint32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      i += 4;
    } else {
      lCode = 0xFFFD;
      i += 1;
    }
    if (lCode >= 0x10000) {
      // 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
      lCode -= 0x10000;
      lOut += static_cast<wchar_t>(0xD800 + (lCode >> 10));
      lOut += static_cast<wchar_t>(0xDC00 + (lCode & 0x3FF));
    } else {
      lOut += static_cast<wchar_t>(lCode);
    }
  }
  return lOut;
}

namespace {
bool IsDriveLetter(wchar_t pChar) { return (pChar >= L'A' && pChar <= L'Z') || (pChar >= L'a' && pChar <= L'z'); }

std::wstring CurrentDirectory() {
  // The first call counts the terminating null, the second does not, so the resize drops it. A
  // failure gives an empty path, which FullPathOf does not take for a full one.
  DWORD lLength = GetCurrentDirectoryW(0, nullptr);
  std::wstring lPath(lLength, L'\0');
  lLength = GetCurrentDirectoryW(lLength, lPath.data());
  lPath.resize(lLength);
  return lPath;
}

// The length of the root of a full path, the part that ".." never leaves:
// "C:" or "\\server\share".
size_t RootLength(std::wstring_view pPath) {
  // The backslash after the root is not counted: "C:\dir" gives 2 and "\\server\share\dir" gives
  // 14. A network path without a folder is all root.
  if (!pPath.starts_with(L"\\\\")) return std::min<size_t>(2, pPath.size());
  size_t lServerEnd = pPath.find(L'\\', 2);
  size_t lShareEnd = lServerEnd == std::wstring_view::npos ? lServerEnd : pPath.find(L'\\', lServerEnd + 1);
  return lShareEnd == std::wstring_view::npos ? pPath.size() : lShareEnd;
}

// The current folder of the drive pLetter, as the system keeps it for
// drive-relative paths; the drive's root when it has none.
std::wstring DriveCurrentFolder(wchar_t pLetter) {
  const wchar_t lDrive[3] = {pLetter, L':', L'\0'};
  wchar_t lFull[MAX_PATH * 4];
  DWORD lLength = GetFullPathNameW(lDrive, MAX_PATH * 4, lFull, nullptr);
  if (lLength == 0 || lLength >= MAX_PATH * 4) return std::wstring(lDrive) + L'\\';
  return std::wstring(lFull, lLength);
}
}  // namespace

// Makes a path absolute without passing it to GetFullPathNameW, which would strip trailing dots
// and blanks. Relative forms are put behind a current folder and sent through again; that second
// pass finds a drive or share root and goes on to the splitting. Prefixed paths come back with
// only their slashes turned.
std::wstring FullPathOf(std::wstring_view pPath) {
  std::wstring lPath(pPath);
  for (wchar_t& c : lPath)
    if (c == L'/') c = L'\\';
  if (lPath.starts_with(L"\\\\?\\") || lPath.starts_with(L"\\\\.\\") || lPath.starts_with(L"\\??\\")) return lPath;
  const bool lHasDrive = lPath.size() >= 2 && IsDriveLetter(lPath[0]) && lPath[1] == L':';
  // "C:dir" with C:\work current on that drive becomes "C:\work\dir".
  if (lHasDrive && (lPath.size() == 2 || lPath[2] != L'\\'))
    return FullPathOf(DriveCurrentFolder(lPath[0]) + L'\\' + lPath.substr(2));
  if (!lHasDrive && !lPath.starts_with(L"\\\\")) {
    const std::wstring lCurrent = CurrentDirectory();
    const bool lCurrentIsFull = lCurrent.starts_with(L"\\\\") ||
                                (lCurrent.size() >= 3 && IsDriveLetter(lCurrent[0]) && lCurrent[1] == L':');
    if (!lCurrentIsFull || lCurrent.starts_with(L"\\\\?\\")) return lPath;
    // "\dir" is below the root of the current folder's drive or share.
    if (lPath.starts_with(L'\\')) return FullPathOf(lCurrent.substr(0, RootLength(lCurrent)) + lPath);
    return FullPathOf(lCurrent + L'\\' + lPath);
  }
  const size_t lRootLength = RootLength(lPath);
  const std::wstring lRoot = lPath.substr(0, lRootLength);
  const std::wstring lRest = lPath.substr(lRootLength);
  // The parts are views into lRest, which must stay unchanged until lFull is built.
  std::vector<std::wstring_view> lParts;
  std::wstring_view lView(lRest);
  while (!lView.empty()) {
    size_t lEnd = lView.find(L'\\');
    std::wstring_view lPart = lView.substr(0, lEnd);
    lView = lEnd == std::wstring_view::npos ? std::wstring_view() : lView.substr(lEnd + 1);
    if (lPart.empty() || lPart == L".") continue;
    if (lPart == L"..") {
      // At the root ".." has nothing to remove and is ignored: "C:\a\..\..\b" ends as "C:\b".
      if (!lParts.empty()) lParts.pop_back();
      continue;
    }
    lParts.push_back(lPart);
  }
  std::wstring lFull = lRoot;
  for (std::wstring_view lPart : lParts) (lFull += L'\\') += lPart;
  // A bare root needs its backslash, since "C:" alone does not name the root folder. Elsewhere a
  // trailing backslash is dropped: "C:\a\" gives "C:\a".
  if (lParts.empty()) lFull += L'\\';
  return lFull;
}

std::wstring SystemPath(const std::string& pPath) {
  std::wstring lPath = Utf8ToWide(pPath);
  if (lPath.empty() || lPath.starts_with(L"\\\\?\\") || lPath.starts_with(L"\\??\\") ||
      lPath.starts_with(L"\\\\.\\"))
    return lPath;
  // Always the long-path form: the system then takes every name as it is
  // ("CON", "nul.txt", "name." and "name " are files, not devices or other
  // names), and the length has no limit.
  std::wstring lFull = FullPathOf(lPath);
  // A prefix written with slashes, as in "//?/C:/dir", shows only after FullPathOf has turned
  // them.
  if (lFull.starts_with(L"\\\\?\\") || lFull.starts_with(L"\\\\.\\")) return lFull;
  // "\\server\share\dir" becomes "\\?\UNC\server\share\dir"; both leading backslashes give way to
  // the prefix.
  if (lFull.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + lFull.substr(2);
  return L"\\\\?\\" + lFull;
}

// Call it right after the failed call, before another system call can replace the thread's error
// code.
TOSError LastWin32Error() {
  DWORD lCode = GetLastError();
  return TOSError{lCode == 0 ? static_cast<uint32_t>(ERROR_GEN_FAILURE_CODE) : static_cast<uint32_t>(lCode), 0};
}

// For failed statuses only: a success status converts to 0 and would come out as the general
// failure.
TOSError NtStatusToOSError(long pStatus) {
  using TRtlNtStatusToDosError = ULONG(WINAPI*)(LONG);
  // Looked up once, on the first call; without the function each status becomes the general
  // failure.
  static auto sConvert = reinterpret_cast<TRtlNtStatusToDosError>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
  ULONG lCode = sConvert ? sConvert(pStatus) : static_cast<ULONG>(ERROR_GEN_FAILURE_CODE);
  return TOSError{lCode == 0 ? static_cast<uint32_t>(ERROR_GEN_FAILURE_CODE) : static_cast<uint32_t>(lCode), 0};
}
