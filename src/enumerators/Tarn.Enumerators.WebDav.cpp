/*
 * Turns the http or https URL of a WebDAV folder into a UNC path and lists that path through the
 * file system enumerator this class builds on. CreateForPath hands the URL to UrlToUnc, which lets
 * ParseUrl split and check it and then puts together the server name, its marks and the path. The
 * address helpers keep no state and only judge text. From then on the enumerator works with the
 * UNC path alone, and GetAPIPath adjusts the server name in the path to search.
 */
#include "enumerators/Tarn.Enumerators.WebDav.h"

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Http.h"

namespace {
bool IsHexDigit(char pChar) {
  return (pChar >= '0' && pChar <= '9') || (pChar >= 'a' && pChar <= 'f') || (pChar >= 'A' && pChar <= 'F');
}

// Empty text is refused because callers pass accepted text on to std::stoi, which throws when
// there are no digits.
bool IsDigits(std::string_view pText) {
  if (pText.empty()) return false;
  for (char c : pText)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsIpV4Text(std::string_view pText) {
  int lParts = 0;
  size_t lStart = 0;
  for (;;) {
    size_t lDot = pText.find('.', lStart);
    std::string_view lPart = pText.substr(lStart, lDot == std::string_view::npos ? lDot : lDot - lStart);
    // The order matters: digits and length are checked first, so std::stoi sees at most 999 and
    // cannot overflow.
    if (!IsDigits(lPart) || lPart.size() > 3 || std::stoi(std::string(lPart)) > 255) return false;
    ++lParts;
    if (lDot == std::string_view::npos) break;
    lStart = lDot + 1;
  }
  return lParts == 4;
}

// An IPv6 address text ("fe80::1", "::ffff:1.2.3.4"), without a zone.
bool IsIpV6Text(std::string_view pText) {
  if (pText.size() < 2) return false;
  const size_t lDouble = pText.find("::");
  // The search resumes one character after the first find, so an overlapping pair as in ":::" is
  // refused as well as a second "::" further on.
  if (lDouble != std::string_view::npos && pText.find("::", lDouble + 1) != std::string_view::npos) return false;
  int lGroups = 0;
  size_t lStart = 0;
  // The start may equal the size, so the empty group after a final colon is still looked at:
  // "fe80::" passes since 6 <= 4 + 2, while a single colon at the end fails.
  while (lStart <= pText.size()) {
    size_t lColon = pText.find(':', lStart);
    std::string_view lGroup = pText.substr(lStart, lColon == std::string_view::npos ? lColon : lColon - lStart);
    if (lGroup.empty()) {
      // Only the "::" (and its ends at the start or the end) may be empty.
      const bool lAtDouble = lDouble != std::string_view::npos && lStart >= lDouble && lStart <= lDouble + 2;
      if (!lAtDouble) return false;
    } else if (lColon == std::string_view::npos && lGroup.find('.') != std::string_view::npos) {
      if (!IsIpV4Text(lGroup)) return false;
      lGroups += 2;
    } else {
      if (lGroup.size() > 4) return false;
      for (char c : lGroup)
        if (!IsHexDigit(c)) return false;
      ++lGroups;
    }
    if (lColon == std::string_view::npos) break;
    lStart = lColon + 1;
  }
  // Without "::" all eight groups must be written; with it at most seven, as it stands for at
  // least one.
  return lDouble == std::string_view::npos ? lGroups == 8 : lGroups < 8;
}

// Host has neither user information nor brackets, Port is empty when none is written, and Path
// keeps its percent-escapes and leading slash.
struct TUrlParts {
  std::string Scheme;
  std::string Host;
  std::string Port;
  std::string Path;
};

// On false, pParts may be partly filled and must not be used.
bool ParseUrl(const std::string& pUrl, TUrlParts& pParts) {
  const size_t lColon = pUrl.find("://");
  if (lColon == std::string::npos || lColon == 0) return false;
  pParts.Scheme = pUrl.substr(0, lColon);
  for (char c : pParts.Scheme)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && c != '+' && c != '-' && c != '.') return false;
  const size_t lAuthorityStart = lColon + 3;
  size_t lAuthorityEnd = pUrl.find_first_of("/?#", lAuthorityStart);
  if (lAuthorityEnd == std::string::npos) lAuthorityEnd = pUrl.size();
  std::string lAuthority = pUrl.substr(lAuthorityStart, lAuthorityEnd - lAuthorityStart);
  if (size_t lAt = lAuthority.rfind('@'); lAt != std::string::npos) lAuthority.erase(0, lAt + 1);
  std::string lPortText;
  if (!lAuthority.empty() && lAuthority[0] == '[') {
    const size_t lClose = lAuthority.find(']');
    if (lClose == std::string::npos) return false;
    pParts.Host = lAuthority.substr(1, lClose - 1);
    std::string lRest = lAuthority.substr(lClose + 1);
    if (!lRest.empty()) {
      if (lRest[0] != ':') return false;
      lPortText = lRest.substr(1);
    }
    // The zone is written "%25zone" in a URL, sometimes "%zone".
    std::string lAddress = pParts.Host;
    std::string lZone;
    if (size_t lPercent = lAddress.find('%'); lPercent != std::string::npos) {
      lZone = lAddress.substr(lPercent + 1);
      // "%25eth0" and "%eth0" both give the zone "eth0"; a zone that is just "25" is kept.
      if (StartsWithTextAscii(lZone, "25") && lZone.size() > 2) lZone.erase(0, 2);
      lAddress.resize(lPercent);
      if (lZone.empty()) return false;
    }
    if (!IsIpV6Text(lAddress)) return false;
    pParts.Host = lZone.empty() ? lAddress : lAddress + "%" + lZone;
  } else {
    // Splitting at the first colon refuses an IPv6 address without brackets: "fe80::1" leaves ":1"
    // as the port, which is not all digits.
    const size_t lPortColon = lAuthority.find(':');
    pParts.Host = lAuthority.substr(0, lPortColon);
    if (lPortColon != std::string::npos) lPortText = lAuthority.substr(lPortColon + 1);
  }
  if (pParts.Host.empty()) return false;
  if (!lPortText.empty()) {
    if (!IsDigits(lPortText) || lPortText.size() > 5 || std::stoi(lPortText) > 65535) return false;
    // Converting to a number and back drops leading zeros, so "0080" becomes "80" and matches the
    // text from DefaultPort.
    pParts.Port = std::to_string(std::stoi(lPortText));
  }
  const size_t lPathEnd = pUrl.find_first_of("?#", lAuthorityEnd);
  pParts.Path = pUrl.substr(lAuthorityEnd, lPathEnd == std::string::npos ? std::string::npos : lPathEnd - lAuthorityEnd);
  return true;
}

// The port a scheme uses when none is written; empty when it has none.
std::string DefaultPort(const std::string& pScheme) {
  if (SameTextAscii(pScheme, "http")) return "80";
  if (SameTextAscii(pScheme, "https")) return "443";
  if (SameTextAscii(pScheme, "ssh")) return "22";
  return std::string();
}
}  // namespace

