/*
 * Turns WebDAV paths in UNC form into URLs, FTP listing lines into find entries, and an
 * environment setting into network time limits. A UNC path is split into server and rest, the
 * marks after the host choose scheme and port, and the rest is percent-encoded component by
 * component. A listing line goes to one of two parsers by its first character; both count the date
 * in days since 1970 and fill the entry through the same helper. The helpers work on views into
 * the caller's text, so that text must outlive them. The only state kept between calls is the time
 * limit, which is read once.
 */
#include "platform/Tarn.Platform.Http.h"

#include "platform/Tarn.Platform.System.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace {
bool IsDelimiterChar(char pChar) { return pChar == '/' || pChar == '\\'; }

// Changes A to Z only, whatever the locale, so bytes of UTF-8 sequences compare exactly.
char LowerAscii(char pChar) { return (pChar >= 'A' && pChar <= 'Z') ? static_cast<char>(pChar - 'A' + 'a') : pChar; }

bool SameAscii(std::string_view pA, std::string_view pB) {
  if (pA.size() != pB.size()) return false;
  for (size_t i = 0; i < pA.size(); ++i)
    if (LowerAscii(pA[i]) != LowerAscii(pB[i])) return false;
  return true;
}

bool StartsWithAscii(std::string_view pText, std::string_view pPrefix) {
  return pText.size() >= pPrefix.size() && SameAscii(pText.substr(0, pPrefix.size()), pPrefix);
}

bool EndsWithAscii(std::string_view pText, std::string_view pSuffix) {
  return pText.size() >= pSuffix.size() && SameAscii(pText.substr(pText.size() - pSuffix.size()), pSuffix);
}

// An empty text is refused, so a missing number fails here rather than being read as 0 by ToInt.
bool AllDigits(std::string_view pText) {
  if (pText.empty()) return false;
  for (char c : pText)
    if (c < '0' || c > '9') return false;
  return true;
}

int HexValue(char pChar) {
  if (pChar >= '0' && pChar <= '9') return pChar - '0';
  if (pChar >= 'a' && pChar <= 'f') return pChar - 'a' + 10;
  if (pChar >= 'A' && pChar <= 'F') return pChar - 'A' + 10;
  return -1;
}

// The server part of a UNC path ("host@SSL@8080") and the rest after it
// (starting with its delimiter, or empty). False when pPath is no UNC path.
bool SplitUnc(std::string_view pPath, std::string_view& pServer, std::string_view& pRest) {
  // The third character must not be a delimiter, so the server part handed out has at least one
  // character.
  if (pPath.size() < 3 || !IsDelimiterChar(pPath[0]) || !IsDelimiterChar(pPath[1]) || IsDelimiterChar(pPath[2]))
    return false;
  size_t lEnd = 2;
  while (lEnd < pPath.size() && !IsDelimiterChar(pPath[lEnd])) ++lEnd;
  pServer = pPath.substr(2, lEnd - 2);
  pRest = pPath.substr(lEnd);
  return true;
}

// The parts of a server name: the host, and the "@SSL" and "@port" marks.
struct TDavServer {
  std::string_view Host;
  bool Ssl = false;
  std::string_view Port;
  bool Marked = false;  // "@SSL" or "@port" was given
};

// Reads the marks from left to right; "host@SSL@8080" gives host, Ssl and port "8080". On false,
// pResult may already be partly filled.
bool ParseServer(std::string_view pServer, TDavServer& pResult) {
  size_t lAt = pServer.find('@');
  pResult.Host = pServer.substr(0, lAt);
  if (pResult.Host.empty()) return false;
  while (lAt != std::string_view::npos) {
    size_t lNext = pServer.find('@', lAt + 1);
    // For the last mark lNext is npos, which as a length takes all that is left.
    std::string_view lMark = pServer.substr(lAt + 1, lNext == std::string_view::npos ? lNext : lNext - lAt - 1);
    // An empty mark, as in "host@", is neither SSL nor digits and fails the whole name. A second
    // port replaces the first.
    if (SameAscii(lMark, "SSL")) pResult.Ssl = true;
    else if (AllDigits(lMark) && lMark.size() <= 5) pResult.Port = lMark;
    else return false;
    pResult.Marked = true;
    lAt = lNext;
  }
  return true;
}

