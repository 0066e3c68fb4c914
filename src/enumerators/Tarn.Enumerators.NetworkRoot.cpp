/*
 * Walks the computers of the network through child enumerators, which the outer enumerator
 * replaces as one source runs out and the next is tried. The outer Next chooses the source; the
 * methods that describe the current computer pass the question on to the child, so they are meant
 * to be called after Next has returned true. The shell child browses once and steps through the
 * list it kept, while the resource tree child recurses, one enumerator for each node it descends.
 * A set of folded names, made when a walk starts, spans the sources so that a computer is yielded
 * once.
 */
#include "enumerators/Tarn.Enumerators.NetworkRoot.h"

#include <random>

#include "messages/Tarn.Debug.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.System.h"

namespace {
bool IsAnyDelimiter(char pChar) { return pChar == '\\' || pChar == '/'; }

// pText without its leading delimiters of either kind: the resource tree
// writes servers as "\\NAS" on every system.
std::string WithoutLeadingDelimiters(const std::string& pText) {
  size_t i = 0;
  while (i < pText.size() && IsAnyDelimiter(pText[i])) ++i;
  // A text of delimiters alone gives an empty string, so "//" counts as no name at all.
  return pText.substr(i);
}

std::string TwoDelimiters() { return std::string(2, TPath::Delimiter()); }

// 0 to 999 ms more before the second look at the shell, so that several
// walks do not ask the network at the same moment.
uint32_t RandomExtraWait() {
  static std::mt19937 sGenerator{std::random_device{}()};
  // Both bounds are included, so the pause in TNetworkComputerEnumerator::Next is 1000 to 1999 ms.
  return std::uniform_int_distribution<uint32_t>(0, 999)(sGenerator);
}
}  // namespace


// --- TNetworkComputerEnumerator ---

TNetworkComputerEnumerator::TNetworkComputerEnumerator(const std::string& pDomain,
                                                       const THierarchicalEnumeratorOptions& pOptions)
    : TBaseNetworkComputerEnumerator(pOptions) {
  const std::string lDomain = WithoutLeadingDelimiters(pDomain);
  // "WORK" and "//WORK" end up the same here. An empty fDomain, not a pair of bare delimiters, is
  // what the other methods test for the whole network.
  if (!lDomain.empty()) fDomain = TwoDelimiters() + lDomain;
}

IHierarchicalEnumeratorPtr TNetworkComputerEnumerator::CreateForPath(const std::string& pPath,
                                                                     const THierarchicalEnumeratorOptions& pOptions) {
  if (!TPath::IsNetworkRoot(pPath)) return nullptr;
  return std::make_shared<TNetworkComputerEnumerator>(std::string(), pOptions);
}

TEnumeratorClass TNetworkComputerEnumerator::Class() {
  return {"TNetworkComputerEnumerator", &TNetworkComputerEnumerator::CreateForPath};
}

std::shared_ptr<TBaseHierarchicalEnumerator> TNetworkComputerEnumerator::NewShellNetworkEnumerator() {
  return std::make_shared<TShellNetworkEnumerator>(WithoutLeadingDelimiters(fDomain), fSeenServers, fOptions);
}

bool TNetworkComputerEnumerator::FirstNext() {
  // The set must exist before the first child is made: the child shares it by pointer and would
  // make a private one if given null, and ChildNext inserts into it directly.
  fSeenServers = std::make_shared<TSeenServers>();
  const uint64_t lStart = TClock::GetTickCount64();
  auto lElapsed = [lStart] { return TClock::GetTickCount64() - lStart; };
  int lTry = 0;
  // The shell is asked at least once, however long that takes. If each look returned at once, the
  // tries would start at about 0, 1000, 2000 and so on up to 14000 ms; a single look of 15 seconds
  // leads straight to the resource tree.
  do {
    ++lTry;
    // Each try needs a new enumerator, since one that has browsed keeps its list, even an empty
    // one, and would not ask the shell again.
    fChildEnumerator = NewShellNetworkEnumerator();
    if (fChildEnumerator->Next()) return true;
    if (lElapsed() < SHELL_TRY_PERIOD_MS) {
      TDebug::WriteFormat(0,
                          "TNetworkComputerEnumerator.Next: TShellNetworkEnumerator did not find results (%d try) "
                          "-> Wait for 3-5 seconds and try again with mew TShellNetworkEnumerator",
                          lTry);
      TClock::Sleep(SHELL_RETRY_WAIT_MS);
    }
  } while (lElapsed() < SHELL_TRY_PERIOD_MS);
  TDebug::Write(
      "TNetworkComputerEnumerator.Next: TShellNetworkEnumerator did not find results (2nd try) -> Fall back to "
      "classic network resorce enumerator (using NetBios)");
  fChildEnumerator = std::make_shared<TNetworkResourceEnumerator>(fDomain, std::nullopt, fOptions);
  return ChildNext();
}

