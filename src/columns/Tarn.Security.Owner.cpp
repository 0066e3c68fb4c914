#include "columns/Tarn.Security.Owner.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Http.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
const char* const EVERYONE = "Everyone";
const char* const DEFAULT_SEPARATOR = " | ";

// Every SID hashes alike, so the cache is a list searched in order; it holds
// one entry per owner or access-list account met, which stays small.
struct TSidCacheStore {
  // Held shared by the two searches and exclusively by Store and ClearForTesting, so Entries
  // cannot reallocate under a running search.
  std::shared_mutex Lock;
  std::vector<std::pair<TSid, TLogonName>> Entries;
};

TSidCacheStore& SidCache() {
  static TSidCacheStore sStore;
  return sStore;
}

// Reading owners and access lists of files the user may not open needs the
// file-system privileges; they are asked for once.
void EnsureFileSystemPrivilege() {
  static std::once_flag sOnce;
  std::call_once(sOnce, [] { TPrivilege::GetFileSystemPrivilege(); });
}

// The server a UNC path names; empty for a local path.
std::string ServerOf(const std::string& pPath) {
  if (pPath.empty()) return std::string();
  return TPath::GetServerName(pPath, std::string(), std::string());
}
}  // namespace

bool TSidUserCache::Find(const TSid& pSid, TLogonName& pAccount) {
  std::shared_lock<std::shared_mutex> lLock(SidCache().Lock);
  for (const auto& lEntry : SidCache().Entries)
    if (lEntry.first == pSid) {
      // Copied out while the lock is held; a reference into the list could dangle after a later
      // Store.
      pAccount = lEntry.second;
      return true;
    }
  return false;
}

// The reverse search compares name and domain byte for byte, so a different letter case misses and
// the caller falls back to the database.
bool TSidUserCache::FindByAccount(const std::string& pName, const std::string& pDomain, TSid& pSid) {
  std::shared_lock<std::shared_mutex> lLock(SidCache().Lock);
  for (const auto& lEntry : SidCache().Entries)
    if (lEntry.second.Name == pName && lEntry.second.Domain == pDomain) {
      pSid = lEntry.first;
      return true;
    }
  return false;
}

void TSidUserCache::Store(const TSid& pSid, const TLogonName& pAccount) {
  std::unique_lock<std::shared_mutex> lLock(SidCache().Lock);
  // Searched again under the exclusive lock, because Lookup lets go of the cache between Find and
  // Store and two threads can both miss the same SID.
  for (const auto& lEntry : SidCache().Entries)
    if (lEntry.first == pSid) return;  // the first answer stays
  SidCache().Entries.emplace_back(pSid, pAccount);
}

void TSidUserCache::ClearForTesting() {
  std::unique_lock<std::shared_mutex> lLock(SidCache().Lock);
  SidCache().Entries.clear();
}

TLogonName TSID2Username::Lookup(const TSid& pSid, const std::string& pPath) {
  TLogonName lAccount;
  if (TSidUserCache::Find(pSid, lAccount)) return lAccount;
  TAccountDatabase& lDatabase = TAccountDatabase::Current();
  TOSError lError;
  if (lDatabase.LookupSid(std::string(), pSid, lAccount.Name, lAccount.Domain, lError)) {
    SetLastOSError(0);
  } else if (lError.Code == ERROR_NONE_MAPPED_CODE) {
    // An account local to the server that holds the file is known there only.
    std::string lServer = ServerOf(pPath);
    TOSError lServerError;
    if (lServer.empty() ||
        !lDatabase.LookupSid(lServer, pSid, lAccount.Name, lAccount.Domain, lServerError)) {
      lAccount = TLogonName{TSecurityIds::SidToString(pSid), std::string()};
      SetLastOSError(ERROR_NONE_MAPPED_CODE);
    } else {
      SetLastOSError(0);
    }
  } else if (lError.Code == ERROR_INVALID_PARAMETER_CODE) {
    lAccount = TLogonName{TSecurityIds::SidToString(pSid), std::string()};
    SetLastOSError(ERROR_INVALID_PARAMETER_CODE);
    return lAccount;
  } else {
    // An account that cannot be looked up is named by its SID, as one that
    // is unknown: an account's name is never an error text.
    lAccount = TLogonName{TSecurityIds::SidToString(pSid), std::string()};
    SetLastOSError(lError.Code);
  }
  TSidUserCache::Store(pSid, lAccount);
  return lAccount;
}

std::string TSID2Username::GetSidAsStringFromUsername(const std::string& pUserName) {
  // Splits at the first backslash: "DOM\bob" gives domain "DOM" and name "bob", while plain "bob"
  // gives an empty domain.
  size_t lBackslash = pUserName.find('\\');
  std::string lDomain = lBackslash == std::string::npos ? std::string() : pUserName.substr(0, lBackslash);
  std::string lName = lBackslash == std::string::npos ? pUserName : pUserName.substr(lBackslash + 1);
  TSid lSid;
  if (TSidUserCache::FindByAccount(lName, lDomain, lSid)) return TSecurityIds::SidToString(lSid);
  // The installer service's account is known under its service name only.
  std::string lAsked = SameTextAscii(pUserName, "TrustedInstaller") ? "NT SERVICE\\TrustedInstaller" : pUserName;
  std::string lReportedDomain;
  TOSError lError;
  if (!TAccountDatabase::Current().LookupName(lAsked, lSid, lReportedDomain, lError)) {
    // Text that is itself a SID is accepted, but only after the database reports no such name; any
    // other error, or text that does not parse, gives an empty result.
    if (lError.Code != ERROR_NONE_MAPPED_CODE || !pUserName.starts_with("S-1") ||
        !TSecurityIds::StringToSid(pUserName, lSid))
      return std::string();
    lReportedDomain.clear();
  }
  TSidUserCache::Store(lSid, TLogonName{lName, lReportedDomain});
  return TSecurityIds::SidToString(lSid);
}

