// Passwords given on the command line, kept out of every message, log line
// and the process list. A password is masked where it stands as one: as the
// value of a password switch and as the password of a URL's user part, never
// wherever its text happens to occur (a path that holds the same letters
// stays as it is).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TSecrets {
// What a masked secret reads as.
inline constexpr std::string_view MASK = "********";
// Whether pName (a switch without its sign) names a password.
bool IsPasswordSwitchName(std::string_view pName);

// Where a password stands in the arguments: Length bytes at Offset of the
// argument with index Argument.
struct TPlace {
  size_t Argument = 0;
  size_t Offset = 0;
  size_t Length = 0;
};
// The passwords pArguments carry (the program's name first): the value of
// every password switch in each of its forms ("/PASSWORD x", "/PASSWORD:x",
// "-password=x") and the password of every "scheme://user:password@host"
// or "//user:password@host" argument. Empty passwords have no place.
std::vector<TPlace> FindInArguments(const std::vector<std::string>& pArguments);
// pArguments with the passwords at their places replaced by MASK.
std::vector<std::string> MaskedArguments(const std::vector<std::string>& pArguments);
// Remembers, for Mask, each argument of pArguments that holds a password
// beside other text ("/PASSWORD:x", a URL), so that a message quoting that
// argument shows it masked. A password given as an argument of its own is
// not searched for in messages: its text may be any word or path.
void Add(const std::vector<std::string>& pArguments);
// pText with the password part of every "user:password@" after "//" or
// "\\", and every remembered argument, masked.
std::string Mask(std::string_view pText);
}  // namespace TSecrets
