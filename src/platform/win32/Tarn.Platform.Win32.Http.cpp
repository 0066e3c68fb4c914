// WebDAV folders are the system's own UNC paths (the WebDAV redirector reads
// them through the classic folder search); FTP folders are listed with
// WinINet.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <wininet.h>

#include "platform/Tarn.Platform.Http.h"
#include "platform/Tarn.Platform.Logins.h"
#include "platform/win32/Tarn.Platform.Win32.h"

namespace {
constexpr uint32_t ERROR_BAD_NETPATH_CODE = 53;

// Closes its handle when it goes out of scope, on each way out of ListFolder. Locals are destroyed
// in reverse order, so the search closes before the connection and the connection before the
// session. A copy would close the same handle twice.
struct TInternetHandle {
  HINTERNET Handle = nullptr;
  ~TInternetHandle() {
    if (Handle) InternetCloseHandle(Handle);
  }
};

// Maps WinINet's errors to the codes the rest of the program knows: a timeout becomes 53, a
// refused login access denied. The original number goes along in the second field, except for the
// server's refusal; other errors keep their number in both.
TOSError FtpError(DWORD pError) {
  switch (pError) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET: return TOSError{ERROR_BAD_NETPATH_CODE, static_cast<int>(pError)};
    case ERROR_INTERNET_LOGIN_FAILURE:
    case ERROR_INTERNET_INCORRECT_USER_NAME:
    case ERROR_INTERNET_INCORRECT_PASSWORD: return TOSError{ERROR_ACCESS_DENIED_CODE, static_cast<int>(pError)};
    // The server's refusal of the folder (550).
    case ERROR_INTERNET_EXTENDED_ERROR: return TOSError{ERROR_PATH_NOT_FOUND_CODE, 0};
    default: return TOSError{pError, static_cast<int>(pError)};
  }
}

// Turns one line of an FTP listing into an entry with the few facts it has: the allocation repeats
// the size, and the one time stands for the last write, access and change.
void AddEntry(const WIN32_FIND_DATAW& pFound, std::vector<TFindData>& pEntries) {
  TFindData lEntry;
  lEntry.Name = WideToUtf8(pFound.cFileName);
  // Besides skipping the folder itself and its parent, this makes sure that Name[0] below exists.
  if (lEntry.Name.empty() || lEntry.Name == "." || lEntry.Name == "..") return;
  const bool lFolder = (pFound.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  lEntry.Status.Kind = lFolder ? TEntryKind::ekFolder : TEntryKind::ekFile;
  lEntry.Status.Attributes = lFolder ? TAttributes{FILE_ATTRIBUTE_DIRECTORY_BIT} : TAttributes{0};
  // A leading dot means hidden by Unix custom, so ".profile" gets the bit; a folder such as ".git"
  // keeps its directory bit too.
  if (lEntry.Name[0] == '.') lEntry.Status.Attributes |= FILE_ATTRIBUTE_HIDDEN_BIT;
  lEntry.Status.Size =
      lFolder ? 0 : static_cast<int64_t>((static_cast<uint64_t>(pFound.nFileSizeHigh) << 32) | pFound.nFileSizeLow);
  lEntry.Status.AllocationSize = lEntry.Status.Size;
  const TTarnFileTime lTime =
      (static_cast<uint64_t>(pFound.ftLastWriteTime.dwHighDateTime) << 32) | pFound.ftLastWriteTime.dwLowDateTime;
  lEntry.Status.LastWriteTime = lTime;
  lEntry.Status.LastAccessTime = lTime;
  lEntry.Status.ChangeTime = lTime;
  pEntries.push_back(std::move(lEntry));
}
}  // namespace

namespace TWebDav {
void Connect(const std::string& pUncPath) {
  // Parsing the UNC path as a shell item makes the WebDAV client connect;
  // the item itself is not needed.
  const HRESULT lInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  PIDLIST_ABSOLUTE lItem = nullptr;
  if (SUCCEEDED(SHParseDisplayName(Utf8ToWide(pUncPath).c_str(), nullptr, &lItem, 0, nullptr)) && lItem)
    CoTaskMemFree(lItem);
  // Each successful CoInitializeEx needs its CoUninitialize, even when COM was already running on
  // the thread. If the thread uses another threading mode, the call failed and there is nothing to
  // undo.
  if (SUCCEEDED(lInit)) CoUninitialize();
}
}  // namespace TWebDav

