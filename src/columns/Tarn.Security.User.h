// The process-wide store of logins given on the command line (/USERNAME,
// /PASSWORD). Passwords stay in memory and are never written anywhere.
#pragma once

#include <string>

class TUser {
 public:
  // Keeps the login unless one for that user name is kept already.
  static void SupplyUser(const std::string& pUserName, const std::string& pPassword);
  static bool HasLogin(const std::string& pUserName);
  // The password kept for pUserName; empty when there is none.
  static std::string PasswordOf(const std::string& pUserName);
};
