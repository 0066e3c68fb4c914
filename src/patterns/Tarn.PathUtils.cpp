/*
 * Takes paths apart, joins them and brings them to one canonic form by text work alone, under
 * Windows or POSIX rules as TPathStyle says. Only the current folder and the host name come from
 * the system; whether a path exists is not looked at. MakeCanonic is the centre: it roots a path
 * with Combine, resolves "." and ".." with RemoveRelativeParts and then collapses delimiters.
 * Equals and IsSubPathOf compare text, so they need canonic paths or the flag that asks for the
 * conversion.
 */
#include "patterns/Tarn.PathUtils.h"

#include <vector>

#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.System.h"

namespace {
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasWildcard(std::string_view pText) { return pText.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> SplitAt(std::string_view pText, char pDelimiter) {
  std::vector<std::string> lParts;
  SplitDelimited(pText, lParts, pDelimiter, 0, '\0');
  // An empty text is one empty component, as "/" is two.
  if (lParts.empty()) lParts.emplace_back();
  return lParts;
}

// RevertUnicodeAPICallPath and PathDepth cut this prefix off as a plain 4, and PathDepth the UNC
// form below as 8, so a change here has to reach them.
const std::string LONG_PATH_PREFIX = "\\\\?\\";
const std::string UNC_LONG_PATH_PREFIX = "\\\\?\\UNC\\";
// The parsing name of the shell folder that lists the drives of this computer.
const std::string DRIVES_FOLDER = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// The two delimiters that begin a network path: "\\" (backslashes only) or "//".
std::string NetworkPrefix(TPathStyle pStyle) { return pStyle == TPathStyle::psWindows ? "\\\\" : "//"; }

bool IsIPv6Address(std::string_view pText) {
  int lColons = 0;
  for (char c : pText) {
    if (c == ':') ++lColons;
    else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.'))
      return false;
  }
  return lColons >= 2;
}

// A network path's IPv6 server as a host name: "fe80::1" is "fe80--1.ipv6-literal.net".
std::string IPv6ServerName(std::string_view pServer) {
  std::string lServer(pServer);
  if (lServer.size() >= 2 && lServer.front() == '[' && lServer.back() == ']')
    lServer = lServer.substr(1, lServer.size() - 2);
  std::string lZone;
  // The zone is set aside before the address test, which would refuse the "%", and comes back
  // behind an "s": "fe80::1%4" gives "fe80--1s4.ipv6-literal.net".
  if (size_t lPercent = lServer.find('%'); lPercent != std::string::npos) {
    lZone = "s" + lServer.substr(lPercent + 1);
    lServer.resize(lPercent);
  }
  if (!IsIPv6Address(lServer)) return std::string(pServer);
  for (char& c : lServer)
    if (c == ':') c = '-';
  return lServer + lZone + ".ipv6-literal.net";
}

// The URL with the relative parts of its path removed.
std::string CanonicUrl(std::string_view pUrl) {
  size_t lPathStart = pUrl.find(':') + 1;
  if (pUrl.substr(lPathStart).starts_with("//")) {
    lPathStart = pUrl.find_first_of("/?#", lPathStart + 2);
    if (lPathStart == std::string_view::npos) return std::string(pUrl);
  }
  size_t lPathEnd = pUrl.find_first_of("?#", lPathStart);
  if (lPathEnd == std::string_view::npos) lPathEnd = pUrl.size();
  std::string_view lPath = pUrl.substr(lPathStart, lPathEnd - lPathStart);
  if (lPath.empty() || lPath[0] != '/') return std::string(pUrl);
  return std::string(pUrl.substr(0, lPathStart)) + TPath::RemoveRelativeParts(lPath, '/') +
         std::string(pUrl.substr(lPathEnd));
}

// Compares as the style's file systems do: without case on Windows.
bool SamePathText(std::string_view pLeft, std::string_view pRight, TPathStyle pStyle) {
  return pStyle == TPathStyle::psWindows ? SameText(pLeft, pRight) : pLeft == pRight;
}

// Exactly the root, three characters with either slash; "C:\a" is not one.
bool IsWindowsDriveRoot(std::string_view pPath) {
  return pPath.size() == 3 && IsLetter(pPath[0]) && pPath[1] == ':' &&
         (pPath[2] == '\\' || pPath[2] == '/');
}

bool IsBareDrive(std::string_view pPath) { return pPath.size() == 2 && IsLetter(pPath[0]) && pPath[1] == ':'; }

// Runs of delimiters become one; a leading pair (a network path) stays a pair.
std::string CollapseDelimiters(const std::string& pPath, char pDelimiter) {
  size_t lLeading = 0;
  while (lLeading < pPath.size() && pPath[lLeading] == pDelimiter) ++lLeading;
  std::string lOut(lLeading >= 2 ? 2 : lLeading, pDelimiter);
  for (size_t i = lLeading; i < pPath.size(); ++i) {
    if (pPath[i] == pDelimiter && !lOut.empty() && lOut.back() == pDelimiter) continue;
    lOut += pPath[i];
  }
  return lOut;
}
}  // namespace

char TPath::Delimiter(TPathStyle pStyle) { return pStyle == TPathStyle::psWindows ? '\\' : '/'; }

bool TPath::IsDelimiter(char pChar, TPathStyle pStyle) {
  return pStyle == TPathStyle::psWindows ? (pChar == '\\' || pChar == '/') : pChar == '/';
}

bool TPath::IsPathDelimiter(std::string_view pPath, int pIndex, TPathStyle pStyle) {
  return pIndex >= 1 && static_cast<size_t>(pIndex) <= pPath.size() &&
         IsDelimiter(pPath[static_cast<size_t>(pIndex) - 1], pStyle);
}

bool TPath::EndsWithPathDelimiter(std::string_view pPath, TPathStyle pStyle) {
  return !pPath.empty() && IsDelimiter(pPath.back(), pStyle);
}

// Takes off one delimiter, not a run, and also that of a root: "/" becomes empty and "C:\" becomes
// "C:". Callers for whom a root matters test for it themselves.
std::string TPath::ExcludeTrailingPathDelimiter(std::string_view pPath, TPathStyle pStyle) {
  if (EndsWithPathDelimiter(pPath, pStyle)) pPath.remove_suffix(1);
  return std::string(pPath);
}

std::string TPath::AddPathDelimiter(std::string_view pPath, TPathStyle pStyle) {
  // Either slash counts as a delimiter here, in both styles.
  if (!pPath.empty() && (pPath.back() == '/' || pPath.back() == '\\')) return std::string(pPath);
  std::string lOut(pPath);
  lOut += Delimiter(pStyle);
  return lOut;
}

bool TPath::IsRooted(std::string_view pPath, TPathStyle pStyle) {
  if (pStyle == TPathStyle::psPosix) return !pPath.empty() && pPath[0] == '/';
  if (pPath.starts_with("\\\\")) return true;
  // With the delimiter added, a bare "C:" passes the test below as "C:\", while "C:file" has an f
  // in third place and counts as relative.
  std::string lWithDelimiter = AddPathDelimiter(pPath, pStyle);
  if (lWithDelimiter.size() >= 3 && IsLetter(lWithDelimiter[0]) && lWithDelimiter[1] == ':' &&
      IsDelimiter(lWithDelimiter[2], pStyle))
    return true;
  // A volume name without "\\?\" in front: "Volume{" has 7 characters and the GUID 36, which puts
  // the closing brace at index 43; with the delimiter that makes at least 45.
  return lWithDelimiter.size() > 44 && lWithDelimiter.starts_with("Volume{") &&
         lWithDelimiter[43] == '}';
}

bool TPath::IsNetworkRoot(std::string_view pPath, TPathStyle pStyle) {
  std::string lRoot(2, Delimiter(pStyle));
  return pPath == lRoot || pPath == lRoot + "*";
}

// Accepts "\\srv" and "\\srv\" but not "\\srv\share": once the trailing delimiter is gone, no
// other may follow the name.
bool TPath::IsServerName(std::string_view pPath, TPathStyle pStyle) {
  const std::string lPrefix = NetworkPrefix(pStyle);
  if (pPath.size() <= 2 || !pPath.starts_with(lPrefix) || HasWildcard(pPath)) return false;
  std::string lPath = ExcludeTrailingPathDelimiter(pPath, pStyle);
  return lPath.size() > 2 && lPath.find(lPrefix[0], 2) == std::string::npos;
}

// Stricter than IsRooted: a "/" is refused on Windows, and the "?" also rules out the long-path
// form "\\?\C:\a". A bare network root or server is no path either.
bool TPath::IsPath(std::string_view pString, TPathStyle pStyle) {
  const std::string_view lForbidden =
      pStyle == TPathStyle::psWindows ? std::string_view("/*?<>|\"\x7F\t") : std::string_view("*?<>|\"\x7F\t");
  return IsRooted(pString, pStyle) && pString.find_first_of(lForbidden) == std::string_view::npos &&
         !IsNetworkRoot(pString, pStyle) && !IsServerName(pString, pStyle);
}

bool TPath::IsUrl(std::string_view pPath) {
  if (pPath.size() <= 3 || pPath[1] == ':' || pPath[1] == '\\') return false;
  // Has to come before the scheme test, whose last step refuses a backslash after the colon.
  if (StartsWithTextAscii(pPath, "file:\\")) return true;
  size_t i = 0;
  while (i < pPath.size() && ((pPath[i] >= 'a' && pPath[i] <= 'z') || (pPath[i] >= 'A' && pPath[i] <= 'Z') ||
                              (pPath[i] >= '0' && pPath[i] <= '9')))
    ++i;
  if (i < 2 || i + 1 >= pPath.size() || pPath[i] != ':') return false;
  return std::string_view("\\{}|^~[]`<>#%\"").find(pPath[i + 1]) == std::string_view::npos;
}

// Gives "C:" for a Windows drive path and "\\srv\share" for "\\srv\share\dir"; without a share the
// whole "\\srv" comes back.
std::string TPath::ExtractFileDrive(std::string_view pPath, TPathStyle pStyle) {
  if (pStyle == TPathStyle::psWindows && pPath.size() >= 2 && IsLetter(pPath[0]) && pPath[1] == ':')
    return std::string(pPath.substr(0, 2));
  const std::string lPrefix = NetworkPrefix(pStyle);
  if (!pPath.starts_with(lPrefix) || pPath.size() <= 2 || IsDelimiter(pPath[2], pStyle)) return "";
  // Up to the delimiter after the share name.
  size_t i = 2;
  for (int lDelimiters = 0; i < pPath.size(); ++i)
    if (IsDelimiter(pPath[i], pStyle) && ++lDelimiters == 2) break;
  return std::string(pPath.substr(0, i));
}

// A trailing delimiter is taken off first, so "C:\dir\" gives "dir". Roots and bare servers have
// no name; without the tests in front, "C:\" would give "C:" and "\\srv" would give "srv".
std::string TPath::ExtractFileName(std::string_view pPath, TPathStyle pStyle) {
  if (pStyle == TPathStyle::psWindows && (IsWindowsDriveRoot(pPath) || IsBareDrive(pPath))) return "";
  if (IsServerName(pPath, pStyle)) return "";
  std::string lPath = ExcludeTrailingPathDelimiter(pPath, pStyle);
  size_t i = lPath.size();
  while (i > 0 && !IsDelimiter(lPath[i - 1], pStyle)) --i;
  return lPath.substr(i);
}

// Cuts after the last delimiter before the name, so the result keeps its delimiter: "C:\a\b" gives
// "C:\a\", that gives "C:\", and the root gives an empty text. "\\srv\share" climbs through
// "\\srv\" and "\\" to the empty text.
std::string TPath::GetParentFolder(std::string_view pPath, TPathStyle pStyle) {
  if (pPath.empty()) throw EInvalidPathException("The parameter pPath must no be empty");
  if (pStyle == TPathStyle::psPosix) {
    // Ends the climb at the root; "//" would otherwise give "/" as its parent.
    if (pPath == "/" || pPath == "//") return "";
    std::string lPath = ExcludeTrailingPathDelimiter(pPath, pStyle);
    size_t lSlash = lPath.rfind('/');
    if (lSlash == std::string::npos) return "";
    return lPath.substr(0, lSlash + 1);
  }
  if (IsWindowsDriveRoot(pPath)) return "";
  std::string lPath = ExcludeTrailingPathDelimiter(pPath, pStyle);
  size_t i = lPath.size();
  while (i > 0 && !IsDelimiter(lPath[i - 1], pStyle)) --i;
  std::string lResult = lPath.substr(0, i);
  // "C:" (from "C:file") is the drive's root; "x\" is a folder like any other.
  if (lResult.size() == 2 && lResult != ".." && !IsDelimiter(lResult[1], pStyle)) {
    lResult += '\\';
    return IsWindowsDriveRoot(lResult) ? lResult : "";
  }
  // A lone delimiter is what is left of "\\" or of "\name". It names no folder here, so the climb
  // ends.
  if (lResult.size() == 1 && lResult != ".") return "";
  if (lResult.size() >= 4 && lResult.ends_with(":/")) lResult += '/';
  return lResult;
}

// Relies on ExtractFileName ignoring the delimiter that GetParentFolder leaves at the end:
// "C:\a\b" gives "a", while "C:\a" lies in a root and gives an empty text.
std::string TPath::GetParentFolderName(std::string_view pFullPath, TPathStyle pStyle) {
  return ExtractFileName(GetParentFolder(pFullPath, pStyle), pStyle);
}

// Only the part after the last delimiter is searched, so "a.b\c" has no extension. The result
// keeps its dot, and ".profile" is all extension.
std::string TPath::ExtractFileExtension(std::string_view pFileName, int pMaxExtensionLength,
                                        TPathStyle pStyle) {
  size_t lNameStart = pFileName.size();
  while (lNameStart > 0 && !IsDelimiter(pFileName[lNameStart - 1], pStyle)) --lNameStart;
  std::string_view lName = pFileName.substr(lNameStart);
  size_t lDot = lName.rfind('.');
  if (lDot == std::string_view::npos) return "";
  std::string_view lExtension = lName.substr(lDot);
  if (pMaxExtensionLength > 0) {
    size_t lLimit = static_cast<size_t>(pMaxExtensionLength);
    // An ending such as ".automaticDestinations-ms" has 24 characters after its dot and would fail
    // a small limit. The + 1 below is for the dot, which the limit does not count.
    if (EndsWithTextAscii(lExtension, "-ms") && lLimit < 32) lLimit = 32;
    if (Utf16Length(lExtension) > lLimit + 1) return "";
  }
  return std::string(lExtension);
}

// Climbs folder by folder until no wildcard is left and returns that folder; what follows it goes
// to pWildcardPart. "C:\a\b*\c?.txt" gives "C:\a\" and "b*\c?.txt". Without a wildcard the whole
// path comes back and the part is empty.
std::string TPath::SplitPathWithWildcards(std::string_view pPath, std::string& pWildcardPart,
                                          TPathStyle pStyle) {
  pWildcardPart.clear();
  if (pPath.starts_with("::{")) return std::string(pPath);
  // The "?" of a long-path prefix is no wildcard: the prefix stays out of the climb.
  std::string_view lCopy = pPath;
  if (pStyle == TPathStyle::psWindows)
    while (lCopy.starts_with("\\\\?\\")) lCopy.remove_prefix(4);
  if (!HasWildcard(lCopy)) return std::string(pPath);
  const std::string lPrefix(pPath.substr(0, pPath.size() - lCopy.size()));
  pPath = lCopy;
  std::string lCurrent(pPath), lBase;
  do {
    lBase = lCurrent;
    lCurrent = GetParentFolder(lBase, pStyle);
  } while (HasWildcard(lCurrent) && lCurrent.size() < lBase.size());
  std::string lDoubleDelimiter(2, Delimiter(pStyle));
  std::string lResult;
  // On POSIX the climb from "//*" ends at "/", which is no network path.
  const bool lAboveServer = lCurrent.empty() || (pStyle == TPathStyle::psPosix && lCurrent == "/");
  if (lAboveServer && pPath.starts_with(lDoubleDelimiter) && lBase.find('.') == std::string::npos)
    lResult = lDoubleDelimiter;
  else
    lResult = lCurrent;
  if (!lResult.empty() && !EndsWithPathDelimiter(lResult, pStyle) && lResult.size() < pPath.size())
    lResult += pPath[lResult.size()];
  pWildcardPart = std::string(pPath.substr(lResult.size()));
  return lPrefix + lResult;
}

// The POSIX branch drops empty parts along with ".", which also merges double slashes.
// "/a/./../../b" gives "/b", as nothing lies above the root, while the relative "../x" keeps its
// "..", which only a base path can resolve.
std::string TPath::RemoveRelativeParts(std::string_view pPath, TPathStyle pStyle) {
  const char lDelimiter = Delimiter(pStyle);
  if (pStyle == TPathStyle::psPosix) {
    // Keep the root ("/" or the "//" of a network path) and a trailing delimiter.
    size_t lRootLength = pPath.starts_with("//") ? 2 : pPath.starts_with('/') ? 1 : 0;
    bool lTrailing = pPath.size() > lRootLength && pPath.ends_with('/');
    std::vector<std::string> lKept;
    for (auto& lPart : SplitAt(pPath.substr(lRootLength), '/')) {
      if (lPart.empty() || lPart == ".") continue;
      if (lPart == "..") {
        // A ".." that was kept must not be taken off by the next one: "../../x" stays whole.
        if (!lKept.empty() && lKept.back() != "..") lKept.pop_back();
        else if (lRootLength == 0) lKept.push_back(lPart);
        continue;
      }
      lKept.push_back(std::move(lPart));
    }
    std::string lOut(pPath.substr(0, lRootLength));
    for (size_t i = 0; i < lKept.size(); ++i) {
      if (i > 0) lOut += '/';
      lOut += lKept[i];
    }
    if (lTrailing && !lKept.empty()) lOut += '/';
    if (lOut.empty()) return std::string(1, '.');
    return lOut;
  }
  return RemoveRelativeParts(pPath, lDelimiter);
}

// Empty parts are kept here, since the two in front of "\\srv" stand for its leading backslashes.
// A relative result gets a delimiter in front: "a\b" comes back as "\a\b".
std::string TPath::RemoveRelativeParts(std::string_view pPath, char pPathDelimiter) {
  std::vector<std::string> lParts = SplitAt(pPath, pPathDelimiter), lKept;
  for (const std::string& lPart : lParts) {
    if (lPart == ".") continue;
    if (lPart == "..") {
      // A drive at the front is not taken off: "C:\..\x" stays on its drive as "C:\x".
      if (lKept.size() == 1 && IsBareDrive(lKept[0])) continue;
      if (!lKept.empty()) lKept.pop_back();
      continue;
    }
    lKept.push_back(lPart);
  }
  std::string lOut;
  for (size_t i = 0; i < lKept.size(); ++i) {
    if (i > 0) lOut += pPathDelimiter;
    lOut += lKept[i];
  }
  // "C:" alone would name the drive's current folder, not its root.
  if (IsBareDrive(lOut)) lOut += pPathDelimiter;
  else if (!IsRooted(lOut, TPathStyle::psWindows) && !lOut.empty() && lOut[0] != pPathDelimiter)
    lOut.insert(lOut.begin(), pPathDelimiter);
  return lOut;
}

// Joins in two ways. A rooted Windows base with a short total is resolved as well: "C:\a" and
// "..\b" give "C:\b". Otherwise the texts are only put together, "/a" and "../b" giving "/a/../b",
// which is why MakeCanonic still calls RemoveRelativeParts on the result.
std::string TPath::Combine(std::string_view pBasePath, std::string_view pRelativePath,
                           TPathStyle pStyle) {
  if (pBasePath.empty() && pRelativePath.empty())
    throw EInvalidPathException("Both parameters (BasePath and RelativePath) are empty.");
  const char lDelimiter = Delimiter(pStyle);
  if (pStyle == TPathStyle::psWindows && Utf16Length(pBasePath) + Utf16Length(pRelativePath) < 260 &&
      IsRooted(pBasePath, pStyle)) {
    // As the shell's path combination does: the parts joined, then "." and
    // ".." resolved; a rooted relative part stands alone.
    std::string_view lRelative = pRelativePath;
    // One leading backslash does not replace the base here: "C:\a" and "\b" give "C:\a\b". Two
    // begin a network path and stay.
    if (lRelative.starts_with('\\') && !lRelative.starts_with("\\\\")) lRelative.remove_prefix(1);
    if (IsRooted(lRelative, pStyle)) return RemoveRelativeParts(lRelative, lDelimiter);
    std::string lJoined(pBasePath);
    if (!lRelative.empty()) {
      if (!lJoined.ends_with(lDelimiter)) lJoined += lDelimiter;
      lJoined += lRelative;
    }
    return RemoveRelativeParts(lJoined, lDelimiter);
  }
  if (pRelativePath.empty()) return std::string(pBasePath);
  if (pBasePath.empty() || IsRooted(pRelativePath, pStyle)) return std::string(pRelativePath);
  std::string_view lRelative = pRelativePath;
  if (lRelative.size() >= 2 && lRelative[0] == '.' && lRelative[1] == lDelimiter) lRelative.remove_prefix(2);
  if (!lRelative.empty() && lRelative[0] == lDelimiter) lRelative.remove_prefix(1);
  std::string lOut(pBasePath);
  if (!EndsWithPathDelimiter(lOut, pStyle)) lOut += lDelimiter;
  lOut += lRelative;
  return lOut;
}

// The steps build on each other: complete the drive, root the path in pCurrentDir, resolve "." and
// "..", collapse delimiters, then treat the server name and a final "*". With "C:\w" as the
// current folder, "a\..\f.txt" becomes "C:\w\f.txt".
std::string TPath::MakeCanonic(std::string_view pPath, std::string_view pCurrentDir,
                               TPathStyle pStyle) {
  // URLs leave first; they are not rooted in either style and would be joined to the current
  // folder.
  if (IsUrl(pPath)) return CanonicUrl(pPath);
  const char lDelimiter = Delimiter(pStyle);
  std::string lPath(pPath);
  // "C:file" is read from the root of the drive, as "C:\file", and not from that drive's current
  // folder.
  if (pStyle == TPathStyle::psWindows && lPath.size() >= 3 && IsLetter(lPath[0]) && lPath[1] == ':' &&
      lPath[2] != '\\')
    lPath.insert(2, 1, '\\');
  // A network path may be written the Windows way here too.
  if (pStyle == TPathStyle::psPosix && lPath.starts_with("\\\\"))
    for (char& c : lPath)
      if (c == '\\') c = '/';
  if (!IsRooted(lPath, pStyle)) {
    // The drives folder has no place below the current folder, so a name that begins with it is
    // not joined.
    if (!StartsWithTextAscii(lPath, DRIVES_FOLDER)) {
      std::string lBase(pCurrentDir);
      // A single leading backslash counts from the root of the current drive: "\x" in "D:\w" is
      // joined to "D:" and gives "D:\x". With the full folder as base, Combine would give
      // "D:\w\x".
      if (pStyle == TPathStyle::psWindows && pPath.starts_with('\\') && !pPath.starts_with("\\\\"))
        lBase = ExtractFileDrive(pCurrentDir, pStyle);
      lPath = RemoveRelativeParts(Combine(lBase, lPath, pStyle), pStyle);
    }
  } else {
    lPath = RemoveRelativeParts(lPath, pStyle);
  }
  lPath = CollapseDelimiters(lPath, lDelimiter);
  const std::string lNetwork(2, lDelimiter);
  if (lPath.starts_with(lNetwork)) {
    size_t lServerEnd = lPath.find(lDelimiter, 2);
    if (lServerEnd == std::string::npos) lServerEnd = lPath.size();
    std::string lServer = lPath.substr(2, lServerEnd - 2);
    lPath = lNetwork + IPv6ServerName(lServer) + lPath.substr(lServerEnd);
  }
  std::string lNetworkAll = lNetwork + "*";
  // A final "*" that stands alone as a name is cut off: "C:\a\*" becomes "C:\a\". The network root
  // "\\*" stays whole.
  if (lPath.size() >= 2 && lPath.ends_with(std::string(1, lDelimiter) + "*") && lPath != lNetworkAll)
    lPath.pop_back();
  return lPath;
}

std::string TPath::MakeCanonic(std::string_view pPath) {
  return MakeCanonic(pPath, TFiles::GetCurrentDir(), NATIVE_PATH_STYLE);
}

// Windows takes a path behind "\\?\" as it stands, without resolving "." or "..", so a path that
// gets the prefix is made canonic first unless the caller says it already is. Paths of up to 247
// UTF-16 units come back unchanged.
std::string TPath::GetUnicodeAPICallPath(std::string_view pPath, bool pPathIsCanonic, TPathStyle pStyle) {
  if (pStyle != TPathStyle::psWindows || Utf16Length(pPath) <= 247) return std::string(pPath);
  std::string lPath = pPathIsCanonic ? std::string(pPath) : MakeCanonic(pPath, GetCurrentDir(), pStyle);
  if (!lPath.starts_with("\\\\") || lPath.size() <= 3) return LONG_PATH_PREFIX + lPath;
  if (lPath.starts_with(LONG_PATH_PREFIX)) return lPath;
  // The prefix takes the place of the two leading backslashes: "\\srv\x" becomes "\\?\UNC\srv\x".
  return UNC_LONG_PATH_PREFIX + lPath.substr(2);
}

bool TPath::IsUnicodeAPICallPath(std::string_view pPath, TPathStyle pStyle) {
  return pStyle == TPathStyle::psWindows && pPath.size() > 3 && pPath.starts_with(LONG_PATH_PREFIX);
}

std::string TPath::RevertUnicodeAPICallPath(std::string_view pPath, TPathStyle pStyle) {
  if (!IsUnicodeAPICallPath(pPath, pStyle)) return std::string(pPath);
  // Tested first, as the UNC form also begins with the plain prefix and would come out as
  // "UNC\srv\x" instead of "\\srv\x".
  if (StartsWithTextAscii(pPath, UNC_LONG_PATH_PREFIX))
    return "\\\\" + std::string(pPath.substr(UNC_LONG_PATH_PREFIX.size()));
  return std::string(pPath.substr(4));
}

std::string TPath::GetCurrentDir() { return TFiles::GetCurrentDir(); }

std::string TPath::GetCurrentDrive() { return ExtractFileDrive(GetCurrentDir()); }

// One trailing delimiter makes no difference. Without pMakeCanonic the texts are compared as
// given, so "C:\a\..\b" does not equal "C:\b".
bool TPath::Equals(std::string_view pPath1, std::string_view pPath2, bool pMakeCanonic,
                   bool /*pCheckAllPathConventions*/, TPathStyle pStyle) {
  // Local and UNC forms of this computer's shares are not told apart here:
  // the listing never asks for it.
  std::string lPath1(pPath1), lPath2(pPath2);
  if (pMakeCanonic) {
    const std::string lCurrentDir = GetCurrentDir();
    lPath1 = MakeCanonic(lPath1, lCurrentDir, pStyle);
    lPath2 = MakeCanonic(lPath2, lCurrentDir, pStyle);
  }
  return SamePathText(ExcludeTrailingPathDelimiter(lPath1, pStyle),
                      ExcludeTrailingPathDelimiter(lPath2, pStyle), pStyle);
}

// pPath is the outer folder and pSubPath what may lie in it, at any depth. Equal paths give false,
// and so does an empty one.
bool TPath::IsSubPathOf(std::string_view pPath, std::string_view pSubPath, bool pUnifyGivenPaths,
                        TPathStyle pStyle) {
  std::string lPath(pPath), lSubPath(pSubPath);
  // The POSIX root is "/" and stays a path without its delimiter.
  auto lIsEmpty = [&](const std::string& p) {
    return ExcludeTrailingPathDelimiter(p, pStyle).empty() && !(pStyle == TPathStyle::psPosix && p == "/");
  };
  if (lIsEmpty(lPath) || lIsEmpty(lSubPath)) return false;
  if (pUnifyGivenPaths) {
    const std::string lCurrentDir = GetCurrentDir();
    lPath = MakeCanonic(lPath, lCurrentDir, pStyle);
    lSubPath = MakeCanonic(lSubPath, lCurrentDir, pStyle);
  }
  const std::string lParent = ExcludeTrailingPathDelimiter(lPath, pStyle);
  if (Equals(lPath, lSubPath, false, false, pStyle)) return false;
  const std::string lFoldedParent = pStyle == TPathStyle::psWindows ? FoldCase(lParent) : lParent;
  const std::string lFoldedSub = pStyle == TPathStyle::psWindows ? FoldCase(lSubPath) : lSubPath;
  // The delimiter after the common start keeps "C:\ab" from lying in "C:\a". For the POSIX root
  // the parent text is empty, and the "/" at index 0 serves.
  return lFoldedSub.starts_with(lFoldedParent) && lFoldedSub.size() > lFoldedParent.size() &&
         IsDelimiter(lFoldedSub[lFoldedParent.size()], pStyle);
}

// Both paths are made canonic here, once, so the calls below pass false and only compare.
bool TPath::ArePathsRelated(std::string_view pPath1, std::string_view pPath2, TPathStyle pStyle) {
  const std::string lCurrentDir = GetCurrentDir();
  const std::string lPath1 = MakeCanonic(pPath1, lCurrentDir, pStyle);
  const std::string lPath2 = MakeCanonic(pPath2, lCurrentDir, pStyle);
  return Equals(lPath1, lPath2, false, false, pStyle) || IsSubPathOf(lPath1, lPath2, false, pStyle) ||
         IsSubPathOf(lPath2, lPath1, false, pStyle);
}

// The device name has to stand at the start, in upper or lower case; the "@GMT-" marker of a
// snapshot may stand anywhere but is matched exactly.
bool TPath::IsShadowCopy(std::string_view pPath) {
  return StartsWithTextAscii(pPath, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy") ||
         pPath.find("@GMT-") != std::string_view::npos;
}

// A relative path belongs to the server of pCurrentDir, a path without a server to pLocalHostName.
// "\\srv\share" gives "srv".
std::string TPath::GetServerName(std::string_view pPath, std::string_view pCurrentDir,
                                 std::string_view pLocalHostName, TPathStyle pStyle) {
  std::string lPath(IsRooted(pPath, pStyle) ? pPath : pCurrentDir);
  // Without this, "\\?\UNC\srv\x" would give "?" as its server.
  lPath = RevertUnicodeAPICallPath(lPath, pStyle);
  const std::string lPrefix = NetworkPrefix(pStyle);
  if (!lPath.starts_with(lPrefix) || lPath.size() <= 2) return std::string(pLocalHostName);
  size_t lEnd = 2;
  while (lEnd < lPath.size() && !IsDelimiter(lPath[lEnd], pStyle)) ++lEnd;
  return lPath.substr(2, lEnd - 2);
}

std::string TPath::GetServerName(std::string_view pPath) {
  return GetServerName(pPath, GetCurrentDir(), TProcess::GetHostName(), NATIVE_PATH_STYLE);
}

// Counts the names below the root: "C:\" is 0 and "C:\a\b" is 2. On a network path the server and
// the share count as well, so "\\srv\share" is 2.
int TPath::PathDepth(std::string_view pPath, TPathStyle pStyle) {
  const char lDelimiter = Delimiter(pStyle);
  // Has to come before the wildcards are replaced, as "\\*" would otherwise count 1.
  if (IsNetworkRoot(pPath, pStyle)) return 0;
  std::string lPath(pPath);
  if (pStyle == TPathStyle::psWindows) {
    if (lPath.starts_with("\\\\?\\UNC\\")) lPath = "\\\\" + lPath.substr(8);
    else if (lPath.starts_with("\\\\?\\")) lPath = lPath.substr(4);
  }
  // MakeCanonic below cuts off a final "*" and would lose that level; as "_" the name stays and
  // counts.
  for (char& c : lPath)
    if (c == '*' || c == '?') c = '_';
  std::string lDouble(2, lDelimiter);
  if (lPath.starts_with(lDouble)) {
    lPath = lPath.substr(2);
  } else {
    std::string lDot = std::string(1, lDelimiter) + "." + lDelimiter;
    std::string lDotDot = std::string(1, lDelimiter) + ".." + lDelimiter;
    bool lRooted = IsRooted(lPath, pStyle);
    if (!lRooted || lPath.find(lDot) != std::string::npos || lPath.find(lDotDot) != std::string::npos)
      lPath = MakeCanonic(lPath, TFiles::GetCurrentDir(), pStyle);
    // Drop the root: "C:\" or "/".
    if (pStyle == TPathStyle::psWindows && lPath.size() >= 2 && IsLetter(lPath[0]) && lPath[1] == ':')
      lPath = lPath.substr(lPath.size() >= 3 && IsDelimiter(lPath[2], pStyle) ? 3 : 2);
    else if (lPath.starts_with(lDelimiter))
      lPath = lPath.substr(1);
  }
  if (!lPath.empty() && lPath.back() == lDelimiter) lPath.pop_back();
  if (lPath.empty()) return 0;
  int lDepth = 1;
  for (char c : lPath)
    if (IsDelimiter(c, pStyle)) ++lDepth;
  return lDepth;
}