bool TNetworkComputerEnumerator::ChildNext() {
  while (fChildEnumerator->Next()) {
    // The shell's enumerators keep the set themselves; a computer that the
    // resource tree lists is recorded here, so that the second look at the
    // shell does not yield it again (and a tree that lists it under two
    // nodes yields it once).
    if (std::dynamic_pointer_cast<TShellNetworkEnumerator>(fChildEnumerator)) return true;
    if (fSeenServers->insert(FoldCase(fChildEnumerator->GetObjectName())).second) return true;
  }
  return false;
}

bool TNetworkComputerEnumerator::Next() {
  if (!fChildEnumerator ? FirstNext() : ChildNext()) return true;
  // Computers that the shell announces late are found on a second look.
  TClock::Sleep(SHELL_RETRY_WAIT_MS + RandomExtraWait());
  // The new child shares the seen set, so it yields only computers not yet listed. When it does
  // find one, the walk goes on with it, and another pause and look follow once it is exhausted;
  // the walk ends with the first look that adds nothing.
  fChildEnumerator = NewShellNetworkEnumerator();
  if (fChildEnumerator->Next()) return true;
  // Clears the child and the seen set, so that a further Next starts a whole new walk and can
  // yield the same computers again.
  Reset();
  return false;
}

void TNetworkComputerEnumerator::Reset() {
  // A null child is how Next recognises that a walk has not begun, and how the getters know to
  // give their fallback values.
  fChildEnumerator.reset();
  fSeenServers.reset();
}

IHierarchicalEnumeratorPtr TNetworkComputerEnumerator::GetChildHierarchicalEnumerator() {
  return fChildEnumerator ? fChildEnumerator->GetChildHierarchicalEnumerator() : nullptr;
}

std::string TNetworkComputerEnumerator::GetEnumeratedPath() {
  if (fChildEnumerator) return fChildEnumerator->GetFormattedString(GetColumnId(vt_PathWithoutName));
  return fDomain.empty() ? TwoDelimiters() + "*" : fDomain;
}

std::string TNetworkComputerEnumerator::GetObjectName() {
  return fChildEnumerator ? fChildEnumerator->GetObjectName() : std::string();
}

std::string TNetworkComputerEnumerator::GetFullPath() {
  return fChildEnumerator ? fChildEnumerator->GetFullPath() : GetEnumeratedPath();
}

TAttributes TNetworkComputerEnumerator::GetAttributes() {
  return fChildEnumerator ? fChildEnumerator->GetAttributes() : FILE_ATTRIBUTE_DIRECTORY_BIT;
}

// --- TNetworkResourceEnumerator ---

TNetworkComputerEnumerator::TNetworkResourceEnumerator::TNetworkResourceEnumerator(
    const std::string& pDomain, std::optional<TNetResource> pParentNetNode,
    const THierarchicalEnumeratorOptions& pOptions)
    : TBaseNetworkComputerEnumerator(pOptions), fDomain(pDomain), fParentNetNode(std::move(pParentNetNode)) {}

bool TNetworkComputerEnumerator::TNetworkResourceEnumerator::OpenEnumeration() {
  TOSError lError;
  std::string lProviderText;
  fEnumHandle = TNetworkBrowse::Browser().OpenResourceEnumeration(fParentNetNode ? &*fParentNetNode : nullptr,
                                                                   lError, lProviderText);
  if (fEnumHandle) return true;
  // Remembered so that later calls of Next return false at once instead of opening the node again;
  // Reset clears it.
  fOpenFailed = true;
  const std::string lNode = fParentNetNode ? "\"" + fParentNetNode->RemoteName + "\"" : std::string("the top");
  const std::string lText = !lProviderText.empty() ? lProviderText : SystemErrorMessage(lError);
  TDebug::Write("TNetworkResourceEnumerator: WNetOpenEnum() failed for " + lNode + " with error " +
                std::to_string(lError.Code) + ": " + lText);
  return false;
}

bool TNetworkComputerEnumerator::TNetworkResourceEnumerator::ReadBatch() {
  fBuffer.clear();
  fCurrentIndex = 0;
  const uint32_t lResult = fEnumHandle->ReadBatch(fBuffer);
  // A successful read without records also counts as the end, because Next takes a record from the
  // buffer as soon as this method returns true.
  if (lResult == ERROR_NO_MORE_ITEMS_CODE || (lResult == 0 && fBuffer.empty())) {
    fEnded = true;
    TDebug::Write("TNetworkResourceEnumerator: no more network resources below " +
                  (fParentNetNode ? "\"" + fParentNetNode->RemoteName + "\"" : std::string("the top")));
    return false;
  }
  if (lResult != 0) throw EOSError(lResult);
  return true;
}

bool TNetworkComputerEnumerator::TNetworkResourceEnumerator::IsOtherDomain(const TNetResource& pRecord) const {
  // Only domain records can be passed over. Other containers are descended even when a domain was
  // asked for, since that domain may lie below them.
  if (pRecord.DisplayType != nrdtDomain || fDomain.empty()) return false;
  std::string lName = WithoutLeadingDelimiters(pRecord.RemoteName);
  // Removes one trailing delimiter, so that a record named "WORK/" still matches the domain
  // "//WORK": both sides are compared as "WORK".
  if (!lName.empty() && IsAnyDelimiter(lName.back())) lName.pop_back();
  return !SameText(WithoutLeadingDelimiters(fDomain), lName);
}

