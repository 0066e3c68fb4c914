#include "enumerators/Tarn.Enumerators.NTApi.h"

#include <cstring>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
bool IsDotEntry(const TDirEntry& pEntry) {
  return (pEntry.NameLength == 1 && pEntry.Name[0] == '.') ||
         (pEntry.NameLength == 2 && pEntry.Name[0] == '.' && pEntry.Name[1] == '.');
}

// One inside the other, or the same.
bool ArePathsRelated(const std::string& pLeft, const std::string& pRight) {
  std::string lLeft = TPath::AddPathDelimiter(TPath::MakeCanonic(pLeft));
  std::string lRight = TPath::AddPathDelimiter(TPath::MakeCanonic(pRight));
  return lLeft.starts_with(lRight) || lRight.starts_with(lLeft);
}

// What the impersonation step answers: stored logins cannot stand in for the
// user on a local file system.
constexpr uint32_t IMPERSONATION_RESULT = ERROR_LOGON_FAILURE_CODE;

// An enumerator standing on one object, for reading the properties of a
// single path.
class TObjectEnumerator : public TBaseFileSystemEnumerator {
 public:
  TObjectEnumerator(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions,
                    const TFileStatus& pStatus)
      : TBaseFileSystemEnumerator(pPath, pOptions), fStatus(pStatus) {
    fFullPath = pPath;
  }
  bool Next() override { return false; }
  void Reset() override {}
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override {
    if (!IsFolder()) return nullptr;
    return std::make_shared<TCustomNTApiEnumerator>(fPath, ChildOptions());
  }
  std::string GetObjectName() override { return TPath::ExtractFileName(fPath); }
  std::string GetFullPath() override { return fPath; }
  TAttributes GetAttributes() override { return fStatus.Attributes; }
  int64_t GetPlainSize() override { return IsFolder() ? 0 : fStatus.Size; }
  int64_t GetSizeOnStorage() override { return fStatus.AllocationSize; }
  TTarnFileTime GetLastAccessDate() override { return fStatus.LastAccessTime; }
  TTarnFileTime GetLastChangeDate() override { return fStatus.LastWriteTime; }
  TTarnFileTime GetCreationDate() override { return fStatus.CreationTime; }

 protected:
  std::string ClassName() const override { return "TCustomNTApiEnumerator"; }
  uint32_t NumberOfHardLinks() override { return fStatus.NumberOfLinks; }

 private:
  TFileStatus fStatus;
};
}  // namespace

// ---- TBaseFileSystemEnumerator ----

TBaseFileSystemEnumerator::TBaseFileSystemEnumerator(const std::string& pPath,
                                                     const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fPath(pPath) {
  if (pPath.empty()) throw EInvalidArgumentValue("pPath", "no qualified path identifier", "");
  // The top of a walk asks for the backup privilege once (through the gate).
  if (fOptions.Has(heoUseBackupPrivilege) && !fOptions.RootEnumerator)
    TPrivilegeGate::TryPrivilege("SeBackupPrivilege");
}

std::string TBaseFileSystemEnumerator::GetFullPath() {
  if (fFullPath.empty()) fFullPath = AddPathDelimiter(fPath) + GetObjectName();
  return fFullPath;
}

int64_t TBaseFileSystemEnumerator::GetPlainValue(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn, vt_Hardlinks))
    return fOptions.Has(heoTrackHardLinksAndADS) ? NumberOfHardLinks() : 1;
  return TBaseHierarchicalEnumerator::GetPlainValue(pColumn);
}

bool TBaseFileSystemEnumerator::MayDescend() {
  if ((GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) == 0) return true;
  if (!GetFollowLinks() && !fParentWasSymLink.value_or(false)) return false;
  std::string lTarget = TFiles::ReadLinkTarget(GetFullPath());
  // A mount root has no link text; with links followed it is walked like a folder.
  if (lTarget.empty()) return true;
  if (!TPath::IsRooted(lTarget)) lTarget = AddPathDelimiter(GetEnumeratedPath()) + lTarget;
  auto lRoot = GetRootEnumerator();
  std::string lRootPath = lRoot ? lRoot->GetFormattedString(GetColumnId(vt_PathWithoutName)) : fPath;
  return !ArePathsRelated(lTarget, lRootPath);
}

