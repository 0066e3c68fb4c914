#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Tarn.Platform.Logins.h"
#include "platform/Tarn.Platform.Smb.h"
#include "platform/posix/Tarn.Platform.Posix.Smb.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "platform/posix/Tarn.Platform.Posix.SmbClient.h"

namespace {
constexpr int CONNECT_TIMEOUT_MS = 5000;
// Caps one ReadBatch, and with it the time the lock is held before other threads get a turn.
constexpr size_t BATCH_ENTRIES = 512;
constexpr uint16_t DOS_DIRECTORY = 0x10;
// The bits a server's DOS attributes may carry that mean something here.
constexpr uint16_t DOS_KNOWN_BITS = 0x7FFF & ~0x80;

// The library's context is not safe for several threads at once; every
// call goes through this lock.
std::recursive_mutex& Lock() {
  static std::recursive_mutex sLock;
  return sLock;
}

// Cuts the value to fit and always ends it with a zero byte: "guest" in a field of 4 becomes
// "gue". A size of zero or less writes nothing.
void CopyField(const std::string& pValue, char* pTarget, int pSize) {
  if (pSize <= 0) return;
  size_t lLength = std::min(pValue.size(), static_cast<size_t>(pSize - 1));
  std::memcpy(pTarget, pValue.data(), lLength);
  pTarget[lLength] = '\0';
}

// Serves the login chosen for the server; without one the connection is
// made as guest (no user, no password).
void Authenticate(SMBCCTX*, const char* pServer, const char*, char* pWorkgroup, int pWorkgroupSize,
                  char* pUser, int pUserSize, char* pPassword, int pPasswordSize) {
  TServerLogin lLogin;
  if (pServer != nullptr && TServerLogins::Find(pServer, lLogin)) {
    // Without a domain the workgroup already in the buffer is left as it is. User and password are
    // always overwritten, so nothing the library put there is used.
    if (!lLogin.Domain.empty()) CopyField(lLogin.Domain, pWorkgroup, pWorkgroupSize);
    CopyField(lLogin.User, pUser, pUserSize);
    CopyField(lLogin.Password, pPassword, pPasswordSize);
  } else {
    CopyField(std::string(), pUser, pUserSize);
    CopyField(std::string(), pPassword, pPasswordSize);
  }
}

// The process's own context, made on first use (no global smbc_init).
SMBCCTX* Context() {
  // The static runs this set-up once, and a failure is final: if the library cannot be loaded or
  // initialised, later calls get nullptr too. Code that goes on to TSmbClient::Loaded() first
  // makes sure that Context() gave a context.
  static SMBCCTX* sContext = [] {
    const TSmbClient* lClient = TSmbClient::Load();
    if (lClient == nullptr) return static_cast<SMBCCTX*>(nullptr);
    SMBCCTX* lContext = lClient->new_context();
    if (lContext == nullptr) return lContext;
    lClient->setDebug(lContext, 0);
    lClient->setTimeout(lContext, CONNECT_TIMEOUT_MS);
    lClient->setOptionUseKerberos(lContext, 0);
    lClient->setOptionFallbackAfterKerberos(lContext, 1);
    lClient->setOptionUseCCache(lContext, 0);
    // The options and the login callback are set before init_context, so the context is never in
    // use without them. With Kerberos and the credential cache off, logins come from Authenticate.
    lClient->setFunctionAuthDataWithContext(lContext, Authenticate);
    if (lClient->init_context(lContext) == nullptr) {
      lClient->free_context(lContext, 1);
      return static_cast<SMBCCTX*>(nullptr);
    }
    return lContext;
  }();
  return sContext;
}

// "smb://server/share/rest" for the program's "//server/share/rest"; the
// characters the library's URL parser would read are escaped.
std::string ToUrl(const std::string& pServer, const std::string& pShare, const std::string& pRest) {
  std::string lUrl = "smb://";
  auto lAppend = [&lUrl](const std::string& pPart) {
    for (char lChar : pPart) {
      if (lChar == '\\') lChar = '/';
      if (lChar == '%' || lChar == '?' || lChar == '#' || lChar == ';') {
        // Room for the percent sign, two hex digits and the closing zero.
        char lEscape[4];
        std::snprintf(lEscape, sizeof lEscape, "%%%02X", static_cast<unsigned char>(lChar));
        lUrl += lEscape;
      } else {
        lUrl += lChar;
      }
    }
  };
  lAppend(pServer);
  if (!pShare.empty()) {
    lUrl += '/';
    lAppend(pShare);
  }
  if (!pRest.empty()) {
    lUrl += '/';
    lAppend(pRest);
  }
  return lUrl;
}

struct TParsedPath {
  std::string Server, Share, Rest;
};

bool Parse(const std::string& pPath, TParsedPath& pParsed) {
  return TSmb::SplitSharePath(pPath, pParsed.Server, pParsed.Share, pParsed.Rest);
}

// Failures to reach the server become one code, with the errno kept beside it in most cases.
// Meanings that depend on the call, such as a missing share or a file opened as a folder, must be
// sorted out by the caller first.
TOSError NetworkError(int pErrno) {
  switch (pErrno) {
    // The client's answer for a server name that does not resolve.
    case EINVAL: return TOSError{ERROR_BAD_NETPATH_CODE, EHOSTUNREACH};
    case ECONNREFUSED: case EHOSTUNREACH: case ENETUNREACH: case EHOSTDOWN: case ETIMEDOUT:
    case ENETDOWN: case ECONNRESET: case ECONNABORTED:
      return TOSError{ERROR_BAD_NETPATH_CODE, pErrno};
    case EPERM: case EACCES: return TOSError{ERROR_ACCESS_DENIED_CODE, pErrno};
    default: return ErrnoToOSError(pErrno);
  }
}

// The error of a failed open of pParsed: a name that is not there is a
// missing share when the share itself cannot be opened.
TOSError OpenError(int pErrno, const TParsedPath& pParsed) {
  if (pErrno == ENOENT || pErrno == ENODEV) {
    // Here the share itself was what failed to open, so no second attempt is needed to tell the
    // two cases apart.
    if (pParsed.Rest.empty()) return TOSError{ERROR_BAD_NET_NAME_CODE, 0};
    SMBCCTX* lContext = Context();
    // Opening the share's root decides: if it works, the share exists and the path below it is
    // missing. The attempt changes errno, which is why the first error comes in as a value. Must
    // be called under the lock.
    SMBCFILE* lShare = TSmbClient::Loaded().getFunctionOpendir(lContext)(lContext, ToUrl(pParsed.Server, pParsed.Share, "").c_str());
    if (lShare == nullptr) {
      if (errno == ENOENT || errno == ENODEV) return TOSError{ERROR_BAD_NET_NAME_CODE, 0};
      return NetworkError(errno);
    }
    TSmbClient::Loaded().getFunctionClosedir(lContext)(lContext, lShare);
    return TOSError{ERROR_PATH_NOT_FOUND_CODE, ENOENT};
  }
  return NetworkError(pErrno);
}

TTarnFileTime ToFileTime(const struct timespec& pTime) {
  // A time of all zeros counts as not given and stays 0; converted, it would show as a date in
  // 1970.
  if (pTime.tv_sec == 0 && pTime.tv_nsec == 0) return 0;
  return UnixTimeToFileTime(pTime.tv_sec, static_cast<uint32_t>(pTime.tv_nsec));
}

// Kind, size, times and attributes come from the listing entry; blocks, links, file index and ids
// come from pStat. That part must therefore be filled first, by the library or by
// StatusWithoutFileId.
void FillStatus(const libsmb_file_info& pInfo, const struct stat& pStat, TFileStatus& pStatus) {
  const uint16_t lAttributes = pInfo.attrs & DOS_KNOWN_BITS;
  pStatus = TFileStatus();
  pStatus.Kind = (pInfo.attrs & DOS_DIRECTORY) ? TEntryKind::ekFolder : TEntryKind::ekFile;
  pStatus.Attributes = lAttributes;
  pStatus.Size = pStatus.Kind == TEntryKind::ekFolder ? 0 : static_cast<int64_t>(pInfo.size);
  pStatus.AllocationSize = static_cast<int64_t>(pStat.st_blocks) * 512;
  pStatus.CreationTime = ToFileTime(pInfo.btime_ts);
  pStatus.LastAccessTime = ToFileTime(pInfo.atime_ts);
  pStatus.LastWriteTime = ToFileTime(pInfo.mtime_ts);
  pStatus.ChangeTime = ToFileTime(pInfo.ctime_ts);
  pStatus.NumberOfLinks = pStat.st_nlink > 0 ? static_cast<uint32_t>(pStat.st_nlink) : 1;
  pStatus.FileIndex = pStat.st_ino;
  pStatus.OwnerId = pStat.st_uid;
  pStatus.GroupId = pStat.st_gid;
}

// The status the library builds for an entry, without the file id: its
// blocks counted from the size, the local user's ids, a folder's two links.
void StatusWithoutFileId(const libsmb_file_info& pInfo, struct stat& pStat) {
  static const uid_t sUser = getuid();
  static const gid_t sGroup = getgid();
  pStat.st_size = static_cast<off_t>(pInfo.size);
  // Rounds up to whole blocks of 512 bytes: sizes 1 and 512 give 1 block, 513 gives 2, and 0 gives
  // none.
  pStat.st_blocks = static_cast<blkcnt_t>((pInfo.size + 511) / 512);
  pStat.st_uid = sUser;
  pStat.st_gid = sGroup;
  pStat.st_nlink = (pInfo.attrs & DOS_DIRECTORY) ? 2 : 1;
}

// The start of a call on a share path, made under the library's lock: the
// path parsed and the library's context. False with 53 (the network path is
// not found) when the path names no share or the library cannot be used.
bool BeginShareCall(const std::string& pPath, TParsedPath& pParsed, SMBCCTX*& pContext, TOSError& pError) {
  // pError is written only on failure, so callers clear it beforehand. A null pContext is what
  // marks the failure.
  pContext = nullptr;
  if (Parse(pPath, pParsed)) pContext = Context();
  if (pContext == nullptr) pError = TOSError{ERROR_BAD_NETPATH_CODE, 0};
  return pContext != nullptr;
}

// A share root has no entry in a listing: its status comes from a stat.
bool StatShareRoot(const TParsedPath& pParsed, TFileStatus& pStatus, TOSError& pError) {
  SMBCCTX* lContext = Context();
  struct stat lStat {};
  if (TSmbClient::Loaded().getFunctionStat(lContext)(lContext, ToUrl(pParsed.Server, pParsed.Share, "").c_str(), &lStat) != 0) {
    pError = OpenError(errno, pParsed);
    return false;
  }
  // Only the times and the file index are taken from the stat; the attributes are set here, and
  // the remaining fields keep their defaults.
  pStatus = TFileStatus();
  pStatus.Kind = TEntryKind::ekFolder;
  pStatus.Attributes = FILE_ATTRIBUTE_DIRECTORY_BIT;
  pStatus.LastAccessTime = UnixTimeToFileTime(lStat.st_atim.tv_sec, static_cast<uint32_t>(lStat.st_atim.tv_nsec));
  pStatus.LastWriteTime = UnixTimeToFileTime(lStat.st_mtim.tv_sec, static_cast<uint32_t>(lStat.st_mtim.tv_nsec));
  pStatus.ChangeTime = UnixTimeToFileTime(lStat.st_ctim.tv_sec, static_cast<uint32_t>(lStat.st_ctim.tv_nsec));
  pStatus.FileIndex = lStat.st_ino;
  return true;
}

struct TOpenFile {
  SMBCFILE* File = nullptr;
};

std::map<intptr_t, TOpenFile>& OpenFiles() {
  static std::map<intptr_t, TOpenFile> sFiles;
  return sFiles;
}
// Handles count down from -2. That leaves -1 as the failure value of OpenFile and keeps them apart
// from POSIX descriptors, which are never negative. They are not reused, so a stale handle is not
// found in the table.
intptr_t gNextHandle = -2;

bool EqualsIgnoringAsciiCase(const std::string& pLeft, const char* pRight) {
  size_t lLength = std::strlen(pRight);
  if (lLength != pLeft.size()) return false;
  for (size_t i = 0; i < lLength; ++i) {
    char lA = pLeft[i], lB = pRight[i];
    if (lA >= 'A' && lA <= 'Z') lA = static_cast<char>(lA - 'A' + 'a');
    if (lB >= 'A' && lB <= 'Z') lB = static_cast<char>(lB - 'A' + 'a');
    if (lA != lB) return false;
  }
  return true;
}
}  // namespace

