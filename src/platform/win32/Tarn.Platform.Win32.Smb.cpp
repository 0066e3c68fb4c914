/*
 * Lists the shares of an SMB server and connects to them through the Windows network API.
 * ListShares asks for full details first and falls back to a plainer query, reporting the two
 * failures apart. Connect uses the login stored for the server, or else the current user's, and
 * remembers each share it reached in one process-wide set, whose destructor cancels the
 * connections at exit.
 */
#include <windows.h>
#include <lm.h>
#include <winnetwk.h>

#include <mutex>
#include <set>

#include "platform/Tarn.Platform.Logins.h"
#include "platform/Tarn.Platform.Smb.h"
#include "platform/win32/Tarn.Platform.Win32.h"

namespace {
std::string TextOf(const wchar_t* pText) { return pText == nullptr ? std::string() : WideToUtf8(pText); }

// The low byte is the base type; flags above it, such as STYPE_SPECIAL, are cut off, so 0x80000003
// for IPC$ gives 3.
uint32_t ShareType(DWORD pType) { return pType & 0xFF; }

// The temporary connections made for stored logins, cancelled when the
// program ends.
class TConnections {
 public:
  ~TConnections() {
    // TRUE cancels the connection even while files on the share are open.
    for (const std::wstring& lRemote : fRemotes) WNetCancelConnection2W(lRemote.c_str(), 0, TRUE);
  }
  void Add(const std::wstring& pRemote) {
    std::lock_guard<std::mutex> lLock(fLock);
    fRemotes.insert(pRemote);
  }

 private:
  std::mutex fLock;
  std::set<std::wstring> fRemotes;
};

TConnections& Connections() {
  static TConnections sConnections;
  return sConnections;
}
}  // namespace

namespace TSmb {
bool ListShares(const std::string& pServer, std::vector<TShareInfo>& pShares, TOSError& pDetailedError,
                TOSError& pError) {
  pShares.clear();
  pDetailedError = {};
  pError = {};
  std::wstring lServer = Utf8ToWide("\\\\" + pServer);
  LPBYTE lBuffer = nullptr;
  DWORD lRead = 0, lTotal = 0;
  // Level 2 includes the local path of a share, but the server normally gives it to administrators
  // only.
  NET_API_STATUS lStatus = NetShareEnum(const_cast<LPWSTR>(lServer.c_str()), 2, &lBuffer, MAX_PREFERRED_LENGTH,
                                        &lRead, &lTotal, nullptr);
  if (lStatus == NERR_Success) {
    auto* lInfo = reinterpret_cast<SHARE_INFO_2*>(lBuffer);
    for (DWORD i = 0; i < lRead; ++i)
      pShares.push_back(TShareInfo{TextOf(lInfo[i].shi2_netname), ShareType(lInfo[i].shi2_type),
                                   TextOf(lInfo[i].shi2_remark), TextOf(lInfo[i].shi2_path)});
    NetApiBufferFree(lBuffer);
    return true;
  }
  if (lBuffer != nullptr) NetApiBufferFree(lBuffer);
  // Kept even when level 1 then succeeds: a true result with this error set means the paths are
  // empty.
  pDetailedError = TOSError{static_cast<uint32_t>(lStatus), 0};
  // Forget the freed buffer, or a failing second call could free it again.
  lBuffer = nullptr;
  lStatus = NetShareEnum(const_cast<LPWSTR>(lServer.c_str()), 1, &lBuffer, MAX_PREFERRED_LENGTH, &lRead, &lTotal,
                         nullptr);
  if (lStatus != NERR_Success) {
    if (lBuffer != nullptr) NetApiBufferFree(lBuffer);
    pError = TOSError{static_cast<uint32_t>(lStatus), 0};
    return false;
  }
  auto* lInfo = reinterpret_cast<SHARE_INFO_1*>(lBuffer);
  for (DWORD i = 0; i < lRead; ++i)
    pShares.push_back(TShareInfo{TextOf(lInfo[i].shi1_netname), ShareType(lInfo[i].shi1_type),
                                 TextOf(lInfo[i].shi1_remark), std::string()});
  NetApiBufferFree(lBuffer);
  return true;
}

uint32_t Connect(const std::string& pServer, const std::string& pShare) {
  TServerLogin lLogin;
  const bool lHaveLogin = TServerLogins::Find(pServer, lLogin);
  std::wstring lRemote = Utf8ToWide("\\\\" + pServer + "\\" + pShare);
  std::wstring lUser, lPassword;
  if (lHaveLogin) {
    lUser = Utf8ToWide(lLogin.Domain.empty() ? lLogin.User : lLogin.Domain + "\\" + lLogin.User);
    lPassword = Utf8ToWide(lLogin.Password);
  }
  // The local name stays null, so the connection takes no drive letter.
  NETRESOURCEW lResource{};
  lResource.dwType = RESOURCETYPE_DISK;
  lResource.lpRemoteName = lRemote.data();
  // Null means the current user's credentials; an empty password string would mean "no password".
  DWORD lResult = WNetAddConnection2W(&lResource, lHaveLogin ? lPassword.c_str() : nullptr,
                                      lHaveLogin ? lUser.c_str() : nullptr, CONNECT_TEMPORARY);
  SecureZeroMemory(lPassword.data(), lPassword.size() * sizeof(wchar_t));
  if (lResult == NO_ERROR) {
    Connections().Add(lRemote);
    return 0;
  }
  // Three ways to refuse a login become one code, so a caller needs a single test for it.
  if (lResult == ERROR_ACCESS_DENIED || lResult == ERROR_LOGON_FAILURE || lResult == ERROR_INVALID_PASSWORD)
    return ERROR_LOGON_FAILURE_CODE;
  return static_cast<uint32_t>(lResult);
}
}  // namespace TSmb
