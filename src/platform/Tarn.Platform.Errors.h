// Operating-system errors as Windows error numbers, and their texts.
#pragma once

#include <cstdint>
#include <string>

// Windows error numbers the program uses by name.
enum : uint32_t {
  ERROR_SUCCESS_CODE = 0,
  ERROR_FILE_NOT_FOUND_CODE = 2,
  ERROR_PATH_NOT_FOUND_CODE = 3,
  ERROR_ACCESS_DENIED_CODE = 5,
  ERROR_INVALID_HANDLE_CODE = 6,
  ERROR_GEN_FAILURE_CODE = 31,
  ERROR_INVALID_PARAMETER_CODE = 87,
  ERROR_BROKEN_PIPE_CODE = 109,
  ERROR_DISK_FULL_CODE = 112,
  ERROR_MOD_NOT_FOUND_CODE = 126,
  ERROR_DIRECTORY_CODE = 267,
  ERROR_NOT_ALL_ASSIGNED_CODE = 1300,
  ERROR_LOGON_FAILURE_CODE = 1326,
};

// An error reported by the platform layer: the Windows number and the
// platform's own error value behind it (0 when there is none).
struct TOSError {
  uint32_t Code = 0;
  int Native = 0;
  explicit operator bool() const { return Code != 0; }
};

// The platform's message text for a Windows error number.
std::string SystemErrorMessage(uint32_t pCode);
// The platform's message text for the native error behind pError (falls back
// to the text of its Windows number).
std::string SystemErrorMessage(const TOSError& pError);
// The message text with trailing blanks, line breaks and full stops removed,
// as "Error %s: %s: ..." messages embed it.
std::string TrimmedSystemErrorMessage(uint32_t pCode);

// The calling thread's last error, as GetLastError/SetLastError keep it.
uint32_t GetLastOSError();
void SetLastOSError(uint32_t pCode);

// True for the codes that mean "access denied" (5, 53, 64, 65, 1326, 1920).
bool IsAccessDeniedError(uint32_t pCode);
