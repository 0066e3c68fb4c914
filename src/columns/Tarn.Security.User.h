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
