#include "messages/Tarn.Messages.Secrets.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {
bool SameTextAscii(std::string_view pLeft, std::string_view pRight) {
  return std::equal(pLeft.begin(), pLeft.end(), pRight.begin(), pRight.end(), [](char a, char b) {
    auto lUpper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    return lUpper(a) == lUpper(b);
  });
}

bool IsSwitchSign(char pChar) { return pChar == '/' || pChar == '-'; }

// An argument as given and as it is shown.
struct TMaskedArgument {
  std::string Given;
  std::string Shown;
};

struct TSecretStore {
  std::mutex Lock;
  std::vector<TMaskedArgument> Arguments;
};

TSecretStore& Store() {
  static TSecretStore sStore;
  return sStore;
}

// The password of the first "user:password@" in the authority that starts
// at pStart: its offset and length, or a length of 0.
std::pair<size_t, size_t> PasswordInAuthority(std::string_view pText, size_t pStart) {
  const size_t lEnd = std::min(pText.find_first_of("/\\ \t\r\n\"'", pStart), pText.size());
  const std::string_view lAuthority = pText.substr(pStart, lEnd - pStart);
  const size_t lAt = lAuthority.rfind('@');
  if (lAt == std::string_view::npos) return {0, 0};
  const size_t lColon = lAuthority.find(':');
  if (lColon == std::string_view::npos || lColon > lAt) return {0, 0};
  return {pStart + lColon + 1, lAt - lColon - 1};
}

// pText with the places of pPlaces (offsets into pText, in ascending order,
// not overlapping) replaced by MASK.
std::string Replaced(std::string_view pText, const std::vector<std::pair<size_t, size_t>>& pPlaces) {
  std::string lOut;
  size_t lFrom = 0;
  for (const auto& [lOffset, lLength] : pPlaces) {
    lOut.append(pText.substr(lFrom, lOffset - lFrom));
    lOut.append(TSecrets::MASK);
    lFrom = lOffset + lLength;
  }
  lOut.append(pText.substr(lFrom));
  return lOut;
}

// The user-info passwords of the URLs and share paths in pText.
std::vector<std::pair<size_t, size_t>> UrlPasswords(std::string_view pText) {
  std::vector<std::pair<size_t, size_t>> lPlaces;
  size_t lSearchFrom = 0;
  for (;;) {
    size_t lAt = std::string_view::npos;
    for (const std::string_view lStart : {std::string_view("//"), std::string_view("\\\\")})
      lAt = std::min(lAt, pText.find(lStart, lSearchFrom));
    if (lAt == std::string_view::npos) break;
    auto [lOffset, lLength] = PasswordInAuthority(pText, lAt + 2);
    if (lLength > 0) {
      lPlaces.emplace_back(lOffset, lLength);
      lSearchFrom = lOffset + lLength;
    } else {
      lSearchFrom = lAt + 2;
    }
  }
  return lPlaces;
}
}  // namespace

namespace TSecrets {
bool IsPasswordSwitchName(std::string_view pName) {
  return SameTextAscii(pName, "PASSWORD") || SameTextAscii(pName, "ENCRYPTEDPASSWORD");
}

std::vector<TPlace> FindInArguments(const std::vector<std::string>& pArguments) {
  std::vector<TPlace> lPlaces;
  auto lAdd = [&](size_t pArgument, size_t pOffset, size_t pLength) {
    if (pLength > 0) lPlaces.push_back({pArgument, pOffset, pLength});
  };
  for (size_t i = 1; i < pArguments.size(); ++i) {
    const std::string& lArgument = pArguments[i];
    if (lArgument.size() > 1 && IsSwitchSign(lArgument[0])) {
      const size_t lSeparator = lArgument.find_first_of(":=");
      const std::string_view lName = std::string_view(lArgument).substr(
          1, lSeparator == std::string::npos ? std::string::npos : lSeparator - 1);
      if (IsPasswordSwitchName(lName)) {
        if (lSeparator != std::string::npos) {
          lAdd(i, lSeparator + 1, lArgument.size() - lSeparator - 1);
        } else if (i + 1 < pArguments.size()) {
          ++i;
          lAdd(i, 0, pArguments[i].size());
        }
        continue;
      }
    }
    for (const auto& [lOffset, lLength] : UrlPasswords(lArgument)) lAdd(i, lOffset, lLength);
  }
  return lPlaces;
}

std::vector<std::string> MaskedArguments(const std::vector<std::string>& pArguments) {
  std::vector<std::vector<std::pair<size_t, size_t>>> lByArgument(pArguments.size());
  for (const TPlace& lPlace : FindInArguments(pArguments))
    lByArgument[lPlace.Argument].emplace_back(lPlace.Offset, lPlace.Length);
  std::vector<std::string> lMasked;
  lMasked.reserve(pArguments.size());
  for (size_t i = 0; i < pArguments.size(); ++i) lMasked.push_back(Replaced(pArguments[i], lByArgument[i]));
  return lMasked;
}

void Add(const std::vector<std::string>& pArguments) {
  const std::vector<std::string> lMasked = MaskedArguments(pArguments);
  TSecretStore& lStore = Store();
  std::lock_guard lGuard(lStore.Lock);
  for (const TPlace& lPlace : FindInArguments(pArguments)) {
    const std::string& lGiven = pArguments[lPlace.Argument];
    // A password that is the whole argument is masked where the argument
    // list is shown; alone, its text could be any word of a message.
    if (lPlace.Length == lGiven.size()) continue;
    if (std::none_of(lStore.Arguments.begin(), lStore.Arguments.end(),
                     [&](const TMaskedArgument& pKnown) { return pKnown.Given == lGiven; }))
      lStore.Arguments.push_back({lGiven, lMasked[lPlace.Argument]});
  }
  // The longest first, so that an argument inside another is not half masked.
  std::sort(lStore.Arguments.begin(), lStore.Arguments.end(),
            [](const TMaskedArgument& a, const TMaskedArgument& b) { return a.Given.size() > b.Given.size(); });
}

std::string Mask(std::string_view pText) {
  // Passwords in URLs and share paths, whether given or built by the program.
  std::string lOut = Replaced(pText, UrlPasswords(pText));
  TSecretStore& lStore = Store();
  std::lock_guard lGuard(lStore.Lock);
  for (const TMaskedArgument& lArgument : lStore.Arguments)
    for (size_t lAt = lOut.find(lArgument.Given); lAt != std::string::npos;
         lAt = lOut.find(lArgument.Given, lAt + lArgument.Shown.size()))
      lOut.replace(lAt, lArgument.Given.size(), lArgument.Shown);
  return lOut;
}
}  // namespace TSecrets
