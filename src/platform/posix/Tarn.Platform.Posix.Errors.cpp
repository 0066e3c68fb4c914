#include <cerrno>
#include <cstring>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
struct TErrnoMapping {
  int Errno;
  uint32_t Code;
};

// errno to Windows number; the first row of a number also gives its text.
constexpr TErrnoMapping ERRNO_TABLE[] = {
    {ENOENT, 2},    {ENOENT, 3},     {EACCES, 5},      {EPERM, 5},       {EBADF, 6},
    {ENOMEM, 8},    {EMFILE, 4},     {ENFILE, 4},      {EXDEV, 17},      {EROFS, 19},
    {EINVAL, 87},   {EPIPE, 109},    {ENOSPC, 112},    {EDQUOT, 112},    {ENOTEMPTY, 145},
    {EBUSY, 170},   {EEXIST, 183},   {ENAMETOOLONG, 206}, {ENOTDIR, 267}, {EIO, 1117},
    {ELOOP, 1921},  {ETIMEDOUT, 53}, {ENOTSUP, 50},  {EOPNOTSUPP, 50},
    {ECONNREFUSED, 53}, {EHOSTUNREACH, 53}, {ENETUNREACH, 53}, {EHOSTDOWN, 53},
};

std::string ErrnoText(int pErrno) {
  char lBuffer[256];
  return std::string(strerror_r(pErrno, lBuffer, sizeof lBuffer));
}
}  // namespace

TOSError ErrnoToOSError(int pErrno) {
  for (const auto& lRow : ERRNO_TABLE) {
    // ENOENT stands for 2; 3 is only reached when a caller asks for it.
    if (lRow.Errno == pErrno && lRow.Code != 3) return TOSError{lRow.Code, pErrno};
  }
  return TOSError{ERROR_GEN_FAILURE_CODE, pErrno};
}

std::string SystemErrorMessage(uint32_t pCode) {
  switch (pCode) {
    case 0: return "The operation completed successfully";
    case ERROR_GEN_FAILURE_CODE: return "A device attached to the system is not functioning";
    case ERROR_NOT_ALL_ASSIGNED_CODE:
      return "Not all privileges or groups referenced are assigned to the caller";
    case ERROR_LOGON_FAILURE_CODE: return "The user name or password is incorrect";
    // The account lookups' own errors, which no errno stands for.
    case 32: return "The process cannot access the file because it is being used by another process";
    case 1332: return "No mapping between account names and security IDs was done";
    case 2221: return "The user name could not be found";
    // Portable devices: not connected, and no content to open.
    case 21: return "The device is not ready";
    case 1167: return "The device is not connected";
    case 4306: return "The library, drive, or media pool is empty";
    // A share the server does not have, which no errno stands for.
    case 67: return "The network name cannot be found";
    // A part of the program that could not be loaded.
    case ERROR_MOD_NOT_FOUND_CODE: return "The specified module could not be found";
    default: break;
  }
  for (const auto& lRow : ERRNO_TABLE) {
    if (lRow.Code == pCode) return ErrnoText(lRow.Errno);
  }
  return "Error " + std::to_string(pCode);
}

std::string SystemErrorMessage(const TOSError& pError) {
  if (pError.Native != 0) return ErrnoText(pError.Native);
  return SystemErrorMessage(pError.Code);
}

