// Owners, access lists and accounts through the Windows security API. The
// network user calls come from netapi32.dll, loaded when first needed.
#include <aclapi.h>
#include <dsgetdc.h>
#include <lm.h>
#include <sddl.h>

#include <mutex>

#include "platform/Tarn.Platform.Security.h"
#include "platform/win32/Tarn.Platform.Win32.h"

namespace {
constexpr DWORD NAME_BUFFER_CHARS = 260;
constexpr DWORD FIRST_SID_BUFFER = 1024;

// Copies a SID out of memory that Windows owns, so that the result outlives the buffer or
// descriptor it came from. A null or malformed SID gives an empty TSid, which callers take as "no
// account".
TSid SidBytes(PSID pSid) {
  if (pSid == nullptr || !IsValidSid(pSid)) return TSid();
  const uint8_t* lBytes = static_cast<const uint8_t*>(pSid);
  return TSid(lBytes, lBytes + GetLengthSid(pSid));
}

// The descriptor that GetNamedSecurityInfoW hands out, released in any case.
struct TDescriptor {
  PSECURITY_DESCRIPTOR Value = nullptr;
  ~TDescriptor() {
    if (Value != nullptr) LocalFree(Value);
  }
};

using TNetUserGetInfo = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
using TNetApiBufferFree = NET_API_STATUS(WINAPI*)(LPVOID);
using TDsGetDcName = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, GUID*, LPCWSTR, ULONG, PDOMAIN_CONTROLLER_INFOW*);

// Entry points found at run time. One that could not be found stays null, so callers test the
// pointers they need before the first call.
struct TNetApi {
  TNetUserGetInfo NetUserGetInfo = nullptr;
  TNetApiBufferFree NetApiBufferFree = nullptr;
  TDsGetDcName DsGetDcName = nullptr;
};

// netapi32.dll, loaded once and kept for the life of the process.
const TNetApi& NetApi() {
  // The initializer of a local static runs once, even when several threads arrive together. A
  // failed load is kept as well: the pointers then stay null and later calls do not try again.
  static const TNetApi sApi = [] {
    TNetApi lApi;
    HMODULE lModule = LoadLibraryW(L"netapi32.dll");
    if (lModule == nullptr) return lApi;
    lApi.NetUserGetInfo = reinterpret_cast<TNetUserGetInfo>(
        reinterpret_cast<void*>(GetProcAddress(lModule, "NetUserGetInfo")));
    lApi.NetApiBufferFree = reinterpret_cast<TNetApiBufferFree>(
        reinterpret_cast<void*>(GetProcAddress(lModule, "NetApiBufferFree")));
    lApi.DsGetDcName = reinterpret_cast<TDsGetDcName>(
        reinterpret_cast<void*>(GetProcAddress(lModule, "DsGetDcNameW")));
    return lApi;
  }();
  return sApi;
}

// An empty server name stays empty here, and the callers turn it into the null pointer that means
// the local computer to the API.
std::wstring WideOrEmpty(const std::string& pText) { return pText.empty() ? std::wstring() : Utf8ToWide(pText); }

// Looks up accounts by SID or by name, and user details by server and name. It has no fields of
// its own; what its methods share is the table from NetApi.
class TWin32AccountDatabase : public TAccountDatabase {
 public:
  // Turns a SID into account and domain name, as pServer sees it. The outputs are written only on
  // success. The name buffers are fixed, so a name that does not fit is reported as an error,
  // unlike in LookupName, which grows its buffers.
  bool LookupSid(const std::string& pServer, const TSid& pSid, std::string& pName, std::string& pDomain,
                 TOSError& pError) override {
    if (pSid.empty()) {
      pError = TOSError{ERROR_INVALID_PARAMETER_CODE, 0};
      return false;
    }
    // LookupAccountSidW takes a pointer to non-const data, so it gets a copy.
    TSid lSid = pSid;
    wchar_t lName[NAME_BUFFER_CHARS];
    wchar_t lDomain[NAME_BUFFER_CHARS];
    DWORD lNameLength = NAME_BUFFER_CHARS, lDomainLength = NAME_BUFFER_CHARS;
    SID_NAME_USE lUse;
    std::wstring lServer = WideOrEmpty(pServer);
    if (!LookupAccountSidW(lServer.empty() ? nullptr : lServer.c_str(), lSid.data(), lName, &lNameLength,
                           lDomain, &lDomainLength, &lUse)) {
      pError = LastWin32Error();
      return false;
    }
    // On success the lengths no longer count the terminating null, so they are the exact text
    // lengths.
    pName = WideToUtf8(lName, lNameLength);
    pDomain = WideToUtf8(lDomain, lDomainLength);
    return true;
  }