namespace TFtp {
// Splits the URL, picks the login, connects, enters the folder and reads its entries. True with no
// entries is an empty folder; after false, pEntries may hold the part read before the failure.
bool ListFolder(const std::string& pUrl, std::vector<TFindData>& pEntries, TOSError& pError) {
  pError = {};
  pEntries.clear();
  std::wstring lUrl = Utf8ToWide(pUrl);
  wchar_t lHost[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
  wchar_t lUser[INTERNET_MAX_USER_NAME_LENGTH + 1] = {};
  wchar_t lPassword[INTERNET_MAX_PASSWORD_LENGTH + 1] = {};
  // Large enough for any path in the URL: UTF-16 needs no more units than UTF-8 has bytes, and
  // decoding "%20" only shortens it.
  std::wstring lPathBuffer(pUrl.size() + 1, L'\0');
  URL_COMPONENTSW lParts{};
  lParts.dwStructSize = sizeof lParts;
  lParts.lpszHostName = lHost;
  lParts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH + 1;
  lParts.lpszUserName = lUser;
  lParts.dwUserNameLength = INTERNET_MAX_USER_NAME_LENGTH + 1;
  lParts.lpszPassword = lPassword;
  lParts.dwPasswordLength = INTERNET_MAX_PASSWORD_LENGTH + 1;
  lParts.lpszUrlPath = lPathBuffer.data();
  lParts.dwUrlPathLength = static_cast<DWORD>(lPathBuffer.size());
  if (!InternetCrackUrlW(lUrl.c_str(), 0, ICU_DECODE | ICU_ESCAPE, &lParts)) {
    pError = TOSError{ERROR_INVALID_PARAMETER_CODE, static_cast<int>(GetLastError())};
    return false;
  }
  std::wstring lPath(lParts.lpszUrlPath, lParts.dwUrlPathLength);
  if (lPath.empty()) lPath = L"/";
  std::wstring lUserName = lUser, lUserPassword = lPassword;
  TServerLogin lLogin;
  // A login stored for the host takes the place of the one in the URL, user and password together,
  // so the two are not mixed.
  if (TServerLogins::Find(WideToUtf8(lHost), lLogin)) {
    lUserName = Utf8ToWide(lLogin.User);
    lUserPassword = Utf8ToWide(lLogin.Password);
  }
  TInternetHandle lSession{InternetOpenW(L"Dirtally", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)};
  if (!lSession.Handle) {
    pError = FtpError(GetLastError());
    return false;
  }
  // In milliseconds, so a server that cannot be reached is given up after 5 seconds per try.
  DWORD lTimeout = 5000;
  InternetSetOptionW(lSession.Handle, INTERNET_OPTION_CONNECT_TIMEOUT, &lTimeout, sizeof lTimeout);
  // A server that accepts and then stays silent fails the request.
  DWORD lStall = static_cast<DWORD>(TNetworkLimits::StallSeconds() * 1000);
  InternetSetOptionW(lSession.Handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &lStall, sizeof lStall);
  InternetSetOptionW(lSession.Handle, INTERNET_OPTION_SEND_TIMEOUT, &lStall, sizeof lStall);
  // Without a user name both arguments are null, and WinINet logs in as anonymous. In passive mode
  // the client opens the data connection too, which works from behind a router or firewall.
  TInternetHandle lConnection{InternetConnectW(lSession.Handle, lHost, lParts.nPort,
                                               lUserName.empty() ? nullptr : lUserName.c_str(),
                                               lUserName.empty() ? nullptr : lUserPassword.c_str(),
                                               INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0)};
  if (!lConnection.Handle) {
    pError = FtpError(GetLastError());
    return false;
  }
  // The folder is entered first and then listed without a pattern, so a name with special
  // characters is not taken for a search mask. A missing folder fails here rather than looking
  // empty.
  if (!FtpSetCurrentDirectoryW(lConnection.Handle, lPath.c_str())) {
    pError = FtpError(GetLastError());
    return false;
  }
  WIN32_FIND_DATAW lFound;
  // The flags bypass the cache, so the listing shows the server's present state.
  TInternetHandle lSearch{
      FtpFindFirstFileW(lConnection.Handle, nullptr, &lFound, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)};
  if (!lSearch.Handle) {
    const DWORD lError = GetLastError();
    if (lError == ERROR_NO_MORE_FILES) return true;
    pError = FtpError(lError);
    return false;
  }
  do AddEntry(lFound, pEntries);
  while (InternetFindNextFileW(lSearch.Handle, &lFound));
  // The loop ends on any failure of InternetFindNextFileW; only this code tells the end of the
  // list from a broken connection.
  const DWORD lError = GetLastError();
  if (lError != ERROR_NO_MORE_FILES) {
    pError = FtpError(lError);
    return false;
  }
  return true;
}
}  // namespace TFtp
