/*
 * Keeps supplied logins in a process-wide map and tries them against the server of a network path;
 * separately, it caches account details by name. PrepareNetworkPath is the gate in front of LogOn
 * and calls it only when logins are stored and the server has none chosen. LogOn leaves the login
 * that worked registered in TServerLogins, which lets later calls return early. GetUserFullName
 * and GetUserComment share UserInfo, which asks the cache before the account database.
 */
#include "columns/Tarn.Security.User.h"

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "patterns/Tarn.StringUtils.h"
#include "messages/Tarn.Debug.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Logins.h"
#include "platform/Tarn.Platform.Smb.h"
#include "platform/Tarn.Platform.Security.h"
#include "platform/Tarn.Platform.System.h"

namespace {
struct TLoginStore {
  std::mutex Lock;
  std::map<std::string, std::string> Logins;
};

TLoginStore& Store() {
  static TLoginStore sStore;
  return sStore;
}
struct TUserCacheEntry {
  TUserInfoRecord Record;
  uint64_t StoredAt = 0;
};

// The controller name has a lock of its own, so that a slow query for it does not block threads
// that only look up entries.
struct TUserCacheStore {
  std::shared_mutex Lock;
  std::map<std::string, TUserCacheEntry> Entries;  // by folded name
  // The domain controller, asked once per process (possibly empty).
  std::mutex ControllerLock;
  std::optional<std::string> DomainController;
};

TUserCacheStore& UserCache() {
  static TUserCacheStore sStore;
  return sStore;
}

// The lock is held during the query, so threads that arrive together wait for one answer. An empty
// answer also fills the optional and is not asked for again.
std::string DomainController() {
  std::lock_guard<std::mutex> lLock(UserCache().ControllerLock);
  if (!UserCache().DomainController)
    UserCache().DomainController = TAccountDatabase::Current().DomainControllerName();
  return *UserCache().DomainController;
}

TUserInfoRecord UserInfo(const std::string& pUserName) {
  TUserInfoRecord lRecord;
  if (TUserCache::Find(pUserName, lRecord)) return lRecord;
  // Only the part after the last backslash is looked up, "anna" for "CORP\anna", but the cache key
  // stays the full text, so the two spellings have separate entries.
  size_t lBackslash = pUserName.rfind('\\');
  std::string lName = lBackslash == std::string::npos ? pUserName : pUserName.substr(lBackslash + 1);
  TOSError lError;
  if (!TAccountDatabase::Current().ReadUserInfo(DomainController(), lName, lRecord.fFullName,
                                                lRecord.fComment, lError)) {
    // Drops whatever the failed call may have written, so that no half-filled record is cached.
    lRecord = TUserInfoRecord();
    SetLastOSError(lError.Code);
  }
  // A failed lookup is kept as well, so that it is not repeated for every file.
  TUserCache::Store(pUserName, lRecord);
  return lRecord;
}
}  // namespace

void TUser::SupplyUser(const std::string& pUserName, const std::string& pPassword) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  Store().Logins.emplace(pUserName, pPassword);
}

uint32_t TUser::LogOn(bool, const std::string& pPath) {
  std::string lServer, lShare, lRest;
  // Stored logins cannot stand in for the user on a local file system.
  if (!TSmb::SplitSharePath(pPath, lServer, lShare, lRest)) return ERROR_LOGON_FAILURE_CODE;
  TServerLogin lChosen;
  if (TServerLogins::Find(lServer, lChosen)) return 0;
  std::vector<std::pair<std::string, std::string>> lLogins;
  {
    // Copied so that the lock is not held while connecting. The map's order decides which login is
    // tried first: "alice" comes before "bob" even when supplied later.
    std::lock_guard<std::mutex> lLock(Store().Lock);
    lLogins.assign(Store().Logins.begin(), Store().Logins.end());
  }
  for (const auto& [lUser, lPassword] : lLogins) {
    // Connect takes no login, so the candidate has to be registered for the server beforehand.
    TServerLogins::Choose(lServer, TServerLogins::FromAccount(lUser, lPassword));
    const uint32_t lResult = TSmb::Connect(lServer, lShare);
    // The user name is logged, never the password.
    TDebug::WriteFormat(0, "TUser.LogOn: connection to \"%s\" as \"%s\": %u", lServer.c_str(), lUser.c_str(),
                   static_cast<unsigned>(lResult));
    if (lResult == 0) return 0;
    // Without this, the Find above would answer 0 on the next call although the login was refused.
    TServerLogins::Forget(lServer);
    // An unreachable server or a missing share is no matter of the login.
    if (lResult != ERROR_LOGON_FAILURE_CODE) return lResult;
  }
  return ERROR_LOGON_FAILURE_CODE;
}

void TUser::PrepareNetworkPath(const std::string& pPath) {
  // Five characters are the least a path with server and share can have, as in "//a/b".
  if (pPath.size() < 5 || (pPath[0] != '/' && pPath[0] != '\\')) return;
  {
    // Released before LogOn, which takes the same non-recursive mutex and would otherwise
    // deadlock.
    std::lock_guard<std::mutex> lLock(Store().Lock);
    if (Store().Logins.empty()) return;
  }
  std::string lServer, lShare, lRest;
  if (!TSmb::SplitSharePath(pPath, lServer, lShare, lRest)) return;
  TServerLogin lChosen;
  if (TServerLogins::Find(lServer, lChosen)) return;
  LogOn(false, pPath);
}

bool TUser::HasLogin(const std::string& pUserName) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  return Store().Logins.count(pUserName) != 0;
}

std::string TUser::PasswordOf(const std::string& pUserName) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  auto lFound = Store().Logins.find(pUserName);
  return lFound == Store().Logins.end() ? std::string() : lFound->second;
}

// Leaves pRecord alone on a miss. An entry stored at tick 1000 is found up to tick 300999 and is
// missing from 301000 on.
bool TUserCache::Find(const std::string& pUserName, TUserInfoRecord& pRecord) {
  std::shared_lock<std::shared_mutex> lLock(UserCache().Lock);
  auto lFound = UserCache().Entries.find(FoldCase(pUserName));
  if (lFound == UserCache().Entries.end()) return false;
  // An expired entry counts as missing; the next Store replaces it.
  if (TClock::GetTickCount64() - lFound->second.StoredAt >= ENTRY_LIFETIME_MS) return false;
  pRecord = lFound->second.Record;
  return true;
}

void TUserCache::Store(const std::string& pUserName, const TUserInfoRecord& pRecord) {
  std::unique_lock<std::shared_mutex> lLock(UserCache().Lock);
  UserCache().Entries[FoldCase(pUserName)] = TUserCacheEntry{pRecord, TClock::GetTickCount64()};
}

void TUserCache::ClearForTesting() {
  {
    std::unique_lock<std::shared_mutex> lLock(UserCache().Lock);
    UserCache().Entries.clear();
  }
  std::lock_guard<std::mutex> lLock(UserCache().ControllerLock);
  UserCache().DomainController.reset();
}

std::string TUser::GetUserFullName(const std::string& pUserName) {
  std::string lFullName = UserInfo(pUserName).fFullName;
  return lFullName.empty() ? pUserName : lFullName;
}

std::string TUser::GetUserComment(const std::string& pUserName) { return UserInfo(pUserName).fComment; }
