/*
 * Walks folders one entry at a time, answers for single file objects, and lists the computer's
 * drives. In a folder walk nothing is opened until Next, which goes through OpenSearch and then
 * ReadEntry; the getters answer from the entry held in fFindData, so Next has to come first.
 * GetAPIPath takes part in opening: it settles the folder and the mask that ReadEntry filters by.
 * Reaching the end or calling Reset closes the search, and the following Next begins again. The
 * drive walk reads its list at once and leaves each drive's content to the class the factory
 * picks.
 */
#include "enumerators/Tarn.Enumerators.FileSystem.h"

#include "columns/Tarn.Security.User.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
bool IsDotName(const std::string& pName) { return pName == "." || pName == ".."; }

bool HasWildcard(std::string_view pText) { return pText.find_first_of("*?") != std::string_view::npos; }

// The folder part of pPath, up to and including its last delimiter.
std::string FolderPart(const std::string& pPath) {
  // Counts down from the size and looks at i - 1, so the unsigned index never drops below zero.
  // "/logs/a.txt" gives "/logs/"; a bare "a.txt" gives an empty string.
  for (size_t i = pPath.size(); i > 0; --i)
    if (TPath::IsDelimiter(pPath[i - 1])) return pPath.substr(0, i);
  return std::string();
}

// With 4096-byte clusters, 10000 becomes (2 + 1) * 4096 = 12288, while 8192 and 0 stay as they
// are. A cluster size of zero or less leaves the size unrounded and also keeps the division from
// failing.
int64_t RoundUpToCluster(int64_t pSize, int64_t pClusterSize) {
  if (pClusterSize <= 0 || pSize % pClusterSize == 0) return pSize;
  return (pSize / pClusterSize + 1) * pClusterSize;
}
}  // namespace

// ---- TCustomFileSystemEnumerator ----

TCustomFileSystemEnumerator::TCustomFileSystemEnumerator(const std::string& pPath,
                                                         const THierarchicalEnumeratorOptions& pOptions)
    : TBaseFileSystemEnumerator(pPath, pOptions), fShownPath(pPath) {}

std::shared_ptr<TCustomFileSystemEnumerator> TCustomFileSystemEnumerator::Create(
    const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  return std::make_shared<TCustomFileSystemEnumerator>(pPath, pOptions);
}

// Changes state besides returning the path: it may rewrite fPath, fShownPath and fMask. OpenSearch
// therefore calls it before testing fMask. A trailing delimiter is checked first, so wildcard
// characters inside a folder's own name are not taken for a mask.
std::string TCustomFileSystemEnumerator::GetAPIPath() {
  if (TPath::EndsWithPathDelimiter(fPath)) return fPath + "*";
  const std::string lName = TPath::ExtractFileName(fPath);
  if (HasWildcard(lName)) {
    // The folder's matching entries; the folder becomes the enumerated path.
    std::string lSearch = fPath;
    fMask = lName;
    fMaskMatcher = TMaskMatcher(fMask);
    fPath = FolderPart(fPath);
    fShownPath = fPath;
    return lSearch;
  }
  if (fSingleObjectOnly) return fPath;
  fPath = AddPathDelimiter(fPath);
  return fPath + "*";
}

