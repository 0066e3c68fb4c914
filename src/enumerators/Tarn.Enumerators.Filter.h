// Lets through only the items of a wrapped enumerator that a wildcard text
// accepts; the children of those items are not filtered.
#pragma once

#include <string>

#include "enumerators/Tarn.Enumerators.Interfaces.h"

class TFileFilterEnumerator : public IHierarchicalEnumerator {
 public:
  // pWildcards: masks separated by ";". A mask without a path delimiter is
  // matched against the item's name, one with delimiters against the end of
  // its full path.
  TFileFilterEnumerator(IHierarchicalEnumeratorPtr pEnumerator, std::string pWildcards);

  bool Next() override;
  void Reset() override { fEnumerator->Reset(); }
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override {
    return fEnumerator->GetChildHierarchicalEnumerator();
  }
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    return fEnumerator->GetFormattedString(pColumn);
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    return fEnumerator->GetPlainValue(pColumn);
  }
  std::string GetObjectName() override { return fEnumerator->GetObjectName(); }
  std::string GetFullPath() override { return fEnumerator->GetFullPath(); }
  TAttributes GetAttributes() override { return fEnumerator->GetAttributes(); }
  TTarnFileTime GetLastAccessDate() override { return fEnumerator->GetLastAccessDate(); }
  TTarnFileTime GetLastChangeDate() override { return fEnumerator->GetLastChangeDate(); }
  int64_t GetSizeOnStorage() override { return fEnumerator->GetSizeOnStorage(); }
  int64_t GetPlainSize() override { return fEnumerator->GetPlainSize(); }
  bool IsFolder() override { return fEnumerator->IsFolder(); }
  TMetaDataArray GetAdditionalColumns() override { return fEnumerator->GetAdditionalColumns(); }
  std::shared_ptr<void> QueryInterface(const std::type_info& pInterface) override;

  bool IsAccepted();

 private:
  IHierarchicalEnumeratorPtr fEnumerator;
  std::string fWildcards;
  bool fMatchPath;
};