bool TNetworkComputerEnumerator::TNetworkResourceEnumerator::Next() {
  if (fOpenFailed || fEnded) return false;
  if (!fEnumHandle && !OpenEnumeration()) return false;
  for (;;) {
    // A child left from an earlier call is drained before this node's next record is taken, which
    // makes the walk depth first. A child that cannot be opened simply yields nothing, and its
    // siblings still follow.
    if (fChildEnumerator) {
      if (fChildEnumerator->Next()) return true;
      fChildEnumerator.reset();
    }
    // Must come before ReadBatch, which clears the buffer this pointer points into.
    fCurrentNetNode = nullptr;
    if (fCurrentIndex >= fBuffer.size() && !ReadBatch()) return false;
    // The index moves on before the record is used, so after a server is yielded or a child is
    // finished the loop continues with the record behind it.
    const TNetResource& lRecord = fBuffer[fCurrentIndex++];
    if (lRecord.DisplayType == nrdtServer) {
      fCurrentNetNode = &lRecord;
      TDebug::Write("TNetworkResourceEnumerator: found server " + lRecord.RemoteName);
      return true;
    }
    if (IsOtherDomain(lRecord)) continue;
    // The child gets its own copy of the record and does not depend on this node's buffer. The
    // loop then turns back to ask it for its first server.
    fChildEnumerator = std::make_shared<TNetworkResourceEnumerator>(fDomain, lRecord, fOptions);
  }
}

void TNetworkComputerEnumerator::TNetworkResourceEnumerator::Reset() {
  fChildEnumerator.reset();
  fEnumHandle.reset();
  fBuffer.clear();
  fCurrentIndex = 0;
  fCurrentNetNode = nullptr;
  fOpenFailed = false;
  fEnded = false;
}

IHierarchicalEnumeratorPtr TNetworkComputerEnumerator::TNetworkResourceEnumerator::GetChildHierarchicalEnumerator() {
  // The server may have been found several nodes down; each level passes the request on until it
  // reaches the node that holds the record.
  if (fChildEnumerator) return fChildEnumerator->GetChildHierarchicalEnumerator();
  return TBaseNetworkComputerEnumerator::GetChildHierarchicalEnumerator();
}

std::string TNetworkComputerEnumerator::TNetworkResourceEnumerator::GetEnumeratedPath() { return TwoDelimiters(); }

std::string TNetworkComputerEnumerator::TNetworkResourceEnumerator::GetObjectName() {
  if (fChildEnumerator) return fChildEnumerator->GetObjectName();
  return fCurrentNetNode ? WithoutLeadingDelimiters(fCurrentNetNode->RemoteName) : std::string();
}

// --- TShellNetworkEnumerator ---

TNetworkComputerEnumerator::TShellNetworkEnumerator::TShellNetworkEnumerator(
    const std::string& pDomain, std::shared_ptr<TSeenServers> pSeenServers,
    const THierarchicalEnumeratorOptions& pOptions)
    : TBaseNetworkComputerEnumerator(pOptions), fDomain(pDomain), fSeenServers(std::move(pSeenServers)) {
  if (!fSeenServers) fSeenServers = std::make_shared<TSeenServers>();
}

bool TNetworkComputerEnumerator::TShellNetworkEnumerator::Next() {
  if (!fComputers) {
    fComputers = TNetworkBrowse::Browser().BrowseComputers(fDomain);
    fIndex = 0;
  }
  while (fIndex < fComputers->size()) {
    const std::string& lName = (*fComputers)[fIndex++].Name;
    // The insertion is both test and record. With "NAS", "nas" and "PC" in the list and an empty
    // set, the first call yields "NAS"; the second passes over "nas" and yields "PC", leaving
    // fIndex at 3.
    if (!lName.empty() && fSeenServers->insert(FoldCase(lName)).second) return true;
  }
  return false;
}

void TNetworkComputerEnumerator::TShellNetworkEnumerator::Reset() {
  // The next Next browses afresh, but the seen set is kept because other enumerators share it;
  // names already in it stay left out.
  fComputers.reset();
  fIndex = 0;
}

std::string TNetworkComputerEnumerator::TShellNetworkEnumerator::GetEnumeratedPath() {
  // The network folder the computers were asked from.
  return fDomain.empty() ? TwoDelimiters() + "*" : TwoDelimiters() + fDomain;
}

std::string TNetworkComputerEnumerator::TShellNetworkEnumerator::GetObjectName() {
  // Before the first Next there is no current computer, and fIndex - 1 would wrap around at 0.
  if (!fComputers || fIndex == 0 || fIndex > fComputers->size()) return std::string();
  return (*fComputers)[fIndex - 1].Name;
}

