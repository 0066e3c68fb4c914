#include "patterns/Tarn.PathUtils.h"

#include <vector>

#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Files.h"

namespace {
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasWildcard(std::string_view pText) { return pText.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> SplitAt(std::string_view pText, char pDelimiter) {
  std::vector<std::string> lParts;
  size_t lStart = 0;
  for (;;) {
    size_t lEnd = pText.find(pDelimiter, lStart);
    if (lEnd == std::string_view::npos) {
      lParts.emplace_back(pText.substr(lStart));
      return lParts;
    }
    lParts.emplace_back(pText.substr(lStart, lEnd - lStart));
    lStart = lEnd + 1;
  }
}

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

bool TPath::EndsWithPathDelimiter(std::string_view pPath, TPathStyle pStyle) {
  return !pPath.empty() && IsDelimiter(pPath.back(), pStyle);
}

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
  std::string lWithDelimiter = AddPathDelimiter(pPath, pStyle);
  if (lWithDelimiter.size() >= 3 && IsLetter(lWithDelimiter[0]) && lWithDelimiter[1] == ':' &&
      IsDelimiter(lWithDelimiter[2], pStyle))
    return true;
  return lWithDelimiter.size() > 44 && lWithDelimiter.starts_with("Volume{") &&
         lWithDelimiter[43] == '}';
}

bool TPath::IsNetworkRoot(std::string_view pPath, TPathStyle pStyle) {
  std::string lRoot(2, Delimiter(pStyle));
  return pPath == lRoot || pPath == lRoot + "*";
}

std::string TPath::ExtractFileName(std::string_view pPath, TPathStyle pStyle) {
  if (pStyle == TPathStyle::psWindows && (IsWindowsDriveRoot(pPath) || IsBareDrive(pPath))) return "";
  std::string lPath = ExcludeTrailingPathDelimiter(pPath, pStyle);
  size_t i = lPath.size();
  while (i > 0 && !IsDelimiter(lPath[i - 1], pStyle)) --i;
  return lPath.substr(i);
}

std::string TPath::GetParentFolder(std::string_view pPath, TPathStyle pStyle) {
  if (pPath.empty()) throw EInvalidPathException("The parameter pPath must no be empty");
  if (pStyle == TPathStyle::psPosix) {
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
  if (lResult.size() == 1 && lResult != ".") return "";
  if (lResult.size() >= 4 && lResult.ends_with(":/")) lResult += '/';
  return lResult;
}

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
    if (EndsWithTextAscii(lExtension, "-ms") && lLimit < 32) lLimit = 32;
    if (Utf16Length(lExtension) > lLimit + 1) return "";
  }
  return std::string(lExtension);
}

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
  if (lCurrent.empty() && pPath.starts_with(lDoubleDelimiter) && lBase.find('.') == std::string::npos)
    lResult = lDoubleDelimiter;
  else
    lResult = lCurrent;
  if (!lResult.empty() && !EndsWithPathDelimiter(lResult, pStyle) && lResult.size() < pPath.size())
    lResult += pPath[lResult.size()];
  pWildcardPart = std::string(pPath.substr(lResult.size()));
  return lPrefix + lResult;
}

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
  std::vector<std::string> lParts = SplitAt(pPath, lDelimiter), lKept;
  for (size_t i = 0; i < lParts.size(); ++i) {
    const std::string& lPart = lParts[i];
    if (lPart == ".") continue;
    if (lPart == "..") {
      if (lKept.size() == 1 && IsBareDrive(lKept[0])) continue;
      if (!lKept.empty()) lKept.pop_back();
      continue;
    }
    lKept.push_back(lPart);
  }
  std::string lOut;
  for (size_t i = 0; i < lKept.size(); ++i) {
    if (i > 0) lOut += lDelimiter;
    lOut += lKept[i];
  }
  // "C:" alone would name the drive's current folder, not its root.
  if (IsBareDrive(lOut)) lOut += lDelimiter;
  else if (!IsRooted(lOut, pStyle) && !lOut.empty() && lOut[0] != lDelimiter)
    lOut.insert(lOut.begin(), lDelimiter);
  return lOut;
}

std::string TPath::Combine(std::string_view pBasePath, std::string_view pRelativePath,
                           TPathStyle pStyle) {
  if (pBasePath.empty() && pRelativePath.empty())
    throw EInvalidPathException("Both parameters (BasePath and RelativePath) are empty.");
  if (pRelativePath.empty()) return std::string(pBasePath);
  if (pBasePath.empty() || IsRooted(pRelativePath, pStyle)) return std::string(pRelativePath);
  const char lDelimiter = Delimiter(pStyle);
  std::string_view lRelative = pRelativePath;
  if (lRelative.size() >= 2 && lRelative[0] == '.' && lRelative[1] == lDelimiter) lRelative.remove_prefix(2);
  if (!lRelative.empty() && lRelative[0] == lDelimiter) lRelative.remove_prefix(1);
  std::string lOut(pBasePath);
  if (!EndsWithPathDelimiter(lOut, pStyle)) lOut += lDelimiter;
  lOut += lRelative;
  return lOut;
}

std::string TPath::MakeCanonic(std::string_view pPath, std::string_view pCurrentDir,
                               TPathStyle pStyle) {
  const char lDelimiter = Delimiter(pStyle);
  std::string lPath(pPath);
  if (pStyle == TPathStyle::psWindows && lPath.size() >= 3 && IsLetter(lPath[0]) && lPath[1] == ':' &&
      lPath[2] != '\\')
    lPath.insert(2, 1, '\\');
  if (!IsRooted(lPath, pStyle)) {
    std::string lBase(pCurrentDir);
    if (pStyle == TPathStyle::psWindows && pPath.starts_with('\\') && lBase.size() >= 2 &&
        lBase[1] == ':')
      lBase = lBase.substr(0, 2);
    lPath = Combine(lBase, lPath, pStyle);
  }
  lPath = RemoveRelativeParts(lPath, pStyle);
  lPath = CollapseDelimiters(lPath, lDelimiter);
  std::string lNetworkAll = std::string(2, lDelimiter) + "*";
  if (lPath.size() >= 2 && lPath.ends_with(std::string(1, lDelimiter) + "*") && lPath != lNetworkAll)
    lPath.pop_back();
  return lPath;
}

std::string TPath::MakeCanonic(std::string_view pPath) {
  return MakeCanonic(pPath, TFiles::GetCurrentDir(), NATIVE_PATH_STYLE);
}

int TPath::PathDepth(std::string_view pPath, TPathStyle pStyle) {
  const char lDelimiter = Delimiter(pStyle);
  if (IsNetworkRoot(pPath, pStyle)) return 0;
  std::string lPath(pPath);
  if (pStyle == TPathStyle::psWindows) {
    if (lPath.starts_with("\\\\?\\UNC\\")) lPath = "\\\\" + lPath.substr(8);
    else if (lPath.starts_with("\\\\?\\")) lPath = lPath.substr(4);
  }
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
