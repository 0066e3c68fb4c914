// The logins chosen for network servers. The core chooses a login for a
// server (from those given on the command line) before it connects; the
// platform's network clients (SMB, HTTP) then ask for the login of the server
// they connect to. Without one they connect as guest, or send no
// credentials. Passwords stay in memory and are never written anywhere.
#pragma once

#include <string>

struct TServerLogin {
  std::string Domain;  // empty when the account was given without one
  std::string User;
  std::string Password;
};

namespace TServerLogins {
// The login for an account written "DOMAIN\user", "user@domain" or "user".
TServerLogin FromAccount(const std::string& pAccount, const std::string& pPassword);
// Keeps pLogin for pServer (a host name or address, compared without
// regard to case), replacing an earlier one.
void Choose(const std::string& pServer, const TServerLogin& pLogin);
bool Find(const std::string& pServer, TServerLogin& pLogin);
void Forget(const std::string& pServer);
void ClearForTesting();
}  // namespace TServerLogins
