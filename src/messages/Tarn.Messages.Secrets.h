// Passwords given on the command line, kept out of every message, log line
// and the process list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TSecrets {
// What a masked secret reads as.
inline constexpr std::string_view MASK = "********";
// Whether pName (a switch without its sign) names a password.
bool IsPasswordSwitchName(std::string_view pName);
// The passwords pArguments carry (the program's name first): the value of
// every password switch in each of its forms ("/PASSWORD x", "/PASSWORD:x",
// "-password=x") and the password of every "scheme://user:password@host"
// or "//user:password@host" argument.
std::vector<std::string> FindInArguments(const std::vector<std::string>& pArguments);
// Remembers pSecrets for Mask, for the rest of the process.
void Add(const std::vector<std::string>& pSecrets);
// pText with every remembered secret, and the password part of every
// "user:password@" after "//" or "\\", replaced by MASK.
std::string Mask(std::string_view pText);
}  // namespace TSecrets