std::optional<std::string> TWebDavEnumerator::UrlToUnc(const std::string& pUrl) {
  if (!StartsWithTextAscii(pUrl, "http")) return std::nullopt;
  TUrlParts lParts;
  if (!ParseUrl(pUrl, lParts)) return std::nullopt;
  const char lDelimiter = TPath::Delimiter();
  std::string lUnc(2, lDelimiter);
  const size_t lPercent = lParts.Host.find('%');
  const std::string lAddress = lParts.Host.substr(0, lPercent);
  // ParseUrl has removed the brackets, so a colon is what tells an IPv6 address from a server
  // name.
  if (lAddress.find(':') != std::string::npos && IsIpV6Text(lAddress)) {
    // The system's name for an IPv6 literal: ":" as "-", the zone after "s".
    std::string lName = lAddress;
    for (char& c : lName)
      if (c == ':') c = '-';
    if (lPercent != std::string::npos) lName += "s" + lParts.Host.substr(lPercent + 1);
    lUnc += lName + std::string(IPV6_LITERAL_DOMAIN);
  } else {
    lUnc += lParts.Host;
  }
  if (SameTextAscii(lParts.Scheme, "https")) lUnc += "@SSL";
  // The port follows the SSL mark: https with port 8443 gives "@SSL@8443", while 443 adds nothing.
  if (!lParts.Port.empty() && lParts.Port != DefaultPort(lParts.Scheme)) lUnc += "@" + lParts.Port;
  std::string lPath = TWebDavPaths::PercentDecode(lParts.Path);
  size_t lLeading = 0;
  while (lLeading < lPath.size() && lPath[lLeading] == '/') ++lLeading;
  lPath.erase(0, lLeading);
  // A UNC path needs a share after the server; DavWWWRoot is the system client's word for the
  // server's root.
  if (lPath.empty()) {
    lUnc += lDelimiter;
    lUnc += "DavWWWRoot";
    lUnc += lDelimiter;
    return lUnc;
  }
  for (char& c : lPath)
    if (c == '/') c = lDelimiter;
  lUnc += lDelimiter;
  lUnc += lPath;
  return lUnc;
}

IHierarchicalEnumeratorPtr TWebDavEnumerator::CreateForPath(const std::string& pPath,
                                                            const THierarchicalEnumeratorOptions& pOptions) {
  auto lUnc = UrlToUnc(pPath);
  if (!lUnc) return nullptr;
  auto lEnumerator = std::make_shared<TWebDavEnumerator>(*lUnc, pOptions);
  TWebDav::Connect(*lUnc);
  return lEnumerator;
}

TEnumeratorClass TWebDavEnumerator::Class() { return TEnumeratorClass{"TWebDavEnumerator", CreateForPath}; }

std::string TWebDavEnumerator::GetAPIPath() {
  std::string lSearch = TCustomFileSystemEnumerator::GetAPIPath();
  if (TWebDavPaths::IsWebDavUncPath(lSearch) || lSearch.size() < 3) return lSearch;
  size_t lServerEnd = 2;
  // Index 2 lies just after the two leading delimiters, so "\\server\share" becomes
  // "\\server@80\share". UrlToUnc leaves such a name unmarked for http on port 80.
  while (lServerEnd < lSearch.size() && !TPath::IsDelimiter(lSearch[lServerEnd]) && lSearch[lServerEnd] != '\\')
    ++lServerEnd;
  return lSearch.insert(lServerEnd, "@80");
}

IHierarchicalEnumeratorPtr TWebDavEnumerator::Clone() { return Create(fPath, fOptions); }

// Uses pPath as it stands, without UrlToUnc or Connect, so it must already be a UNC path.
std::shared_ptr<TCustomFileSystemEnumerator> TWebDavEnumerator::Create(const std::string& pPath,
                                                                       const THierarchicalEnumeratorOptions& pOptions) {
  return std::make_shared<TWebDavEnumerator>(pPath, pOptions);
}
