/*
 * Presents network computers and their shares as levels of a folder tree. TIpV4ClassCNetEnumerator
 * counts through the last part of an address mask and yields the numbers that match; the child of
 * such a computer is a TShareEnumerator, and the child of a share is whatever enumerator the
 * factory picks for its path. The CreateForPath functions return nullptr for a path that is not
 * theirs. No server is contacted until the first Next of a TShareEnumerator, which reads the whole
 * share list and keeps it in fShares.
 */
#include "enumerators/Tarn.Enumerators.Network.h"

#include "messages/Tarn.Debug.h"
#include "patterns/Tarn.MaskMatch.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.PatternMatchingEx.h"

namespace {
// A backslash counts even where the platform's delimiter is another character, so server paths can
// be written in either style.
bool IsAnyDelimiter(char pChar) { return pChar == '\\' || TPath::IsDelimiter(pChar); }

// Text made up of delimiters alone gives an empty string.
std::string WithoutSurroundingDelimiters(const std::string& pPath) {
  size_t lStart = 0, lEnd = pPath.size();
  while (lStart < lEnd && IsAnyDelimiter(pPath[lStart])) ++lStart;
  while (lEnd > lStart && IsAnyDelimiter(pPath[lEnd - 1])) --lEnd;
  return pPath.substr(lStart, lEnd - lStart);
}

std::string TwoDelimiters() { return std::string(2, TPath::Delimiter()); }

// Only the letters a to z are folded; other characters have to match exactly.
bool EndsWithIgnoringCase(const std::string& pText, const std::string& pSuffix) {
  if (pText.size() < pSuffix.size()) return false;
  for (size_t i = 0; i < pSuffix.size(); ++i) {
    char lA = pText[pText.size() - pSuffix.size() + i], lB = pSuffix[i];
    if (lA >= 'a' && lA <= 'z') lA = static_cast<char>(lA - 'a' + 'A');
    if (lB >= 'a' && lB <= 'z') lB = static_cast<char>(lB - 'a' + 'A');
    if (lA != lB) return false;
  }
  return true;
}
}  // namespace

// ---- TBaseNetworkComputerEnumerator ----

std::string TBaseNetworkComputerEnumerator::GetFullPath() {
  const std::string lName = GetObjectName();
  // A name that already starts with two delimiters, of either kind, is a full path, and a second
  // pair in front would spoil it.
  if (lName.size() >= 2 && IsAnyDelimiter(lName[0]) && IsAnyDelimiter(lName[1])) return lName;
  return TwoDelimiters() + lName;
}

IHierarchicalEnumeratorPtr TBaseNetworkComputerEnumerator::GetChildHierarchicalEnumerator() {
  return std::make_shared<TShareEnumerator>(GetFullPath(), ChildOptions());
}

// ---- TIpV4ClassCNetEnumerator ----

TIpV4ClassCNetEnumerator::TIpV4ClassCNetEnumerator(const std::string& pNetwork,
                                                   const THierarchicalEnumeratorOptions& pOptions)
    : TBaseNetworkComputerEnumerator(pOptions) {
  const std::string lNetwork = WithoutSurroundingDelimiters(pNetwork);
  // The split is at the last dot: "a.b.c.2*" gives the prefix "a.b.c." with its dot and the last
  // part "2*". Without a dot the prefix is empty and the whole text is the mask.
  const size_t lDot = lNetwork.rfind('.');
  fNetworkPrefix = lDot == std::string::npos ? std::string() : lNetwork.substr(0, lDot + 1);
  fLastPart = lDot == std::string::npos ? lNetwork : lNetwork.substr(lDot + 1);
}

IHierarchicalEnumeratorPtr TIpV4ClassCNetEnumerator::CreateForPath(const std::string& pPath,
                                                                   const THierarchicalEnumeratorOptions& pOptions) {
  // Built on the first call and shared by later ones. The first three parts must be full numbers
  // from 0 to 255; wildcards are accepted in the last part only.
  static const auto sIpV4Range = TRegExPattern::Create(
      R"(^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5\?\*]|2[0-4\?][0-9\?\*]|[01\?]?[0-9\?][0-9\?\*]|[012]\*|\*?|\?)$)",
      PatternTargetToColumnId(ptaObjectName), ptyInclude, false);
  const std::string lTrimmed = WithoutSurroundingDelimiters(pPath);
  // The pattern also matches some addresses without a wildcard, which name one computer and not a
  // range, so a wildcard is required separately.
  if (lTrimmed.find_first_of("*?") == std::string::npos || !sIpV4Range->MatchesString(lTrimmed))
    return nullptr;
  return std::make_shared<TIpV4ClassCNetEnumerator>(lTrimmed, pOptions);
}

TEnumeratorClass TIpV4ClassCNetEnumerator::Class() {
  return TEnumeratorClass{"TIpV4ClassCNetEnumerator", &TIpV4ClassCNetEnumerator::CreateForPath};
}

bool TIpV4ClassCNetEnumerator::MatchesLastPart(const std::string& pNumber, const std::string& pMask) {
  // "*." stands for a name without an extension.
  if (pMask == "*.") return pNumber.find('.') == std::string::npos || MatchesMaskFolded(pNumber, pMask);
  return MatchesMaskFolded(pNumber, pMask);
}

bool TIpV4ClassCNetEnumerator::Next() {
  // Built once per call, ahead of the loop that may try many numbers.
  const TMaskMatcher lMask(fLastPart);
  // The counter steps before it is tested, so the number yielded last is not yielded again. The
  // last candidate is 254. With the last part "2*", the numbers 20 to 29 and 200 to 254 are among
  // the results, and those between are passed over.
  do ++fCounter;
  while (fCounter < 255 && !(fLastPart == "*." ? MatchesLastPart(std::to_string(fCounter), fLastPart)
                                                : lMask.Matches(std::to_string(fCounter))));
  if (fCounter < 255) return true;
  Reset();
  return false;
}

