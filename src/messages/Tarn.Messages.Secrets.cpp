#include "messages/Tarn.Messages.Secrets.h"

#include <algorithm>
#include <mutex>

namespace {
bool SameTextAscii(std::string_view pLeft, std::string_view pRight) {
  return std::equal(pLeft.begin(), pLeft.end(), pRight.begin(), pRight.end(), [](char a, char b) {
    auto lUpper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    return lUpper(a) == lUpper(b);
  });
}

bool IsSwitchSign(char pChar) { return pChar == '/' || pChar == '-'; }

struct TSecretStore {
  std::mutex Lock;
  std::vector<std::string> Secrets;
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
}  // namespace

namespace TSecrets {
bool IsPasswordSwitchName(std::string_view pName) {
  return SameTextAscii(pName, "PASSWORD") || SameTextAscii(pName, "ENCRYPTEDPASSWORD");
}

std::vector<std::string> FindInArguments(const std::vector<std::string>& pArguments) {
  std::vector<std::string> lSecrets;
  for (size_t i = 1; i < pArguments.size(); ++i) {
    const std::string& lArgument = pArguments[i];
    if (lArgument.size() > 1 && IsSwitchSign(lArgument[0])) {
      const size_t lSeparator = lArgument.find_first_of(":=");
      const std::string_view lName = std::string_view(lArgument).substr(
          1, lSeparator == std::string::npos ? std::string::npos : lSeparator - 1);
      if (IsPasswordSwitchName(lName)) {
        if (lSeparator != std::string::npos) lSecrets.push_back(lArgument.substr(lSeparator + 1));
        else if (i + 1 < pArguments.size()) lSecrets.push_back(pArguments[++i]);
        continue;
      }
    }
    for (size_t lAt = lArgument.find("//"); lAt != std::string::npos; lAt = lArgument.find("//", lAt + 2)) {
      auto [lOffset, lLength] = PasswordInAuthority(lArgument, lAt + 2);
      if (lLength > 0) lSecrets.push_back(lArgument.substr(lOffset, lLength));
    }
  }
  std::erase_if(lSecrets, [](const std::string& pSecret) { return pSecret.empty(); });
  return lSecrets;
}

void Add(const std::vector<std::string>& pSecrets) {
  TSecretStore& lStore = Store();
  std::lock_guard lGuard(lStore.Lock);
  for (const std::string& lSecret : pSecrets)
    if (!lSecret.empty() && std::find(lStore.Secrets.begin(), lStore.Secrets.end(), lSecret) == lStore.Secrets.end())
      lStore.Secrets.push_back(lSecret);
  // The longest first, so that a secret inside another is not half masked.
  std::sort(lStore.Secrets.begin(), lStore.Secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Mask(std::string_view pText) {
  std::string lOut(pText);
  // Passwords in URLs and share paths, whether given or built by the program.
  for (const std::string_view lStart : {std::string_view("//"), std::string_view("\\\\")}) {
    for (size_t lAt = lOut.find(lStart); lAt != std::string::npos; lAt = lOut.find(lStart, lAt + 2)) {
      auto [lOffset, lLength] = PasswordInAuthority(lOut, lAt + 2);
      if (lLength > 0) lOut.replace(lOffset, lLength, MASK);
    }
  }
  TSecretStore& lStore = Store();
  std::lock_guard lGuard(lStore.Lock);
  for (const std::string& lSecret : lStore.Secrets)
    for (size_t lAt = lOut.find(lSecret); lAt != std::string::npos; lAt = lOut.find(lSecret, lAt + MASK.size()))
      lOut.replace(lAt, lSecret.size(), MASK);
  return lOut;
}
}  // namespace TSecrets
