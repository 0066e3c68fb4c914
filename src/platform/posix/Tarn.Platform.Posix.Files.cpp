#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Http.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "platform/posix/Tarn.Platform.Posix.Smb.h"
#include "platform/posix/Tarn.Platform.Posix.StatusAhead.h"

namespace {
TOSError LastError() { return ErrnoToOSError(errno); }

// A path on a share: "//server/share..." (the folder interface hands it to
// the SMB client). A server alone is no folder of a share, and a WebDAV
// path ("//host@SSL/dav", ".../DavWWWRoot/...") goes to the HTTP client.
inline bool IsNetworkPath(const std::string& pPath) {
  if (pPath.size() < 5 || pPath[0] != '/' || pPath[1] != '/' || pPath[2] == '/') return false;
  const size_t lSlash = pPath.find('/', 3);
  return lSlash != std::string::npos && lSlash + 1 < pPath.size() && pPath[lSlash + 1] != '/' &&
         !TWebDavPaths::IsWebDavUncPath(pPath);
}

// The handle value of an object on a share.
constexpr intptr_t SMB_OBJECT = -2;

int RetryOpenAt(int pDirFd, const char* pName, int pFlags) {
  return WithReadCapabilityOnDenial([&] {
    int lFd;
    do lFd = openat(pDirFd, pName, pFlags); while (lFd < 0 && errno == EINTR);
    return lFd;
  });
}

// Opens pPath component by component, so that its length has no limit.
// Answers the folder that holds the last component (in pParentFd) and that
// component (in pLast); "/" alone has the last component ".".
bool OpenParentStepwise(const std::string& pPath, int& pParentFd, std::string& pLast) {
  int lFd = pPath.starts_with('/') ? RetryOpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                   : RetryOpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (lFd < 0) return false;
  std::vector<std::string> lParts;
  size_t lStart = 0;
  while (lStart <= pPath.size()) {
    size_t lEnd = pPath.find('/', lStart);
    if (lEnd == std::string::npos) lEnd = pPath.size();
    if (lEnd > lStart) lParts.emplace_back(pPath.substr(lStart, lEnd - lStart));
    lStart = lEnd + 1;
  }
  if (lParts.empty()) lParts.emplace_back(".");
  for (size_t i = 0; i + 1 < lParts.size(); ++i) {
    int lNext = RetryOpenAt(lFd, lParts[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int lSaved = errno;
    close(lFd);
    if (lNext < 0) {
      errno = lSaved;
      return false;
    }
    lFd = lNext;
  }
  pParentFd = lFd;
  pLast = lParts.back();
  return true;
}

TEntryKind KindOfMode(unsigned pMode) {
  switch (pMode & S_IFMT) {
    case S_IFREG: return TEntryKind::ekFile;
    case S_IFDIR: return TEntryKind::ekFolder;
    case S_IFLNK: return TEntryKind::ekLink;
    case S_IFCHR: case S_IFBLK: return TEntryKind::ekDevice;
    case S_IFIFO: return TEntryKind::ekFifo;
    case S_IFSOCK: return TEntryKind::ekSocket;
    default: return TEntryKind::ekUnknown;
  }
}

TEntryKind KindOfDirentType(unsigned char pType) {
  switch (pType) {
    case DT_REG: return TEntryKind::ekFile;
    case DT_DIR: return TEntryKind::ekFolder;
    case DT_LNK: return TEntryKind::ekLink;
    case DT_CHR: case DT_BLK: return TEntryKind::ekDevice;
    case DT_FIFO: return TEntryKind::ekFifo;
    case DT_SOCK: return TEntryKind::ekSocket;
    default: return TEntryKind::ekUnknown;
  }
}

// Opens pPath with pFlags; a path too long for one call is opened step by
// step below its parents. Answers -1 with errno set on failure.
int OpenAnyLength(const std::string& pPath, int pFlags) {
  int lFd = -1;
  if (pPath.size() < PATH_MAX) lFd = RetryOpenAt(AT_FDCWD, pPath.c_str(), pFlags);
  if (lFd < 0 && (pPath.size() >= PATH_MAX || errno == ENAMETOOLONG)) {
    int lParent;
    std::string lLast;
    if (OpenParentStepwise(pPath, lParent, lLast)) {
      lFd = RetryOpenAt(lParent, lLast.c_str(), pFlags);
      int lSaved = errno;
      close(lParent);
      errno = lSaved;
    }
  }
  return lFd;
}
}  // namespace

TPathAt::TPathAt(const std::string& pPath) {
  if (pPath.size() < PATH_MAX) {
    fName = fPath = pPath;
    return;
  }
  int lParent;
  if (!OpenParentStepwise(pPath, lParent, fName)) {
    fOpen = false;
    return;
  }
  fDirFd = lParent;
  fPath = "/proc/self/fd/" + std::to_string(lParent) + "/" + fName;
}

TPathAt::~TPathAt() {
  if (fDirFd != AT_FDCWD) close(fDirFd);
}

namespace {
TTarnFileTime ToFileTime(const struct statx_timestamp& pTime) {
  return UnixTimeToFileTime(pTime.tv_sec, pTime.tv_nsec);
}

// Hidden means the name begins with "." ("." and ".." themselves are not names).
bool IsHiddenName(std::string_view pName) {
  return pName.starts_with('.') && pName != "." && pName != "..";
}

// The last component of a path, without trailing delimiters.
std::string_view LastComponent(std::string_view pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.remove_suffix(1);
  size_t lSlash = pPath.rfind('/');
  return lSlash == std::string_view::npos ? pPath : pPath.substr(lSlash + 1);
}

constexpr unsigned STATX_WANTED = TStatusEngine::QUERY_MASK;

// Fills pStatus from a statx record. pDirFd and pName are used to look
// through a symbolic link (a link to a folder is shown as 0x410, as Windows
// shows folder links), unless pTarget already tells; pFolderDevice tells
// mount roots apart where the kernel does not flag them.
void FillStatus(const struct statx& pStx, int pDirFd, const char* pName,
                std::string_view pHiddenTestName, bool pHaveFolderDevice, uint32_t pDevMajor,
                uint32_t pDevMinor, TFileStatus& pStatus, TLinkTarget pTarget = TLinkTarget::ltNotAsked) {
  pStatus.Kind = KindOfMode(pStx.stx_mode);
  TAttributes lAttributes = 0;
  switch (pStatus.Kind) {
    case TEntryKind::ekFolder: {
      lAttributes |= FILE_ATTRIBUTE_DIRECTORY_BIT;
      bool lMountRoot;
      if (pStx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        lMountRoot = (pStx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      else
        lMountRoot = pHaveFolderDevice &&
                     (pStx.stx_dev_major != pDevMajor || pStx.stx_dev_minor != pDevMinor);
      if (lMountRoot) lAttributes |= FILE_ATTRIBUTE_REPARSE_POINT_BIT;
      break;
    }
    case TEntryKind::ekLink: {
      lAttributes |= FILE_ATTRIBUTE_REPARSE_POINT_BIT;
      struct stat lFollowed;
      if (pTarget == TLinkTarget::ltNotAsked)
        pTarget = WithReadCapabilityOnDenial([&] { return fstatat(pDirFd, pName, &lFollowed, 0); }) == 0 &&
                          S_ISDIR(lFollowed.st_mode)
                      ? TLinkTarget::ltFolder
                      : TLinkTarget::ltOther;
      if (pTarget == TLinkTarget::ltFolder) lAttributes |= FILE_ATTRIBUTE_DIRECTORY_BIT;
      break;
    }
    case TEntryKind::ekDevice: case TEntryKind::ekFifo: case TEntryKind::ekSocket:
      lAttributes |= FILE_ATTRIBUTE_SYSTEM_BIT;
      break;
    default: break;
  }
  if ((pStx.stx_mode & S_IWUSR) == 0) lAttributes |= FILE_ATTRIBUTE_READONLY_BIT;
  if (IsHiddenName(pHiddenTestName)) lAttributes |= FILE_ATTRIBUTE_HIDDEN_BIT;
  if (pStx.stx_attributes & STATX_ATTR_COMPRESSED) lAttributes |= FILE_ATTRIBUTE_COMPRESSED_BIT;
  if (pStx.stx_attributes & STATX_ATTR_ENCRYPTED) lAttributes |= FILE_ATTRIBUTE_ENCRYPTED_BIT;

  pStatus.Size = static_cast<int64_t>(pStx.stx_size);
  pStatus.AllocationSize = static_cast<int64_t>(pStx.stx_blocks) * 512;
  if (pStatus.Kind == TEntryKind::ekFile && pStatus.AllocationSize < pStatus.Size)
    lAttributes |= FILE_ATTRIBUTE_SPARSE_BIT;
  pStatus.Attributes = lAttributes;
  pStatus.CreationTime = (pStx.stx_mask & STATX_BTIME) ? ToFileTime(pStx.stx_btime) : 0;
  pStatus.LastAccessTime = ToFileTime(pStx.stx_atime);
  pStatus.LastWriteTime = ToFileTime(pStx.stx_mtime);
  pStatus.ChangeTime = ToFileTime(pStx.stx_ctime);
  pStatus.NumberOfLinks = pStx.stx_nlink;
  pStatus.FileIndex = pStx.stx_ino;
  pStatus.OwnerId = pStx.stx_uid;
  pStatus.GroupId = pStx.stx_gid;
}
}  // namespace

TDirectory::TDirectory(intptr_t pHandle) : fHandle(pHandle) {}

std::shared_ptr<TDirectory> TDirectory::OpenSmbFolder(const std::string& pPath, TOSError& pError) {
  auto lListing = TSmbFiles::OpenFolder(pPath, pError);
  if (!lListing) return nullptr;
  std::shared_ptr<TDirectory> lDirectory(new TDirectory(-1));
  lDirectory->fSmb = std::move(lListing);
  return lDirectory;
}

namespace {
// Folder buffers kept for the next folders: a walk through many small
// folders would otherwise have the allocator give 64 KB back to the system
// and ask for it again at every folder (a system call and a flush of the
// address translations of every core each time). A folder gives its buffer
// back once it is read to its end, before the next is opened: two are
// enough.
constexpr size_t SPARE_BUFFERS = 2;
thread_local std::vector<std::unique_ptr<char[]>> tSpareBuffers;
}  // namespace

TDirectory::~TDirectory() {
  fAhead.reset();  // its queries name this folder
  if (fHandle >= 0) close(static_cast<int>(fHandle));
  if (fBuffer && tSpareBuffers.size() < SPARE_BUFFERS) tSpareBuffers.push_back(std::move(fBuffer));
}

std::shared_ptr<TDirectory> TDirectory::Open(const std::string& pPath, bool pFollowLink,
                                             TOSError& pError) {
  pError = {};
  if (IsNetworkPath(pPath)) return OpenSmbFolder(pPath, pError);
  int lFd = OpenAnyLength(pPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (pFollowLink ? 0 : O_NOFOLLOW));
  if (lFd < 0) {
    pError = LastError();
    return nullptr;
  }
  return std::shared_ptr<TDirectory>(new TDirectory(lFd));
}

std::shared_ptr<TDirectory> TDirectory::OpenChild(const TDirectory& pParent,
                                                  const std::string& pName, TOSError& pError) {
  pError = {};
  if (pParent.fSmb) {
    std::string lPath = pParent.fSmb->Path;
    if (!lPath.ends_with('/')) lPath += '/';
    return OpenSmbFolder(lPath + pName, pError);
  }
  int lFd = RetryOpenAt(pParent.fHandle, pName.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (lFd < 0) {
    pError = LastError();
    return nullptr;
  }
  return std::shared_ptr<TDirectory>(new TDirectory(lFd));
}

bool TDirectory::ReadableFromAnyThread(const std::string& pPath) { return !IsNetworkPath(pPath); }

bool TDirectory::ReadBatch(TOSError& pError) {
  pError = {};
  fBufferIndex = 0;
  fBufferUsed = 0;
  // Allocated on first use: a folder opened only to reach a sub-folder or to
  // stat its entries needs none.
  if (fSmb) return TSmbFiles::ReadBatch(*fSmb, pError);
  if (!fBuffer) {
    if (tSpareBuffers.empty()) {
      fBuffer.reset(new char[BATCH_SIZE]);
    } else {
      fBuffer = std::move(tSpareBuffers.back());
      tSpareBuffers.pop_back();
    }
  }
  fCurrentRecord = SIZE_MAX;
  // The queries still out name entries of the buffer about to be reused.
  if (fAhead) fAhead->NewBatch(nullptr, 0);
  long lRead;
  do lRead = syscall(SYS_getdents64, fHandle, fBuffer.get(), BATCH_SIZE);
  while (lRead < 0 && errno == EINTR);
  if (lRead < 0) {
    pError = LastError();
    return false;
  }
  fBufferUsed = static_cast<size_t>(lRead);
  if (lRead == 0) {
    // Read to its end: a folder kept open for its sub-folders to be opened
    // in it holds no buffer meanwhile.
    if (tSpareBuffers.size() < SPARE_BUFFERS) tSpareBuffers.push_back(std::move(fBuffer));
    fBuffer.reset();
    return false;
  }
  if (!fAhead && !fEntriesOnly)
    if (TStatusEngine* lEngine = TStatusEngine::Get())
      fAhead = std::make_unique<TStatusWindow>(*lEngine, static_cast<int>(fHandle));
  if (fAhead) fAhead->NewBatch(fBuffer.get(), fBufferUsed);
  return lRead > 0;
}

void TDirectory::PrefetchStatusRecords() {
  if (fSmb || fBufferUsed == 0 || !TStatusWindow::WalkAsksMost()) return;
  // ext4 reads 32 blocks of its inode table at once: 512 records of 256
  // bytes, those of about as many inode numbers in a row. Other file
  // systems keep the records of close numbers close together too.
  constexpr uint64_t RECORDS_READ_AT_ONCE = 512;
  // The stretches this thread had read lately. Those of two file systems
  // may be taken for each other: one stretch is then read by the walk.
  thread_local std::array<uint64_t, 64> tRead{};
  for (size_t lOffset = 0; lOffset < fBufferUsed;) {
    const auto* lRecord = reinterpret_cast<const TLinuxDirent64*>(fBuffer.get() + lOffset);
    lOffset += lRecord->d_reclen;
    // Opening a folder to read it reads its own record.
    if (lRecord->d_type == DT_DIR || lRecord->d_ino == 0) continue;
    const uint64_t lStretch = lRecord->d_ino / RECORDS_READ_AT_ONCE + 1;
    uint64_t& lSlot = tRead[lStretch % tRead.size()];
    if (lSlot == lStretch) continue;
    lSlot = lStretch;
    struct statx lStx;
    statx(static_cast<int>(fHandle), lRecord->d_name, TStatusEngine::QUERY_FLAGS, STATX_TYPE, &lStx);
  }
}

bool TDirectory::NextEntry(TDirEntry& pEntry) {
  if (fSmb) [[unlikely]] {
    if (fSmb->Index >= fSmb->Batch.size()) return false;
    fSmb->Current = fSmb->Index++;
    const TFindData& lData = fSmb->Batch[fSmb->Current];
    pEntry.Name = lData.Name.c_str();
    pEntry.NameLength = lData.Name.size();
    pEntry.Kind = lData.Status.Kind;
    return true;
  }
  if (fBufferIndex >= fBufferUsed) return false;
  auto* lRecord = reinterpret_cast<TLinuxDirent64*>(fBuffer.get() + fBufferIndex);
  fCurrentRecord = fBufferIndex;
  if (fAhead) fAhead->MovedTo(fBufferIndex);
  fBufferIndex += lRecord->d_reclen;
  pEntry.Name = lRecord->d_name;
  pEntry.NameLength = std::strlen(lRecord->d_name);
  pEntry.Kind = KindOfDirentType(lRecord->d_type);
  return true;
}

bool TDirectory::StatEntry(const char* pName, TFileStatus& pStatus, TOSError& pError) const {
  if (fSmb) [[unlikely]] return TSmbFiles::StatEntry(*fSmb, pName, pStatus, pError);
  struct statx lStx;
  int lAnswerError = 0;
  TLinkTarget lTarget = TLinkTarget::ltNotAsked;
  // The current entry's status may have been asked for already. A query
  // the system denied is asked again here, where the backup privilege's
  // capability may be raised for it.
  const bool lAnswered = fAhead && fCurrentRecord != SIZE_MAX &&
                         pName == reinterpret_cast<TLinuxDirent64*>(fBuffer.get() + fCurrentRecord)->d_name &&
                         fAhead->Answer(lStx, lAnswerError, lTarget) && lAnswerError != EACCES;
  if (lAnswered ? lAnswerError != 0
                : WithReadCapabilityOnDenial([&] {
                    return statx(fHandle, pName, TStatusEngine::QUERY_FLAGS, STATX_WANTED, &lStx);
                  }) != 0) {
    pError = ErrnoToOSError(lAnswered ? lAnswerError : errno);
    return false;
  }
  bool lHaveDevice = false;
  if (S_ISDIR(lStx.stx_mode) && (lStx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) {
    // Asked once, by whichever thread comes first.
    std::call_once(fDeviceAsked, [this] {
      struct statx lFolder;
      if (statx(fHandle, "", AT_EMPTY_PATH, STATX_TYPE, &lFolder) == 0) {
        fDevMajor = lFolder.stx_dev_major;
        fDevMinor = lFolder.stx_dev_minor;
        fHaveDevice = true;
      }
    });
    lHaveDevice = fHaveDevice;
  }
  // A query answered with an error looked through nothing: lTarget is
  // then still not asked, and the link is looked through here.
  FillStatus(lStx, fHandle, pName, pName, lHaveDevice, lHaveDevice ? fDevMajor : 0, lHaveDevice ? fDevMinor : 0,
             pStatus, lTarget);
  return true;
}

bool TDirectory::StatusAskedApart() const { return fSmb == nullptr && fEntriesOnly; }

std::unique_ptr<TObjectHandle> TObjectHandle::Open(const std::string& pPath, TOSError& pError) {
  pError = {};
  // O_PATH needs no right on the object itself, only the search right on the
  // folders above it, as the folder open with backup semantics.
  int lFd = -1;
  if (IsNetworkPath(pPath)) {
    TFileStatus lStatus;
    if (!TSmbFiles::StatPath(pPath, lStatus, pError)) return nullptr;
    return std::unique_ptr<TObjectHandle>(new TObjectHandle(SMB_OBJECT, pPath));
  }
  if (pPath.empty()) errno = ENOENT;
  else lFd = OpenAnyLength(pPath, O_PATH | O_CLOEXEC);
  if (lFd < 0) {
    pError = LastError();
    return nullptr;
  }
  return std::unique_ptr<TObjectHandle>(new TObjectHandle(lFd, std::string(LastComponent(pPath))));
}

TObjectHandle::~TObjectHandle() {
  if (fHandle >= 0) close(fHandle);
}

bool TObjectHandle::Stat(TFileStatus& pStatus, TOSError& pError) const {
  if (fHandle == SMB_OBJECT) return TSmbFiles::StatPath(fName, pStatus, pError);
  struct statx lStx;
  if (statx(fHandle, "", AT_EMPTY_PATH, STATX_WANTED, &lStx) != 0) {
    pError = LastError();
    return false;
  }
  FillStatus(lStx, fHandle, "", fName, false, 0, 0, pStatus);
  return true;
}

int64_t TDirectory::ClusterSize() const {
  if (fSmb) return TSmbFiles::ClusterSize(fSmb->Path);
  struct statvfs lInfo;
  if (fstatvfs(fHandle, &lInfo) != 0) return 0;
  return static_cast<int64_t>(lInfo.f_bsize);
}

namespace TFiles {
bool StatPath(const std::string& pPath, bool pFollowLink, TFileStatus& pStatus, TOSError& pError) {
  pError = {};
  if (TWebDavPaths::IsWebDavUncPath(pPath)) return DavStat(pPath, pStatus, pError);
  if (pPath.empty()) {
    pError = ErrnoToOSError(ENOENT);
    return false;
  }
  if (IsNetworkPath(pPath)) return TSmbFiles::StatPath(pPath, pStatus, pError);
  const int lFlags = AT_NO_AUTOMOUNT | (pFollowLink ? 0 : AT_SYMLINK_NOFOLLOW);
  struct statx lStx;
  int lDirFd = AT_FDCWD;
  std::string lName = pPath;
  bool lOwnFd = false;
  int lResult = -1;
  if (pPath.size() < PATH_MAX)
    lResult = WithReadCapabilityOnDenial([&] { return statx(AT_FDCWD, pPath.c_str(), lFlags, STATX_WANTED, &lStx); });
  if (lResult != 0 && (pPath.size() >= PATH_MAX || errno == ENAMETOOLONG)) {
    if (OpenParentStepwise(pPath, lDirFd, lName)) {
      lOwnFd = true;
      lResult = WithReadCapabilityOnDenial([&] { return statx(lDirFd, lName.c_str(), lFlags, STATX_WANTED, &lStx); });
    }
  }
  if (lResult != 0) {
    pError = LastError();
    if (lOwnFd) close(lDirFd);
    return false;
  }
  // The hidden bit belongs to the last component, not to the whole path.
  FillStatus(lStx, lDirFd, lOwnFd ? lName.c_str() : pPath.c_str(), LastComponent(pPath), false, 0,
             0, pStatus);
  if (lOwnFd) close(lDirFd);
  return true;
}

namespace {
// The text of the symbolic link at pPath, of any length. False with errno
// set when pPath cannot be read or is no link (EINVAL).
bool ReadLinkText(const std::string& pPath, std::string& pTarget) {
  TPathAt lAt(pPath);
  if (!lAt.IsOpen()) return false;
  std::vector<char> lBuffer(256);
  for (;;) {
    ssize_t lLength = WithReadCapabilityOnDenial(
        [&] { return readlinkat(lAt.DirFd(), lAt.Name(), lBuffer.data(), lBuffer.size()); });
    if (lLength < 0) return false;
    if (static_cast<size_t>(lLength) < lBuffer.size()) {
      pTarget.assign(lBuffer.data(), static_cast<size_t>(lLength));
      return true;
    }
    lBuffer.resize(lBuffer.size() * 2);
  }
}

// The source of the mount whose root is pPath ("/dev/sda1", "tmpfs"); empty
// when pPath is no mount root. pError is set only when pPath cannot be read.
std::string MountSourceOf(const std::string& pPath, TOSError& pError) {
  struct statx lStx;
  TPathAt lAt(pPath);
  if (!lAt.IsOpen() ||
      WithReadCapabilityOnDenial([&] {
        return statx(lAt.DirFd(), lAt.Name(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &lStx);
      }) != 0) {
    pError = LastError();
    return std::string();
  }
  if (!(lStx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) ||
      !(lStx.stx_attributes & STATX_ATTR_MOUNT_ROOT) || !(lStx.stx_mask & STATX_MNT_ID))
    return std::string();
  FILE* lFile = fopen("/proc/self/mountinfo", "re");
  if (lFile == nullptr) return std::string();
  std::string lSource;
  char* lLine = nullptr;
  size_t lCapacity = 0;
  // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
  while (getline(&lLine, &lCapacity, lFile) > 0) {
    char* lEnd = nullptr;
    unsigned long long lId = strtoull(lLine, &lEnd, 10);
    if (lEnd == lLine || lId != lStx.stx_mnt_id) continue;
    const char* lSeparator = strstr(lLine, " - ");
    if (lSeparator == nullptr) break;
    std::string_view lRest(lSeparator + 3);
    size_t lTypeEnd = lRest.find(' ');
    if (lTypeEnd == std::string_view::npos) break;
    lRest.remove_prefix(lTypeEnd + 1);
    lSource = std::string(lRest.substr(0, lRest.find_first_of(" \n")));
    break;
  }
  free(lLine);
  fclose(lFile);
  return lSource;
}
}  // namespace

std::string GetLinkTarget(const std::string& pPath, TOSError& pError) {
  pError = {};
  std::string lTarget;
  if (ReadLinkText(pPath, lTarget)) return lTarget;
  // Not a symbolic link: a mount root's target is what is mounted there.
  if (errno == EINVAL) return MountSourceOf(pPath, pError);
  pError = LastError();
  return std::string();
}

std::string ReadLinkTarget(const std::string& pPath) {
  std::string lTarget;
  if (!ReadLinkText(pPath, lTarget)) lTarget.clear();
  return lTarget;
}

bool ReadLink(const std::string& pPath, std::string& pTarget, TOSError& pError) {
  if (ReadLinkText(pPath, pTarget)) return true;
  pError = LastError();
  pTarget.clear();
  return false;
}

std::string GetMountSource(const std::string& pPath) {
  // mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
  auto lUnescape = [](const std::string& pText) {
    std::string lOut;
    for (size_t i = 0; i < pText.size(); ++i) {
      if (pText[i] == '\\' && i + 3 < pText.size()) {
        const std::string lDigits = pText.substr(i + 1, 3);
        if (lDigits.find_first_not_of("01234567") == std::string::npos) {
          lOut += static_cast<char>(std::stoi(lDigits, nullptr, 8));
          i += 3;
          continue;
        }
      }
      lOut += pText[i];
    }
    return lOut;
  };
  std::string lPath = pPath;
  while (lPath.size() > 1 && lPath.back() == '/') lPath.pop_back();
  std::ifstream lStream("/proc/self/mountinfo");
  std::string lLine, lSource;
  while (std::getline(lStream, lLine)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream lFields(lLine);
    std::string lId, lParent, lDevice, lRoot, lMountPoint;
    lFields >> lId >> lParent >> lDevice >> lRoot >> lMountPoint;
    if (lUnescape(lMountPoint) != lPath) continue;
    std::string lField;
    while (lFields >> lField && lField != "-") {}
    std::string lType, lMountSource;
    if (lFields >> lType >> lMountSource) lSource = lUnescape(lMountSource);
  }
  return lSource;
}

std::string ExpandDrivePath(const std::string& pPath) { return pPath; }

std::string GetCurrentDir() {
  std::vector<char> lBuffer(PATH_MAX);
  while (getcwd(lBuffer.data(), lBuffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    lBuffer.resize(lBuffer.size() * 2);
  }
  return std::string(lBuffer.data());
}

namespace {
std::string ErrnoMessage(int pErrno) { return SystemErrorMessage(ErrnoToOSError(pErrno)); }

// Closes a descriptor at the end of a scope.
struct TFdCloser {
  int Fd = -1;
  ~TFdCloser() {
    if (Fd >= 0) close(Fd);
  }
};

// The folder pFolder opened step by step from the root (from the current
// folder for a relative path), so that no folder on the way to a log is
// reached through a symbolic link: a link that another user planted in a
// home folder must not lead a run of root's to write where the link points.
// Every folder on the way belongs to the user running or to root. Missing
// folders are made when pCreate. -1 with errno set (ELOOP for a link,
// EACCES for a folder of another user); pRefusal, when given, then names the
// folder and says in words what was wrong with it.
int OpenLogFolder(const std::string& pFolder, bool pCreate, std::string* pRefusal = nullptr) {
  int lFd = open(pFolder.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (lFd < 0) return -1;
  TFdCloser lCurrent{lFd};
  std::string lWay = pFolder.starts_with('/') ? "/" : "";
  // Says what is wrong with the folder reached last; pWhy may end with the
  // system's text of pErrno.
  auto lRefuse = [&](int pErrno, const char* pWhy, bool pWithText = false) {
    if (pRefusal)
      *pRefusal = "the folder " + lWay + " " + std::string(pWhy) + (pWithText ? ErrnoMessage(pErrno) : "");
    errno = pErrno;
    return -1;
  };
  size_t lStart = 0;
  while (lStart <= pFolder.size()) {
    size_t lEnd = pFolder.find('/', lStart);
    if (lEnd == std::string::npos) lEnd = pFolder.size();
    const std::string lName = pFolder.substr(lStart, lEnd - lStart);
    lStart = lEnd + 1;
    if (lName.empty() || lName == ".") continue;
    if (!lWay.empty() && !lWay.ends_with('/')) lWay += '/';
    lWay += lName;
    if (lName == "..") return lRefuse(EINVAL, "is reached through \"..\"");
    int lNext = openat(lCurrent.Fd, lName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (lNext < 0 && errno == ENOENT && pCreate) {
      if (mkdirat(lCurrent.Fd, lName.c_str(), 0777) != 0 && errno != EEXIST)
        return lRefuse(errno, "cannot be made: ", true);
      lNext = openat(lCurrent.Fd, lName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (lNext < 0) return lRefuse(errno, "cannot be opened: ", true);
    TFdCloser lNextCloser{lNext};
    struct stat lStatus;
    if (fstat(lNext, &lStatus) != 0) return lRefuse(errno, "cannot be opened: ", true);
    if (S_ISLNK(lStatus.st_mode)) return lRefuse(ELOOP, "is a symbolic link");
    if (!S_ISDIR(lStatus.st_mode)) return lRefuse(ENOTDIR, "is not a folder");
    if (lStatus.st_uid != geteuid() && lStatus.st_uid != 0) return lRefuse(EACCES, "belongs to another user");
    std::swap(lCurrent.Fd, lNextCloser.Fd);
  }
  return std::exchange(lCurrent.Fd, -1);
}

// The folder of pPath opened as OpenLogFolder does, and the file's name in it.
int OpenLogFolderOf(const std::string& pPath, bool pCreate, std::string& pName, std::string* pRefusal = nullptr) {
  const size_t lSlash = pPath.rfind('/');
  pName = lSlash == std::string::npos ? pPath : pPath.substr(lSlash + 1);
  if (pName.empty() || pName == "." || pName == "..") {
    if (pRefusal) *pRefusal = "it names no file";
    errno = EINVAL;
    return -1;
  }
  if (lSlash == std::string::npos) return OpenLogFolder(".", pCreate, pRefusal);
  return OpenLogFolder(lSlash == 0 ? "/" : pPath.substr(0, lSlash), pCreate, pRefusal);
}
}  // namespace

bool FileExists(const std::string& pPath) {
  std::string lName;
  TFdCloser lFolder{OpenLogFolderOf(pPath, false, lName)};
  struct stat lStat;
  return lFolder.Fd >= 0 && fstatat(lFolder.Fd, lName.c_str(), &lStat, AT_SYMLINK_NOFOLLOW) == 0;
}

int64_t FileSize(const std::string& pPath) {
  std::string lName;
  TFdCloser lFolder{OpenLogFolderOf(pPath, false, lName)};
  struct stat lStat;
  if (lFolder.Fd < 0 || fstatat(lFolder.Fd, lName.c_str(), &lStat, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(lStat.st_mode))
    return -1;
  return static_cast<int64_t>(lStat.st_size);
}

bool DeleteFile(const std::string& pPath, TOSError& pError) {
  std::string lName;
  TFdCloser lFolder{OpenLogFolderOf(pPath, false, lName)};
  if (lFolder.Fd >= 0 && unlinkat(lFolder.Fd, lName.c_str(), 0) == 0) return true;
  pError = LastError();
  return false;
}

bool RenameFile(const std::string& pFrom, const std::string& pTo, TOSError& pError) {
  std::string lFromName, lToName;
  TFdCloser lFrom{OpenLogFolderOf(pFrom, false, lFromName)};
  TFdCloser lTo{lFrom.Fd >= 0 ? OpenLogFolderOf(pTo, false, lToName) : -1};
  if (lTo.Fd >= 0 && renameat(lFrom.Fd, lFromName.c_str(), lTo.Fd, lToName.c_str()) == 0) return true;
  pError = LastError();
  return false;
}

bool AppendToFile(const std::string& pPath, const std::string& pData, TOSError& pError, std::string& pReason) {
  auto lFail = [&](int pErrno, std::string pWhy) {
    pError = ErrnoToOSError(pErrno);
    pReason = pWhy.empty() ? ErrnoMessage(pErrno) : std::move(pWhy);
    return false;
  };
  std::string lName, lRefusal;
  TFdCloser lFolder{OpenLogFolderOf(pPath, true, lName, &lRefusal)};
  if (lFolder.Fd < 0) return lFail(errno, lRefusal);
  // Nor is a log written through a link at its own name, into a file of
  // another user, into a file with a second name (a hard link to a file of
  // the system) or into anything but a plain file.
  TFdCloser lFile{openat(lFolder.Fd, lName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                         0666)};
  if (lFile.Fd < 0) return lFail(errno, errno == ELOOP ? "it is a symbolic link" : "");
  struct stat lStatus;
  if (fstat(lFile.Fd, &lStatus) != 0) return lFail(errno, "");
  if (!S_ISREG(lStatus.st_mode)) return lFail(EACCES, "it is not a plain file");
  if (lStatus.st_uid != geteuid()) return lFail(EACCES, "it belongs to another user");
  if (lStatus.st_nlink != 1) return lFail(EACCES, "it has a second name (a hard link)");
  size_t lDone = 0;
  while (lDone < pData.size()) {
    ssize_t lWritten = write(lFile.Fd, pData.data() + lDone, pData.size() - lDone);
    if (lWritten < 0) {
      if (errno == EINTR) continue;
      return lFail(errno, "");
    }
    lDone += static_cast<size_t>(lWritten);
  }
  return true;
}
}  // namespace TFiles

// ---- TFindSearch: opendir/readdir with a status per entry ----

std::unique_ptr<TFindSearch> TFindSearch::FindFirst(const std::string& pFolder, TOSError& pError) {
  pError = {};
  if (TWebDavPaths::IsWebDavUncPath(pFolder)) {
    std::unique_ptr<TFindSearch> lSearch(new TFindSearch());
    if (!DavListFolder(pFolder, lSearch->fEntries, pError)) return nullptr;
    return lSearch;
  }
  if (IsNetworkPath(pFolder)) {
    std::unique_ptr<TFindSearch> lSearch(new TFindSearch());
    if (!TSmbFiles::ReadFolder(pFolder, lSearch->fEntries, pError)) return nullptr;
    return lSearch;
  }
  int lFd = OpenAnyLength(pFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lFd < 0) {
    pError = LastError();
    return nullptr;
  }
  DIR* lDir = fdopendir(lFd);
  if (lDir == nullptr) {
    pError = LastError();
    close(lFd);
    return nullptr;
  }
  struct statx lFolder;
  bool lHaveDevice = statx(lFd, "", AT_EMPTY_PATH, STATX_TYPE, &lFolder) == 0;
  std::unique_ptr<TFindSearch> lSearch(new TFindSearch());
  for (;;) {
    errno = 0;
    struct dirent* lEntry = readdir(lDir);
    if (lEntry == nullptr) {
      if (errno != 0) lSearch->fError = LastError();
      break;
    }
    TFindData lData;
    lData.Name = lEntry->d_name;
    struct statx lStx;
    // An entry removed since it was read is no longer there to report.
    if (WithReadCapabilityOnDenial([&] {
          return statx(lFd, lEntry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_WANTED, &lStx);
        }) != 0)
      continue;
    FillStatus(lStx, lFd, lEntry->d_name, lData.Name, lHaveDevice, lHaveDevice ? lFolder.stx_dev_major : 0,
               lHaveDevice ? lFolder.stx_dev_minor : 0, lData.Status);
    lSearch->fEntries.push_back(std::move(lData));
  }
  closedir(lDir);
  return lSearch;
}

TFindSearch::~TFindSearch() = default;

bool TFindSearch::FindNext(TFindData& pData, TOSError& pError) {
  pError = {};
  if (fIndex < fEntries.size()) {
    pData = std::move(fEntries[fIndex++]);
    return true;
  }
  pError = fError;
  return false;
}

namespace TFiles {
bool OnDiskSize(const std::string& pPath, int64_t& pSize, TOSError& pError) {
  TFileStatus lStatus;
  if (!StatPath(pPath, false, lStatus, pError)) return false;
  pSize = lStatus.AllocationSize;
  return true;
}

bool StatusHoldsOnDiskSize() { return true; }

int64_t ClusterSize(const std::string& pPath) {
  if (IsNetworkPath(pPath)) return TSmbFiles::ClusterSize(pPath);
  int lFd = OpenAnyLength(pPath, O_PATH | O_CLOEXEC);
  if (lFd < 0) return 0;
  struct statvfs lInfo;
  int64_t lSize = fstatvfs(lFd, &lInfo) == 0 ? static_cast<int64_t>(lInfo.f_bsize) : 0;
  close(lFd);
  return lSize;
}
}  // namespace TFiles

int OpenRegularFileForReading(const std::string& pPath, int64_t& pSize, TOSError& pError, bool pFollowLink,
                              struct stat* pStatus, bool pSeenRegular, bool pCheckOpened) {
  pError = {};
  TPathAt lAt(pPath);
  struct stat lStatus {};
  if (!lAt.IsOpen()) {
    pError = ErrnoToOSError(errno);
    return -1;
  }
  if (pSeenRegular) {
    lStatus.st_mode = S_IFREG;
  } else if (WithReadCapabilityOnDenial([&] {
               return fstatat(lAt.DirFd(), lAt.Name(), &lStatus, pFollowLink ? 0 : AT_SYMLINK_NOFOLLOW);
             }) != 0) {
    pError = ErrnoToOSError(errno);
    return -1;
  }
  if (!S_ISREG(lStatus.st_mode)) {
    pError = ErrnoToOSError(S_ISDIR(lStatus.st_mode) ? EISDIR : S_ISLNK(lStatus.st_mode) ? ELOOP : EINVAL);
    return -1;
  }
  // O_NONBLOCK in case the name was replaced by a FIFO meanwhile; O_NOATIME
  // is allowed to the owner and to a process with CAP_FOWNER only.
  const int lFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (pFollowLink ? 0 : O_NOFOLLOW);
  int lFd = RetryOpenAt(lAt.DirFd(), lAt.Name(), lFlags | O_NOATIME);
  if (lFd < 0 && errno == EPERM) lFd = RetryOpenAt(lAt.DirFd(), lAt.Name(), lFlags);
  if (lFd < 0) {
    pError = ErrnoToOSError(errno);
    return -1;
  }
  if (!pCheckOpened) return lFd;
  if (fstat(lFd, &lStatus) != 0 || !S_ISREG(lStatus.st_mode)) {
    pError = ErrnoToOSError(EINVAL);
    close(lFd);
    return -1;
  }
  pSize = lStatus.st_size;
  if (pStatus != nullptr) *pStatus = lStatus;
  return lFd;
}
