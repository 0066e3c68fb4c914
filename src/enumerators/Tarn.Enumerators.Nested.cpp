/*
 * Wraps tree enumerators: one wrapper sums up what lies below a folder, another presents the root
 * folder as a row with the walk as its child. The summing wrapper wraps each child it hands out
 * through CreateNested, so its instances form a chain that mirrors the open folders. Totals travel
 * up that chain: a child that reaches its end adds its own items to fChild of each ancestor. A
 * folder's totals are therefore complete only once its subtree has been walked, and must be read
 * before Next moves on and clears them.
 */
#include "enumerators/Tarn.Enumerators.Nested.h"

#include "columns/Tarn.Columns.Text.h"
#include "columns/Tarn.Columns.Values.h"
#include "patterns/Tarn.DateUtils.h"
#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Exceptions.h"

#include <algorithm>

// ---- TBaseNestedHierarchicalEnumerator ----

TBaseNestedHierarchicalEnumerator::TBaseNestedHierarchicalEnumerator(IHierarchicalEnumeratorPtr pNestedEnumerator)
    : fNestedEnumerator(std::move(pNestedEnumerator)) {}

std::string TBaseNestedHierarchicalEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  return fNestedEnumerator->GetFormattedString(pColumn);
}

int64_t TBaseNestedHierarchicalEnumerator::GetPlainValue(const TShellColumnId& pColumn) {
  return fNestedEnumerator->GetPlainValue(pColumn);
}

IHierarchicalEnumeratorPtr TBaseNestedHierarchicalEnumerator::GetChildHierarchicalEnumerator() {
  // A wrapper around nothing would fail at its first move; no child stays none.
  IHierarchicalEnumeratorPtr lChild = fNestedEnumerator->GetChildHierarchicalEnumerator();
  return lChild ? CreateNested(std::move(lChild)) : nullptr;
}

// The wrapper answers for the column provider itself, so that columns are read through its own
// overrides and not past them. The cast to the interface comes before the type is lost to void,
// because the interface part may lie at another address than the object. shared_from_this needs
// the wrapper to be owned by a shared_ptr.
std::shared_ptr<void> TBaseNestedHierarchicalEnumerator::QueryInterface(const std::type_info& pInterface) {
  if (pInterface == typeid(IVariantMetaDataProvider))
    return std::static_pointer_cast<IVariantMetaDataProvider>(
        std::static_pointer_cast<TBaseNestedHierarchicalEnumerator>(shared_from_this()));
  return fNestedEnumerator->QueryInterface(pInterface);
}

// ---- TSummarizingEnumerator ----

TSummarizingEnumerator::TSummarizingEnumerator(IHierarchicalEnumeratorPtr pNestedEnumerator,
                                               std::shared_ptr<TSummarizingEnumerator> pParentEnumerator)
    : TBaseNestedHierarchicalEnumerator(std::move(pNestedEnumerator)),
      fParentEnumerator(std::move(pParentEnumerator)) {}

// The child owns its parent, so the ancestors stay alive until the child has handed its totals up.
// The parent keeps no pointer to the child, which would close a cycle.
IHierarchicalEnumeratorPtr TSummarizingEnumerator::CreateNested(IHierarchicalEnumeratorPtr pNestedEnumerator) {
  return std::make_shared<TSummarizingEnumerator>(
      std::move(pNestedEnumerator), std::static_pointer_cast<TSummarizingEnumerator>(shared_from_this()));
}

// If IsFolder throws, the optional stays empty and the next call asks again.
bool TSummarizingEnumerator::CurrentIsFolder() {
  if (!fCurrentIsFolder) fCurrentIsFolder = fNestedEnumerator->IsFolder();
  return *fCurrentIsFolder;
}

