/*
 * Reads folders, file status, link targets, mounted volumes and alternate streams through Win32
 * and NT calls, and turns the answers into the program's own types and UTF-8 names. A folder is
 * walked in batches: ReadBatch fills a buffer, NextEntry steps through its records, and StatEntry
 * answers from the record just read or else opens the entry relative to the folder's handle.
 * TFindSearch walks a folder by path instead, and holds back the entry that comes with opening the
 * search. Failures are reported through pError where a function has one, and the objects that keep
 * a handle close it when they are destroyed.
 */
#include "platform/win32/Tarn.Platform.Win32.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

#include "platform/Tarn.Platform.Files.h"

namespace {
// The record of information class 2 (FileFullDirectoryInformation).
struct TFullDirInformation {
  // The layout is the system's, so neither the order nor the width of the fields may change. The
  // name starts 68 bytes into the record.
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;  // in bytes
  ULONG EaSize;          // the reparse tag when the entry is a reparse point
  // The first character of a name that runs on past the struct. It has no terminating zero, so
  // FileNameLength alone says where it ends.
  WCHAR FileName[1];
};
constexpr int FILE_FULL_DIRECTORY_INFORMATION_CLASS = 2;
// As a signed LONG this value is negative, just as real errors are, so ReadBatch has to compare
// with it before it tests for a status below zero.
constexpr LONG STATUS_NO_MORE_FILES_VALUE = static_cast<LONG>(0x80000006L);
constexpr LONG STATUS_NO_SUCH_FILE_VALUE = static_cast<LONG>(0xC000000FL);
constexpr ULONG OPEN_FOR_BACKUP_INTENT = 0x00004000;
constexpr ULONG OPEN_DIRECTORY_FILE = 0x00000001;
constexpr ULONG OPEN_SYNCHRONOUS_IO_NONALERT = 0x00000020;
constexpr ULONG OPEN_REPARSE_POINT = 0x00200000;
constexpr ULONG OPEN_EXISTING_DISPOSITION = 1;  // FILE_OPEN

using TNtQueryDirectoryFile = LONG(NTAPI*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, int,
                                           BOOLEAN, UNICODE_STRING*, BOOLEAN);
using TNtCreateFile = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*,
                                   ULONG, ULONG, ULONG, ULONG, void*, ULONG);

// Looks the function up by name in ntdll.dll, which is loaded in every Windows process. T has to
// match the function's real signature, as the cast checks nothing.
template <typename T>
T NtFunction(const char* pName) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), pName)));
}

TNtQueryDirectoryFile QueryDirectoryFile() {
  // A static local is set up once, even when several threads arrive together, so the lookup is not
  // repeated for each batch.
  static auto sFunction = NtFunction<TNtQueryDirectoryFile>("NtQueryDirectoryFile");
  return sFunction;
}
TNtCreateFile CreateFileNt() {
  static auto sFunction = NtFunction<TNtCreateFile>("NtCreateFile");
  return sFunction;
}

HANDLE AsHandle(intptr_t pHandle) { return reinterpret_cast<HANDLE>(pHandle); }
intptr_t FromHandle(HANDLE pHandle) { return reinterpret_cast<intptr_t>(pHandle); }

// Zero and negative tick counts both become 0, so a negative value never reaches the program's
// time type.
TTarnFileTime ToFileTime(LONGLONG pTicks) { return pTicks > 0 ? static_cast<TTarnFileTime>(pTicks) : 0; }

// 0x8000 is the program's own bit (alternate streams), not the system's.
TAttributes ProgramAttributes(DWORD pAttributes) { return pAttributes & ~TAttributes{FILE_ATTRIBUTE_ADS_BIT}; }