// Whether a component of pRest is "DavWWWRoot".
bool HasDavRootComponent(std::string_view pRest) {
  // Compares whole components at any depth, so "DavWWWRootX" does not match but
  // "\share\davwwwroot" does.
  size_t lStart = 0;
  while (lStart < pRest.size()) {
    while (lStart < pRest.size() && IsDelimiterChar(pRest[lStart])) ++lStart;
    size_t lEnd = lStart;
    while (lEnd < pRest.size() && !IsDelimiterChar(pRest[lEnd])) ++lEnd;
    if (lEnd > lStart && SameAscii(pRest.substr(lStart, lEnd - lStart), "DavWWWRoot")) return true;
    lStart = lEnd;
  }
  return false;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t pYear, unsigned pMonth, unsigned pDay) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the year. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306 and
  // day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
  pYear -= pMonth <= 2;
  // Division truncates towards zero, so 399 is taken off first to round negative years down.
  const int64_t lEra = (pYear >= 0 ? pYear : pYear - 399) / 400;
  const unsigned lYoe = static_cast<unsigned>(pYear - lEra * 400);
  // March is month 0 here, and (153 * m + 2) / 5 is the number of days before month m: 31 for
  // April. The -3 wraps in unsigned arithmetic and the sum still comes out right.
  const unsigned lDoy = (153 * (pMonth + (pMonth > 2 ? -3 : 9)) + 2) / 5 + pDay - 1;
  const unsigned lDoe = lYoe * 365 + lYoe / 4 - lYoe / 100 + lDoy;
  return lEra * 146097 + static_cast<int64_t>(lDoe) - 719468;
}

// Takes the three-letter English names in any case; 0 means the text is no month.
int MonthNumber(std::string_view pName) {
  static constexpr std::array<std::string_view, 12> MONTHS = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  for (size_t i = 0; i < MONTHS.size(); ++i)
    if (SameAscii(pName, MONTHS[i])) return static_cast<int>(i) + 1;
  return 0;
}

// Does not check its input; callers test it with AllDigits first.
int ToInt(std::string_view pText) {
  int lValue = 0;
  for (char c : pText) lValue = lValue * 10 + (c - '0');
  return lValue;
}

// Splits pLine into whitespace-separated tokens, keeping where each starts.
struct TToken {
  std::string_view Text;
  // Offset in the line just after the token, from where the parsers find the file name.
  size_t End;
};

// Stops after pMax tokens. File names may hold blanks, so the parsers cut the name from the line
// itself rather than from the tokens.
std::vector<TToken> Tokens(std::string_view pLine, size_t pMax) {
  std::vector<TToken> lTokens;
  size_t i = 0;
  while (i < pLine.size() && lTokens.size() < pMax) {
    while (i < pLine.size() && (pLine[i] == ' ' || pLine[i] == '\t')) ++i;
    size_t lStart = i;
    while (i < pLine.size() && pLine[i] != ' ' && pLine[i] != '\t') ++i;
    if (i > lStart) lTokens.push_back({pLine.substr(lStart, i - lStart), i});
  }
  return lTokens;
}

// Reads "15:25", "03:25PM" (15:25) and "12:05AM" (0:05). Anything else after the minutes, such as
// seconds, is refused. The outputs may have been changed even when the answer is false.
bool ParseClock(std::string_view pText, int& pHour, int& pMinute) {
  size_t lColon = pText.find(':');
  if (lColon == std::string_view::npos || !AllDigits(pText.substr(0, lColon))) return false;
  std::string_view lMinute = pText.substr(lColon + 1, 2);
  if (!AllDigits(lMinute)) return false;
  pHour = ToInt(pText.substr(0, lColon));
  pMinute = ToInt(lMinute);
  std::string_view lSuffix = pText.substr(lColon + 1 + lMinute.size());
  if (SameAscii(lSuffix, "PM") && pHour < 12) pHour += 12;
  else if (SameAscii(lSuffix, "AM") && pHour == 12) pHour = 0;
  else if (!lSuffix.empty() && !SameAscii(lSuffix, "AM") && !SameAscii(lSuffix, "PM")) return false;
  return pHour < 24 && pMinute < 60;
}

void FinishEntry(std::string_view pName, bool pFolder, int64_t pSize, int64_t pSeconds, TFindData& pEntry) {
  // Clears what an earlier line left in pEntry, so flags must be added after this call.
  // CreationTime stays 0, as a listing gives one time only.
  pEntry = TFindData{};
  pEntry.Name = std::string(pName);
  pEntry.Status.Kind = pFolder ? TEntryKind::ekFolder : TEntryKind::ekFile;
  pEntry.Status.Attributes = pFolder ? TAttributes{FILE_ATTRIBUTE_DIRECTORY_BIT} : TAttributes{0};
  if (!pEntry.Name.empty() && pEntry.Name[0] == '.') pEntry.Status.Attributes |= FILE_ATTRIBUTE_HIDDEN_BIT;
  pEntry.Status.Size = pFolder ? 0 : pSize;
  pEntry.Status.AllocationSize = pEntry.Status.Size;
  const TTarnFileTime lTime = UnixTimeToFileTime(pSeconds, 0);
  pEntry.Status.LastWriteTime = lTime;
  pEntry.Status.LastAccessTime = lTime;
  pEntry.Status.ChangeTime = lTime;
}

