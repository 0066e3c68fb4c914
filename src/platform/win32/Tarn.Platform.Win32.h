// Helpers shared by the Windows implementation of the platform layer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Types.h"

// windows.h names these after its A/W functions; the layer's own functions
// of the same names must keep them.
#undef DeleteFile
#undef GetCurrentDirectory

// A GUID and a property key in the system's form and back.
inline TGuid FromSystemGuid(const GUID& pGuid) {
  TGuid lGuid;
  lGuid.Data1 = pGuid.Data1;
  lGuid.Data2 = pGuid.Data2;
  lGuid.Data3 = pGuid.Data3;
  for (int i = 0; i < 8; ++i) lGuid.Data4[i] = pGuid.Data4[i];
  return lGuid;
}
inline PROPERTYKEY ToSystemKey(const TPropertyKey& pKey) {
  PROPERTYKEY lKey{};
  lKey.fmtid.Data1 = pKey.fmtid.Data1;
  lKey.fmtid.Data2 = pKey.fmtid.Data2;
  lKey.fmtid.Data3 = pKey.fmtid.Data3;
  for (int i = 0; i < 8; ++i) lKey.fmtid.Data4[i] = pKey.fmtid.Data4[i];
  lKey.pid = pKey.pid;
  return lKey;
}
inline TPropertyKey FromSystemKey(const PROPERTYKEY& pKey) { return {FromSystemGuid(pKey.fmtid), pKey.pid}; }

// UTF-16 to UTF-8. A lone surrogate (which NTFS names may hold) becomes its
// three-byte form, so that WideToUtf8 and Utf8ToWide give back the exact name.
std::string WideToUtf8(std::wstring_view pText);
std::string WideToUtf8(const wchar_t* pText, size_t pLength);
// UTF-8 to UTF-16; a byte that is no part of a sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view pText);

// pPath made full the way the system does it ("/" as "\", a drive-relative
// path from that drive's current folder, a relative one from the current
// folder, "." and ".." resolved, delimiters collapsed), but with every name
// kept as it is: no device names, no trailing dots or blanks dropped. A
// path in the long-path or device form is kept as it is.
std::wstring FullPathOf(std::wstring_view pPath);

// pPath as the system opens it: FullPathOf it in the long-path form
// ("\\?\C:\...", "\\?\UNC\server\share\..."), so that each name means that
// file and nothing else and the length has no limit. A path that has the
// prefix already is kept as it is.
std::wstring SystemPath(const std::string& pPath);

// The arguments of a command line as the program takes them: blanks and
// control characters part them, double quotes group and are removed, and a
// backslash is an ordinary character (so a quoted folder may end in one).
// Quotes that enclose nothing make no argument. The first is the program.
std::vector<std::wstring> SplitCommandLine(std::wstring_view pLine);

// The error of the calling thread's GetLastError.
TOSError LastWin32Error();

// The size of the regular file open as pFile. A device, a pipe or a folder
// gives false with invalid parameter in pError, and pFile is closed.
bool RegularFileSizeOrClose(HANDLE pFile, int64_t& pSize, TOSError& pError);
// An NTSTATUS as a Windows error number.
TOSError NtStatusToOSError(long pStatus);
// COM on the calling thread, in the model pModel (COINIT_MULTITHREADED or
// COINIT_APARTMENTTHREADED), for as long as the thread lives. The first call
// on a thread decides; a thread where COM already runs keeps its model.
void EnsureCom(DWORD pModel);