// The order of the tests decides the kind. A junction carries both the folder bit and the reparse
// bit (0x10 and 0x400, together 0x410) and has to come out as a link, so that bit is tested first.
TEntryKind KindOfAttributes(DWORD pAttributes) {
  if (pAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return TEntryKind::ekLink;
  if (pAttributes & FILE_ATTRIBUTE_DIRECTORY) return TEntryKind::ekFolder;
  if (pAttributes & FILE_ATTRIBUTE_DEVICE) return TEntryKind::ekDevice;
  return TEntryKind::ekFile;
}

// Fills the status from a batch record without touching the disk. pRecord must still lie in the
// buffer of the current batch.
void FillFromRecord(const TFullDirInformation& pRecord, TFileStatus& pStatus) {
  pStatus.Kind = KindOfAttributes(pRecord.FileAttributes);
  pStatus.Attributes = ProgramAttributes(pRecord.FileAttributes);
  pStatus.Size = pRecord.EndOfFile.QuadPart;
  pStatus.AllocationSize = pRecord.AllocationSize.QuadPart;
  pStatus.CreationTime = ToFileTime(pRecord.CreationTime.QuadPart);
  pStatus.LastAccessTime = ToFileTime(pRecord.LastAccessTime.QuadPart);
  pStatus.LastWriteTime = ToFileTime(pRecord.LastWriteTime.QuadPart);
  pStatus.ChangeTime = ToFileTime(pRecord.ChangeTime.QuadPart);
  // The record carries no link count, so 1 stands for it; StatHandle reports the real number.
  pStatus.NumberOfLinks = 1;
  pStatus.FileIndex = pRecord.FileIndex;
}

// Status of an open handle: its basic, standard and identity information.
bool StatHandle(HANDLE pHandle, TFileStatus& pStatus, TOSError& pError) {
  // The basic and the standard information are both required. They are fetched before pStatus is
  // touched, so a failure leaves it as it was.
  FILE_BASIC_INFO lBasic;
  FILE_STANDARD_INFO lStandard;
  BY_HANDLE_FILE_INFORMATION lIdentity;
  if (!GetFileInformationByHandleEx(pHandle, FileBasicInfo, &lBasic, sizeof lBasic) ||
      !GetFileInformationByHandleEx(pHandle, FileStandardInfo, &lStandard, sizeof lStandard)) {
    pError = LastWin32Error();
    return false;
  }
  pStatus.Kind = KindOfAttributes(lBasic.FileAttributes);
  pStatus.Attributes = ProgramAttributes(lBasic.FileAttributes);
  pStatus.Size = lStandard.EndOfFile.QuadPart;
  pStatus.AllocationSize = lStandard.AllocationSize.QuadPart;
  pStatus.CreationTime = ToFileTime(lBasic.CreationTime.QuadPart);
  pStatus.LastAccessTime = ToFileTime(lBasic.LastAccessTime.QuadPart);
  pStatus.LastWriteTime = ToFileTime(lBasic.LastWriteTime.QuadPart);
  pStatus.ChangeTime = ToFileTime(lBasic.ChangeTime.QuadPart);
  pStatus.NumberOfLinks = lStandard.NumberOfLinks;
  // The identity is optional: when the call fails, FileIndex keeps the value it had and the status
  // still counts as read. The two halves make one 64-bit number, so high 1 and low 5 give
  // 0x100000005.
  if (GetFileInformationByHandle(pHandle, &lIdentity))
    pStatus.FileIndex = (static_cast<uint64_t>(lIdentity.nFileIndexHigh) << 32) | lIdentity.nFileIndexLow;
  return true;
}

// Opens pName relative to the folder pParent with NtCreateFile, so that
// neither the length of the whole path nor the depth has a limit.
HANDLE OpenRelative(HANDLE pParent, const std::string& pName, ACCESS_MASK pAccess, ULONG pOptions,
                    TOSError& pError) {
  // Has to outlive the NtCreateFile call, since lString only points into it.
  std::wstring lName = Utf8ToWide(pName);
  UNICODE_STRING lString;
  lString.Buffer = lName.data();
  // A UNICODE_STRING counts bytes, not characters: "ab" has a length of 4. No terminating zero is
  // needed.
  lString.Length = static_cast<USHORT>(lName.size() * sizeof(wchar_t));
  lString.MaximumLength = lString.Length;
  OBJECT_ATTRIBUTES lAttributes;
  InitializeObjectAttributes(&lAttributes, &lString, OBJ_CASE_INSENSITIVE, pParent, nullptr);
  IO_STATUS_BLOCK lStatusBlock;
  HANDLE lHandle = nullptr;
  // SYNCHRONIZE and the synchronous option belong together: the system refuses the option without
  // that access right, and without the option a query could return before its answer is there.
  LONG lStatus = CreateFileNt()(&lHandle, pAccess | SYNCHRONIZE, &lAttributes, &lStatusBlock, nullptr, 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING_DISPOSITION,
                                pOptions | OPEN_SYNCHRONOUS_IO_NONALERT | OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  // Failure is nullptr here, but INVALID_HANDLE_VALUE in OpenByPath. A caller that switches from
  // one to the other has to change its test as well.
  if (lStatus < 0) {
    pError = NtStatusToOSError(lStatus);
    return nullptr;
  }
  return lHandle;
}

// Opens files and folders alike, since CreateFileW gives a folder handle only with backup
// semantics. With pFollowLink false the handle is that of the link itself. pError is written only
// on failure, so callers that need it clear beforehand reset it themselves.
HANDLE OpenByPath(const std::string& pPath, DWORD pAccess, bool pFollowLink, TOSError& pError) {
  if (pPath.empty()) {
    pError = TOSError{ERROR_PATH_NOT_FOUND_CODE, 0};
    return INVALID_HANDLE_VALUE;
  }
  HANDLE lHandle = CreateFileW(SystemPath(pPath).c_str(), pAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | (pFollowLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (lHandle == INVALID_HANDLE_VALUE) pError = LastWin32Error();
  return lHandle;
}
}  // namespace

// ---- TDirectory: a folder handle read with NtQueryDirectoryFile ----

TDirectory::TDirectory(intptr_t pHandle) : fHandle(pHandle) {}

// The object owns its handle from construction on, which is why Open and OpenChild hand it over
// only once nothing can be refused any more.
TDirectory::~TDirectory() { CloseHandle(AsHandle(fHandle)); }

std::shared_ptr<TDirectory> TDirectory::Open(const std::string& pPath, bool pFollowLink, TOSError& pError) {
  pError = {};
  HANDLE lHandle = OpenByPath(pPath, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, pFollowLink, pError);
  if (lHandle == INVALID_HANDLE_VALUE) return nullptr;
  FILE_BASIC_INFO lBasic;
  // The open succeeds for a plain file too, because the right to list a folder is the same bit as
  // the right to read a file's data. The attributes tell them apart; if they cannot be read, the
  // handle is kept and a later ReadBatch reports the trouble.
  if (GetFileInformationByHandleEx(lHandle, FileBasicInfo, &lBasic, sizeof lBasic) &&
      !(lBasic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(lHandle);
    pError = TOSError{ERROR_DIRECTORY_CODE, 0};
    return nullptr;
  }
  return std::shared_ptr<TDirectory>(new TDirectory(FromHandle(lHandle)));
}

// Opens a sub-folder by its name alone, relative to the parent's handle. Anything that is not a
// folder is refused by the open itself, and a link is opened as itself rather than followed, so a
// walk does not leave the tree through a junction.
std::shared_ptr<TDirectory> TDirectory::OpenChild(const TDirectory& pParent, const std::string& pName,
                                                  TOSError& pError) {
  pError = {};
  HANDLE lHandle = OpenRelative(AsHandle(pParent.fHandle), pName, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                OPEN_DIRECTORY_FILE | OPEN_REPARSE_POINT, pError);
  if (lHandle == nullptr) return nullptr;
  return std::shared_ptr<TDirectory>(new TDirectory(FromHandle(lHandle)));
}

// Shares are read by the system's own client, which serves any thread.
bool TDirectory::ReadableFromAnyThread(const std::string&) { return true; }

// Returns false both at the end of the folder and on an error; pError, cleared first, tells the
// two apart. Each call goes on where the last one stopped, because the query is made without
// restarting the scan. Pointers handed out by NextEntry for the previous batch are no longer valid
// afterwards.
bool TDirectory::ReadBatch(TOSError& pError) {
  pError = {};
  fBufferIndex = 0;
  fBufferUsed = 0;
  // No record is current until NextEntry is called. Without this reset StatEntry would read at an
  // old offset in a buffer that is overwritten below or already released.
  fCurrentRecord = SIZE_MAX;
  if (!fBuffer) fBuffer.reset(new char[BATCH_SIZE]);
  // Room for every name of the batch, so that no name moves while the batch lasts.
  fNames.clear();
  // Twice the batch is enough. A name of 100 UTF-16 units takes a record of at least 268 bytes,
  // which reserves 536, while its UTF-8 form needs at most 3 bytes a unit and a zero, 301 in all.
  fNames.reserve(BATCH_SIZE * 2);
  IO_STATUS_BLOCK lStatusBlock;
  LONG lStatus = QueryDirectoryFile()(AsHandle(fHandle), nullptr, nullptr, nullptr, &lStatusBlock, fBuffer.get(),
                                      BATCH_SIZE, FILE_FULL_DIRECTORY_INFORMATION_CLASS, FALSE, nullptr, FALSE);
  // Both codes mean that there is nothing more to read; the second is the answer when the very
  // first query matches no entry. They have to be tested before the general check, which would
  // report them as errors.
  if (lStatus == STATUS_NO_MORE_FILES_VALUE || lStatus == STATUS_NO_SUCH_FILE_VALUE) {
    // Read to its end: a folder kept open for its sub-folders to be opened
    // in it holds no buffer meanwhile.
    fBuffer.reset();
    std::string().swap(fNames);
    return false;
  }
  if (lStatus < 0) {
    pError = NtStatusToOSError(lStatus);
    return false;
  }
  fBufferUsed = lStatusBlock.Information;
  return fBufferUsed > 0;
}

// The folder query brings every entry's status with the batch: the walk
// asks the disk for nothing more.
void TDirectory::PrefetchStatusRecords() {}

// Steps through the batch without a system call; false means that the batch is used up and
// ReadBatch is due. Entries are passed on as the system lists them, "." and ".." included.
bool TDirectory::NextEntry(TDirEntry& pEntry) {
  if (fBufferIndex >= fBufferUsed) return false;
  auto* lRecord = reinterpret_cast<const TFullDirInformation*>(fBuffer.get() + fBufferIndex);
  fCurrentRecord = fBufferIndex;
  // Offsets are relative to the record, and 0 marks the last one. Moving the index to fBufferUsed
  // then makes the next call return false instead of reading the same record again.
  fBufferIndex = lRecord->NextEntryOffset == 0 ? fBufferUsed : fBufferIndex + lRecord->NextEntryOffset;
  const size_t lStart = fNames.size();
  fNames += WideToUtf8(lRecord->FileName, lRecord->FileNameLength / sizeof(WCHAR));
  fNames += '\0';
  // Points into fNames, so the name lasts only until the next ReadBatch. The zero appended above
  // lets it be used as a C string, and NameLength leaves that zero out.
  pEntry.Name = fNames.data() + lStart;
  pEntry.NameLength = fNames.size() - lStart - 1;
  pEntry.Kind = KindOfAttributes(lRecord->FileAttributes);
  return true;
}

// Costs no disk access when pName is the entry NextEntry returned last. For other names the entry
// is opened relative to the folder, without following a link, and queried through its own handle.
bool TDirectory::StatEntry(const char* pName, TFileStatus& pStatus, TOSError& pError) const {
  // The batch already holds the status of the entry just read.
  if (fCurrentRecord != SIZE_MAX) {
    auto* lRecord = reinterpret_cast<const TFullDirInformation*>(fBuffer.get() + fCurrentRecord);
    if (WideToUtf8(lRecord->FileName, lRecord->FileNameLength / sizeof(WCHAR)) == pName) {
      FillFromRecord(*lRecord, pStatus);
      return true;
    }
  }
  HANDLE lHandle = OpenRelative(AsHandle(fHandle), pName, FILE_READ_ATTRIBUTES, OPEN_REPARSE_POINT, pError);
  if (lHandle == nullptr) return false;
  bool lOk = StatHandle(lHandle, pStatus, pError);
  CloseHandle(lHandle);
  return lOk;
}

// The batch holds the status of the entry just read, and only of that one.
bool TDirectory::StatusAskedApart() const { return false; }

// Finds the volume from the handle, so it works without knowing the path the folder was opened by.
// The result is 0 when the size cannot be found out, which includes paths that do not fit the
// buffer.
int64_t TDirectory::ClusterSize() const {
  wchar_t lPath[MAX_PATH * 4];
  DWORD lLength = GetFinalPathNameByHandleW(AsHandle(fHandle), lPath, MAX_PATH * 4, VOLUME_NAME_DOS);
  // When the buffer is too small the call returns the length it needs, not 0, so both cases have
  // to be caught before lPath is used.
  if (lLength == 0 || lLength >= MAX_PATH * 4) return 0;
  std::wstring lRoot(lPath, lLength);
  // "\\?\C:\..." or "\\?\UNC\server\share\...": the volume's root.
  wchar_t lVolume[MAX_PATH * 4];
  if (!GetVolumePathNameW(lRoot.c_str(), lVolume, MAX_PATH * 4)) return 0;
  DWORD lSectorsPerCluster, lBytesPerSector, lFree, lTotal;
  if (!GetDiskFreeSpaceW(lVolume, &lSectorsPerCluster, &lBytesPerSector, &lFree, &lTotal)) return 0;
  // For example, 8 sectors of 512 bytes make 4096. Widening the first factor makes the product 64
  // bits wide.
  return static_cast<int64_t>(lSectorsPerCluster) * lBytesPerSector;
}

// ---- TObjectHandle ----

std::unique_ptr<TObjectHandle> TObjectHandle::Open(const std::string& pPath, TOSError& pError) {
  pError = {};
  // A link is followed here, so Stat describes the target and not the link.
  HANDLE lHandle = OpenByPath(pPath, FILE_READ_ATTRIBUTES, true, pError);
  if (lHandle == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<TObjectHandle>(new TObjectHandle(FromHandle(lHandle), std::string()));
}

TObjectHandle::~TObjectHandle() { CloseHandle(AsHandle(fHandle)); }

bool TObjectHandle::Stat(TFileStatus& pStatus, TOSError& pError) const {
  return StatHandle(AsHandle(fHandle), pStatus, pError);
}

namespace {
// The reparse data a symbolic link or a junction carries.
struct TReparseData {
  // The fixed part is 16 bytes long. The name offsets count from the start of the name area behind
  // it, and offsets and lengths are in bytes.
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
  // Symbolic links have a ULONG of flags here; junctions start their names.
};
constexpr DWORD GET_REPARSE_POINT_CONTROL = 0x000900A8;  // FSCTL_GET_REPARSE_POINT
constexpr ULONG TAG_MOUNT_POINT = 0xA0000003;
constexpr ULONG TAG_SYMLINK = 0xA000000C;

// The target of the reparse point at pPath; pIsLink false when it is none
// (or one of a kind that has no target).
bool ReparseTarget(const std::string& pPath, std::string& pTarget, bool& pIsLink, TOSError& pError) {
  pTarget.clear();
  pIsLink = false;
  HANDLE lHandle = OpenByPath(pPath, FILE_READ_ATTRIBUTES, false, pError);
  if (lHandle == INVALID_HANDLE_VALUE) return false;
  std::vector<char> lBuffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD lReturned = 0;
  BOOL lOk = DeviceIoControl(lHandle, GET_REPARSE_POINT_CONTROL, nullptr, 0, lBuffer.data(),
                             static_cast<DWORD>(lBuffer.size()), &lReturned, nullptr);
  // Taken before CloseHandle, which may replace the thread's last error.
  DWORD lError = GetLastError();
  CloseHandle(lHandle);
  if (!lOk) {
    // A plain file or folder is a valid answer and not a failure: the result is true with pIsLink
    // still false.
    if (lError == ERROR_NOT_A_REPARSE_POINT) return true;
    pError = TOSError{lError, 0};
    return false;
  }
  const auto* lData = reinterpret_cast<const TReparseData*>(lBuffer.data());
  const char* lNames;
  // The names start at byte 20 for a symbolic link, after its flags, and at byte 16 for a
  // junction. Using one offset for both would shift the name by two characters.
  if (lData->ReparseTag == TAG_SYMLINK) lNames = lBuffer.data() + sizeof(TReparseData) + sizeof(ULONG);
  else if (lData->ReparseTag == TAG_MOUNT_POINT) lNames = lBuffer.data() + sizeof(TReparseData);
  else return true;
  pIsLink = true;
  // The print name is what the user wrote; the substitute name the system's
  // form ("\??\C:\..."), used when there is no print name.
  USHORT lOffset = lData->PrintNameOffset, lLength = lData->PrintNameLength;
  if (lLength == 0) {
    lOffset = lData->SubstituteNameOffset;
    lLength = lData->SubstituteNameLength;
  }
  // The length is in bytes and the name need not end in a zero, so the string is built from a
  // count: 8 bytes give the 4 characters of "C:\x".
  std::wstring lName(reinterpret_cast<const wchar_t*>(lNames + lOffset), lLength / sizeof(wchar_t));
  if (lName.starts_with(L"\\??\\UNC\\")) lName = L"\\\\" + lName.substr(8);
  else if (lName.starts_with(L"\\??\\")) lName = lName.substr(4);
  pTarget = WideToUtf8(lName);
  return true;
}
}  // namespace

namespace TFiles {
bool StatPath(const std::string& pPath, bool pFollowLink, TFileStatus& pStatus, TOSError& pError) {
  pError = {};
  HANDLE lHandle = OpenByPath(pPath, FILE_READ_ATTRIBUTES, pFollowLink, pError);
  if (lHandle == INVALID_HANDLE_VALUE) return false;
  bool lOk = StatHandle(lHandle, pStatus, pError);
  CloseHandle(lHandle);
  return lOk;
}

// An empty result has two meanings: with pError clear the path is no link that has a target, with
// pError set it could not be read.
std::string GetLinkTarget(const std::string& pPath, TOSError& pError) {
  pError = {};
  std::string lTarget;
  bool lIsLink;
  ReparseTarget(pPath, lTarget, lIsLink, pError);
  return lTarget;
}

std::string ReadLinkTarget(const std::string& pPath) {
  TOSError lError;
  std::string lTarget;
  bool lIsLink;
  ReparseTarget(pPath, lTarget, lIsLink, lError);
  return lTarget;
}

// Unlike GetLinkTarget, this treats a path that is no link as an error, so true means that a link
// was read.
bool ReadLink(const std::string& pPath, std::string& pTarget, TOSError& pError) {
  bool lIsLink;
  if (!ReparseTarget(pPath, pTarget, lIsLink, pError)) return false;
  if (!lIsLink) {
    pError = TOSError{ERROR_INVALID_PARAMETER_CODE, 0};
    return false;
  }
  return true;
}

std::string GetMountSource(const std::string& pPath) {
  // A folder where a volume is mounted: the volume's name.
  // The call takes the classic form ("D:\Mount\") only.
  std::wstring lPath = FullPathOf(Utf8ToWide(pPath));
  // The system call demands the trailing backslash: "D:\Mount" has to be passed as "D:\Mount\".
  if (!lPath.ends_with(L"\\")) lPath += L"\\";
  wchar_t lVolume[MAX_PATH];
  if (!GetVolumeNameForVolumeMountPointW(lPath.c_str(), lVolume, MAX_PATH)) return std::string();
  return WideToUtf8(std::wstring_view(lVolume));
}

std::string GetCurrentDir() {
  // Asked with no buffer, the call returns the length including the terminating zero; the second
  // call returns it without. For "C:\dir" that is 7 and then 6, and the resize drops the extra
  // character.
  DWORD lLength = GetCurrentDirectoryW(0, nullptr);
  std::wstring lPath(lLength, L'\0');
  lLength = GetCurrentDirectoryW(lLength, lPath.data());
  lPath.resize(lLength);
  return WideToUtf8(lPath);
}

// Paths without a drive letter, UNC and relative ones among them, come back unchanged. "D:dir" is
// completed from the current folder of drive D, and "D:\a/b" also goes to the system because of
// its slash.
std::string ExpandDrivePath(const std::string& pPath) {
  const bool lDrivePath = pPath.size() >= 2 && pPath[1] == ':' &&
                          ((pPath[0] >= 'A' && pPath[0] <= 'Z') || (pPath[0] >= 'a' && pPath[0] <= 'z'));
  // "D:\dir" is full already; only "D:dir", "D:" and "D:/dir" need the system.
  if (!lDrivePath || (pPath.size() >= 3 && pPath[2] == '\\' && pPath.find('/') == std::string::npos)) return pPath;
  return WideToUtf8(FullPathOf(Utf8ToWide(pPath)));
}

// True for folders as well, and for a link whose target is gone, as the attributes are the link's
// own. False also covers a path whose attributes cannot be read.
bool FileExists(const std::string& pPath) {
  return GetFileAttributesW(SystemPath(pPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int64_t FileSize(const std::string& pPath) {
  WIN32_FILE_ATTRIBUTE_DATA lData;
  if (!GetFileAttributesExW(SystemPath(pPath).c_str(), GetFileExInfoStandard, &lData)) return -1;
  // The high half counts units of 4 GiB, so high 1 and low 0 give 4294967296. The low half is
  // unsigned and cannot spill its sign into the high one.
  return (static_cast<int64_t>(lData.nFileSizeHigh) << 32) | lData.nFileSizeLow;
}

bool DeleteFile(const std::string& pPath, TOSError& pError) {
  if (DeleteFileW(SystemPath(pPath).c_str())) return true;
  pError = LastWin32Error();
  return false;
}

// An existing file at pTo is replaced. Copying is not allowed as a substitute, so a move to
// another volume fails with pError set.
bool RenameFile(const std::string& pFrom, const std::string& pTo, TOSError& pError) {
  if (MoveFileExW(SystemPath(pFrom).c_str(), SystemPath(pTo).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  pError = LastWin32Error();
  return false;
}

namespace {
// Climbs until it meets a folder that exists, then creates the missing ones on the way back down.
// If only X\a exists and X\a\b\c is wanted, it makes X\a\b first and X\a\b\c after it. A failure
// is not reported here; AppendToFile meets it when it opens the file.
void ForceFolders(const std::wstring& pFolder) {
  if (pFolder.empty() || GetFileAttributesW(pFolder.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  size_t lDelimiter = pFolder.find_last_of(L"\\/");
  if (lDelimiter != std::wstring::npos && lDelimiter > 0) ForceFolders(pFolder.substr(0, lDelimiter));
  CreateDirectoryW(pFolder.c_str(), nullptr);
}
}  // namespace

// Creates the file and its folders when they are missing, even if pData is empty. The file is
// opened for appending only, so the system puts each write at the current end, whatever others
// have added meanwhile. On failure pReason is always set along with pError, and the parts written
// so far stay in the file.
bool AppendToFile(const std::string& pPath, const std::string& pData, TOSError& pError, std::string& pReason) {
  auto lFail = [&](const TOSError& pFailure, std::string pWhy) {
    pError = pFailure;
    pReason = pWhy.empty() ? SystemErrorMessage(pFailure) : std::move(pWhy);
    return false;
  };
  std::wstring lPath = SystemPath(pPath);
  size_t lDelimiter = lPath.find_last_of(L"\\/");
  if (lDelimiter != std::wstring::npos && lDelimiter > 0) ForceFolders(lPath.substr(0, lDelimiter));
  // A log is never written through a link planted at its path.
  HANDLE lHandle = CreateFileW(lPath.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (lHandle == INVALID_HANDLE_VALUE) return lFail(LastWin32Error(), "");
  BY_HANDLE_FILE_INFORMATION lInfo{};
  if (!GetFileInformationByHandle(lHandle, &lInfo)) {
    // Saved before CloseHandle, which could overwrite the last error; the write loop below does
    // the same.
    const TOSError lError = LastWin32Error();
    CloseHandle(lHandle);
    return lFail(lError, "");
  }
  // Checked on the open handle and not on the path, so the answer is about the very object that
  // would be written to.
  if (lInfo.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(lHandle);
    return lFail(TOSError{ERROR_ACCESS_DENIED_CODE, ERROR_ACCESS_DENIED},
                 lInfo.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? "it is a link" : "it is a folder");
  }
  size_t lDone = 0;
  while (lDone < pData.size()) {
    DWORD lWritten = 0;
    // At most 1 MiB goes out per call, which also keeps the length within a DWORD: 2.5 MiB are
    // written as 1, 1 and 0.5. The loop advances by what was really written, not by what was
    // asked.
    DWORD lChunk = static_cast<DWORD>(std::min<size_t>(pData.size() - lDone, 1 << 20));
    if (!WriteFile(lHandle, pData.data() + lDone, lChunk, &lWritten, nullptr)) {
      const TOSError lError = LastWin32Error();
      CloseHandle(lHandle);
      return lFail(lError, "");
    }
    lDone += lWritten;
  }
  CloseHandle(lHandle);
  return true;
}
}  // namespace TFiles

// ---- TFindSearch: FindFirstFileExW / FindNextFileW ----

namespace {
void FillFromFindData(const WIN32_FIND_DATAW& pFound, TFindData& pData) {
  pData.Name = WideToUtf8(pFound.cFileName);
  TFileStatus& lStatus = pData.Status;
  // pData may be reused from the entry before. The reset gives the fields a search does not
  // report, such as the change time and the link count, their defaults instead of old values.
  lStatus = TFileStatus{};
  lStatus.Kind = KindOfAttributes(pFound.dwFileAttributes);
  lStatus.Attributes = ProgramAttributes(pFound.dwFileAttributes);
  lStatus.Size = (static_cast<int64_t>(pFound.nFileSizeHigh) << 32) | pFound.nFileSizeLow;
  // The search reports no allocation; the size stands for it.
  lStatus.AllocationSize = lStatus.Size;
  auto lTime = [](const FILETIME& pTime) {
    // Joins the two halves as unsigned numbers before they become one signed tick count, so the
    // top bit of the low half is not taken for a sign.
    return ToFileTime(static_cast<LONGLONG>((static_cast<uint64_t>(pTime.dwHighDateTime) << 32) | pTime.dwLowDateTime));
  };
  lStatus.CreationTime = lTime(pFound.ftCreationTime);
  lStatus.LastAccessTime = lTime(pFound.ftLastAccessTime);
  lStatus.LastWriteTime = lTime(pFound.ftLastWriteTime);
}
}  // namespace

std::unique_ptr<TFindSearch> TFindSearch::FindFirst(const std::string& pFolder, TOSError& pError) {
  pError = {};
  std::wstring lPattern = SystemPath(pFolder);
  // "D:\dir" becomes "D:\dir\*", while "D:\" already ends in a backslash and becomes "D:\*".
  if (!lPattern.empty() && lPattern.back() != L'\\') lPattern += L'\\';
  lPattern += L'*';
  WIN32_FIND_DATAW lFound;
  HANDLE lHandle = FindFirstFileExW(lPattern.c_str(), FindExInfoBasic, &lFound, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  std::unique_ptr<TFindSearch> lSearch(new TFindSearch());
  if (lHandle == INVALID_HANDLE_VALUE) {
    DWORD lError = GetLastError();
    // A folder without a single entry (a drive's root) is an empty search.
    if (lError == ERROR_FILE_NOT_FOUND || lError == ERROR_NO_MORE_FILES) return lSearch;
    pError = TOSError{lError, 0};
    return nullptr;
  }
  lSearch->fHandle = FromHandle(lHandle);
  // Opening the search already delivers the first entry. It is kept for the first FindNext, as the
  // system will not return it again.
  FillFromFindData(lFound, lSearch->fPending);
  lSearch->fHavePending = true;
  return lSearch;
}

TFindSearch::~TFindSearch() {
  // -1 is the value of INVALID_HANDLE_VALUE and marks a search without a system handle, as for a
  // folder with no entries.
  if (fHandle != -1) FindClose(AsHandle(fHandle));
}

// False with pError clear means the end of the folder; false with pError set means that the search
// broke off. The "." and ".." entries are passed on like the others.
bool TFindSearch::FindNext(TFindData& pData, TOSError& pError) {
  pError = {};
  if (fHavePending) {
    fHavePending = false;
    pData = std::move(fPending);
    return true;
  }
  if (fHandle == -1) return false;
  WIN32_FIND_DATAW lFound;
  if (!FindNextFileW(AsHandle(fHandle), &lFound)) {
    DWORD lError = GetLastError();
    if (lError != ERROR_NO_MORE_FILES) pError = TOSError{lError, 0};
    return false;
  }
  FillFromFindData(lFound, pData);
  return true;
}

namespace TFiles {
bool OnDiskSize(const std::string& pPath, int64_t& pSize, TOSError& pError) {
  DWORD lHigh = 0;
  DWORD lLow = GetCompressedFileSizeW(SystemPath(pPath).c_str(), &lHigh);
  // 0xFFFFFFFF is also a possible low half of a real size, for instance 4294967295 bytes. Only the
  // last error tells such a size from a failure.
  if (lLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    pError = LastWin32Error();
    return false;
  }
  pSize = static_cast<int64_t>((static_cast<uint64_t>(lHigh) << 32) | lLow);
  return true;
}

// A compressed file's entry shows the bytes it would take uncompressed.
bool StatusHoldsOnDiskSize() { return false; }

int64_t ClusterSize(const std::string& pPath) {
  wchar_t lVolume[MAX_PATH * 4];
  if (!GetVolumePathNameW(SystemPath(pPath).c_str(), lVolume, MAX_PATH * 4)) return 0;
  DWORD lSectorsPerCluster, lBytesPerSector, lFree, lTotal;
  if (!GetDiskFreeSpaceW(lVolume, &lSectorsPerCluster, &lBytesPerSector, &lFree, &lTotal)) return 0;
  return static_cast<int64_t>(lSectorsPerCluster) * lBytesPerSector;
}
}  // namespace TFiles

namespace TFileStreams {
// Lists the streams first, with their size standing in for the allocation, and then corrects the
// allocations from a second query. Only the first part can fail; without the second, the sizes
// simply stay.
bool ListStreams(const std::string& pPath, std::vector<TStreamInfo>& pStreams, TOSError& pError) {
  pStreams.clear();
  pError = {};
  WIN32_FIND_STREAM_DATA lData;
  HANDLE lFind = FindFirstStreamW(SystemPath(pPath).c_str(), FindStreamInfoStandard, &lData, 0);
  if (lFind == INVALID_HANDLE_VALUE) {
    DWORD lError = GetLastError();
    // These codes mean that the item has no streams or that its file system knows none, so the
    // answer is success with an empty list.
    if (lError == ERROR_HANDLE_EOF || lError == ERROR_INVALID_PARAMETER || lError == ERROR_NOT_SUPPORTED ||
        lError == ERROR_CALL_NOT_IMPLEMENTED)
      return true;
    pError = TOSError{lError, 0};
    return false;
  }
  do {
    // The unnamed stream is the file's own content and not an alternate one. In a do-while loop,
    // continue goes on to the condition, so the next stream is still fetched.
    if (std::wstring_view(lData.cStreamName) == L"::$DATA") continue;
    TStreamInfo lStream;
    lStream.Name = WideToUtf8(lData.cStreamName);
    lStream.Size = lData.StreamSize.QuadPart;
    lStream.AllocationSize = lStream.Size;
    pStreams.push_back(std::move(lStream));
  } while (FindNextStreamW(lFind, &lData));
  FindClose(lFind);
  // The allocation of each stream, where the system tells it.
  HANDLE lHandle = OpenByPath(pPath, 0, false, pError);
  if (lHandle == INVALID_HANDLE_VALUE) {
    // OpenByPath has set pError, but the list is already complete, so the error is cleared to
    // match the result.
    pError = {};
    return true;
  }
  std::vector<unsigned char> lBuffer(65536);
  for (;;) {
    if (GetFileInformationByHandleEx(lHandle, FileStreamInfo, lBuffer.data(), static_cast<DWORD>(lBuffer.size()))) break;
    // A buffer that is too small grows by 8192 bytes and the query is repeated, until it has
    // passed 16 MiB. Any other error empties the buffer, which makes the loop below do nothing.
    if (GetLastError() != ERROR_MORE_DATA || lBuffer.size() > (1u << 24)) {
      lBuffer.clear();
      break;
    }
    lBuffer.resize(lBuffer.size() + 8192);
  }
  CloseHandle(lHandle);
  for (size_t lOffset = 0; !lBuffer.empty();) {
    auto* lInfo = reinterpret_cast<const FILE_STREAM_INFO*>(lBuffer.data() + lOffset);
    std::string lName = WideToUtf8(lInfo->StreamName, lInfo->StreamNameLength / sizeof(WCHAR));
    // Matched by name, as the two queries need not agree. The unnamed stream turns up here too but
    // finds no partner in pStreams, and a stream that appeared in between is ignored.
    for (TStreamInfo& lStream : pStreams)
      if (lStream.Name == lName) lStream.AllocationSize = lInfo->StreamAllocationSize.QuadPart;
    if (lInfo->NextEntryOffset == 0) break;
    lOffset += lInfo->NextEntryOffset;
  }
  return true;
}
}  // namespace TFileStreams

// Accepts only a file on disk that is not a folder, and reports its size. On failure the handle is
// closed here and the caller must not use or close it again; on success it stays open and remains
// the caller's.
bool RegularFileSizeOrClose(HANDLE pFile, int64_t& pSize, TOSError& pError) {
  BY_HANDLE_FILE_INFORMATION lInformation{};
  // The type is tested first, so a pipe or a console is refused before it is asked for file
  // information.
  if (GetFileType(pFile) != FILE_TYPE_DISK || !GetFileInformationByHandle(pFile, &lInformation) ||
      (lInformation.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    pError = {ERROR_INVALID_PARAMETER_CODE, 0};
    CloseHandle(pFile);
    return false;
  }
  pSize = (static_cast<int64_t>(lInformation.nFileSizeHigh) << 32) | lInformation.nFileSizeLow;
  return true;
}
