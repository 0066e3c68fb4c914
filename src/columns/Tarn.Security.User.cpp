#include "columns/Tarn.Security.User.h"

#include <map>
#include <mutex>

namespace {
struct TLoginStore {
  std::mutex Lock;
  std::map<std::string, std::string> Logins;
};

TLoginStore& Store() {
  static TLoginStore sStore;
  return sStore;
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