// Leaves either an open fFindHandle for ReadEntry or, for a single object, a filled fFindData with
// fHasCurrent set. Access to the path is arranged first, because every file call below depends on
// it.
void TCustomFileSystemEnumerator::OpenSearch() {
  if (fOptions.Has(heoForceUserImpersonation)) {
    const uint32_t lResult = TUser::LogOn(fOptions.Has(heoUseBackupPrivilege), fPath);
    if (lResult != 0) throw EOSError(lResult, fPath);
  } else {
    TUser::PrepareNetworkPath(fPath);
  }
  const std::string lSearchPath = GetAPIPath();
  TOSError lError;
  if (fSingleObjectOnly && fMask.empty()) {
    // Exactly one name: the entry itself, as its folder lists it.
    TFindData lData;
    lData.Name = TPath::ExtractFileName(lSearchPath);
    // The backup privilege is tried only after access was denied, and only when the options do not
    // already ask for it. The second attempt overwrites lError, so the checks below judge the last
    // result.
    if (!TFiles::StatPath(lSearchPath, false, lData.Status, lError) && IsAccessDeniedError(lError.Code) &&
        !fOptions.Has(heoUseBackupPrivilege) && TPrivilegeGate::TryPrivilege("SeBackupPrivilege"))
      TFiles::StatPath(lSearchPath, false, lData.Status, lError);
    if (lError) {
      // A missing folder above the object counts as a missing object too. Both end without a
      // current entry, which makes Next return false and CreateForObject raise its own error.
      if (lError.Code == ERROR_PATH_NOT_FOUND_CODE) lError.Code = ERROR_FILE_NOT_FOUND_CODE;
      if (lError.Code != ERROR_FILE_NOT_FOUND_CODE) throw EOSError(lError, fPath);
      return;  // nothing found: no entries
    }
    fFindData = std::move(lData);
    fHasCurrent = true;
    return;
  }
  // Only the folder is passed on; the "*" or the mask is cut off, and ReadEntry does the matching
  // name by name.
  const std::string lFolder = FolderPart(lSearchPath);
  fFindHandle = TFindSearch::FindFirst(lFolder, lError);
  if (!fFindHandle && IsAccessDeniedError(lError.Code) && !fOptions.Has(heoUseBackupPrivilege) &&
      TPrivilegeGate::TryPrivilege("SeBackupPrivilege"))
    fFindHandle = TFindSearch::FindFirst(lFolder, lError);
  if (!fFindHandle) {
    // A folder that is not there is a path not found, as the native
    // enumerator says.
    if (lError.Code == ERROR_FILE_NOT_FOUND_CODE) lError.Code = ERROR_PATH_NOT_FOUND_CODE;
    throw EOSError(lError, GetEnumeratedPath());
  }
}

void TCustomFileSystemEnumerator::CloseSearch() {
  fFindHandle.reset();
  fHasCurrent = false;
  ForgetStreamsAndLinks();
}

// Needs an open fFindHandle. Loops past "." and "..", which would otherwise lead a walk back into
// the same or the upper folder, and past names that the mask rejects.
bool TCustomFileSystemEnumerator::ReadEntry() {
  for (;;) {
    TOSError lError;
    if (!fFindHandle->FindNext(fFindData, lError)) {
      // The search is closed before the error is raised, so a later Next opens the folder afresh
      // instead of using the failed handle. FindNext returns false for the end and for a failure
      // alike; lError tells them apart.
      CloseSearch();
      // A folder that fails half-way is reported, not cut short in silence.
      if (lError) throw EOSError(lError, GetEnumeratedPath());
      return false;
    }
    if (IsDotName(fFindData.Name)) continue;
    if (!fMask.empty() && !fMaskMatcher.Matches(fFindData.Name)) continue;
    return true;
  }
}

bool TCustomFileSystemEnumerator::Next() {
  // The cached path and the stream and link results belong to the previous entry and must go
  // before a new one is read.
  fFullPath.clear();
  ForgetStreamsAndLinks();
  if (fSingleObjectOnly && fMask.empty()) {
    // A single object stands on itself; moving on ends it.
    if (fHasCurrent || fFindHandle) {
      CloseSearch();
      return false;
    }
    OpenSearch();
  } else {
    // Cleared before opening and reading, so that an exception from either leaves no stale current
    // item behind.
    fHasCurrent = false;
    if (!fFindHandle) OpenSearch();
    if (!ReadEntry()) return false;
    fHasCurrent = true;
  }
  if (!fHasCurrent) return false;
  // A reference, so the adjusted bits are stored in the entry. The ADS bit is cleared here and set
  // again only by GetAttributes, once streams were really found.
  TAttributes& lAttributes = fFindData.Status.Attributes;
  lAttributes &= ~FILE_ATTRIBUTE_ADS_BIT;
  // Content that is fetched on access is treated as offline, which also keeps GetSizeOnStorage
  // from taking its small on-disk size for compression.
  if (lAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS_BIT) lAttributes |= FILE_ATTRIBUTE_OFFLINE_BIT;
  return true;
}

void TCustomFileSystemEnumerator::Reset() {
  CloseSearch();
  fFullPath.clear();
}

