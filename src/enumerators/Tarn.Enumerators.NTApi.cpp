#include "enumerators/Tarn.Enumerators.NTApi.h"

#include "enumerators/Tarn.Enumerators.FileSystem.h"
#include "enumerators/Tarn.Enumerators.ReadAhead.h"
#include "enumerators/Tarn.Enumerators.TreeScan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "cmdline/Tarn.CommandLineParser.h"
#include "columns/Tarn.Security.Owner.h"
#include "columns/Tarn.Security.User.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "messages/Tarn.Debug.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Platform.Http.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
// One inside the other, or the same.
bool ArePathsRelated(const std::string& pLeft, const std::string& pRight) {
  std::string lLeft = TPath::AddPathDelimiter(TPath::MakeCanonic(pLeft));
  std::string lRight = TPath::AddPathDelimiter(TPath::MakeCanonic(pRight));
  return lLeft.starts_with(lRight) || lRight.starts_with(lLeft);
}

// The impersonation step before a folder is opened: forced, it must
// succeed; otherwise a network path gets its server's login chosen.
void LogOnForPath(const THierarchicalEnumeratorOptions& pOptions, const std::string& pPath) {
  if (pOptions.Has(heoForceUserImpersonation)) {
    const uint32_t lResult = TUser::LogOn(pOptions.Has(heoUseBackupPrivilege), pPath);
    if (lResult != 0) throw EOSError(lResult, pPath);
  } else {
    TUser::PrepareNetworkPath(pPath);
  }
}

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
  void SetAttributes(TAttributes pAttributes) override { fStatus.Attributes = pAttributes; }
  // Opens the object as its folder would be opened and reads its status.
  void Load() {
    LogOnForPath(fOptions, fPath);
    TOSError lError;
    auto lHandle = TObjectHandle::Open(fPath, lError);
    if (!lHandle && IsAccessDeniedError(lError.Code) && !fOptions.Has(heoUseBackupPrivilege) &&
        TPrivilegeGate::TryPrivilege("SeBackupPrivilege"))
      lHandle = TObjectHandle::Open(fPath, lError);
    if (!lHandle) {
      if (lError.Code == ERROR_FILE_NOT_FOUND_CODE) lError.Code = ERROR_PATH_NOT_FOUND_CODE;
      throw EOSError(lError, fPath);
    }
    if (!lHandle->Stat(fStatus, lError))
      throw EOSError(TOSError{ERROR_FILE_NOT_FOUND_CODE, lError.Native}, fPath);
    fStatus.Attributes &= ~FILE_ATTRIBUTE_ADS_BIT;
    // A folder is opened for listing, as a walk would open it: one that
    // exists but cannot be listed is no folder to walk.
    if (fStatus.Kind == TEntryKind::ekFolder) {
      auto lDirectory = TDirectory::Open(fPath, true, lError);
      if (!lDirectory && IsAccessDeniedError(lError.Code) && !fOptions.Has(heoUseBackupPrivilege) &&
          TPrivilegeGate::TryPrivilege("SeBackupPrivilege"))
        lDirectory = TDirectory::Open(fPath, true, lError);
      if (!lDirectory) throw EOSError(lError, fPath);
    }
  }
  IHierarchicalEnumeratorPtr Clone() override {
    return std::make_shared<TCustomNTApiEnumerator>(fPath, fOptions);
  }
  std::string GetObjectName() override { return TPath::ExtractFileName(fPath); }
  std::string GetFullPath() override { return fPath; }
  TAttributes GetAttributes() override {
    if (fOptions.Has(heoTrackHardLinksAndADS) && CheckStreamsAndLinks())
      fStatus.Attributes |= FILE_ATTRIBUTE_ADS_BIT;
    return fStatus.Attributes;
  }
  int64_t GetPlainSize() override { return IsFolder() ? 0 : fStatus.Size; }
  int64_t GetSizeOnStorage() override { return fStatus.AllocationSize; }
  TTarnFileTime GetLastAccessDate() override { return fStatus.LastAccessTime; }
  TTarnFileTime GetLastChangeDate() override { return fStatus.LastWriteTime; }
  TTarnFileTime GetCreationDate() override { return fStatus.CreationTime; }

 protected:
  std::string ClassName() const override { return "TCustomNTApiEnumerator"; }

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
  if (fFullPath.empty()) fFullPath = AddPathDelimiter(GetEnumeratedPath()) + GetObjectName();
  return fFullPath;
}