  // Finds the SID and domain of an account name, asking again with larger buffers as long as
  // Windows reports that one was too small. Other errors end the loop and go to pError.
  bool LookupName(const std::string& pAccount, TSid& pSid, std::string& pDomain, TOSError& pError) override {
    std::wstring lAccount = Utf8ToWide(pAccount);
    std::vector<uint8_t> lSid(FIRST_SID_BUFFER);
    std::wstring lDomain(NAME_BUFFER_CHARS, L'\0');
    for (;;) {
      // Both lengths are input and output: the call overwrites them with the sizes it needs, so
      // they are set afresh from the buffers in each round.
      DWORD lSidLength = static_cast<DWORD>(lSid.size());
      DWORD lDomainLength = static_cast<DWORD>(lDomain.size());
      SID_NAME_USE lUse;
      if (LookupAccountNameW(nullptr, lAccount.c_str(), lSid.data(), &lSidLength, lDomain.data(),
                             &lDomainLength, &lUse)) {
        pSid = SidBytes(lSid.data());
        pDomain = WideToUtf8(lDomain.c_str(), lDomainLength);
        return true;
      }
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
      // The error does not say which buffer was short. The SID buffer at least doubles, and the
      // domain buffer grows to the reported need but does not shrink: with 300 characters needed,
      // 1024 and 260 become at least 2048 and 300.
      lSid.resize(std::max<size_t>(lSidLength, lSid.size() * 2));
      lDomain.resize(std::max<size_t>(lDomainLength, lDomain.size()));
    }
    pError = LastWin32Error();
    return false;
  }

  // Fetches full name and comment of a user. Both outputs are cleared first, so after a failure
  // they are empty and not left from an earlier call.
  bool ReadUserInfo(const std::string& pServer, const std::string& pUserName, std::string& pFullName,
                    std::string& pComment, TOSError& pError) override {
    pFullName.clear();
    pComment.clear();
    const TNetApi& lApi = NetApi();
    // The release function is required too, since without it the buffer of a successful call could
    // not be given back.
    if (lApi.NetUserGetInfo == nullptr || lApi.NetApiBufferFree == nullptr) {
      pError = TOSError{ERROR_PROC_NOT_FOUND, 0};
      return false;
    }
    std::wstring lServer = WideOrEmpty(pServer);
    LPBYTE lBuffer = nullptr;
    // Level 2 selects the USER_INFO_2 layout that the buffer is cast to below; the two must change
    // together. The call returns its error code directly, so GetLastError is not consulted.
    NET_API_STATUS lStatus = lApi.NetUserGetInfo(lServer.empty() ? nullptr : lServer.c_str(),
                                                 Utf8ToWide(pUserName).c_str(), 2, &lBuffer);
    if (lStatus != NERR_Success || lBuffer == nullptr) {
      // Success without a buffer would otherwise be reported as error 0, so it becomes
      // ERROR_GEN_FAILURE.
      pError = TOSError{static_cast<uint32_t>(lStatus != NERR_Success ? lStatus : ERROR_GEN_FAILURE), 0};
      return false;
    }
    const USER_INFO_2* lInfo = reinterpret_cast<const USER_INFO_2*>(lBuffer);
    if (lInfo->usri2_full_name != nullptr) pFullName = WideToUtf8(lInfo->usri2_full_name);
    if (lInfo->usri2_comment != nullptr) pComment = WideToUtf8(lInfo->usri2_comment);
    // The strings lie inside this buffer, so it is released only after both have been converted.
    lApi.NetApiBufferFree(lBuffer);
    return true;
  }

  // Asks for a controller of the computer's own domain. An empty result stands for every failure,
  // including a computer that belongs to no domain; the reason is not passed on.
  std::string DomainControllerName() override {
    const TNetApi& lApi = NetApi();
    if (lApi.DsGetDcName == nullptr || lApi.NetApiBufferFree == nullptr) return std::string();
    PDOMAIN_CONTROLLER_INFOW lInfo = nullptr;
    if (lApi.DsGetDcName(nullptr, nullptr, nullptr, nullptr, 0, &lInfo) != ERROR_SUCCESS || lInfo == nullptr)
      return std::string();
    std::string lName = lInfo->DomainControllerName ? WideToUtf8(lInfo->DomainControllerName) : std::string();
    lApi.NetApiBufferFree(lInfo);
    return lName;
  }
};
}  // namespace

