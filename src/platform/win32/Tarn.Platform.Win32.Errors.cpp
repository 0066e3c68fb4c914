/*
 * Turns a Windows error code into the system's own message as UTF-8, or into plain text such as
 * "Error 1234" when the system has no message for it.
 */
#include "platform/Tarn.Platform.Errors.h"
#include "platform/win32/Tarn.Platform.Win32.h"

std::string SystemErrorMessage(uint32_t pCode) {
  wchar_t* lBuffer = nullptr;
  DWORD lLength = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      pCode, 0, reinterpret_cast<wchar_t*>(&lBuffer), 0, nullptr);
  if (lLength == 0 || lBuffer == nullptr) return "Error " + std::to_string(pCode);
  std::string lText = WideToUtf8(lBuffer, lLength);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate lBuffer, so it is freed here, after
  // the text is copied.
  LocalFree(lBuffer);
  // The system's texts end with a line break.
  while (!lText.empty() && (lText.back() == ' ' || lText.back() == '\r' || lText.back() == '\n'))
    lText.pop_back();
  return lText;
}

std::string SystemErrorMessage(const TOSError& pError) { return SystemErrorMessage(pError.Code); }

