// Accounts: the process-wide store of logins given on the command line
// (/USERNAME, /PASSWORD), and the full name and comment of an account.
// Passwords stay in memory and are never written anywhere.
#pragma once

#include <cstdint>
#include <string>

class TUser {
 public:
  // Keeps the login unless one for that user name is kept already.
  static void SupplyUser(const std::string& pUserName, const std::string& pPassword);
  static bool HasLogin(const std::string& pUserName);
  // The password kept for pUserName; empty when there is none.
  static std::string PasswordOf(const std::string& pUserName);

  // The impersonation step: 0 when a stored login now reaches pPath, else
  // an error number. On a network path each stored login is tried for the
  // server at once (a connection to the share); the first one the server
  // accepts is kept for the server, and later calls answer 0 at once. A
  // refused login, no stored login, and a local path answer 1326.
  static uint32_t LogOn(bool pRequestBackupPrivilege, const std::string& pPath);
  // Before a network path is opened: chooses the login for its server and
  // connects when logins are stored and none was chosen yet. When no stored
  // login is accepted the path is opened as guest. Nothing for a local path.
  static void PrepareNetworkPath(const std::string& pPath);

  // The full name of the account pUserName ("name" or "domain\name"), asked
  // of the domain controller, or of this computer when there is none; the
  // name given when the account has no full name or cannot be read.
  static std::string GetUserFullName(const std::string& pUserName);
  // The comment of the account; empty when it has none or cannot be read.
  static std::string GetUserComment(const std::string& pUserName);
};

// An account's full name and comment, as the user cache keeps them.
struct TUserInfoRecord {
  std::string fFullName;
  std::string fComment;
};

// The process-wide cache of account details, by name compared without regard
// to case. An entry lives five minutes (by the platform clock) after it was
// stored. Safe to use from several threads.
class TUserCache {
 public:
  static constexpr uint64_t ENTRY_LIFETIME_MS = 300000;
  static bool Find(const std::string& pUserName, TUserInfoRecord& pRecord);
  static void Store(const std::string& pUserName, const TUserInfoRecord& pRecord);
  // Empties the cache and forgets the domain controller.
  static void ClearForTesting();
};
