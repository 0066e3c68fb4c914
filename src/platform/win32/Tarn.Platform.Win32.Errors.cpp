#include "platform/Tarn.Platform.Errors.h"
#include "platform/win32/Tarn.Platform.Win32.h"

namespace {
thread_local uint32_t tLastError = 0;
}  // namespace

std::string SystemErrorMessage(uint32_t pCode) {
  wchar_t* lBuffer = nullptr;
  DWORD lLength = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      pCode, 0, reinterpret_cast<wchar_t*>(&lBuffer), 0, nullptr);
  if (lLength == 0 || lBuffer == nullptr) return "Error " + std::to_string(pCode);
  std::string lText = WideToUtf8(lBuffer, lLength);
  LocalFree(lBuffer);
  // The system's texts end with a line break.
  while (!lText.empty() && (lText.back() == ' ' || lText.back() == '\r' || lText.back() == '\n'))
    lText.pop_back();
  return lText;
}

std::string SystemErrorMessage(const TOSError& pError) { return SystemErrorMessage(pError.Code); }

std::string TrimmedSystemErrorMessage(uint32_t pCode) {
  std::string lText = SystemErrorMessage(pCode);
  while (!lText.empty() && (lText.back() == ' ' || lText.back() == '\r' || lText.back() == '\n' ||
                            lText.back() == '.'))
    lText.pop_back();
  return lText;
}

uint32_t GetLastOSError() { return tLastError; }
void SetLastOSError(uint32_t pCode) { tLastError = pCode; }

bool IsAccessDeniedError(uint32_t pCode) {
  switch (pCode) {
    case 5: case 53: case 64: case 65: case 1326: case 1920: return true;
    default: return false;
  }
}
