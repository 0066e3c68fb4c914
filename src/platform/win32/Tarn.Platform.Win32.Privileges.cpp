#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Security.Privileges.h"
#include "platform/win32/Tarn.Platform.Win32.h"

bool TPrivilege::GetPrivilege(const std::string& pPrivilege) {
  LUID lLuid;
  if (!LookupPrivilegeValueW(nullptr, Utf8ToWide(pPrivilege).c_str(), &lLuid)) return false;
  HANDLE lToken;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &lToken)) return true;
  TOKEN_PRIVILEGES lPrivileges{};
  lPrivileges.PrivilegeCount = 1;
  lPrivileges.Privileges[0].Luid = lLuid;
  lPrivileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges succeeds without granting what the token lacks;
  // only the last error tells.
  bool lGranted = AdjustTokenPrivileges(lToken, FALSE, &lPrivileges, sizeof lPrivileges, nullptr, nullptr) &&
                  GetLastError() == ERROR_SUCCESS;
  CloseHandle(lToken);
  SetLastOSError(lGranted ? uint32_t{0} : uint32_t{ERROR_NOT_ALL_ASSIGNED_CODE});
  return lGranted;
}