bool TSummarizingEnumerator::Next() {
  // Cleared before the move, so that no answer about the previous item survives, even when the
  // move throws.
  fCurrentIsFolder.reset();
  // Outside the try block: an error of the move itself concerns no single item and is passed on
  // unconverted.
  const bool lMoved = fNestedEnumerator->Next();
  if (lMoved) {
    fChild = TTotals();
    try {
      if (CurrentIsFolder()) {
        // Only the folder itself counts here. Its contents stay out of fSummarized because the
        // child's walk hands them to the ancestors directly.
        ++fSummarized.NumberOfFolders;
      } else {
        // Read in full before any of it counts.
        const int64_t lPlainSize = fNestedEnumerator->GetPlainSize();
        const int64_t lSizeOnStorage = fNestedEnumerator->GetSizeOnStorage();
        const TTarnFileTime lLastAccessDate = fNestedEnumerator->GetLastAccessDate();
        const TTarnFileTime lLastChangeDate = fNestedEnumerator->GetLastChangeDate();
        // A size that is not known (below 0) adds nothing.
        fSummarized.PlainSize += std::max<int64_t>(lPlainSize, 0);
        fSummarized.SizeOnStorage += std::max<int64_t>(lSizeOnStorage, 0);
        ++fSummarized.NumberOfFiles;
        fSummarized.LastAccessDate = std::max(fSummarized.LastAccessDate, lLastAccessDate);
        fSummarized.LastChangeDate = std::max(fSummarized.LastChangeDate, lLastChangeDate);
      }
    } catch (const EItemError&) {
      throw;
    } catch (const EOSError& lError) {
      // A file whose status cannot be read (it vanished since its folder was
      // read) is not counted and fails on its own; the walk goes on after it.
      throw EItemError(lError);
    }
  } else if (fParentEnumerator && !fHandedUp) {
    // Once: a second end of the walk must not count the same files again.
    fHandedUp = true;
    HandTotalsToParents();
  }
  return lMoved;
}

// Each level hands up only its own items, but to the whole chain, so nothing counts twice. If
// folder a holds a file of 10 bytes and a folder b with a file of 5, the walk of b adds 5 to
// fChild of both a's walk and the top. The walk of a then adds 10 to the top, which ends with 15
// bytes, 2 files and 1 folder.
void TSummarizingEnumerator::HandTotalsToParents() {
  for (TSummarizingEnumerator* lParent = fParentEnumerator.get(); lParent;
       lParent = lParent->fParentEnumerator.get()) {
    TTotals& lChild = lParent->fChild;
    lChild.PlainSize += fSummarized.PlainSize;
    lChild.SizeOnStorage += fSummarized.SizeOnStorage;
    lChild.NumberOfFiles += fSummarized.NumberOfFiles;
    lChild.NumberOfFolders += fSummarized.NumberOfFolders;
    // A folder's access date is never earlier than its latest change.
    lChild.LastAccessDate = std::max({lChild.LastAccessDate, fSummarized.LastAccessDate, fSummarized.LastChangeDate});
    lChild.LastChangeDate = std::max(lChild.LastChangeDate, fSummarized.LastChangeDate);
  }
}

int64_t TSummarizingEnumerator::GetPlainSize() {
  return CurrentIsFolder() ? fChild.PlainSize : fNestedEnumerator->GetPlainSize();
}

int64_t TSummarizingEnumerator::GetSizeOnStorage() {
  return CurrentIsFolder() ? fChild.SizeOnStorage : fNestedEnumerator->GetSizeOnStorage();
}

// A date of 0 means that no dated file has been reported from below, as in an empty folder or one
// not walked yet; the folder's own date is answered then.
TTarnFileTime TSummarizingEnumerator::GetLastAccessDate() {
  if (CurrentIsFolder() && fChild.LastAccessDate != 0) return fChild.LastAccessDate;
  return fNestedEnumerator->GetLastAccessDate();
}

TTarnFileTime TSummarizingEnumerator::GetLastChangeDate() {
  if (CurrentIsFolder() && fChild.LastChangeDate != 0) return fChild.LastChangeDate;
  return fNestedEnumerator->GetLastChangeDate();
}

TMetaDataArray TSummarizingEnumerator::GetAdditionalColumns() {
  TMetaDataArray lColumns = fNestedEnumerator->GetAdditionalColumns();
  lColumns.push_back(GetColumnId(vt_Files));
  lColumns.push_back(GetColumnId(vt_Folders));
  return lColumns;
}

// Each child walked to its end adds its totals to the current item, so an item's child should be
// walked only once.
IHierarchicalEnumeratorPtr TSummarizingEnumerator::GetChildHierarchicalEnumerator() {
  return TBaseNestedHierarchicalEnumerator::GetChildHierarchicalEnumerator();
}

int64_t TSummarizingEnumerator::GetPlainValue(const TShellColumnId& pColumn) {
  // The pid is compared only after this check, since a column of another set may use the same
  // number.
  if (IsBuiltInColumn(pColumn)) {
    switch (pColumn.Column.pid) {
      case vt_Size: return GetPlainSize();
      case vt_Allocated: return GetSizeOnStorage();
      case vt_LastChange: return static_cast<int64_t>(GetLastChangeDate());
      case vt_LastAccess: return static_cast<int64_t>(GetLastAccessDate());
      case vt_Files: return CurrentIsFolder() ? fChild.NumberOfFiles : 0;
      case vt_Folders: return CurrentIsFolder() ? fChild.NumberOfFolders : 0;
      default: break;
    }
  }
  return fNestedEnumerator->GetPlainValue(pColumn);
}

