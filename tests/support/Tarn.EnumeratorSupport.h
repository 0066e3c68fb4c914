// Small helpers for tests that drive an enumerator by hand.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "enumerators/Tarn.Enumerators.Interfaces.h"

// The names of the items left in pEnumerator.
inline std::set<std::string> Names(IHierarchicalEnumerator& pEnumerator) {
  std::set<std::string> lNames;
  while (pEnumerator.Next()) lNames.insert(pEnumerator.GetObjectName());
  return lNames;
}

// Moves pEnumerator onto the item named pName.
inline void MoveTo(IHierarchicalEnumerator& pEnumerator, const std::string& pName) {
  while (pEnumerator.Next())
    if (pEnumerator.GetObjectName() == pName) return;
  FAIL() << pName << " not found";
}
