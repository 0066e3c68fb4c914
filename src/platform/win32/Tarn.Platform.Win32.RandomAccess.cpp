/*
 * Reads files at given positions instead of from a moving file pointer. Open yields an object that
 * owns the handle and the size taken at opening, or null with pError set. ReadFileAt works on the
 * bare handle and passes the position with each request, so calls need no seek between them.
 */
#include "platform/Tarn.Platform.RandomAccess.h"
#include "platform/win32/Tarn.Platform.Win32.h"

std::unique_ptr<TRandomAccessFile> TRandomAccessFile::Open(const std::string& pPath, TOSError& pError) {
  pError = {};
  HANDLE lFile = CreateFileW(SystemPath(pPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
  if (lFile == INVALID_HANDLE_VALUE) {
    pError = LastWin32Error();
    return nullptr;
  }
  int64_t lSize = 0;
  if (!RegularFileSizeOrClose(lFile, lSize, pError)) return nullptr;
  // All bits set: the system leaves the access time as it is for this handle.
  FILETIME lKeep{0xFFFFFFFF, 0xFFFFFFFF};
  SetFileTime(lFile, nullptr, &lKeep, nullptr);
  return std::unique_ptr<TRandomAccessFile>(new TRandomAccessFile(reinterpret_cast<intptr_t>(lFile), lSize));
}

TRandomAccessFile::~TRandomAccessFile() { CloseHandle(reinterpret_cast<HANDLE>(fHandle)); }

// Returns the bytes read, fewer than pLength if the file ends first: 16 bytes asked at 0 of a
// 10-byte file give 10. An error gives -1, even after earlier rounds have filled part of the
// buffer.
int64_t ReadFileAt(intptr_t pHandle, int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError) {
  pError = {};
  size_t lDone = 0;
  auto* lBytes = static_cast<char*>(pBuffer);
  while (lDone < pLength) {
    const uint64_t lAt = static_cast<uint64_t>(pOffset) + lDone;
    OVERLAPPED lPosition{};
    // The position is split in two halves: 0x140000010 becomes Offset 0x40000010 and OffsetHigh 1.
    lPosition.Offset = static_cast<DWORD>(lAt & 0xFFFFFFFFu);
    lPosition.OffsetHigh = static_cast<DWORD>(lAt >> 32);
    const size_t lWant = pLength - lDone;
    DWORD lRead = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(pHandle), lBytes + lDone,
                  static_cast<DWORD>(lWant > 0x40000000u ? 0x40000000u : lWant), &lRead, &lPosition)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      pError = LastWin32Error();
      return -1;
    }
    if (lRead == 0) break;
    lDone += lRead;
  }
  return static_cast<int64_t>(lDone);
}