std::optional<std::string> TBaseFileSystemEnumerator::AcceptedPath(const std::string& pPath) {
  if (pPath.empty()) return std::nullopt;
  std::string lPath = pPath;
  if (StartsWithTextAscii(lPath, "file:")) {
    lPath = lPath.substr(5);
    if (lPath.starts_with("//")) {
      // file://host/path: only the local host is a path of this machine.
      size_t lSlash = lPath.find('/', 2);
      std::string lHost = lPath.substr(2, lSlash == std::string::npos ? std::string::npos : lSlash - 2);
      if (!lHost.empty() && !SameTextAscii(lHost, "localhost")) return std::nullopt;
      lPath = lSlash == std::string::npos ? "/" : lPath.substr(lSlash);
    }
    for (char& c : lPath)
      if (c == '\\') c = TPath::Delimiter();
  }
  std::string lWithDelimiter = TPath::AddPathDelimiter(lPath);
  if (!TPath::IsRooted(lWithDelimiter) || TPath::IsNetworkRoot(lPath)) return std::nullopt;
  if (lWithDelimiter.find_first_of("*?") != std::string::npos) return std::nullopt;
  // A bare server ("//server") names a list of shares, not a folder.
  if (lPath.starts_with("//") && TPath::ExcludeTrailingPathDelimiter(lPath).find('/', 2) == std::string::npos)
    return std::nullopt;
  return lPath;
}

// ---- TCustomNTApiEnumerator ----

TCustomNTApiEnumerator::TCustomNTApiEnumerator(const std::string& pPath,
                                               const THierarchicalEnumeratorOptions& pOptions)
    : TBaseFileSystemEnumerator(pPath, pOptions) {}

TCustomNTApiEnumerator::TCustomNTApiEnumerator(const std::string& pPath,
                                               const THierarchicalEnumeratorOptions& pOptions,
                                               std::shared_ptr<TDirectory> pParentDirectory,
                                               std::string pName, bool pParentWasSymLink)
    : TBaseFileSystemEnumerator(pPath, pOptions),
      fParentDirectory(std::move(pParentDirectory)),
      fNameInParent(std::move(pName)) {
  fParentWasSymLink = pParentWasSymLink;
}

void TCustomNTApiEnumerator::Open() {
  if (fOptions.Has(heoForceUserImpersonation)) throw EOSError(IMPERSONATION_RESULT, fPath);
  TOSError lError;
  auto lTryOpen = [&] {
    // A child is opened through its parent's handle, without following a
    // link, so that neither length nor depth has a limit; the root (a link
    // given on the command line) and a link the walk follows are resolved.
    if (fParentDirectory && !fNameInParent.empty())
      fDirectory = TDirectory::OpenChild(*fParentDirectory, fNameInParent, lError);
    else
      fDirectory = TDirectory::Open(fPath, !fOptions.RootEnumerator || fParentWasSymLink.value_or(false),
                                    lError);
  };
  lTryOpen();
  if (!fDirectory && IsAccessDeniedError(lError.Code) &&
      TPrivilegeGate::TryPrivilege("SeBackupPrivilege"))
    lTryOpen();
  if (!fDirectory) {
    if (lError.Code == ERROR_FILE_NOT_FOUND_CODE) lError.Code = ERROR_PATH_NOT_FOUND_CODE;
    throw EOSError(lError, fPath);
  }
}

void TCustomNTApiEnumerator::Close() {
  fDirectory.reset();
  fHasEntry = false;
  fStatusRead = false;
  fFullPath.clear();
}

bool TCustomNTApiEnumerator::Next() {
  if (!fDirectory) Open();
  fHasEntry = false;
  fStatusRead = false;
  fFullPath.clear();
  for (;;) {
    if (!fDirectory->NextEntry(fEntry)) {
      TOSError lError;
      if (!fDirectory->ReadBatch(lError)) {
        std::string lPath = fPath;
        Close();
        // A folder that fails half-way is reported, not cut short in silence.
        if (lError) throw EOSError(lError, lPath);
        return false;
      }
      continue;
    }
    if (IsDotEntry(fEntry)) continue;
    fHasEntry = true;
    return true;
  }
}

