/*
 * Keeps one login per server in a process-wide map under a mutex, and splits account texts into
 * domain and user. Choose, Find and Forget fold the server name the same way, so a login is found
 * whatever the case.
 */
#include "platform/Tarn.Platform.Logins.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

std::string Key(const std::string& pServer) {
  std::string lKey = pServer;
  std::transform(lKey.begin(), lKey.end(), lKey.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lKey;
}

struct TStore {
  std::mutex Lock;
  std::map<std::string, TServerLogin> Logins;
};

// Built on first use, so callers in other files' static initialisers still find a constructed map.
TStore& Store() {
  static TStore sStore;
  return sStore;
}

}  // namespace

namespace TServerLogins {

// A backslash wins over "@": "DOM\a@b" gives domain "DOM" and user "a@b". Otherwise the last "@"
// splits, and a leading one stays in the user.
TServerLogin FromAccount(const std::string& pAccount, const std::string& pPassword) {
  TServerLogin lLogin;
  lLogin.Password = pPassword;
  size_t lSlash = pAccount.find('\\');
  size_t lAt = pAccount.rfind('@');
  if (lSlash != std::string::npos) {
    lLogin.Domain = pAccount.substr(0, lSlash);
    lLogin.User = pAccount.substr(lSlash + 1);
  } else if (lAt != std::string::npos && lAt > 0) {
    lLogin.User = pAccount.substr(0, lAt);
    lLogin.Domain = pAccount.substr(lAt + 1);
  } else {
    lLogin.User = pAccount;
  }
  return lLogin;
}

void Choose(const std::string& pServer, const TServerLogin& pLogin) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  Store().Logins[Key(pServer)] = pLogin;
}

// Copies the login out under the lock; pLogin is untouched on false.
bool Find(const std::string& pServer, TServerLogin& pLogin) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  auto lFound = Store().Logins.find(Key(pServer));
  if (lFound == Store().Logins.end()) return false;
  pLogin = lFound->second;
  return true;
}

void Forget(const std::string& pServer) {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  Store().Logins.erase(Key(pServer));
}

void ClearForTesting() {
  std::lock_guard<std::mutex> lLock(Store().Lock);
  Store().Logins.clear();
}

}  // namespace TServerLogins