std::string TCustomFileSystemEnumerator::GetObjectName() {
  if (!fHasCurrent) throw EInvalidOperation("This enumerator does not have a current object. Did you call Next()?");
  return fFindData.Name;
}

// Builds the path once per entry and caches it until Next or Reset clears it. Without a current
// entry the result is empty, except for a single object, which answers with its own path.
std::string TCustomFileSystemEnumerator::GetFullPath() {
  if (fFullPath.empty()) {
    if (fSingleObjectOnly) return fPath;
    if (!fHasCurrent) return std::string();
    fFullPath = AddPathDelimiter(fPath) + fFindData.Name;
  }
  return fFullPath;
}

TAttributes TCustomFileSystemEnumerator::GetAttributes() {
  // Streams are looked for only while the option is set; the bit found is kept in the entry for
  // later calls.
  if (fOptions.Has(heoTrackHardLinksAndADS) && CheckStreamsAndLinks())
    fFindData.Status.Attributes |= FILE_ATTRIBUTE_ADS_BIT;
  return fFindData.Status.Attributes;
}

bool TCustomFileSystemEnumerator::IsFolder() {
  return (fFindData.Status.Attributes & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0;
}

int64_t TCustomFileSystemEnumerator::GetPlainSize() { return IsFolder() ? 0 : fFindData.Status.Size; }

int64_t TCustomFileSystemEnumerator::GetSizeOnStorage() {
  const int64_t lSize = fFindData.Status.Size;
  TAttributes& lAttributes = fFindData.Status.Attributes;
  int64_t lOnStorage = lSize;
  // Every system this runs on can tell the on-disk size, so tracking streams
  // and links asks it for every item.
  if ((lAttributes & FILE_ATTRIBUTE_COMPRESSED_BIT) != 0 || fOptions.Has(heoTrackHardLinksAndADS)) {
    auto lOnDisk = OnDiskSize(GetFullPath(), GetAttributes());
    // Without an on-disk size the plain size stands. A smaller one marks the item as compressed
    // unless it is sparse or offline, since those take less space for other reasons.
    if (lOnDisk) {
      lOnStorage = *lOnDisk;
      if (lOnStorage < lSize && (lAttributes & (FILE_ATTRIBUTE_SPARSE_BIT | FILE_ATTRIBUTE_OFFLINE_BIT)) == 0)
        lAttributes |= FILE_ATTRIBUTE_COMPRESSED_BIT;
    }
  }
  const int64_t lClusterSize = ClusterSize();
  // The size of the alternate streams is added before rounding, so the sum is rounded up once:
  // 5000 + 4000 bytes with 4096-byte clusters give 12288.
  if (fOptions.Has(heoTrackHardLinksAndADS) && CheckStreamsAndLinks()) lOnStorage += fADSSize;
  return RoundUpToCluster(lOnStorage, lClusterSize);
}

IHierarchicalEnumeratorPtr TCustomFileSystemEnumerator::GetChildHierarchicalEnumerator() {
  if (!fHasCurrent || !IsFolder() || !MayDescend()) return nullptr;
  // With its delimiter the folder is searched for all it holds: its own
  // name is never read as a mask, though it may hold "?" or "*" where the
  // system allows them.
  auto lChild = Create(AddPathDelimiter(GetFullPath()), ChildOptions());
  // The child searches a path with a trailing delimiter but shows the folder without it, in
  // messages as well.
  lChild->fShownPath = GetFullPath();
  lChild->fParentWasSymLink = (GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0;
  return lChild;
}

IHierarchicalEnumeratorPtr TCustomFileSystemEnumerator::Clone() {
  auto lClone = std::make_shared<TCustomFileSystemEnumerator>(fPath, fOptions);
  lClone->fShownPath = fShownPath;
  return lClone;
}

// An object that cannot be read gives nullptr, but only EOSError is handled this way; other
// exceptions pass through.
std::shared_ptr<IHierarchicalBase> TCustomFileSystemEnumerator::GetParent() {
  try {
    return CreateForObject(TPath::ExcludeTrailingPathDelimiter(fPath), fOptions);
  } catch (const EOSError&) {
    return nullptr;
  }
}

IHierarchicalEnumeratorPtr TCustomFileSystemEnumerator::CreateForObject(
    const std::string& pPathToObject, const THierarchicalEnumeratorOptions& pOptions) {
  std::string lPath = TPath::ExcludeTrailingPathDelimiter(pPathToObject);
  if (lPath.empty()) throw EOSError(ERROR_FILE_NOT_FOUND_CODE, pPathToObject);
  auto lObject = std::make_shared<TFileSystemEnumerator>(lPath, pOptions);
  // Must be set before Next, which then reads the object itself instead of the folder's content.
  // The returned enumerator already stands on its item, so a further Next ends it.
  lObject->fSingleObjectOnly = true;
  if (!lObject->Next()) throw EOSError(ERROR_FILE_NOT_FOUND_CODE, lPath);
  // A root ("/", "C:\") names itself.
  if (lObject->fFindData.Name.empty()) lObject->fFindData.Name = lPath;
  lObject->fFullPath = lPath;
  return lObject;
}

TEnumeratorClass TFileSystemEnumerator::Class() {
  return TEnumeratorClass{"TFileSystemEnumerator",
                          [](const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions)
                              -> IHierarchicalEnumeratorPtr {
                            auto lPath = AcceptedPath(pPath);
                            // A nullptr tells the registry to ask the next class.
                            if (!lPath) return nullptr;
                            return std::make_shared<TFileSystemEnumerator>(*lPath, pOptions);
                          }};
}

// ---- TDriveEnumerator ----

TShellColumnId VolumeNameColumn() {
  // Parsed once, on the first call. The result of Parse is dereferenced unchecked, so the literal
  // has to remain a well-formed GUID.
  static const TShellColumnId COLUMN{
      TPropertyKey{*TGuid::Parse("{EE078ABB-E874-41A0-8C36-0A0B1F756184}"), 53}};
  return COLUMN;
}

TDriveEnumerator::TDriveEnumerator(const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions) {}

bool TDriveEnumerator::IsDrivesFolderPath(const std::string& pPath) {
  return SameTextFolded(pPath, "Computer") || SameTextFolded(pPath, TVolumes::DrivesFolderName());
}

TEnumeratorClass TDriveEnumerator::Class() {
  return TEnumeratorClass{"TDriveEnumerator",
                          [](const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions)
                              -> IHierarchicalEnumeratorPtr {
                            if (!IsDrivesFolderPath(pPath)) return nullptr;
                            return std::make_shared<TDriveEnumerator>(pOptions);
                          }};
}

// The index starts at -1, so the first call moves to drive 0. An empty list ends at once.
bool TDriveEnumerator::Next() {
  if (!fDrivesRead) {
    fDrives = TVolumes::ListDrives();
    fDrivesRead = true;
  }
  ++fIndex;
  if (fIndex < static_cast<ptrdiff_t>(fDrives.size())) return true;
  // After the last drive the enumerator starts over, and reads them anew.
  fIndex = -1;
  fDrivesRead = false;
  return false;
}

// Returns nullptr before the first Next and after the last drive. The pointer goes into fDrives
// and holds only until Next reads the list again.
const TDriveInfo* TDriveEnumerator::Current() const {
  if (fIndex < 0 || fIndex >= static_cast<ptrdiff_t>(fDrives.size())) return nullptr;
  return &fDrives[static_cast<size_t>(fIndex)];
}

std::string TDriveEnumerator::GetObjectName() {
  const TDriveInfo* lDrive = Current();
  return lDrive ? lDrive->Name : std::string();
}

std::string TDriveEnumerator::GetFullPath() {
  const TDriveInfo* lDrive = Current();
  return lDrive ? lDrive->Path : std::string();
}

std::string TDriveEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (pColumn == VolumeNameColumn()) {
    const TDriveInfo* lDrive = Current();
    return lDrive ? lDrive->Label : std::string();
  }
  return TBaseHierarchicalEnumerator::GetFormattedString(pColumn);
}

IHierarchicalEnumeratorPtr TDriveEnumerator::GetChildHierarchicalEnumerator() {
  const TDriveInfo* lDrive = Current();
  if (!lDrive) return nullptr;
  // The drive's root may belong to any registered class, so the factory chooses it; ChildOptions
  // carries the root enumerator along.
  return THierarchicalEnumeratorFactory::CreateForPath(lDrive->Path, ChildOptions());
}
