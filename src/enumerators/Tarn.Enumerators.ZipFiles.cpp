#include "enumerators/Tarn.Enumerators.ZipFiles.h"

#include <algorithm>

#include "columns/Tarn.Columns.Values.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Errors.h"

TZipEnumerator::TZipEnumerator(const std::string& pPath, ITarnZipFilePtr pTarnZipFile,
                               const std::string& pChildEnumPrefix, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions),
      fZipPath(pPath),
      fChildEnumPrefix(pChildEnumPrefix),
      fTarnZipFile(std::move(pTarnZipFile)) {}

TZipEnumerator::~TZipEnumerator() {
  // An enumeration left before its end gives its use back.
  if (fHoldsUse && fTarnZipFile) fTarnZipFile->ReleaseUse();
}

IHierarchicalEnumeratorPtr TZipEnumerator::CreateForPath(const std::string& pPath,
                                                        const THierarchicalEnumeratorOptions& pOptions) {
  if (!TTarnZipFile::IsArchiveFile(pPath)) return nullptr;
  std::string lSubPath = TTarnZipFile::GetSubPathFromPath(pPath);
  if (lSubPath.empty()) return std::make_shared<TZipEnumerator>(pPath, nullptr, std::string(), pOptions);
  return std::make_shared<TZipEnumerator>(TTarnZipFile::GetPathWithoutSubPath(pPath), nullptr, lSubPath, pOptions);
}

TEnumeratorClass TZipEnumerator::Class() { return {"TZipEnumerator", &TZipEnumerator::CreateForPath}; }

std::string TZipEnumerator::NativePath(std::string pPath) {
  const char lDelimiter = TPath::Delimiter();
  if (lDelimiter != '/') std::replace(pPath.begin(), pPath.end(), '/', lDelimiter);
  return pPath;
}

void TZipEnumerator::OpenEnumeration() {
  fTarnZipFile = TTarnZipFile::Create(fZipPath);
  fFolder = fTarnZipFile->GetTree().FindFolder(fChildEnumPrefix);
  if (fFolder < 0) {
    // Nothing else holds the archive: it is closed again.
    fTarnZipFile->Dispose();
    throw EOSError(ERROR_PATH_NOT_FOUND_CODE, GetEnumeratedPath());
  }
}

bool TZipEnumerator::Next() {
  if (!fTarnZipFile) OpenEnumeration();
  fHeaderRead = false;
  ++fEnumIndex;
  if (fEnumIndex == 0 && !fHoldsUse) {
    fTarnZipFile->AcquireUse();
    fHoldsUse = true;
  }
  const TZipTree& lTree = fTarnZipFile->GetTree();
  // A child enumerator finds its folder by the prefix its parent gave it.
  if (fFolder < 0) fFolder = lTree.FindFolder(fChildEnumPrefix);
  const size_t lCount = fFolder < 0 ? 0 : lTree.Folder(fFolder).Items.size();
  if (fEnumIndex >= static_cast<int64_t>(lCount)) {
    fEnumIndex = static_cast<int64_t>(lCount);
    if (fHoldsUse) {
      fHoldsUse = false;
      fTarnZipFile->ReleaseUse();
    }
    return false;
  }
  // A name that would lead a script acting on the list outside the archive
  // is listed inside it; the name as stored is told once, when reached.
  int64_t lEntry = CurrentEntry();
  if (lEntry >= 0 && fTarnZipFile->EntryNameLeadsOutside(lEntry))
    TCommonMessageManager::Write("Zip entry name leads outside the archive: \"" + fTarnZipFile->GetEntryName(lEntry) +
                                     "\" is listed as " + GetFullPath(),
                                 mlWarning);
  return true;
}

void TZipEnumerator::Reset() {
  if (fHoldsUse) {
    fHoldsUse = false;
    fTarnZipFile->ReleaseUse();
  }
  fEnumIndex = -1;
  fHeaderRead = false;
}

const TZipItem& TZipEnumerator::Item() {
  if (fTarnZipFile && fFolder >= 0 && fEnumIndex >= 0) {
    const auto& lItems = fTarnZipFile->GetTree().Folder(fFolder).Items;
    if (static_cast<size_t>(fEnumIndex) < lItems.size()) return lItems[static_cast<size_t>(fEnumIndex)];
  }
  throw ETarnZipException(ERROR_INVALID_PARAMETER_CODE, "No current zip entry: " + GetEnumeratedPath());
}

int64_t TZipEnumerator::CurrentEntry() {
  const TZipItem& lItem = Item();
  return lItem.Folder < 0 ? lItem.Entry : fTarnZipFile->GetTree().Folder(lItem.Folder).Entry;
}

const TZipEntryHeader& TZipEnumerator::Header() {
  if (!fHeaderRead) {
    // A folder without an entry has no header: its attributes, sizes and
    // date are made up by the operations below.
    int64_t lEntry = CurrentEntry();
    fHeader = lEntry < 0 ? TZipEntryHeader{} : fTarnZipFile->GetEntryHeader(lEntry);
    fHeaderRead = true;
  }
  return fHeader;
}

std::string TZipEnumerator::GetEnumeratedPath() {
  std::string lPath = fChildEnumPrefix.empty() ? fZipPath
                                               : TTarnZipFile::IncludeTrailingPathDelimiter(fZipPath) + fChildEnumPrefix;
  return NativePath(lPath);
}