int64_t TBaseFileSystemEnumerator::GetPlainValue(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn, vt_Hardlinks)) {
    if (!fOptions.Has(heoTrackHardLinksAndADS)) return 1;
    CheckStreamsAndLinks();
    return fNumberOfHardLinks;
  }
  return TBaseHierarchicalEnumerator::GetPlainValue(pColumn);
}

std::string TBaseFileSystemEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn, vt_OwnerSID)) return GetOwnerSidText(GetFullPath());
  return TBaseHierarchicalEnumerator::GetFormattedString(pColumn);
}

std::string TBaseFileSystemEnumerator::GetOwner() { return GetOwnerName(GetFullPath()); }

int64_t TBaseFileSystemEnumerator::ClusterSize() {
  if (fOptions.ClusterSize == 0) fOptions.ClusterSize = TFiles::ClusterSize(GetEnumeratedPath());
  return fOptions.ClusterSize;
}

bool TBaseFileSystemEnumerator::CheckStreamsAndLinks() {
  if (fADSSize != NOT_DETERMINED) return fHasStreams;
  fADSSize = 0;
  fHasStreams = false;
  fNumberOfHardLinks = 1;
  const std::string lPath = GetFullPath();
  TFileStatus lStatus;
  TOSError lError;
  if (!TFiles::StatPath(lPath, false, lStatus, lError)) return false;
  std::vector<TStreamInfo> lStreams;
  if (TFileStreams::ListStreams(lPath, lStreams, lError)) {
    fHasStreams = !lStreams.empty();
    for (const TStreamInfo& lStream : lStreams) fADSSize += lStream.Size;
  }
  fNumberOfHardLinks = lStatus.NumberOfLinks;
  return fHasStreams;
}

std::optional<int64_t> TBaseFileSystemEnumerator::OnDiskSize(const std::string& pPath, TAttributes pAttributes) {
  if (pAttributes & FILE_ATTRIBUTE_DIRECTORY_BIT) return 0;
  int64_t lSize = 0;
  TOSError lError;
  if (TFiles::OnDiskSize(pPath, lSize, lError)) return lSize;
  // Data kept elsewhere still takes some room.
  if (pAttributes & FILE_ATTRIBUTE_OFFLINE_BIT) return 1;
  return std::nullopt;
}

bool TBaseFileSystemEnumerator::MayDescend() {
  if ((GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) == 0) return true;
  const std::string lLinkPath = GetFullPath();
  std::string lTarget;
  TOSError lError;
  try {
    lTarget = TFiles::GetLinkTarget(lLinkPath, lError);
    if (lTarget.empty() && IsAccessDeniedError(lError.Code) && !fOptions.Has(heoUseBackupPrivilege) &&
        TPrivilegeGate::TryPrivilege("SeBackupPrivilege"))
      lTarget = TFiles::GetLinkTarget(lLinkPath, lError);
  } catch (const std::exception&) {
    lTarget.clear();
    lError = TOSError{1, 0};
  }
  if (lTarget.empty()) {
    if (lError.Code == 0 || lError.Code == 1722) {
      // Marked as a link but leading nowhere: an ordinary folder.
      SetAttributes(GetAttributes() & ~FILE_ATTRIBUTE_REPARSE_POINT_BIT);
      return true;
    }
    if (IsAccessDeniedError(lError.Code)) return false;
    bool lParentWasLink = ParentWasSymLink();
    auto lFlag = [](bool pValue) { return pValue ? std::string("-1") : std::string("0"); };
    TDebug::Write("Link destination for " + lLinkPath + " could not be resolved with ErrorCode " +
                  std::to_string(lError.Code) + ". Basing decision on settings (" + lFlag(GetFollowLinks()) +
                  ") and parent (" + lFlag(lParentWasLink) + ")");
    return GetFollowLinks() || lParentWasLink;
  }
  if (!GetFollowLinks() && !ParentWasSymLink()) return false;
  if (!TPath::IsRooted(lTarget)) lTarget = AddPathDelimiter(GetEnumeratedPath()) + lTarget;
  auto lRoot = GetRootEnumerator();
  std::string lRootPath =
      lRoot ? lRoot->GetFormattedString(GetColumnId(vt_PathWithoutName)) : GetEnumeratedPath();
  return FollowLink(lLinkPath, lTarget, lRootPath);
}

bool TBaseFileSystemEnumerator::FollowLink(const std::string& pLinkPath, const std::string& pTarget,
                                           const std::string& pRootPath) {
  if (pTarget.empty() || ArePathsRelated(pTarget, pRootPath)) return false;
  // A link inside a linked folder that points back into that folder's target
  // would walk the same place twice.
  TOSError lError;
  std::string lParentTarget =
      TFiles::GetLinkTarget(TPath::ExcludeTrailingPathDelimiter(TPath::GetParentFolder(pLinkPath)), lError);
  if (lParentTarget.empty()) return true;
  return !ArePathsRelated(pTarget, lParentTarget);
}

