#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Security.Privileges.h"
#include "platform/win32/Tarn.Platform.Win32.h"

bool TPrivilege::OpenProcessPrivilegeToken(TToken& pToken) {
  HANDLE lToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &lToken)) return false;
  pToken = lToken;
  return true;
}

void TPrivilege::ClosePrivilegeToken(TToken pToken) {
  if (pToken != nullptr) CloseHandle(pToken);
}

bool TPrivilege::GetPrivilege(const std::string& pPrivilege, TToken pToken) {
  LUID lLuid;
  if (!LookupPrivilegeValueW(nullptr, Utf8ToWide(pPrivilege).c_str(), &lLuid)) return false;
  TOKEN_PRIVILEGES lPrivileges{};
  lPrivileges.PrivilegeCount = 1;
  lPrivileges.Privileges[0].Luid = lLuid;
  lPrivileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The previous state goes into a 16-byte buffer that nobody reads: the
  // privilege stays enabled.
  alignas(TOKEN_PRIVILEGES) unsigned char lPrevious[16];
  DWORD lPreviousLength = 0;
  SetLastError(ERROR_SUCCESS);
  if (!AdjustTokenPrivileges(pToken, FALSE, &lPrivileges, sizeof lPrevious,
                             reinterpret_cast<TOKEN_PRIVILEGES*>(lPrevious), &lPreviousLength)) {
    SetLastOSError(GetLastError());
    return false;
  }
  // The call succeeds without granting what the token lacks; only the last
  // error tells (1300).
  DWORD lError = GetLastError();
  SetLastOSError(lError);
  return lError == ERROR_SUCCESS;
}

// The privilege is the token's, enabled for the process and kept enabled.
void TPrivilege::LowerAtStart() {}

void TPrivilege::GiveUpBackupPrivilege() {}
