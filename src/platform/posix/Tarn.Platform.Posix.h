// Helpers shared by the Linux implementation of the platform layer.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/Tarn.Formats.ByteSource.h"
#include "platform/Tarn.Platform.Errors.h"

// Sets pCall to the function pName of a library loaded with dlopen; false
// when the library has no such function.
template <typename TCall>
bool BindLibraryCall(void* pLibrary, const char* pName, TCall& pCall) {
  pCall = reinterpret_cast<TCall>(dlsym(pLibrary, pName));
  return pCall != nullptr;
}

// The Windows number (and the errno behind it) for an errno value.
TOSError ErrnoToOSError(int pErrno);

// The backup privilege's capability (CAP_DAC_READ_SEARCH) raised into the
// calling thread's effective set while the object lives, when the privilege
// was enabled (TPrivilege::GetPrivilege) and is still permitted. Other
// threads do not gain it. errno is kept.
class TRaisedReadCapability {
 public:
  TRaisedReadCapability();
  ~TRaisedReadCapability();
  TRaisedReadCapability(const TRaisedReadCapability&) = delete;
  TRaisedReadCapability& operator=(const TRaisedReadCapability&) = delete;
  bool Raised() const { return fRaised; }

 private:
  bool fRaised = false;
};

// Makes a file-system call that answers a negative number with errno set
// when it fails; when the system denied it (EACCES), makes it once more with
// the backup privilege's capability raised around that call alone. The
// answer and errno are those of the last call made.
template <typename TCall>
auto WithReadCapabilityOnDenial(TCall pCall) -> decltype(pCall()) {
  auto lResult = pCall();
  if (lResult >= 0 || errno != EACCES) return lResult;
  int lError = errno;
  {
    TRaisedReadCapability lRaised;
    if (lRaised.Raised()) {
      lResult = pCall();
      lError = errno;
    }
  }
  errno = lError;
  return lResult;
}

// A path of any length, made fit for the calls that take a name. A path the
// system takes in one piece is used as it is; a longer one is opened step by
// step down to the folder that holds its last component, and the calls are
// made relative to that folder. The last component is left to the call, so
// a call that does not follow a link (lstat, llistxattr, readlinkat) still
// sees the link itself.
class TPathAt {
 public:
  explicit TPathAt(const std::string& pPath);
  ~TPathAt();
  TPathAt(const TPathAt&) = delete;
  TPathAt& operator=(const TPathAt&) = delete;
  // False, with errno set, when a folder on the way could not be opened.
  bool IsOpen() const { return fOpen; }
  // For the *at calls: the folder (AT_FDCWD for a short path) and the name in it.
  int DirFd() const { return fDirFd; }
  const char* Name() const { return fName.c_str(); }
  // For calls and libraries that take a whole path (libacl, the xattr calls,
  // image and PDF readers): the path itself, or the last component below the
  // folder's entry in /proc/self/fd.
  const std::string& Path() const { return fPath; }

 private:
  int fDirFd = AT_FDCWD;
  bool fOpen = true;
  std::string fName, fPath;
};

// Opens the regular file at pPath, of any length, for reading its content:
// asked by name first, so that a FIFO or a device is never opened; without
// moving its access time where that is allowed. With pFollowLink false a
// symbolic link as the last component is refused (1921), as it has no
// content of its own. The descriptor, with the file's size in pSize, or -1
// with pError set. pStatus, when given, receives the open file's status.
// pSeenRegular: the caller's own status of the item (a walk's) said it is a
// regular file, so it is opened without being asked by name first; the
// open file's status is checked all the same, unless pCheckOpened is false
// (the caller has it, and checks the file once it is read): pSize and
// pStatus are then left as they are.
int OpenRegularFileForReading(const std::string& pPath, int64_t& pSize, TOSError& pError,
                              bool pFollowLink = true, struct stat* pStatus = nullptr, bool pSeenRegular = false,
                              bool pCheckOpened = true);

// An open file read at offsets (pread), which leaves the descriptor's
// position alone. With pOwned the descriptor is closed with the source.
class TDescriptorByteSource : public IByteSource {
 public:
  TDescriptorByteSource(int pFd, uint64_t pSize, bool pOwned) : fFd(pFd), fSize(pSize), fOwned(pOwned) {}
  ~TDescriptorByteSource() override;
  TDescriptorByteSource(const TDescriptorByteSource&) = delete;
  TDescriptorByteSource& operator=(const TDescriptorByteSource&) = delete;
  uint64_t Size() const override { return fSize; }
  // False on an error, or when the file ends (shrank) before pLength bytes.
  bool ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) override;

 private:
  int fFd;
  uint64_t fSize;
  bool fOwned;
};

// A strftime format (nl_langinfo's D_FMT, T_FMT, ...) in the program's date
// pattern letters: "%d.%m.%Y" gives "dd.mm.yyyy", "%H:%M:%S" "hh:nn:ss".
// pTwelveHourFormat is what "%r" stands for.
std::string PosixTimeFormatToPattern(const std::string& pFormat,
                                     const std::string& pTwelveHourFormat = "%I:%M:%S %p");
// The short time pattern of a long one: the seconds and the separator before
// them removed ("hh:nn:ss AMPM" gives "hh:nn AMPM").
std::string ShortTimePatternOf(const std::string& pLongTimePattern);

struct TDriveInfo;
#include <vector>
// The mount points of real file systems (block devices and network file
// systems) in the text of /proc/self/mountinfo, in mount order, each once;
// Label holds the mount source ("/dev/sda1") for the caller to look up.
std::vector<TDriveInfo> RealMountsFromMountInfo(const std::string& pMountInfo);

struct TFindData;
struct TFileStatus;
// The entries of the WebDAV folder at the UNC path pUncFolder (PROPFIND,
// depth 1); 3 when the folder is not there.
bool DavListFolder(const std::string& pUncFolder, std::vector<TFindData>& pEntries, TOSError& pError);
// The status of the WebDAV object at the UNC path pUncPath (PROPFIND, depth 0).
bool DavStat(const std::string& pUncPath, TFileStatus& pStatus, TOSError& pError);
