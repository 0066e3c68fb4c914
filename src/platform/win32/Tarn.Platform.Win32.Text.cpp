#include "platform/win32/Tarn.Platform.Win32.h"

#include <vector>

std::string WideToUtf8(const wchar_t* pText, size_t pLength) {
  std::string lOut;
  lOut.reserve(pLength + pLength / 2);
  for (size_t i = 0; i < pLength; ++i) {
    uint32_t lCode = static_cast<uint16_t>(pText[i]);
    if (lCode >= 0xD800 && lCode <= 0xDBFF && i + 1 < pLength) {
      uint32_t lLow = static_cast<uint16_t>(pText[i + 1]);
      if (lLow >= 0xDC00 && lLow <= 0xDFFF) {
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
      lCode -= 0x10000;
      lOut += static_cast<wchar_t>(0xD800 + (lCode >> 10));
      lOut += static_cast<wchar_t>(0xDC00 + (lCode & 0x3FF));
    } else {
      lOut += static_cast<wchar_t>(lCode);
    }
  }
  return lOut;
}

std::wstring SystemPath(const std::string& pPath) {
  std::wstring lPath = Utf8ToWide(pPath);
  if (lPath.starts_with(L"\\\\?\\") || lPath.starts_with(L"\\??\\")) return lPath;
  // The classic form is kept where it fits, so that the system's own
  // normalisation ("/" for "\", "." and "..") still applies.
  constexpr size_t CLASSIC_LIMIT = MAX_PATH - 12;
  DWORD lLength = GetFullPathNameW(lPath.c_str(), 0, nullptr, nullptr);
  if (lLength == 0) return lPath;
  std::wstring lFull(lLength, L'\0');
  lLength = GetFullPathNameW(lPath.c_str(), lLength, lFull.data(), nullptr);
  lFull.resize(lLength);
  if (lFull.size() < CLASSIC_LIMIT) return lFull;
  if (lFull.starts_with(L"\\\\.\\")) return lFull;
  if (lFull.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + lFull.substr(2);
  return L"\\\\?\\" + lFull;
}

TOSError LastWin32Error() {
  DWORD lCode = GetLastError();
  return TOSError{lCode == 0 ? static_cast<uint32_t>(ERROR_GEN_FAILURE_CODE) : static_cast<uint32_t>(lCode), 0};
}

TOSError NtStatusToOSError(long pStatus) {
  using TRtlNtStatusToDosError = ULONG(WINAPI*)(LONG);
  static auto sConvert = reinterpret_cast<TRtlNtStatusToDosError>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
  ULONG lCode = sConvert ? sConvert(pStatus) : static_cast<ULONG>(ERROR_GEN_FAILURE_CODE);
  return TOSError{lCode == 0 ? static_cast<uint32_t>(ERROR_GEN_FAILURE_CODE) : static_cast<uint32_t>(lCode), 0};
}