std::string TSummarizingEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn)) {
    switch (pColumn.Column.pid) {
      // The text is made from GetPlainValue, so a folder shows its totals here too.
      case vt_Size: case vt_Allocated: return TSizeFormat::FormatByteSize(GetPlainValue(pColumn));
      case vt_LastChange: case vt_LastAccess:
        return DateToText(static_cast<TTarnFileTime>(GetPlainValue(pColumn)), dfDate);
      case vt_Files: case vt_Folders: return std::to_string(GetPlainValue(pColumn));
      default: break;
    }
  }
  return fNestedEnumerator->GetFormattedString(pColumn);
}

// ---- TParentFolderEnumerator ----

TParentFolderEnumerator::TParentFolderEnumerator(std::string pPath, IHierarchicalEnumeratorPtr pChildEnumerator)
    : fChildEnumerator(std::move(pChildEnumerator)), fPath(std::move(pPath)) {}

bool TParentFolderEnumerator::Next() {
  bool lHadNext = fHasNext;
  fHasNext = false;
  return lHadNext;
}

std::string TParentFolderEnumerator::GetObjectName() {
  std::string lName = TPath::ExtractFileName(TPath::ExcludeTrailingPathDelimiter(fPath));
  return lName.empty() ? fPath : lName;
}

// Empty dates are stored before the status is read, so a failed read is remembered and not tried
// again. Reset leaves the dates as they are.
const TParentFolderEnumerator::TTimes& TParentFolderEnumerator::Times() {
  if (!fTimes) {
    // Straight from the folder's status: a round trip through date text
    // would lose the seconds' fractions and depend on the regional settings.
    fTimes = TTimes();
    TFileStatus lStatus;
    TOSError lError;
    if (TFiles::StatPath(fPath, true, lStatus, lError))
      fTimes = TTimes{lStatus.LastAccessTime, lStatus.LastWriteTime, lStatus.CreationTime};
  }
  return *fTimes;
}

TTarnFileTime TParentFolderEnumerator::GetLastAccessDate() { return Times().LastAccess; }
TTarnFileTime TParentFolderEnumerator::GetLastChangeDate() { return Times().LastChange; }

int64_t TParentFolderEnumerator::GetPlainValue(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn)) {
    switch (pColumn.Column.pid) {
      case vt_LastChange: return static_cast<int64_t>(Times().LastChange);
      case vt_LastAccess: return static_cast<int64_t>(Times().LastAccess);
      case vt_CreationDate: return static_cast<int64_t>(Times().Creation);
      case vt_Attributes: return FILE_ATTRIBUTE_DIRECTORY_BIT;
      default: break;
    }
  }
  return 0;
}

// Columns not handled here are worked out from the path, not through GetPlainValue.
std::string TParentFolderEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn, vt_Name)) return GetObjectName();
  if (IsBuiltInColumn(pColumn, vt_FileType)) return "Folder";
  if (IsBuiltInColumn(pColumn, vt_Attributes)) return AttributesToText(FILE_ATTRIBUTE_DIRECTORY_BIT);
  // The root as it was given: a folder's path is full already, and a
  // device's ("Computer/Phone/...") or the drives folder's is no file-system
  // path to be made full against the current folder.
  if (IsBuiltInColumn(pColumn, vt_DisplayPath) || IsBuiltInColumn(pColumn, vt_FullPath)) return fPath;
  // Written as the other rows write the folder that contains them.
  if (IsBuiltInColumn(pColumn, vt_PathWithoutName) || IsBuiltInColumn(pColumn, vt_DisplayPathWithoutName))
  {
    std::string lPath = TPath::ExcludeTrailingPathDelimiter(fPath);
    std::string lName = TPath::ExtractFileName(lPath);
    if (lName.empty()) return std::string();  // a root has no containing folder
    // Cut by length, which keeps the delimiter: "/srv/data" without its 4 last characters leaves
    // "/srv/".
    std::string lParent = lPath.substr(0, lPath.size() - lName.size());
    // The delimiter is dropped unless it is all there is: "/srv/" becomes "/srv", while the "/"
    // left of "/srv" stays, as it would otherwise turn into an empty path. The rooted check lets a
    // short relative parent such as "a/" still become "a".
    return TPath::IsRooted(lParent) && TPath::ExcludeTrailingPathDelimiter(lParent).size() < 2
               ? lParent
               : TPath::ExcludeTrailingPathDelimiter(lParent);
  }
  return VariantToText(GetPathColumnValue(fPath, pColumn));
}
