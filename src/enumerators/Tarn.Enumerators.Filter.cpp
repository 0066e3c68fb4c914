/*
 * Moves a wrapped enumerator on until an item passes, and applies a wildcard of several components
 * level by level. Each child enumerator takes over the pattern lists still left, so the filter
 * gets one level shorter with every step down.
 */
#include "enumerators/Tarn.Enumerators.Filter.h"

#include "platform/Tarn.Exceptions.h"

bool TBaseFilterEnumerator::Next() {
  while (fNestedEnumerator->Next()) {
    try {
      // A rejected item just continues the loop. A failure leaves the wrapped enumerator on the
      // bad item, so calling Next again skips it.
      if (IsAccepted()) return true;
    } catch (const EItemError&) {
      throw;
    } catch (const EOSError& lError) {
      // An item that cannot be judged (it vanished since its folder was
      // read) fails on its own; the next call moves on past it.
      throw EItemError(lError);
    }
  }
  return false;
}

TFileFilterEnumerator::TFileFilterEnumerator(IHierarchicalEnumeratorPtr pHierarchicalEnumerator,
                                             IPatternsPtr pPatterns)
    : TBaseFilterEnumerator(std::move(pHierarchicalEnumerator)), fPatterns(std::move(pPatterns)) {}

TFileFilterEnumerator::TFileFilterEnumerator(IHierarchicalEnumeratorPtr pHierarchicalEnumerator,
                                             std::vector<IPatternsPtr> pLevels)
    : TBaseFilterEnumerator(std::move(pHierarchicalEnumerator)) {
  // Without levels fPatterns stays null, and IsAccepted lets everything through.
  if (!pLevels.empty()) {
    fPatterns = std::move(pLevels.front());
    fDeeperLevels.assign(std::make_move_iterator(pLevels.begin() + 1), std::make_move_iterator(pLevels.end()));
  }
}

bool TFileFilterEnumerator::IsAccepted() {
  if (!fDeeperLevels.empty() && !fNestedEnumerator->IsFolder()) return false;
  return !fPatterns || fPatterns->Matches(*fNestedEnumerator, false);
}

IHierarchicalEnumeratorPtr TFileFilterEnumerator::GetChildHierarchicalEnumerator() {
  IHierarchicalEnumeratorPtr lChild = fNestedEnumerator->GetChildHierarchicalEnumerator();
  if (!lChild || fDeeperLevels.empty()) return lChild;
  // The lists are copied, not moved, because sibling folders need them too.
  return std::make_shared<TFileFilterEnumerator>(std::move(lChild), fDeeperLevels);
}
