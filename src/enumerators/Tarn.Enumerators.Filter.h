// Wrappers that let through only some of a wrapped enumerator's items.
#pragma once

#include <vector>

#include "enumerators/Tarn.Enumerators.Nested.h"
#include "patterns/Tarn.PatternMatching.Interfaces.h"

// Moves the wrapped enumerator on until an item is accepted. The children
// of an item are the wrapped enumerator's own: the filter works on one level.
class TBaseFilterEnumerator : public TBaseNestedHierarchicalEnumerator {
 public:
  using TBaseNestedHierarchicalEnumerator::TBaseNestedHierarchicalEnumerator;

  bool Next() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override {
    return fNestedEnumerator->GetChildHierarchicalEnumerator();
  }
  // Whether the wrapped enumerator's current item is let through.
  virtual bool IsAccepted() = 0;

 protected:
  IHierarchicalEnumeratorPtr CreateNested(IHierarchicalEnumeratorPtr pNestedEnumerator) override {
    return pNestedEnumerator;
  }
};

// Lets through the items that a pattern list accepts: the wildcard part of
// a root path. A wildcard part of several components ("2*/*.log") filters
// one level per component: the folders of the first level that match "2*",
// and in them the items that match "*.log"; below the last level nothing is
// filtered.
class TFileFilterEnumerator : public TBaseFilterEnumerator {
 public:
  TFileFilterEnumerator(IHierarchicalEnumeratorPtr pHierarchicalEnumerator, IPatternsPtr pPatterns);
  // pLevels: one pattern list per level, the first for this enumerator's
  // items. Every level but the last lets through folders only.
  TFileFilterEnumerator(IHierarchicalEnumeratorPtr pHierarchicalEnumerator, std::vector<IPatternsPtr> pLevels);

  bool IsAccepted() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;

 private:
  IPatternsPtr fPatterns;
  // The lists of the levels below this one; empty for the last level.
  std::vector<IPatternsPtr> fDeeperLevels;
};
