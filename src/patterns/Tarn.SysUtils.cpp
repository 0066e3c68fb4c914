/*
 * Expands %...% references in two stages: first environment variables through a lookup function,
 * then the date, time and documents folder on the result. The order matters: an environment
 * variable named DATE wins over the built-in one, and a built-in reference inside a variable's
 * value is still expanded.
 */
#include "patterns/Tarn.SysUtils.h"

#include <cstdio>

#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.System.h"

std::string TSystem::ExpandEnvironmentReferences(
    std::string_view pString,
    const std::function<std::optional<std::string>(const std::string&)>& pLookup) {
  // As the system does it: an undefined reference is copied up to its closing
  // "%", which may then open the next reference.
  std::string lOut;
  size_t i = 0;
  while (i < pString.size()) {
    if (pString[i] != '%') {
      lOut += pString[i++];
      continue;
    }
    size_t lEnd = pString.find('%', i + 1);
    if (lEnd == std::string_view::npos) {
      lOut.append(pString.substr(i));
      break;
    }
    const std::string lName(pString.substr(i + 1, lEnd - i - 1));
    std::optional<std::string> lValue;
    if (!lName.empty()) lValue = pLookup(lName);
    if (lValue) {
      lOut += *lValue;
      i = lEnd + 1;
    } else {
      // The closing "%" is left for the next round. With only B defined as x, "%A%B%" gives "%A"
      // and then "x". An empty name takes this path too, so "%%" stays as written.
      lOut.append(pString.substr(i, lEnd - i));
      i = lEnd;
    }
  }
  return lOut;
}

std::string TSystem::ExpandEnvironmentStrings(std::string_view pString) {
  std::string lText = ExpandEnvironmentReferences(
      pString, [](const std::string& pName) { return TProcess::GetEnv(pName); });
  // Without a "%" left, neither the clock nor the folder is asked.
  if (lText.find('%') == std::string::npos) return lText;
  TLocalDateTime lNow;
  // One clock reading serves both texts, so they cannot fall on different sides of midnight. If
  // the conversion fails, both references stay in the text.
  if (TClock::ToLocal(TClock::NowUtc(), lNow)) {
    char lDate[32], lTime[32];
    std::snprintf(lDate, sizeof lDate, "%04d-%02d-%02d", lNow.Year, lNow.Month, lNow.Day);
    std::snprintf(lTime, sizeof lTime, "%02d-%02d-%02d", lNow.Hour, lNow.Minute, lNow.Second);
    lText = ReplaceTextAscii(lText, "%DATE%", lDate);
    lText = ReplaceTextAscii(lText, "%TIME%", lTime);
  }
  if (TextContains(lText, "%MYDOCUMENTS%", true))
    lText = ReplaceTextAscii(lText, "%MYDOCUMENTS%", TUserFolders::GetDocumentsFolder());
  return lText;
}