// Needs a line that is not empty, which ParseListLine ensures. Lines such as "total 12" fail at
// the type letter.
bool ParseUnixLine(std::string_view pLine, std::time_t pNow, TFindData& pEntry) {
  const char lType = pLine[0];
  if (lType != 'd' && lType != '-' && lType != 'l') return false;
  auto lTokens = Tokens(pLine, 9);
  // The month is the first token after the size that names one, followed by
  // the day and a clock time or a year.
  for (size_t m = 3; m + 2 < lTokens.size(); ++m) {
    const int lMonth = MonthNumber(lTokens[m].Text);
    // The numbers on both sides keep an owner or group called "may" from being taken for the
    // month. Searching from token 3 also allows listings that lack a column.
    if (lMonth == 0 || !AllDigits(lTokens[m - 1].Text) || !AllDigits(lTokens[m + 1].Text)) continue;
    const int lDay = ToInt(lTokens[m + 1].Text);
    std::string_view lWhen = lTokens[m + 2].Text;
    int lHour = 0, lMinute = 0;
    int64_t lYear;
    const bool lHasClock = ParseClock(lWhen, lHour, lMinute);
    // Once the month is found, a bad time or year rejects the line instead of searching on.
    if (!lHasClock && !AllDigits(lWhen)) return false;
    // The name begins after the one blank that follows the date.
    const size_t lNameStart = lTokens[m + 2].End + 1;
    if (lNameStart >= pLine.size() || lDay < 1 || lDay > 31) return false;
    std::string_view lName = pLine.substr(lNameStart);
    if (lType == 'l') {
      // The link's target is dropped; the name ends at the first arrow.
      size_t lArrow = lName.find(" -> ");
      if (lArrow != std::string_view::npos) lName = lName.substr(0, lArrow);
    }
    if (lName == "." || lName == "..") return false;
    if (lHasClock) {
      // Without a year the date lies within the last year: the current one,
      // or the one before when that would put it in the future.
      const int64_t lNowDays = static_cast<int64_t>(pNow) / 86400;
      // No year is longer than 366 days, so this estimate is never too late and the loop only has
      // to move it forward. Day 19723 (2024-01-01) gives 53, thus 2023, and the loop raises it to
      // 2024.
      int64_t lNowYear = 1970 + lNowDays / 366;
      while (DaysFromCivil(lNowYear + 1, 1, 1) <= lNowDays) ++lNowYear;
      lYear = lNowYear;
      // One day ahead is still accepted: on 2024-01-01, "Jan 2" stays in 2024 while "Dec 31"
      // becomes 2023.
      if (DaysFromCivil(lYear, static_cast<unsigned>(lMonth), static_cast<unsigned>(lDay)) > lNowDays + 1) --lYear;
    } else {
      // With a year there is no clock time; hour and minute stay 0, which is midnight.
      lYear = ToInt(lWhen);
    }
    // The time is counted as UTC, with no zone offset applied.
    const int64_t lSeconds =
        DaysFromCivil(lYear, static_cast<unsigned>(lMonth), static_cast<unsigned>(lDay)) * 86400 + lHour * 3600 +
        lMinute * 60;
    // Summed in 64 bits because ToInt's int cannot hold sizes of 2 GiB and more.
    int64_t lSize = 0;
    for (char c : lTokens[m - 1].Text) lSize = lSize * 10 + (c - '0');
    FinishEntry(lName, lType == 'd', lSize, lSeconds, pEntry);
    // The entry's kind stays ekFile; this bit is what marks it as a link.
    if (lType == 'l') pEntry.Status.Attributes |= FILE_ATTRIBUTE_REPARSE_POINT_BIT;
    return true;
  }
  return false;
}