bool TBaseFileSystemEnumerator::ParentWasSymLink() {
  if (!fParentWasSymLink) {
    // Only an enumerator made by path does not know it: the folder itself is a
    // link, or it holds no ordinary sub-folder (as a link's target seen
    // through the link does not).
    TFileStatus lStatus;
    TOSError lError;
    if (TFiles::StatPath(TPath::ExcludeTrailingPathDelimiter(GetEnumeratedPath()), false, lStatus, lError) &&
        (lStatus.Attributes & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0) {
      fParentWasSymLink = true;
    } else {
      bool lHasOrdinaryFolder = false;
      try {
        auto lClone = Clone();
        while (!lHasOrdinaryFolder && lClone->Next())
          lHasOrdinaryFolder = lClone->IsFolder() &&
                               (lClone->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) == 0;
      } catch (const EOSError&) {
      }
      fParentWasSymLink = !lHasOrdinaryFolder;
    }
  }
  return *fParentWasSymLink;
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
    // A drive path's URL puts a slash before the drive: file:///C:/data.
    if (NATIVE_PATH_STYLE == TPathStyle::psWindows && lPath.size() >= 3 && lPath[0] == '/' &&
        UpCaseAscii(lPath[1]) >= 'A' && UpCaseAscii(lPath[1]) <= 'Z' && lPath[2] == ':')
      lPath.erase(0, 1);
    for (char& c : lPath)
      if (c == '\\' || c == '/') c = TPath::Delimiter();
  }
  std::string lWithDelimiter = TPath::AddPathDelimiter(lPath);
  if (!TPath::IsRooted(lWithDelimiter) || TPath::IsNetworkRoot(lPath)) return std::nullopt;
  // The "?" of the long-path prefix ("\\?\C:\...") is no wildcard.
  std::string_view lSearched = lWithDelimiter;
  if (lSearched.starts_with("\\\\?\\")) lSearched.remove_prefix(4);
  if (lSearched.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  // A bare server ("//server", "\\server") names a list of shares, not a folder.
  if (TPath::IsServerName(lPath)) return std::nullopt;
  return lPath;
}

bool TBaseFileSystemEnumerator::NativeEnumerationAllowed(const THierarchicalEnumeratorOptions& pOptions) {
  if (!pOptions.Has(heoLegacy)) return true;
  const auto& lArguments = TTarnCommandLineParser::ProcessArguments();
  for (size_t i = 1; i < lArguments.size(); ++i)
    if (!lArguments[i].empty() && (lArguments[i][0] == '/' || lArguments[i][0] == '-') &&
        SameTextAscii(std::string_view(lArguments[i]).substr(1), "TARN_ForceNTEnumerator"))
      return true;
  return false;
}

// ---- TFolderReader ----

// One folder of a walk: its place (the parent folder and its name there, or a
// path), the open folder while it is read, and the entries of the current
// pass. Only a bounded number of folders stay open: the least recently used
// one reads the rest of its entries into memory and lets go of its handle; it
// is reopened, below its nearest open ancestor, only to stat an entry or to
// open a sub-folder. A folder's path is built from the chain of names and kept
// only while the folder is open, so the memory of a walk grows with its depth,
// not with the square of it.
class TFolderReader {
 public:
  TFolderReader(std::shared_ptr<TFolderReader> pParent, std::string pName, bool pFollowLink)
      : fParent(std::move(pParent)), fName(std::move(pName)), fFollowLink(pFollowLink) {}
  ~TFolderReader() {
    Close();
    // Let go of an otherwise unreferenced chain of ancestors one by one, not
    // by recursion, however deep it is.
    std::shared_ptr<TFolderReader> lParent = std::move(fParent);
    while (lParent && lParent.use_count() == 1) {
      std::shared_ptr<TFolderReader> lNext = std::move(lParent->fParent);
      lParent.reset();
      lParent = std::move(lNext);
    }
  }
  TFolderReader(const TFolderReader&) = delete;
  TFolderReader& operator=(const TFolderReader&) = delete;

  const std::shared_ptr<TFolderReader>& Parent() const { return fParent; }
  const std::string& Name() const { return fName; }
  bool FollowLink() const { return fFollowLink; }
  bool IsStarted() const { return fStarted; }
  const TDirEntry& Current() const { return fCurrent; }

  std::string Path() {
    if (!fPath.empty()) return fPath;
    std::string lPath = BuildPath();
    if (fDirectory || fScan) fPath = lPath;
    return lPath;
  }

  // The scan of this folder, read ahead for the walk, for its next pass.
  void GiveScan(std::shared_ptr<TScanNode> pScan, TTreeScan* pEngine) {
    if (!pScan || !pEngine) return;
    Close();
    fScan = std::move(pScan);
    fEngine = pEngine;
  }
  // The scan of the sub-folder the current entry is, when it was scanned;
  // taken once.
  std::shared_ptr<TScanNode> TakeChildScan() { return fScanned ? std::move(fScanned->Child) : nullptr; }
  TTreeScan* Engine() const { return fEngine; }

  // Opens the folder for a pass over its entries. False with pError set when
  // it cannot be opened.
  bool Start(TOSError& pError) {
    std::shared_ptr<TScanNode> lScan = std::move(fScan);
    TTreeScan* lEngine = lScan ? fEngine : nullptr;
    Close();
    if (!lScan) {
      // A folder the scan of the one above did not reach (the root, or one
      // below a folder the walk read itself) begins a scan of its own.
      lEngine = TTreeScan::ForWalk();
      if (lEngine && !fParent) {
        if (TDirectory::ReadableFromAnyThread(fName)) lScan = lEngine->Begin(nullptr, fName, fFollowLink);
        else TTreeScan::StopForWalk();
      } else if (lEngine && fParent->fDirectory && !fParent->fScan) {
        lScan = lEngine->Begin(fParent->fDirectory, fName, false);
      }
    }
    if (lScan && StartScanned(std::move(lScan), lEngine)) return true;
    fDirectory = OpenFresh(pError);
    if (!fDirectory) return false;
    fStarted = true;
    Enlist();
    TFolderReadAhead::EnteringForWalk([this](int& pDepth) {
      pDepth = 0;
      for (const TFolderReader* lReader = this; lReader->fParent; lReader = lReader->fParent.get()) ++pDepth;
      return Path();
    });
    ForgetParentPath();
    return true;
  }

  // The next entry of the pass; false at its end, with pError set when the
  // folder could not be read to the end.
  bool NextEntry(TOSError& pError) {
    pError = {};
    if (fScan) return NextScanned(pError);
    if (fInMemory) {
      if (fRestIndex < fRest.size()) {
        const TParkedEntry& lEntry = fRest[fRestIndex++];
        fCurrent.Name = lEntry.Name.c_str();
        fCurrent.NameLength = lEntry.Name.size();
        fCurrent.Kind = lEntry.Kind;
        return true;
      }
      pError = fRestError;
      return false;
    }
    while (!fDirectory->NextEntry(fCurrent))
      if (!TFolderReadAhead::ReadBatchForWalk(*fDirectory, pError)) return false;
    return true;
  }

  // Ends the pass and lets go of the handle and the entries.
  void Close() {
    if (fScan) {
      fEngine->Done(std::move(fBatch));
      // A scan read to its end holds nothing more.
      if (!fScanEnded) fEngine->Done(fScan);
      fScan.reset();
      fBatch.reset();
      fBatchIndex = 0;
      fScanned = nullptr;
      fScanEnded = false;
      fScanError = {};
    }
    Delist();
    fDirectory.reset();
    fStarted = false;
    fInMemory = false;
    fRest.clear();
    fRest.shrink_to_fit();
    fRestIndex = 0;
    fRestError = {};
    fCurrent = {};
    fPath.clear();
    fPath.shrink_to_fit();
  }

  // The open folder, reopened when it was let go of; nullptr with pError set
  // when it cannot be reopened.
  std::shared_ptr<TDirectory> Handle(TOSError& pError) {
    pError = {};
    if (fDirectory) {
      Touch();
      return fDirectory;
    }
    auto lDirectory = OpenFresh(pError);
    if (!lDirectory) return nullptr;
    if (fStarted) {
      fDirectory = lDirectory;
      Enlist();
    }
    return lDirectory;
  }

  bool StatEntry(const char* pName, TFileStatus& pStatus, TOSError& pError) {
    if (fScanned && pName == fCurrent.Name) {
      pError = fScanned->StatusError;
      if (pError) return false;
      pStatus = fScanned->Status;
      return true;
    }
    if (fDirectory) return fDirectory->StatEntry(pName, pStatus, pError);
    auto lDirectory = Handle(pError);
    return lDirectory && lDirectory->StatEntry(pName, pStatus, pError);
  }

  int64_t ClusterSize() {
    TOSError lError;
    auto lDirectory = Handle(lError);
    return lDirectory ? lDirectory->ClusterSize() : 0;
  }

  static void SetBudget(size_t pBudget) { sBudget = pBudget; }

 private:
  struct TParkedEntry {
    std::string Name;
    TEntryKind Kind;
  };

  std::string BuildPath() const {
    std::vector<const TFolderReader*> lChain;
    const TFolderReader* lTop = this;
    for (; lTop->fParent && lTop->fPath.empty(); lTop = lTop->fParent.get()) lChain.push_back(lTop);
    std::string lPath = lTop->fParent ? lTop->fPath : lTop->fName;
    if (lTop->fParent == nullptr && lTop == this) return lPath;
    size_t lLength = lPath.size();
    for (const TFolderReader* lReader : lChain) lLength += lReader->fName.size() + 1;
    lPath.reserve(lLength);
    for (auto lIt = lChain.rbegin(); lIt != lChain.rend(); ++lIt) {
      if (!TPath::EndsWithPathDelimiter(lPath)) lPath.push_back(TPath::Delimiter());
      lPath.append((*lIt)->fName);
    }
    return lPath;
  }

  // A new handle on this folder, opened below the nearest ancestor that is
  // open, or by path; the ancestors on the way are opened only to get here.
  std::shared_ptr<TDirectory> OpenFresh(TOSError& pError) {
    std::vector<TFolderReader*> lChain;
    TFolderReader* lTop = this;
    while (lTop->fParent && !(lTop != this && lTop->fDirectory)) {
      lChain.push_back(lTop);
      lTop = lTop->fParent.get();
    }
    std::shared_ptr<TDirectory> lDirectory;
    if (lTop != this && lTop->fDirectory) {
      lDirectory = lTop->fDirectory;
      lTop->Touch();
    } else {
      lDirectory = TDirectory::Open(lTop->fName, lTop->fFollowLink, pError);
      if (!lDirectory || lTop == this) return lDirectory;
      if (lTop->fStarted) {
        lTop->fDirectory = lDirectory;
        lTop->Enlist();
      }
    }
    for (auto lIt = lChain.rbegin(); lIt != lChain.rend(); ++lIt) {
      lDirectory = TDirectory::OpenChild(*lDirectory, (*lIt)->fName, pError);
      if (!lDirectory) return nullptr;
      // An ancestor still in a pass keeps its handle: the walk comes back to
      // it soon, and climbing a deep tree then reopens only every so often.
      if (*lIt != this && (*lIt)->fStarted) {
        (*lIt)->fDirectory = lDirectory;
        (*lIt)->Enlist();
      }
    }
    return lDirectory;
  }

  // Takes the first batch of pScan; false when the folder could not be
  // opened there (the walk then opens it itself, and reports what fails).
  bool StartScanned(std::shared_ptr<TScanNode> pScan, TTreeScan* pEngine) {
    TOSError lError;
    bool lNotOpened = false;
    std::unique_ptr<TScanBatch> lBatch = pEngine->Take(pScan, lError, lNotOpened);
    if (lNotOpened) {
      pEngine->Done(pScan);
      return false;
    }
    fScan = std::move(pScan);
    fEngine = pEngine;
    fBatch = std::move(lBatch);
    fBatchIndex = 0;
    fScanEnded = !fBatch;
    fScanError = lError;
    fStarted = true;
    ForgetParentPath();
    return true;
  }

  bool NextScanned(TOSError& pError) {
    for (;;) {
      if (fBatch && fBatchIndex < fBatch->Entries.size()) {
        fScanned = &fBatch->Entries[fBatchIndex++];
        fCurrent.Name = fBatch->Name(*fScanned);
        fCurrent.NameLength = fScanned->NameLength;
        fCurrent.Kind = fScanned->Kind;
        return true;
      }
      fScanned = nullptr;
      fCurrent = {};
      if (fScanEnded) {
        pError = fScanError;
        return false;
      }
      bool lNotOpened = false;
      fBatch = fEngine->Take(fScan, fScanError, lNotOpened, std::move(fBatch));
      fBatchIndex = 0;
      fScanEnded = !fBatch;
    }
  }

  // Only the folder being read keeps its path; the one above builds its
  // own again from this chain when the walk comes back to it.
  void ForgetParentPath() {
    if (fParent) {
      fParent->fPath.clear();
      fParent->fPath.shrink_to_fit();
    }
  }

  // Reads the rest of the pass into memory and lets go of the handle.
  void Park() {
    // A scanned folder's entries are in memory already.
    if (!fInMemory && !fScan) {
      if (fCurrent.Name != nullptr) {
        fCurrentName.assign(fCurrent.Name, fCurrent.NameLength);
        fCurrent.Name = fCurrentName.c_str();
      }
      TDirEntry lEntry;
      for (;;) {
        if (fDirectory->NextEntry(lEntry)) {
          fRest.push_back({std::string(lEntry.Name, lEntry.NameLength), lEntry.Kind});
          continue;
        }
        if (!fDirectory->ReadBatch(fRestError)) break;
      }
      fInMemory = true;
    }
    Delist();
    fDirectory.reset();
    fPath.clear();
    fPath.shrink_to_fit();
  }

  // The process-wide list of readers holding a handle, least recently used first.
  static size_t Budget() {
    if (sBudget == 0) {
      uint64_t lLimit = TProcess::OpenFileLimit();
      sBudget = static_cast<size_t>(std::clamp<uint64_t>(lLimit / 4, 4, 256));
    }
    return sBudget;
  }
  void Enlist() {
    if (fListed) return;
    fOlder = sNewest;
    fNewer = nullptr;
    if (sNewest) sNewest->fNewer = this;
    sNewest = this;
    if (!sOldest) sOldest = this;
    fListed = true;
    ++sOpenCount;
    while (sOpenCount > Budget() && sOldest != this) sOldest->Park();
  }
  void Delist() {
    if (!fListed) return;
    (fOlder ? fOlder->fNewer : sOldest) = fNewer;
    (fNewer ? fNewer->fOlder : sNewest) = fOlder;
    fOlder = fNewer = nullptr;
    fListed = false;
    --sOpenCount;
  }
  void Touch() {
    if (!fListed || sNewest == this) return;
    Delist();
    Enlist();
  }

  std::shared_ptr<TFolderReader> fParent;  // nullptr: fName is a whole path
  std::string fName;
  bool fFollowLink;
  std::shared_ptr<TDirectory> fDirectory;
  bool fStarted = false;
  TDirEntry fCurrent;
  std::string fPath;  // kept only while open
  // After parking: the entries of the pass not yet handed out.
  bool fInMemory = false;
  std::vector<TParkedEntry> fRest;
  size_t fRestIndex = 0;
  TOSError fRestError;
  std::string fCurrentName;
  // A folder scanned ahead: its batches, and the current entry's place.
  std::shared_ptr<TScanNode> fScan;
  TTreeScan* fEngine = nullptr;
  std::unique_ptr<TScanBatch> fBatch;
  size_t fBatchIndex = 0;
  TScanEntry* fScanned = nullptr;
  bool fScanEnded = false;
  TOSError fScanError;

  bool fListed = false;
  TFolderReader* fOlder = nullptr;
  TFolderReader* fNewer = nullptr;
  static inline TFolderReader* sOldest = nullptr;
  static inline TFolderReader* sNewest = nullptr;
  static inline size_t sOpenCount = 0;
  static inline size_t sBudget = 0;
};

// ---- TCustomNTApiEnumerator ----

TCustomNTApiEnumerator::TCustomNTApiEnumerator(const std::string& pPath,
                                               const THierarchicalEnumeratorOptions& pOptions)
    : TBaseFileSystemEnumerator(pPath, pOptions) {
  // The root (a link given on the command line) is resolved.
  fFolder = std::make_shared<TFolderReader>(nullptr, pPath, !fOptions.RootEnumerator);
}

TCustomNTApiEnumerator::TCustomNTApiEnumerator(std::shared_ptr<TFolderReader> pFolder,
                                               const THierarchicalEnumeratorOptions& pOptions,
                                               std::optional<bool> pParentWasSymLink)
    : TBaseFileSystemEnumerator(pFolder->Parent() ? std::string(".") : pFolder->Name(), pOptions),
      fFolder(std::move(pFolder)) {
  // A child's path lives in the folder chain; fPath is not used for it.
  if (fFolder->Parent()) fPath.clear();
  fParentWasSymLink = pParentWasSymLink;
}

TCustomNTApiEnumerator::~TCustomNTApiEnumerator() { fFolder->Close(); }

std::string TCustomNTApiEnumerator::GetEnumeratedPath() { return fFolder->Path(); }

std::string TCustomNTApiEnumerator::GetFullPath() {
  // Not kept: the folders above the current one would each hold a path.
  if (!fHasEntry) return std::string();
  const TDirEntry& lEntry = fFolder->Current();
  std::string lPath = AddPathDelimiter(fFolder->Path());
  lPath.append(lEntry.Name, lEntry.NameLength);
  return lPath;
}

void TCustomNTApiEnumerator::Open() {
  const std::string lPath = fFolder->Path();
  LogOnForPath(fOptions, lPath);
  TOSError lError;
  if (!fFolder->Start(lError) && IsAccessDeniedError(lError.Code) &&
      !fOptions.Has(heoUseBackupPrivilege) && TPrivilegeGate::TryPrivilege("SeBackupPrivilege"))
    fFolder->Start(lError);
  if (!fFolder->IsStarted()) {
    if (lError.Code == ERROR_FILE_NOT_FOUND_CODE) lError.Code = ERROR_PATH_NOT_FOUND_CODE;
    throw EOSError(lError, lPath);
  }
}

void TCustomNTApiEnumerator::Close() {
  fFolder->Close();
  fHasEntry = false;
  fStatusRead = false;
  ForgetStreamsAndLinks();
}

bool TCustomNTApiEnumerator::Next() {
  if (!fFolder->IsStarted()) Open();
  fHasEntry = false;
  fStatusRead = false;
  fCheckedForCompressedFileSize = false;
  ForgetStreamsAndLinks();
  for (;;) {
    TOSError lError;
    if (!fFolder->NextEntry(lError)) {
      if (lError) {
        // A folder that fails half-way is reported, not cut short in silence.
        std::string lPath = fFolder->Path();
        Close();
        throw EOSError(lError, lPath);
      }
      Close();
      return false;
    }
    if (fFolder->Current().IsDotOrDotDot()) continue;
    fHasEntry = true;
    return true;
  }
}

void TCustomNTApiEnumerator::Reset() { Close(); }

const TFileStatus& TCustomNTApiEnumerator::Status() {
  if (!fStatusRead) {
    TOSError lError;
    if (!fFolder->StatEntry(fFolder->Current().Name, fStatus, lError))
      throw EOSError(lError, GetFullPath());
    fStatusRead = true;
  }
  return fStatus;
}

bool TCustomNTApiEnumerator::SeenStatus(TFileStatus& pStatus) {
  if (!fHasEntry) return false;
  try {
    pStatus = Status();
  } catch (const EOSError&) {
    return false;
  }
  return true;
}

std::string TCustomNTApiEnumerator::GetObjectName() {
  if (!fHasEntry) return std::string();
  const TDirEntry& lEntry = fFolder->Current();
  return std::string(lEntry.Name, lEntry.NameLength);
}

TAttributes TCustomNTApiEnumerator::GetAttributes() {
  if (fOptions.Has(heoTrackHardLinksAndADS)) CheckStreamsAndLinks();
  CheckZeroAllocation();
  return Status().Attributes;
}

void TCustomNTApiEnumerator::CheckZeroAllocation() {
  if (fCheckedForCompressedFileSize) return;
  fCheckedForCompressedFileSize = true;
  if (TFiles::StatusHoldsOnDiskSize()) return;
  const TFileStatus& lStatus = Status();
  const TAttributes lAttributes = lStatus.Attributes;
  const TAttributes lSparseLink = FILE_ATTRIBUTE_SPARSE_BIT | FILE_ATTRIBUTE_REPARSE_POINT_BIT;
  if (lStatus.AllocationSize > 0 || GetPlainSize() == 0 || (lAttributes & FILE_ATTRIBUTE_OFFLINE_BIT) != 0 ||
      (lAttributes & lSparseLink) == lSparseLink)
    return;
  int64_t lOnDisk = OnDiskSize(GetFullPath(), lAttributes).value_or(NOT_DETERMINED);
  fStatus.AllocationSize = lOnDisk;
  if (lOnDisk > 0) fStatus.Attributes |= FILE_ATTRIBUTE_COMPRESSED_BIT;
}

bool TCustomNTApiEnumerator::CheckStreamsAndLinks() {
  if (fADSSize != NOT_DETERMINED) return fHasStreams;
  fADSSize = 0;
  fHasStreams = false;
  fNumberOfHardLinks = 1;
  if (!fHasEntry) return false;
  try {
    fNumberOfHardLinks = Status().NumberOfLinks;
  } catch (const EOSError&) {
    return false;
  }
  const int64_t lClusterSize = ClusterSize();
  // The system keeps no compressed size apart from the allocation, so there
  // is no extra allocation to add for it.
  std::vector<TStreamInfo> lStreams;
  TOSError lError;
  if (TFileStreams::ListStreams(GetFullPath(), lStreams, lError)) {
    fHasStreams = !lStreams.empty();
    for (const TStreamInfo& lStream : lStreams)
      if (lStream.AllocationSize >= lClusterSize) fADSSize += lStream.AllocationSize;
  }
  if (fHasStreams) fStatus.Attributes |= FILE_ATTRIBUTE_ADS_BIT;
  return fHasStreams;
}

int64_t TCustomNTApiEnumerator::ClusterSize() {
  if (fOptions.ClusterSize == 0) fOptions.ClusterSize = fFolder->ClusterSize();
  return fOptions.ClusterSize;
}

bool TCustomNTApiEnumerator::IsFolder() {
  // The entry type answers without a status query, except for links (a link
  // to a folder counts as a folder) and where the file system does not say.
  TEntryKind lKind = fFolder->Current().Kind;
  if (lKind != TEntryKind::ekUnknown && lKind != TEntryKind::ekLink) return lKind == TEntryKind::ekFolder;
  return (GetAttributes() & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0;
}

int64_t TCustomNTApiEnumerator::GetPlainSize() { return IsFolder() ? 0 : Status().Size; }

int64_t TCustomNTApiEnumerator::GetSizeOnStorage() {
  CheckZeroAllocation();
  int64_t lAllocated = Status().AllocationSize;
  if (lAllocated < ClusterSize()) lAllocated = 0;
  if (fOptions.Has(heoTrackHardLinksAndADS) && CheckStreamsAndLinks()) lAllocated += fADSSize;
  return lAllocated;
}

TTarnFileTime TCustomNTApiEnumerator::GetLastAccessDate() { return Status().LastAccessTime; }
TTarnFileTime TCustomNTApiEnumerator::GetLastChangeDate() { return Status().LastWriteTime; }
TTarnFileTime TCustomNTApiEnumerator::GetCreationDate() { return Status().CreationTime; }

void TCustomNTApiEnumerator::SetAttributes(TAttributes pAttributes) {
  Status();
  fStatus.Attributes = pAttributes;
}

IHierarchicalEnumeratorPtr TCustomNTApiEnumerator::Clone() {
  auto lFolder = std::make_shared<TFolderReader>(fFolder->Parent(), fFolder->Name(), fFolder->FollowLink());
  return std::make_shared<TCustomNTApiEnumerator>(lFolder, fOptions, fParentWasSymLink);
}

IHierarchicalEnumeratorPtr TCustomNTApiEnumerator::GetChildHierarchicalEnumerator() {
  if (!HasCurrentItem() || !IsFolder() || !MayDescend()) return nullptr;
  bool lIsLink = (GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0;
  // A child is opened below this folder without following a link, so that
  // neither length nor depth has a limit; a link the walk follows is opened
  // by its path, so that it is resolved.
  auto lFolder = lIsLink ? std::make_shared<TFolderReader>(nullptr, GetFullPath(), true)
                         : std::make_shared<TFolderReader>(fFolder, GetObjectName(), false);
  if (!lIsLink) lFolder->GiveScan(fFolder->TakeChildScan(), fFolder->Engine());
  return std::make_shared<TCustomNTApiEnumerator>(lFolder, ChildOptions(), lIsLink);
}

void TCustomNTApiEnumerator::SetOpenFolderBudget(size_t pBudget) { TFolderReader::SetBudget(pBudget); }

IHierarchicalEnumeratorPtr TCustomNTApiEnumerator::CreateForObject(
    const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  if (!NativeEnumerationAllowed(pOptions) || TWebDavPaths::IsWebDavPath(pPath))
    return TCustomFileSystemEnumerator::CreateForObject(pPath, pOptions);
  // An empty path names no object, as a missing one.
  if (pPath.empty()) throw EOSError(ERROR_PATH_NOT_FOUND_CODE, pPath);
  auto lObject = std::make_shared<TObjectEnumerator>(pPath, pOptions, TFileStatus{});
  lObject->Load();
  return lObject;
}

IHierarchicalEnumeratorPtr TCustomNTApiEnumerator::CreateForObject(const std::string& pPath) {
  return CreateForObject(pPath, THierarchicalEnumeratorOptions::Empty());
}

TEnumeratorClass TNTApiEnumerator::Class() {
  return TEnumeratorClass{
      "TNTApiEnumerator",
      [](const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions)
          -> IHierarchicalEnumeratorPtr {
        // The legacy switch hands folders to the classic enumerator, unless
        // the native one is forced.
        if (!NativeEnumerationAllowed(pOptions) || TWebDavPaths::IsWebDavPath(pPath)) return nullptr;
        auto lPath = AcceptedPath(pPath);
        if (!lPath) return nullptr;
        return std::make_shared<TNTApiEnumerator>(*lPath, pOptions);
      }};
}
