#include "columns/Tarn.Security.User.h"

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Errors.h"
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

std::string DomainController() {
  std::lock_guard<std::mutex> lLock(UserCache().ControllerLock);
  if (!UserCache().DomainController)
    UserCache().DomainController = TAccountDatabase::Current().DomainControllerName();
  return *UserCache().DomainController;
}

TUserInfoRecord UserInfo(const std::string& pUserName) {
  TUserInfoRecord lRecord;
  if (TUserCache::Find(pUserName, lRecord)) return lRecord;
  size_t lBackslash = pUserName.rfind('\\');
  std::string lName = lBackslash == std::string::npos ? pUserName : pUserName.substr(lBackslash + 1);
  TOSError lError;
  if (!TAccountDatabase::Current().ReadUserInfo(DomainController(), lName, lRecord.fFullName,
                                                lRecord.fComment, lError)) {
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

bool TUser::HasLogin(const std::string& pUserName) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  return Store().Logins.count(pUserName) != 0;
}

std::string TUser::PasswordOf(const std::string& pUserName) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  auto lFound = Store().Logins.find(pUserName);
  return lFound == Store().Logins.end() ? std::string() : lFound->second;
}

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