TSmbListing::~TSmbListing() {
  // A handle of 0 means that no folder was opened. Otherwise the last owner closes it, on whatever
  // thread that happens, so the lock is taken here.
  if (Handle == 0) return;
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  SMBCCTX* lContext = Context();
  TSmbClient::Loaded().getFunctionClosedir(lContext)(lContext, reinterpret_cast<SMBCFILE*>(Handle));
}

namespace TSmbFiles {
std::shared_ptr<TSmbListing> OpenFolder(const std::string& pPath, TOSError& pError) {
  pError = {};
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  TParsedPath lParsed;
  SMBCCTX* lContext;
  if (!BeginShareCall(pPath, lParsed, lContext, pError)) return nullptr;
  SMBCFILE* lFolder = TSmbClient::Loaded().getFunctionOpendir(lContext)(lContext, ToUrl(lParsed.Server, lParsed.Share, lParsed.Rest).c_str());
  if (lFolder == nullptr) {
    // A file opened as a folder is no folder.
    pError = errno == ENOTDIR ? TOSError{ERROR_DIRECTORY_CODE, ENOTDIR} : OpenError(errno, lParsed);
    return nullptr;
  }
  auto lListing = std::make_shared<TSmbListing>();
  lListing->Path = pPath;
  lListing->Handle = reinterpret_cast<intptr_t>(lFolder);
  return lListing;
}

// Replaces the batch, so pointers into the former one become invalid. A folder of 700 entries
// gives 512, then 188, then false: a short last batch still returns true, and AtEnd stops the call
// after it.
bool ReadBatch(TSmbListing& pListing, TOSError& pError) {
  pError = {};
  pListing.Batch.clear();
  pListing.Index = 0;
  // No index reaches SIZE_MAX, so StatEntry finds no current entry until one is chosen.
  pListing.Current = SIZE_MAX;
  if (pListing.AtEnd) return false;
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  SMBCCTX* lContext = Context();
  auto lReadWithIds = TSmbClient::Loaded().getFunctionReaddirPlus2(lContext);
  auto lRead = TSmbClient::Loaded().getFunctionReaddirPlus(lContext);
  auto* lFolder = reinterpret_cast<SMBCFILE*>(pListing.Handle);
  while (pListing.Batch.size() < BATCH_ENTRIES) {
    struct stat lStat {};
    // The library returns null both at the end and on an error. Cleared beforehand, errno tells
    // the two apart.
    errno = 0;
    const libsmb_file_info* lInfo =
        pListing.WithFileIds ? lReadWithIds(lContext, lFolder, &lStat) : lRead(lContext, lFolder);
    if (lInfo != nullptr && !pListing.WithFileIds) StatusWithoutFileId(*lInfo, lStat);
    if (lInfo == nullptr) {
      if (errno != 0 && errno != ENOENT) pError = NetworkError(errno);
      pListing.AtEnd = true;
      break;
    }
    TFindData lData;
    lData.Name = lInfo->name;
    FillStatus(*lInfo, lStat, lData.Status);
    pListing.Batch.push_back(std::move(lData));
  }
  return !pListing.Batch.empty();
}

// Tries the current entry, then the rest of the batch, and only then the server. The last step
// reads the parent folder again through StatPath, which is far slower.
bool StatEntry(const TSmbListing& pListing, const char* pName, TFileStatus& pStatus, TOSError& pError) {
  pError = {};
  if (pListing.Current < pListing.Batch.size() && pListing.Batch[pListing.Current].Name == pName) {
    pStatus = pListing.Batch[pListing.Current].Status;
    return true;
  }
  for (const TFindData& lData : pListing.Batch) {
    if (lData.Name == pName) {
      pStatus = lData.Status;
      return true;
    }
  }
  std::string lPath = pListing.Path;
  if (!lPath.empty() && lPath.back() != '/' && lPath.back() != '\\') lPath += '/';
  return StatPath(lPath + pName, pStatus, pError);
}

bool ReadFolder(const std::string& pPath, std::vector<TFindData>& pEntries, TOSError& pError) {
  pEntries.clear();
  auto lListing = OpenFolder(pPath, pError);
  if (!lListing) return false;
  // The entries can be moved out because the next ReadBatch clears the batch anyway.
  while (ReadBatch(*lListing, pError))
    for (TFindData& lData : lListing->Batch) pEntries.push_back(std::move(lData));
  return !pError;
}

bool StatPath(const std::string& pPath, TFileStatus& pStatus, TOSError& pError) {
  pError = {};
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  TParsedPath lParsed;
  SMBCCTX* lContext;
  if (!BeginShareCall(pPath, lParsed, lContext, pError)) return false;
  if (lParsed.Rest.empty()) return StatShareRoot(lParsed, pStatus, pError);
  // The server's DOS attributes come with a listing only: the object is
  // found in its parent's.
  size_t lSlash = lParsed.Rest.find_last_of("/\\");
  // "docs/a.txt" gives the parent "docs" and the name "a.txt". Without a separator the parent is
  // the share's root.
  std::string lParentRest = lSlash == std::string::npos ? std::string() : lParsed.Rest.substr(0, lSlash);
  std::string lName = lSlash == std::string::npos ? lParsed.Rest : lParsed.Rest.substr(lSlash + 1);
  std::string lParent = "//" + lParsed.Server + "/" + lParsed.Share;
  if (!lParentRest.empty()) lParent += "/" + lParentRest;
  auto lListing = OpenFolder(lParent, pError);
  if (!lListing) return false;
  // Must be set before the first ReadBatch, which picks its read function by it.
  lListing->WithFileIds = true;
  // An exact name returns at once; the first one that differs only in ASCII case is kept until the
  // whole folder has been read, so "Readme" does not win over a later "README" when that was asked
  // for. It is copied to lKept because each ReadBatch clears the batch. At most one element is
  // added, so the pointer stays valid.
  const TFindData* lFolded = nullptr;
  std::vector<TFindData> lKept;
  while (ReadBatch(*lListing, pError)) {
    for (TFindData& lData : lListing->Batch) {
      if (lData.Name == lName) {
        pStatus = lData.Status;
        return true;
      }
      if (lFolded == nullptr && EqualsIgnoringAsciiCase(lData.Name, lName.c_str())) {
        lKept.push_back(lData);
        lFolded = &lKept.back();
      }
    }
  }
  if (lFolded != nullptr) {
    pStatus = lFolded->Status;
    pError = {};
    return true;
  }
  // An error from reading the folder is kept; only a listing without one is reported as file not
  // found.
  if (!pError) pError = TOSError{ERROR_FILE_NOT_FOUND_CODE, ENOENT};
  return false;
}

// A result of 0 means the size is unknown, whether the path names no share, the library is not
// usable or the server gives no answer.
int64_t ClusterSize(const std::string& pPath) {
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  TParsedPath lParsed;
  SMBCCTX* lContext;
  TOSError lError;
  if (!BeginShareCall(pPath, lParsed, lContext, lError)) return 0;
  struct statvfs lInfo {};
  std::string lUrl = ToUrl(lParsed.Server, lParsed.Share, lParsed.Rest);
  if (TSmbClient::Loaded().getFunctionStatVFS(lContext)(lContext, const_cast<char*>(lUrl.c_str()), &lInfo) != 0) return 0;
  return static_cast<int64_t>(lInfo.f_bsize);
}

intptr_t OpenFile(const std::string& pPath, int64_t& pSize, TOSError& pError) {
  pError = {};
  TParsedPath lParsed;
  // A path that names no file below a share is answered as a folder would be, before the library
  // is touched.
  if (!Parse(pPath, lParsed) || lParsed.Rest.empty()) {
    pError = ErrnoToOSError(EISDIR);
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  SMBCCTX* lContext = Context();
  if (lContext == nullptr) {
    pError = TOSError{ERROR_BAD_NETPATH_CODE, 0};
    return -1;
  }
  SMBCFILE* lFile = TSmbClient::Loaded().getFunctionOpen(lContext)(lContext, ToUrl(lParsed.Server, lParsed.Share, lParsed.Rest).c_str(), O_RDONLY, 0);
  if (lFile == nullptr) {
    pError = errno == EISDIR ? ErrnoToOSError(EISDIR) : OpenError(errno, lParsed);
    return -1;
  }
  struct stat lStat {};
  // Only regular files are accepted, and anything else is closed before the return. lStat starts
  // zeroed, so after a failed fstat the folder test is false and the error is EINVAL.
  if (TSmbClient::Loaded().getFunctionFstat(lContext)(lContext, lFile, &lStat) != 0 || !S_ISREG(lStat.st_mode)) {
    pError = ErrnoToOSError(S_ISDIR(lStat.st_mode) ? EISDIR : EINVAL);
    TSmbClient::Loaded().getFunctionClose(lContext)(lContext, lFile);
    return -1;
  }
  pSize = static_cast<int64_t>(lStat.st_size);
  intptr_t lHandle = gNextHandle--;
  OpenFiles()[lHandle] = TOpenFile{lFile};
  return lHandle;
}

// Seek and read happen under one lock, so threads using the same handle cannot move each other's
// position. Short reads are repeated until pLength bytes are in, so a smaller result means the end
// of the file. An error after some bytes gives -1, even though the buffer has been partly written.
int64_t ReadAt(intptr_t pHandle, int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError) {
  pError = {};
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  auto lFound = OpenFiles().find(pHandle);
  if (lFound == OpenFiles().end()) {
    pError = ErrnoToOSError(EBADF);
    return -1;
  }
  SMBCCTX* lContext = Context();
  SMBCFILE* lFile = lFound->second.File;
  if (TSmbClient::Loaded().getFunctionLseek(lContext)(lContext, lFile, static_cast<off_t>(pOffset), SEEK_SET) < 0) {
    pError = NetworkError(errno);
    return -1;
  }
  size_t lDone = 0;
  auto* lBytes = static_cast<char*>(pBuffer);
  auto lRead = TSmbClient::Loaded().getFunctionRead(lContext);
  while (lDone < pLength) {
    ssize_t lCount = lRead(lContext, lFile, lBytes + lDone, pLength - lDone);
    if (lCount < 0) {
      if (errno == EINTR) continue;
      pError = NetworkError(errno);
      return -1;
    }
    if (lCount == 0) break;
    lDone += static_cast<size_t>(lCount);
  }
  return static_cast<int64_t>(lDone);
}

// An unknown handle is ignored, so closing the same one twice does nothing the second time.
void Close(intptr_t pHandle) {
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  auto lFound = OpenFiles().find(pHandle);
  if (lFound == OpenFiles().end()) return;
  SMBCCTX* lContext = Context();
  TSmbClient::Loaded().getFunctionClose(lContext)(lContext, lFound->second.File);
  OpenFiles().erase(lFound);
}

bool Owner(const std::string& pPath, std::string& pSidText, std::string& pName, TOSError& pError) {
  pError = {};
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  TParsedPath lParsed;
  SMBCCTX* lContext;
  if (!BeginShareCall(pPath, lParsed, lContext, pError)) return false;
  const std::string lUrl = ToUrl(lParsed.Server, lParsed.Share, lParsed.Rest);
  // "owner" is the id, "owner+" the name the server resolves it to.
  char lSid[256] = {};
  // Both buffers start zeroed and the library is offered one byte less than their size, so the
  // text ends in a zero whatever it writes. The results are handed over only when both reads
  // succeed.
  char lName[512] = {};
  if (TSmbClient::Loaded().getFunctionGetxattr(lContext)(lContext, lUrl.c_str(), "system.nt_sec_desc.owner", lSid,
                                         sizeof lSid - 1) < 0 ||
      TSmbClient::Loaded().getFunctionGetxattr(lContext)(lContext, lUrl.c_str(), "system.nt_sec_desc.owner+", lName,
                                         sizeof lName - 1) < 0) {
    pError = OpenError(errno, lParsed);
    return false;
  }
  pSidText = lSid;
  pName = lName;
  return true;
}

bool IsSharePath(const std::string& pPath) {
  TParsedPath lParsed;
  return Parse(pPath, lParsed);
}
}  // namespace TSmbFiles

namespace TSmb {
bool ListShares(const std::string& pServer, std::vector<TShareInfo>& pShares, TOSError& pDetailedError,
                TOSError& pError) {
  // The client reads the plain listing only.
  pDetailedError = {};
  pError = {};
  pShares.clear();
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  SMBCCTX* lContext = Context();
  if (lContext == nullptr) {
    pError = TOSError{ERROR_BAD_NETPATH_CODE, 0};
    return false;
  }
  SMBCFILE* lServer = TSmbClient::Loaded().getFunctionOpendir(lContext)(lContext, ToUrl(pServer, "", "").c_str());
  if (lServer == nullptr) {
    pError = NetworkError(errno);
    return false;
  }
  auto lRead = TSmbClient::Loaded().getFunctionReaddir(lContext);
  while (const struct smbc_dirent* lEntry = lRead(lContext, lServer)) {
    TShareInfo lShare;
    lShare.Name.assign(lEntry->name);
    if (lEntry->comment != nullptr) lShare.Comment.assign(lEntry->comment);
    switch (lEntry->smbc_type) {
      case SMBC_FILE_SHARE: lShare.Type = 0; break;
      case SMBC_PRINTER_SHARE: lShare.Type = 1; break;
      case SMBC_COMMS_SHARE: lShare.Type = 2; break;
      case SMBC_IPC_SHARE: lShare.Type = 3; break;
      // The continue goes to the next entry of the while loop, past the push_back, so workgroups,
      // servers and other entries that are no shares are left out.
      default: continue;
    }
    pShares.push_back(std::move(lShare));
  }
  TSmbClient::Loaded().getFunctionClosedir(lContext)(lContext, lServer);
  return true;
}

// Opens the share once to test the login and closes it again at once. The result is 0 on success
// and otherwise an error code.
uint32_t Connect(const std::string& pServer, const std::string& pShare) {
  std::lock_guard<std::recursive_mutex> lLock(Lock());
  SMBCCTX* lContext = Context();
  if (lContext == nullptr) return ERROR_BAD_NETPATH_CODE;
  // A connection kept from before would keep its earlier login.
  TSmbClient::Loaded().getFunctionPurgeCachedServers(lContext)(lContext);
  SMBCFILE* lShare = TSmbClient::Loaded().getFunctionOpendir(lContext)(lContext, ToUrl(pServer, pShare, "").c_str());
  if (lShare == nullptr) {
    const int lErrno = errno;
    // Refused access is reported as a failed logon here, where NetworkError would say access
    // denied, so the test must come before OpenError.
    if (lErrno == EACCES || lErrno == EPERM) return ERROR_LOGON_FAILURE_CODE;
    TParsedPath lParsed{pServer, pShare, ""};
    return OpenError(lErrno, lParsed).Code;
  }
  TSmbClient::Loaded().getFunctionClosedir(lContext)(lContext, lShare);
  return 0;
}
}  // namespace TSmb