std::string TIpV4ClassCNetEnumerator::GetObjectName() { return fNetworkPrefix + std::to_string(fCounter); }

std::string TIpV4ClassCNetEnumerator::GetEnumeratedPath() { return TwoDelimiters() + fNetworkPrefix + fLastPart; }

// ---- TShareEnumerator ----

TShareEnumerator::TShareEnumerator(const std::string& pServerName, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions) {
  // Checked before the name is used, since an empty one would turn into two bare delimiters.
  if (pServerName.empty()) throw EArgumentNilException("Argument is nil: pServerName");
  // One leading delimiter is enough for the name to be kept as given; a bare "srv" gets two in
  // front.
  fServerName = IsAnyDelimiter(pServerName[0]) ? pServerName : TwoDelimiters() + pServerName;
  TDebug::Write("TShareEnumerator created for path: " + fServerName);
}

IHierarchicalEnumeratorPtr TShareEnumerator::CreateForPath(const std::string& pPath,
                                                           const THierarchicalEnumeratorOptions& pOptions) {
  // Two delimiters and at least one character of a name make the shortest path accepted.
  if (pPath.size() < 3 || !TPath::IsServerName(pPath)) return nullptr;
  return std::make_shared<TShareEnumerator>(pPath, pOptions);
}

TEnumeratorClass TShareEnumerator::Class() {
  return TEnumeratorClass{"TShareEnumerator", &TShareEnumerator::CreateForPath};
}

void TShareEnumerator::QueryShares() {
  const std::string lServer = WithoutSurroundingDelimiters(fServerName);
  TOSError lDetailedError, lError;
  const bool lRead = TSmb::ListShares(lServer, fShares, lDetailedError, lError);
  // The detailed error can be set although the list was read, when the simpler level succeeded
  // after the detailed one failed. It is therefore only logged, and lRead alone decides whether
  // the call fails.
  if (lDetailedError)
    TDebug::Write("TShareEnumerator: API function NetShareEnum() failed on level 2 for path \"" + fServerName +
                  "\" with error " + std::to_string(lDetailedError.Code) + ": " +
                  SystemErrorMessage(lDetailedError) + ". Now trying level 1.");
  if (!lRead) {
    TDebug::Write("TShareEnumerator: API function NetShareEnum() failed for path \"" + fServerName +
                  "\" with error " + std::to_string(lError.Code) + ": " + SystemErrorMessage(lError));
    throw EOSError(lError);
  }
  // Set only after success: a failed read raises EOSError above, and the next call to Next asks
  // the server again.
  fSharesRead = true;
  TDebug::WriteFormat(0, "TShareEnumerator.QueryShares() was successful. Entires Read: %d    Total number of entries: %d",
                      static_cast<int>(fShares.size()), static_cast<int>(fShares.size()));
}

bool TShareEnumerator::Next() {
  if (!fSharesRead) QueryShares();
  const int64_t lCount = static_cast<int64_t>(fShares.size());
  for (;;) {
    ++fIterator;
    if (fIterator >= lCount) break;
    // Works on a copy, so the stored name keeps its trailing delimiters. IPC$ is the share for
    // inter-process communication and holds no files. Comparing just the end also catches it
    // behind a server prefix. For the shares IPC$ and data, the first call skips index 0 and stops
    // at 1; the second reaches 2, the count, and returns false.
    std::string lName = fShares[static_cast<size_t>(fIterator)].Name;
    while (!lName.empty() && IsAnyDelimiter(lName.back())) lName.pop_back();
    if (!EndsWithIgnoringCase(lName, "IPC$")) break;
  }
  // Holds the iterator at the count, so further calls keep returning false and the getters see a
  // position past the end.
  if (fIterator >= lCount) fIterator = lCount;
  return fIterator < lCount;
}

std::string TShareEnumerator::GetObjectName() {
  // Before the first item and after the last one there is no share to name; GetFullPath then gives
  // the server path with a delimiter behind it.
  if (fIterator < 0 || fIterator >= static_cast<int64_t>(fShares.size())) return std::string();
  return fShares[static_cast<size_t>(fIterator)].Name;
}

std::string TShareEnumerator::GetFullPath() {
  return TPath::AddPathDelimiter(fServerName) + GetObjectName();
}

TAttributes TShareEnumerator::GetAttributes() {
  const std::string lName = GetObjectName();
  // By Windows convention a share whose name ends in "$" is hidden from browsing. The test for an
  // empty name must come first, because back() is undefined on an empty string.
  return !lName.empty() && lName.back() == '$' ? FILE_ATTRIBUTE_DIRECTORY_BIT | FILE_ATTRIBUTE_HIDDEN_BIT
                                              : FILE_ATTRIBUTE_DIRECTORY_BIT;
}

IHierarchicalEnumeratorPtr TShareEnumerator::GetChildHierarchicalEnumerator() {
  return THierarchicalEnumeratorFactory::CreateForPath(GetFullPath(), ChildOptions());
}

std::string TShareEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  // The folder behind the share on the server cannot be derived from the network path, so it comes
  // from the share list entry.
  if (IsBuiltInColumn(pColumn, vt_LocalPathOnRemoteSystem)) {
    if (fIterator < 0 || fIterator >= static_cast<int64_t>(fShares.size())) return std::string();
    return fShares[static_cast<size_t>(fIterator)].LocalPath;
  }
  return TBaseHierarchicalEnumerator::GetFormattedString(pColumn);
}
