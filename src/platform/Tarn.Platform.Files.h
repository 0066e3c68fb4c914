// Folders and file status: open a folder, read a 64 KiB batch of entries,
// stat one entry. Names are the exact bytes the file system gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Types.h"

// Seconds and nanoseconds since 1970 UTC as a file time; the empty date (0)
// when the time lies before 1601 or beyond what a file time can hold.
TTarnFileTime UnixTimeToFileTime(int64_t pSeconds, uint32_t pNanoseconds);

enum class TEntryKind : uint8_t { ekUnknown, ekFile, ekFolder, ekLink, ekDevice, ekFifo, ekSocket };

// What a stat of one item answers, already in the program's terms.
struct TFileStatus {
  TEntryKind Kind = TEntryKind::ekUnknown;
  TAttributes Attributes = 0;
  int64_t Size = 0;
  int64_t AllocationSize = 0;
  TTarnFileTime CreationTime = 0;  // 0 when the file system does not record it
  TTarnFileTime LastAccessTime = 0;
  TTarnFileTime LastWriteTime = 0;
  TTarnFileTime ChangeTime = 0;
  uint32_t NumberOfLinks = 1;
  uint64_t FileIndex = 0;
  uint32_t OwnerId = 0;
  uint32_t GroupId = 0;
};

// One entry of a batch; Name points into the batch buffer and stays valid
// until the next ReadBatch.
struct TDirEntry {
  const char* Name = nullptr;
  size_t NameLength = 0;
  TEntryKind Kind = TEntryKind::ekUnknown;  // ekUnknown when the file system does not say
  // "." or "..", which every folder lists.
  bool IsDotOrDotDot() const {
    return (NameLength == 1 && Name[0] == '.') || (NameLength == 2 && Name[0] == '.' && Name[1] == '.');
  }
};

// An open folder.
class TDirectory {
 public:
  static constexpr size_t BATCH_SIZE = 65536;

  // Opens the folder at pPath, of any length. With pFollowLink false a
  // symbolic link as the last component is refused. Answers nullptr and sets
  // pError on failure.
  static std::shared_ptr<TDirectory> Open(const std::string& pPath, bool pFollowLink,
                                          TOSError& pError);
  // Opens the sub-folder pName of pParent without following a link.
  static std::shared_ptr<TDirectory> OpenChild(const TDirectory& pParent, const std::string& pName,
                                               TOSError& pError);
  // Whether the folders at and below pPath may be read on several threads
  // at once (not those of a share reached through a client serving one).
  static bool ReadableFromAnyThread(const std::string& pPath);
  ~TDirectory();
  TDirectory(const TDirectory&) = delete;
  TDirectory& operator=(const TDirectory&) = delete;

  // Only the entries are wanted, not their status: nothing is asked ahead
  // for them (a thread other than the walk's reads the folder).
  void ReadEntriesOnly() { fEntriesOnly = true; }
  // Reads the next batch of entries into the buffer. False at the end of the
  // folder, or on an error (pError set).
  bool ReadBatch(TOSError& pError);
  // For a thread reading ahead of the walk: has the system read from the
  // disk the records that hold the status of the current batch's entries,
  // where the walk will ask for it, by asking for the status of one entry
  // of each stretch of records the file system reads at once. Nothing where
  // the batch brings the status with it, or where the walk lately asked
  // for the status of few entries.
  void PrefetchStatusRecords();
  // The size of the batch read last, in bytes.
  size_t BatchBytes() const { return fBufferUsed; }
  // Moves to the next entry of the current batch; false when it is used up.
  // "." and ".." are passed on like any other entry.
  bool NextEntry(TDirEntry& pEntry);
  // Status of the entry pName of this folder, not following a link. The
  // hidden bit comes from the name.
  bool StatEntry(const char* pName, TFileStatus& pStatus, TOSError& pError) const;
  // Whether StatEntry asks the system by name, not the batch: then it may be
  // called for a batch's entries on several threads at once, and while the
  // next batch is read.
  bool StatusAskedApart() const;
  // Allocation unit of the volume, in bytes (0 when unknown).
  int64_t ClusterSize() const;

 private:
  // A file descriptor, or a Windows handle.
  explicit TDirectory(intptr_t pHandle);
  intptr_t fHandle;
  bool fEntriesOnly = false;
#ifdef _WIN32
  size_t fCurrentRecord = SIZE_MAX;  // offset of the record NextEntry gave last
  std::string fNames;                // the batch's names in UTF-8, one after another
#else
  // The folder's own device, asked only where the system does not flag
  // mount roots itself.
  mutable uint32_t fDevMajor = 0, fDevMinor = 0;
  mutable bool fHaveDevice = false;
  mutable std::once_flag fDeviceAsked;
  size_t fCurrentRecord = SIZE_MAX;           // offset of the record NextEntry gave last
  std::unique_ptr<class TStatusWindow> fAhead;  // status queries sent ahead, when on
  std::shared_ptr<struct TSmbListing> fSmb;  // a folder on a share (fHandle is then -1)
  static std::shared_ptr<TDirectory> OpenSmbFolder(const std::string& pPath, TOSError& pError);
#endif
  std::unique_ptr<char[]> fBuffer;
  size_t fBufferUsed = 0;
  size_t fBufferIndex = 0;
};

