// The parts of error handling that are the same on every system.
#include "platform/Tarn.Platform.Errors.h"

namespace {
// Starts at 0 in each thread, and a code stored on one thread is not seen on another.
thread_local uint32_t tLastError = 0;
}  // namespace

std::string TrimmedSystemErrorMessage(uint32_t pCode) {
  std::string lText = SystemErrorMessage(pCode);
  // The characters may come in any order: "Denied.\r\n" becomes "Denied", and a text of nothing
  // else becomes empty.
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