void TCustomNTApiEnumerator::Reset() { Close(); }

const TFileStatus& TCustomNTApiEnumerator::Status() {
  if (!fStatusRead) {
    TOSError lError;
    if (!fDirectory->StatEntry(fEntry.Name, fStatus, lError)) throw EOSError(lError, GetFullPath());
    fStatusRead = true;
  }
  return fStatus;
}

std::string TCustomNTApiEnumerator::GetObjectName() {
  if (!fHasEntry) return std::string();
  return std::string(fEntry.Name, fEntry.NameLength);
}

TAttributes TCustomNTApiEnumerator::GetAttributes() { return Status().Attributes; }

bool TCustomNTApiEnumerator::IsFolder() {
  // The entry type answers without a status query, except for links (a link
  // to a folder counts as a folder) and where the file system does not say.
  if (fEntry.Kind != TEntryKind::ekUnknown && fEntry.Kind != TEntryKind::ekLink)
    return fEntry.Kind == TEntryKind::ekFolder;
  return (GetAttributes() & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0;
}

int64_t TCustomNTApiEnumerator::GetPlainSize() { return IsFolder() ? 0 : Status().Size; }

int64_t TCustomNTApiEnumerator::GetSizeOnStorage() {
  int64_t lAllocated = Status().AllocationSize;
  if (fOptions.ClusterSize == 0) fOptions.ClusterSize = fDirectory->ClusterSize();
  if (lAllocated < fOptions.ClusterSize) lAllocated = 0;
  return lAllocated;
}

TTarnFileTime TCustomNTApiEnumerator::GetLastAccessDate() { return Status().LastAccessTime; }
TTarnFileTime TCustomNTApiEnumerator::GetLastChangeDate() { return Status().LastWriteTime; }
TTarnFileTime TCustomNTApiEnumerator::GetCreationDate() { return Status().CreationTime; }

uint32_t TCustomNTApiEnumerator::NumberOfHardLinks() { return Status().NumberOfLinks; }

void TCustomNTApiEnumerator::SetAttributes(TAttributes pAttributes) {
  Status();
  fStatus.Attributes = pAttributes;
}

IHierarchicalEnumeratorPtr TCustomNTApiEnumerator::Clone() {
  return std::make_shared<TCustomNTApiEnumerator>(fPath, fOptions);
}

IHierarchicalEnumeratorPtr TCustomNTApiEnumerator::GetChildHierarchicalEnumerator() {
  if (!HasCurrentItem() || !IsFolder() || !MayDescend()) return nullptr;
  bool lIsLink = (GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0;
  // A followed link is opened by its path, so that the link is resolved.
  return std::make_shared<TCustomNTApiEnumerator>(GetFullPath(), ChildOptions(),
                                                  lIsLink ? nullptr : fDirectory, GetObjectName(),
                                                  lIsLink);
}

IHierarchicalEnumeratorPtr TCustomNTApiEnumerator::CreateForObject(
    const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  TFileStatus lStatus;
  TOSError lError;
  if (!TFiles::StatPath(pPath, true, lStatus, lError))
    throw EOSError(TOSError{ERROR_FILE_NOT_FOUND_CODE, lError.Native}, pPath);
  return std::make_shared<TObjectEnumerator>(pPath, pOptions, lStatus);
}

TEnumeratorClass TNTApiEnumerator::Class() {
  return TEnumeratorClass{
      "TNTApiEnumerator",
      [](const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions)
          -> IHierarchicalEnumeratorPtr {
        // The legacy switch hands folders to the classic enumerator.
        if (pOptions.Has(heoLegacy)) return nullptr;
        auto lPath = AcceptedPath(pPath);
        if (!lPath) return nullptr;
        return std::make_shared<TNTApiEnumerator>(*lPath, pOptions);
      }};
}