// Reads lines such as "01-15-24  03:25PM  <DIR>  My Folder", where the third column is either the
// folder mark or the size.
bool ParseDosLine(std::string_view pLine, TFindData& pEntry) {
  auto lTokens = Tokens(pLine, 3);
  if (lTokens.size() < 3) return false;
  std::string_view lDate = lTokens[0].Text;
  // MM-DD-YY or MM-DD-YYYY
  if (lDate.size() < 8 || lDate[2] != '-' || lDate[5] != '-') return false;
  std::string_view lMonthText = lDate.substr(0, 2), lDayText = lDate.substr(3, 2), lYearText = lDate.substr(6);
  if (!AllDigits(lMonthText) || !AllDigits(lDayText) || !AllDigits(lYearText)) return false;
  int lHour = 0, lMinute = 0;
  if (!ParseClock(lTokens[1].Text, lHour, lMinute)) return false;
  int64_t lYear = ToInt(lYearText);
  // Two-digit years run from 1970 to 2069: "69" is 2069 and "70" is 1970.
  if (lYearText.size() == 2) lYear += lYear < 70 ? 2000 : 1900;
  const bool lFolder = lTokens[2].Text == "<DIR>";
  if (!lFolder && !AllDigits(lTokens[2].Text)) return false;
  // Unlike in the Unix form, all blanks before the name are skipped as column padding.
  size_t lNameStart = lTokens[2].End;
  while (lNameStart < pLine.size() && pLine[lNameStart] == ' ') ++lNameStart;
  if (lNameStart >= pLine.size()) return false;
  std::string_view lName = pLine.substr(lNameStart);
  if (lName == "." || lName == "..") return false;
  const int lMonth = ToInt(lMonthText), lDay = ToInt(lDayText);
  // Checked before the date is converted, since DaysFromCivil does not test its ranges.
  if (lMonth < 1 || lMonth > 12 || lDay < 1 || lDay > 31) return false;
  const int64_t lSeconds =
      DaysFromCivil(lYear, static_cast<unsigned>(lMonth), static_cast<unsigned>(lDay)) * 86400 + lHour * 3600 +
      lMinute * 60;
  int64_t lSize = 0;
  if (!lFolder)
    for (char c : lTokens[2].Text) lSize = lSize * 10 + (c - '0');
  FinishEntry(lName, lFolder, lSize, lSeconds, pEntry);
  return true;
}
}  // namespace

namespace TWebDavPaths {
// True for "\\host@SSL\share" and "\\host\DavWWWRoot\x", false for a plain "\\server\share".
bool IsWebDavUncPath(std::string_view pPath) {
  std::string_view lServer, lRest;
  if (!SplitUnc(pPath, lServer, lRest)) return false;
  TDavServer lParts;
  if (ParseServer(lServer, lParts) && lParts.Marked) return true;
  // A server name with an "@" that did not parse is not accepted on the strength of its path.
  return lServer.find('@') == std::string_view::npos && HasDavRootComponent(lRest);
}

bool IsWebDavPath(std::string_view pPath) {
  if (StartsWithAscii(pPath, "http:") || StartsWithAscii(pPath, "https:")) return true;
  return IsWebDavUncPath(pPath);
}

bool UncToUrl(std::string_view pPath, std::string& pUrl, std::string& pHost) {
  if (!IsWebDavUncPath(pPath)) return false;
  std::string_view lServer, lRest;
  SplitUnc(pPath, lServer, lRest);
  TDavServer lParts;
  if (!ParseServer(lServer, lParts)) return false;
  std::string lHost(lParts.Host);
  // The two forms differ for an IPv6 literal: pHost gets "fe80::1%4", the URL "[fe80::1%254]".
  std::string lUrlHost = lHost;
  if (EndsWithAscii(lHost, IPV6_LITERAL_DOMAIN)) {
    // "fe80--1s4.ipv6-literal.net" is the address fe80::1 with zone 4.
    std::string lAddress = lHost.substr(0, lHost.size() - IPV6_LITERAL_DOMAIN.size());
    std::string lZone;
    // Hexadecimal digits and dashes contain no "s", so the first one starts the zone. It is cut
    // off before the dashes are replaced, which leaves the zone's own text unchanged.
    size_t lZoneMark = lAddress.find_first_of("sS");
    if (lZoneMark != std::string::npos) {
      lZone = lAddress.substr(lZoneMark + 1);
      lAddress.resize(lZoneMark);
    }
    for (char& c : lAddress)
      if (c == '-') c = ':';
    lHost = lZone.empty() ? lAddress : lAddress + "%" + lZone;
    // The brackets keep the address's colons apart from the port's, and "%25" is the zone's
    // percent sign encoded for a URL.
    lUrlHost = "[" + (lZone.empty() ? lAddress : lAddress + "%25" + lZone) + "]";
  }
  std::string lPath;
  size_t lStart = 0;
  bool lFirst = true;
  while (lStart < lRest.size()) {
    while (lStart < lRest.size() && IsDelimiterChar(lRest[lStart])) ++lStart;
    size_t lEnd = lStart;
    while (lEnd < lRest.size() && !IsDelimiterChar(lRest[lEnd])) ++lEnd;
    if (lEnd > lStart) {
      std::string_view lComponent = lRest.substr(lStart, lEnd - lStart);
      // "DavWWWRoot" as the first component stands for the server's root.
      if (!(lFirst && SameAscii(lComponent, "DavWWWRoot"))) {
        // One slash per component, so a run of delimiters in the path becomes a single one.
        lPath += '/';
        lPath += PercentEncodePath(lComponent);
      }
      // Also cleared after a dropped "DavWWWRoot", so a second component of that name is kept.
      lFirst = false;
    }
    lStart = lEnd;
  }
  // Keeps a trailing delimiter and gives the bare server "/"; being one test, it adds a single
  // slash when both hold.
  if (lPath.empty() || (!lRest.empty() && IsDelimiterChar(lRest.back()))) lPath += '/';
  pUrl = std::string(lParts.Ssl ? "https://" : "http://") + lUrlHost;
  if (!lParts.Port.empty()) pUrl += ":" + std::string(lParts.Port);
  pUrl += lPath;
  pHost = lHost;
  return true;
}

// Decodes once: "%2541" becomes "%41". A percent sign without two hexadecimal digits after it is
// kept as it is, and so is "+".
std::string PercentDecode(std::string_view pText) {
  std::string lResult;
  lResult.reserve(pText.size());
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '%' && i + 2 < pText.size() && HexValue(pText[i + 1]) >= 0 && HexValue(pText[i + 2]) >= 0) {
      lResult += static_cast<char>(HexValue(pText[i + 1]) * 16 + HexValue(pText[i + 2]));
      i += 2;
    } else {
      lResult += pText[i];
    }
  }
  return lResult;
}

