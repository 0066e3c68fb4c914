// Wrappers that put something around an enumerator without knowing what kind
// of tree it walks: subtree totals for folders, and the root folder as an
// item of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "enumerators/Tarn.Enumerators.Base.h"

// Passes every operation to the wrapped enumerator; the operations a wrapper
// may change are virtual. Other interfaces are asked of the wrapped one.
class TBaseNestedHierarchicalEnumerator : public TBaseVariantMetaDataProviderOf<IHierarchicalEnumerator>,
                                          public std::enable_shared_from_this<TBaseNestedHierarchicalEnumerator> {
 public:
  explicit TBaseNestedHierarchicalEnumerator(IHierarchicalEnumeratorPtr pNestedEnumerator);

  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  bool Next() override { return fNestedEnumerator->Next(); }
  void Reset() override { fNestedEnumerator->Reset(); }
  // The wrapped child in a new wrapper of this class; nullptr when there is
  // no child.
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  int64_t GetPlainSize() override { return fNestedEnumerator->GetPlainSize(); }
  int64_t GetSizeOnStorage() override { return fNestedEnumerator->GetSizeOnStorage(); }
  TTarnFileTime GetLastAccessDate() override { return fNestedEnumerator->GetLastAccessDate(); }
  TTarnFileTime GetLastChangeDate() override { return fNestedEnumerator->GetLastChangeDate(); }
  TMetaDataArray GetAdditionalColumns() override { return fNestedEnumerator->GetAdditionalColumns(); }

  // Always those of the wrapped enumerator.
  std::string GetObjectName() final { return fNestedEnumerator->GetObjectName(); }
  std::string GetFullPath() final { return fNestedEnumerator->GetFullPath(); }
  TAttributes GetAttributes() final { return fNestedEnumerator->GetAttributes(); }
  bool IsFolder() final { return fNestedEnumerator->IsFolder(); }

  std::shared_ptr<void> QueryInterface(const std::type_info& pInterface) override;
  const IHierarchicalEnumeratorPtr& NestedEnumerator() const { return fNestedEnumerator; }

 protected:
  // The virtual constructor: a wrapper of this class around pNestedEnumerator.
  virtual IHierarchicalEnumeratorPtr CreateNested(IHierarchicalEnumeratorPtr pNestedEnumerator) = 0;

  IHierarchicalEnumeratorPtr fNestedEnumerator;
};

// Folders answer the totals of their whole subtree: sizes, file and folder
// counts, latest access and change dates. Every child it hands out is
// wrapped again and reports its totals up the chain when walked to its end.
class TSummarizingEnumerator : public TBaseNestedHierarchicalEnumerator {
 public:
  // pParentEnumerator: the summarizing enumerator that created this one;
  // nullptr for the top of the walk.
  TSummarizingEnumerator(IHierarchicalEnumeratorPtr pNestedEnumerator,
                         std::shared_ptr<TSummarizingEnumerator> pParentEnumerator);

  bool Next() override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  int64_t GetPlainSize() override;
  int64_t GetSizeOnStorage() override;
  TTarnFileTime GetLastAccessDate() override;
  TTarnFileTime GetLastChangeDate() override;
  // The wrapped enumerator's columns and the file and folder counts.
  TMetaDataArray GetAdditionalColumns() override;

 protected:
  IHierarchicalEnumeratorPtr CreateNested(IHierarchicalEnumeratorPtr pNestedEnumerator) override;

 private:
  struct TTotals {
    int64_t PlainSize = 0;
    int64_t SizeOnStorage = 0;
    int64_t NumberOfFiles = 0;
    int64_t NumberOfFolders = 0;
    TTarnFileTime LastAccessDate = 0;
    TTarnFileTime LastChangeDate = 0;
  };
  // Adds the totals of a finished child walk to every ancestor.
  void HandTotalsToParents();
  // Whether the current item is a folder; asked once per item.
  bool CurrentIsFolder();

  TTotals fSummarized;  // this enumerator's own items
  TTotals fChild;       // the subtree below the current item
  std::shared_ptr<TSummarizingEnumerator> fParentEnumerator;
  bool fHandedUp = false;
  std::optional<bool> fCurrentIsFolder;
};

// Yields one item, the folder at a path, whose children are the given
// enumerator's items: the root of a walk as a row of its own.
class TParentFolderEnumerator : public TBaseVariantMetaDataProviderOf<IHierarchicalEnumerator> {
 public:
  TParentFolderEnumerator(std::string pPath, IHierarchicalEnumeratorPtr pChildEnumerator);

  // True exactly once.
  bool Next() override;
  void Reset() override { fHasNext = true; }
  // The same object every time.
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override { return fChildEnumerator; }
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  // Dates as the folder's status gives them; 0 for every other column.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // The last component of the path; the path itself for a root.
  std::string GetObjectName() override;
  std::string GetFullPath() override { return fPath; }
  TAttributes GetAttributes() override { return FILE_ATTRIBUTE_DIRECTORY_BIT; }
  bool IsFolder() override { return true; }
  int64_t GetPlainSize() override { return 0; }
  int64_t GetSizeOnStorage() override { return 0; }
  TTarnFileTime GetLastAccessDate() override;
  TTarnFileTime GetLastChangeDate() override;
  TMetaDataArray GetAdditionalColumns() override { return {}; }

 private:
  struct TTimes {
    TTarnFileTime LastAccess = 0, LastChange = 0, Creation = 0;
  };
  // Read once; the empty dates when the folder's status cannot be read.
  const TTimes& Times();

  IHierarchicalEnumeratorPtr fChildEnumerator;
  bool fHasNext = true;
  std::string fPath;
  std::optional<TTimes> fTimes;
};