std::string TZipEnumerator::GetObjectName() { return Item().Name; }

std::string TZipEnumerator::GetFullPath() {
  // An entry keeps its name as stored (a folder entry its final "/"); a
  // folder without an entry gets the path of its folder entry as if it had one.
  int64_t lEntry = CurrentEntry();
  std::string lName =
      lEntry < 0 ? fTarnZipFile->GetTree().Folder(Item().Folder).Path : fTarnZipFile->GetEntryListedName(lEntry);
  return NativePath(TTarnZipFile::IncludeTrailingPathDelimiter(fZipPath) + lName);
}

TAttributes TZipEnumerator::GetAttributes() {
  int64_t lEntry = CurrentEntry();
  uint32_t lAttributes = lEntry < 0 ? 0 : fTarnZipFile->GetEntryAttributes(lEntry);
  // A folder known only from deeper names has the folder attribute alone; a
  // folder entry marked by its final "/" alone gets the attribute too, and
  // so does a link to a folder, as on disk.
  if (IsFolder()) lAttributes |= FILE_ATTRIBUTE_DIRECTORY_BIT;
  return lAttributes;
}

bool TZipEnumerator::IsLinkToFolder() {
  const TZipItem& lItem = Item();
  return lItem.Folder < 0 && fTarnZipFile->LinkLeadsToFolder(lItem.Entry);
}

bool TZipEnumerator::IsFolder() { return Item().Folder >= 0 || IsLinkToFolder(); }

int64_t TZipEnumerator::EntrySize(bool pPlain) {
  const TZipEntryHeader& lHeader = Header();
  if (!lHeader.Damage.empty()) {
    // No size is known: the field stays empty and the failure follows the line.
    KeepColumnValueError(std::make_exception_ptr(ETarnZipException(
        ERROR_ZIP_CRC_CODE, "Zip entry is damaged (" + lHeader.Damage + "): " + GetFullPath())));
    return -1;
  }
  // A link to a folder is listed as the folder, as on disk.
  if (Item().Folder < 0 && IsLinkToFolder()) return 0;
  return static_cast<int64_t>(pPlain ? lHeader.UncompressedSize : lHeader.CompressedSize);
}

int64_t TZipEnumerator::GetPlainSize() { return EntrySize(true); }

int64_t TZipEnumerator::GetSizeOnStorage() { return EntrySize(false); }

TTarnFileTime TZipEnumerator::GetLastAccessDate() {
  int64_t lEntry = CurrentEntry();
  return lEntry < 0 ? 0 : fTarnZipFile->GetEntryTimes(lEntry).LastAccess;
}

TTarnFileTime TZipEnumerator::GetCreationDate() {
  int64_t lEntry = CurrentEntry();
  return lEntry < 0 ? 0 : fTarnZipFile->GetEntryTimes(lEntry).Creation;
}

TTarnFileTime TZipEnumerator::GetLastChangeDate() {
  // A folder without an entry has no date of its own. It shows the newest of
  // the entries below it, the date a folder on disk would carry had those
  // entries been unpacked into it, and the date the listing gives folders
  // with their totals: an empty date would read as 1601 or fall out of every
  // date filter.
  const TZipItem& lItem = Item();
  if (lItem.Folder >= 0 && CurrentEntry() < 0) return fTarnZipFile->GetNewestDateBelow(lItem.Folder);
  return Header().LastModified;
}

std::string TZipEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn, vt_Description)) {
    int64_t lEntry = CurrentEntry();
    return lEntry < 0 ? std::string() : fTarnZipFile->GetEntryComment(lEntry);
  }
  return TBaseHierarchicalEnumerator::GetFormattedString(pColumn);
}

IHierarchicalEnumeratorPtr TZipEnumerator::GetChildHierarchicalEnumerator() {
  const TZipItem& lItem = Item();
  if (lItem.Folder < 0) return nullptr;
  return std::make_shared<TZipEnumerator>(fZipPath, fTarnZipFile, fTarnZipFile->GetTree().Folder(lItem.Folder).Path,
                                          ChildOptions());
}

int64_t TZipEnumerator::FileEntry() {
  if (!fTarnZipFile || fFolder < 0 || fEnumIndex < 0 ||
      static_cast<size_t>(fEnumIndex) >= fTarnZipFile->GetTree().Folder(fFolder).Items.size())
    return -1;
  return Item().Folder < 0 ? CurrentEntry() : -1;
}

std::shared_ptr<void> TZipEnumerator::QueryInterface(const std::type_info& pInterface) {
  if (pInterface == typeid(IHashInputStream)) {
    if (!fTarnZipFile || fFolder < 0 || fEnumIndex < 0 ||
        static_cast<size_t>(fEnumIndex) >= fTarnZipFile->GetTree().Folder(fFolder).Items.size())
      return nullptr;
    int64_t lEntry = CurrentEntry();
    // A link has no content of its own, as on disk: its digests are empty.
    if (lEntry < 0 || (fTarnZipFile->GetEntryAttributes(lEntry) & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0)
      return nullptr;
    return std::static_pointer_cast<IHashInputStream>(fTarnZipFile->GetEntryStreamAt(lEntry));
  }
  if (pInterface == typeid(ITarnZipFile)) return fTarnZipFile;
  return TBaseHierarchicalEnumerator::QueryInterface(pInterface);
}