// Slashes pass through, so a whole path can be given. "%" is encoded too, so text that is already
// encoded would be encoded twice: "%20" becomes "%2520".
std::string PercentEncodePath(std::string_view pText) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string lResult;
  for (char c : pText) {
    // Unsigned, because a negative char shifted right would index before the start of HEX.
    const auto lByte = static_cast<unsigned char>(c);
    const bool lPlain = (lByte >= 'a' && lByte <= 'z') || (lByte >= 'A' && lByte <= 'Z') ||
                        (lByte >= '0' && lByte <= '9') || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
    if (lPlain) {
      lResult += c;
    } else {
      lResult += '%';
      lResult += HEX[lByte >> 4];
      lResult += HEX[lByte & 15];
    }
  }
  return lResult;
}
}  // namespace TWebDavPaths

namespace TFtp {
bool ParseListLine(std::string_view pLine, std::time_t pNow, TFindData& pEntry) {
  while (!pLine.empty() && (pLine.back() == '\r' || pLine.back() == '\n')) pLine.remove_suffix(1);
  // Also guarantees the first character that the choice below and ParseUnixLine read.
  if (pLine.size() < 10) return false;
  // A digit can only begin the date of the DOS form, as Unix lines start with a type letter or a
  // dash.
  if (pLine[0] >= '0' && pLine[0] <= '9') return ParseDosLine(pLine, pEntry);
  return ParseUnixLine(pLine, pNow, pEntry);
}
}  // namespace TFtp

namespace TNetworkLimits {
long StallSeconds() {
  // Set on the first call, by one thread even if several arrive together; later changes to the
  // environment have no effect.
  static const long sSeconds = [] {
    constexpr long DEFAULT_SECONDS = 60;
    const auto lText = TProcess::GetEnv("DIRTALLY_NETWORK_TIMEOUT");
    if (!lText) return DEFAULT_SECONDS;
    long lValue = 0;
    auto [lEnd, lError] = std::from_chars(lText->data(), lText->data() + lText->size(), lValue);
    // The whole text must be a number from 1 to 86400 (one day); "30s", "0" and " 30" all give the
    // default.
    return lError == std::errc() && lEnd == lText->data() + lText->size() && lValue > 0 && lValue <= 86400
               ? lValue
               : DEFAULT_SECONDS;
  }();
  return sSeconds;
}

// 600 seconds with the default, 864000 at most.
long TotalSeconds() { return 10 * StallSeconds(); }
}  // namespace TNetworkLimits