// An open file or folder, for reading its status; its content is not
// opened, and a symbolic link as the last component is followed.
class TObjectHandle {
 public:
  // Opens the object at pPath, of any length. Answers nullptr and sets pError
  // on failure.
  static std::unique_ptr<TObjectHandle> Open(const std::string& pPath, TOSError& pError);
  ~TObjectHandle();
  TObjectHandle(const TObjectHandle&) = delete;
  TObjectHandle& operator=(const TObjectHandle&) = delete;
  // Status of the object; the hidden bit comes from the last component of
  // the path it was opened by.
  bool Stat(TFileStatus& pStatus, TOSError& pError) const;

 private:
  TObjectHandle(intptr_t pHandle, std::string pName) : fHandle(pHandle), fName(std::move(pName)) {}
  intptr_t fHandle;
  std::string fName;
};

// One entry of a classic folder search: its name and its status as the
// search found it.
struct TFindData {
  std::string Name;
  TFileStatus Status;
};

// A classic search over the entries of one folder (find-first / find-next):
// every entry comes with its status. "." and ".." are passed on like any
// other entry.
class TFindSearch {
 public:
  // Starts a search over the folder pFolder, of any length; a link as the
  // last component is followed. nullptr with pError set when it cannot be
  // read.
  static std::unique_ptr<TFindSearch> FindFirst(const std::string& pFolder, TOSError& pError);
  ~TFindSearch();
  TFindSearch(const TFindSearch&) = delete;
  TFindSearch& operator=(const TFindSearch&) = delete;
  // The next entry; false at the end, with pError set when the folder could
  // not be read to its end.
  bool FindNext(TFindData& pData, TOSError& pError);

 private:
  TFindSearch() = default;
#ifdef _WIN32
  intptr_t fHandle = -1;
  bool fHavePending = false;  // the entry the first call gave, not yet handed out
  TFindData fPending;
#else
  // The entries are read when the search starts and the folder is closed
  // again, so that a deep walk holds no open folder per level.
  std::vector<TFindData> fEntries;
  size_t fIndex = 0;
  TOSError fError;
#endif
};

namespace TFiles {
// Status of the item at pPath, of any length; pFollowLink follows a symbolic
// link as the last component. The hidden bit comes from the last component.
bool StatPath(const std::string& pPath, bool pFollowLink, TFileStatus& pStatus, TOSError& pError);
// The target of the link at pPath: the text of a symbolic link, the mount
// source of a mount root. Empty when it has none; pError is then set when
// pPath could not be read (and 0 when it is simply no link).
std::string GetLinkTarget(const std::string& pPath, TOSError& pError);
// The target text of the symbolic link at pPath; empty when it is none.
std::string ReadLinkTarget(const std::string& pPath);
// The same with the error: false and pError set when pPath is no symbolic
// link (87) or cannot be read.
bool ReadLink(const std::string& pPath, std::string& pTarget, TOSError& pError);
// The source of the file system mounted at the absolute pPath ("/dev/sda1",
// "server:/export"), the last mount there; empty when pPath is no mount point.
std::string GetMountSource(const std::string& pPath);
// The bytes the item at pPath occupies on its volume (a link is not
// followed). False and pError when it cannot be read.
bool OnDiskSize(const std::string& pPath, int64_t& pSize, TOSError& pError);
// True where the status of a folder's entry already holds the bytes the item
// occupies, so that OnDiskSize would only ask the same again.
bool StatusHoldsOnDiskSize();
// The allocation unit, in bytes, of the volume that holds pPath; 0 when
// unknown.
int64_t ClusterSize(const std::string& pPath);
// The process's current folder.
std::string GetCurrentDir();
// A path that begins with a drive letter and a colon, made full the way the
// system does it: a drive-relative "D:dir" from that drive's current folder,
// "/" read as the delimiter. Any other path comes back unchanged; so does
// every path where drives do not exist (Linux).
std::string ExpandDrivePath(const std::string& pPath);
// The calls of the log files. On POSIX each folder on the way to the file is
// opened in turn without following a symbolic link and must belong to the
// user running or to root; a path that needs anything else is not there for
// them (no file, size -1, or the error of the refused folder). On Windows a
// reparse point at the file's own name is refused.
bool FileExists(const std::string& pPath);  // true also for a link at pPath itself
int64_t FileSize(const std::string& pPath);  // of a plain file; -1 when it cannot be read
bool DeleteFile(const std::string& pPath, TOSError& pError);
bool RenameFile(const std::string& pFrom, const std::string& pTo, TOSError& pError);
// Appends pData to the file, creating it and its folders when missing. The
// file must be a plain file of the user running with no second name. When
// it fails, pReason says why in words, naming what on the way was refused
// ("the folder /home/bob/Desktop is a symbolic link", "it belongs to another
// user", "the folder /x/logs cannot be made: Permission denied"), or it is
// the system's text of pError.
bool AppendToFile(const std::string& pPath, const std::string& pData, TOSError& pError, std::string& pReason);
}  // namespace TFiles

// One named data stream of an item.
struct TStreamInfo {
  std::string Name;
  int64_t Size = 0;
  int64_t AllocationSize = 0;  // the size itself where the system keeps no separate figure
};

namespace TFileStreams {
// The total size in bytes of the named data streams of the item at pPath
// (its extended attributes, each a stream whose size is its value's size),
// not following a link; 0 when it has none. False and pError on failure.
bool NamedStreamsSize(const std::string& pPath, int64_t& pSize, TOSError& pError);

// The named data streams of the item at pPath (the main data stream left
// out), not following a link. False and pError on failure; a file system
// without streams answers none.
bool ListStreams(const std::string& pPath, std::vector<TStreamInfo>& pStreams, TOSError& pError);
}  // namespace TFileStreams