// Returns 0 or the error code. When access is denied or the file is in use, the code is nonzero
// and pOwner still holds the Administrators SID, so callers must decide which of the two they go
// by.
uint32_t GetOwnerSid(const std::string& pPath, TSid& pOwner) {
  EnsureFileSystemPrivilege();
  pOwner.clear();
  TOSError lError;
  if (TFileSecurityReader::ReadOwner(pPath, pOwner, lError)) return 0;
  pOwner.clear();
  if (lError.Code == ERROR_ACCESS_DENIED_CODE || lError.Code == ERROR_SHARING_VIOLATION_CODE)
    pOwner = TSecurityIds::AdministratorsSid();
  return lError.Code;
}

std::string GetOwnerName(const std::string& pPath) {
  if (TPath::IsNetworkRoot(pPath) || TPath::IsServerName(pPath)) return std::string();
  TSid lOwner;
  uint32_t lError = GetOwnerSid(pPath, lOwner);
  if (lOwner.empty() && lError != 0) {
    // A web folder's server may keep no owner: the item has none.
    if (TWebDavPaths::IsWebDavPath(pPath)) return std::string();
    throw EOSError(lError, pPath);
  }
  return lOwner.empty() ? std::string() : TSID2Username::Lookup(lOwner, pPath).Name;
}

std::string GetOwnerSidText(const std::string& pPath) {
  TSid lOwner;
  if (GetOwnerSid(pPath, lOwner) != 0 || lOwner.empty()) return std::string();
  return TSecurityIds::SidToString(lOwner);
}

std::string TFileSecurity::RightsText(const TConsolidatedAccessControlRight& pRights) {
  // Denied bits win over allowed ones whatever order the entries came in.
  uint32_t lEffective = pRights.AccessAllowedRights & ~pRights.AccessDeniedRights;
  if ((lEffective & ACCESS_FILE_ALL) == ACCESS_FILE_ALL || lEffective == ACCESS_GENERIC_ALL) return "full";
  static const struct {
    uint32_t Bit;
    char Letter;
  } RIGHTS[] = {{ACCESS_READ_DATA, 'r'}, {ACCESS_WRITE_DATA, 'w'}, {ACCESS_EXECUTE, 'x'}};
  // Denied letters come first, then allowed ones: read and write allowed with write denied gives
  // "-w+r". Rights outside these three bits leave no trace, so the text can be empty.
  std::string lText;
  for (const auto& lRight : RIGHTS)
    if (pRights.AccessDeniedRights & lRight.Bit) (lText += '-') += lRight.Letter;
  for (const auto& lRight : RIGHTS)
    if (lEffective & lRight.Bit) (lText += '+') += lRight.Letter;
  return lText;
}

std::string TFileSecurity::PermissionText(const TAccessList& pList, TAclInheritance pInheritance,
                                          const std::string& pSeparator,
                                          const std::function<std::string(const TSid&)>& pAccountText) {
  // A missing list and an empty one are opposites: without a list nothing is restricted, while a
  // list without entries grants nobody anything. Both are decided before the inheritance filter,
  // so a list whose entries are all filtered out gives an empty text instead.
  if (!pList.Present) return std::string(EVERYONE) + ": full";
  if (pList.Entries.empty()) return std::string(EVERYONE) + ": -r-w-x";
  // Ordered by the names' bytes: the ordinal order of the texts.
  std::map<std::string, TConsolidatedAccessControlRight> lAccounts;
  for (const TAccessEntry& lEntry : pList.Entries) {
    if (pInheritance == aiInheritedOnly && !lEntry.Inherited) continue;
    if (pInheritance == aiNonInheritedOnly && lEntry.Inherited) continue;
    std::string lName = pAccountText(lEntry.Account);
    if (lName.empty()) continue;
    uint32_t lAllowed = lEntry.Allowed ? lEntry.Mask : 0;
    uint32_t lDenied = lEntry.Allowed ? 0 : lEntry.Mask;
    // Keyed by name, not by SID, so accounts that share a name are merged into one line.
    auto [lAt, lNew] = lAccounts.try_emplace(lName, TConsolidatedAccessControlRight{lAllowed, lDenied});
    if (!lNew) {
      TConsolidatedAccessControlRight& lRights = lAt->second;
      // A deny entry takes its bits out of what was allowed so far. An allow entry after a deny
      // can put them back here, but the denied bits stay recorded and RightsText masks them again.
      lRights.AccessAllowedRights = (lAllowed | lRights.AccessAllowedRights) & ~lDenied;
      lRights.AccessDeniedRights = lDenied | lRights.AccessDeniedRights;
    }
  }
  const std::string& lSeparator = pSeparator.empty() ? std::string(DEFAULT_SEPARATOR) : pSeparator;
  std::string lText;
  for (const auto& [lName, lRights] : lAccounts) {
    std::string lRightsText = RightsText(lRights);
    if (lRightsText.empty()) continue;
    if (!lText.empty()) lText += lSeparator;
    lText += lName + ": " + lRightsText;
  }
  return lText;
}

std::string TFileSecurity::GetPermissions(const std::string& pFullPath, TAclInheritance pInheritance,
                                          const std::string& pSeparator) {
  EnsureFileSystemPrivilege();
  TAccessList lList;
  TOSError lError;
  if (!TFileSecurityReader::ReadAccessList(pFullPath, lList, lError)) throw EOSError(lError, pFullPath);
  return PermissionText(lList, pInheritance, pSeparator,
                        [&](const TSid& pSid) { return TSID2Username::Lookup(pSid, pFullPath).Name; });
}