// Gives the "S-1-..." text of a SID, or an empty string if it is invalid or cannot be converted.
std::string TSecurityIds::SidToString(const TSid& pSid) {
  if (!IsValidSid(pSid)) return std::string();
  TSid lSid = pSid;
  wchar_t* lText = nullptr;
  if (!ConvertSidToStringSidW(lSid.data(), &lText) || lText == nullptr) return std::string();
  std::string lResult = WideToUtf8(lText);
  LocalFree(lText);
  return lResult;
}

// Parses the text form of a SID. On a conversion failure pSid keeps its old value.
bool TSecurityIds::StringToSid(const std::string& pText, TSid& pSid) {
  PSID lSid = nullptr;
  if (!ConvertStringSidToSidW(Utf8ToWide(pText).c_str(), &lSid) || lSid == nullptr) return false;
  // The SID is allocated by the system, so its bytes are copied before LocalFree.
  pSid = SidBytes(lSid);
  LocalFree(lSid);
  return !pSid.empty();
}

// S-1-5-32-544, the built-in Administrators group. Comparing by SID works on every Windows
// language, while the group's name is translated.
const TSid& TSecurityIds::AdministratorsSid() {
  static const TSid sAdministrators = BuildSid(5, {32, 544});
  return sAdministrators;
}

// Reads the owner of a file or folder. GetNamedSecurityInfoW returns its error code itself, so
// that value goes into pError.
bool TFileSecurityReader::ReadOwner(const std::string& pPath, TSid& pOwner, TOSError& pError) {
  std::wstring lPath = SystemPath(pPath);
  PSID lOwner = nullptr;
  TDescriptor lDescriptor;
  DWORD lError = GetNamedSecurityInfoW(lPath.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &lOwner,
                                       nullptr, nullptr, nullptr, &lDescriptor.Value);
  if (lError != ERROR_SUCCESS) {
    pError = TOSError{lError, 0};
    return false;
  }
  // lOwner points into the descriptor, which is freed on return, so the bytes are copied now. A
  // missing owner gives an empty SID and still counts as success.
  pOwner = SidBytes(lOwner);
  return true;
}

// Reads the allow and deny entries in their stored order, which matters because Windows evaluates
// them from first to last. Entries of other types are left out.
bool TFileSecurityReader::ReadAccessList(const std::string& pPath, TAccessList& pList, TOSError& pError) {
  std::wstring lPath = SystemPath(pPath);
  PACL lDacl = nullptr;
  TDescriptor lDescriptor;
  DWORD lError = GetNamedSecurityInfoW(lPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &lDacl, nullptr, &lDescriptor.Value);
  if (lError != ERROR_SUCCESS) {
    pError = TOSError{lError, 0};
    return false;
  }
  pList = TAccessList();
  // No list at all is not the same as an empty list: without one Windows grants everybody full
  // access, while a list without entries grants none. Present tells the two apart.
  if (lDacl == nullptr) {
    pList.Present = false;
    return true;
  }
  for (DWORD i = 0; i < lDacl->AceCount; ++i) {
    void* lAce = nullptr;
    if (!GetAce(lDacl, i, &lAce) || lAce == nullptr) continue;
    const ACE_HEADER* lHeader = static_cast<const ACE_HEADER*>(lAce);
    // Allowed and denied entries share their layout: header, mask, SID.
    if (lHeader->AceType != ACCESS_ALLOWED_ACE_TYPE && lHeader->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    const ACCESS_ALLOWED_ACE* lEntry = static_cast<const ACCESS_ALLOWED_ACE*>(lAce);
    TAccessEntry lAccess;
    // SidStart is only the first DWORD of the SID, which runs on behind the structure; SidBytes
    // takes the full length from the SID itself.
    lAccess.Account = SidBytes(const_cast<DWORD*>(&lEntry->SidStart));
    lAccess.Allowed = lHeader->AceType == ACCESS_ALLOWED_ACE_TYPE;
    lAccess.Mask = lEntry->Mask;
    lAccess.Inherited = (lHeader->AceFlags & INHERITED_ACE) != 0;
    pList.Entries.push_back(std::move(lAccess));
  }
  return true;
}

// The one instance is built on first use and stays owned by this function; callers only borrow the
// reference.
TAccountDatabase& TAccountDatabase::System() {
  static TWin32AccountDatabase sDatabase;
  return sDatabase;
}
