/*
 * Reads at given offsets from local files and from files on SMB shares, behind one integer handle.
 * Paths starting with "//" are opened through TSmbFiles, others as descriptors; the handle's value
 * later decides which side reads and closes it. Local reads use pread, so they neither use nor
 * move the descriptor's file position.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Tarn.Platform.RandomAccess.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "platform/posix/Tarn.Platform.Posix.Smb.h"

std::unique_ptr<TRandomAccessFile> TRandomAccessFile::Open(const std::string& pPath, TOSError& pError) {
  int64_t lSize = 0;
  if (pPath.starts_with("//")) {
    intptr_t lHandle = TSmbFiles::OpenFile(pPath, lSize, pError);
    if (lHandle == -1) return nullptr;
    return std::unique_ptr<TRandomAccessFile>(new TRandomAccessFile(lHandle, lSize));
  }
  int lFd = OpenRegularFileForReading(pPath, lSize, pError);
  if (lFd < 0) return nullptr;
  return std::unique_ptr<TRandomAccessFile>(new TRandomAccessFile(lFd, lSize));
}

TRandomAccessFile::~TRandomAccessFile() {
  if (TSmbFiles::IsSmbHandle(fHandle)) TSmbFiles::Close(fHandle);
  else close(static_cast<int>(fHandle));
}

// Returns the bytes read, fewer than asked only at the end of a local file: 100 bytes asked for 60
// before the end give 60. An error gives -1, even after earlier rounds have filled part of the
// buffer.
int64_t ReadFileAt(intptr_t pHandle, int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError) {
  pError = {};
  if (TSmbFiles::IsSmbHandle(pHandle)) [[unlikely]]
    return TSmbFiles::ReadAt(pHandle, pOffset, pBuffer, pLength, pError);
  size_t lDone = 0;
  auto* lBytes = static_cast<char*>(pBuffer);
  while (lDone < pLength) {
    ssize_t lRead = pread(static_cast<int>(pHandle), lBytes + lDone, pLength - lDone,
                          static_cast<off_t>(pOffset + static_cast<int64_t>(lDone)));
    if (lRead < 0) {
      if (errno == EINTR) continue;
      pError = ErrnoToOSError(errno);
      return -1;
    }
    if (lRead == 0) break;
    lDone += static_cast<size_t>(lRead);
  }
  return static_cast<int64_t>(lDone);
}

TDescriptorByteSource::~TDescriptorByteSource() {
  if (fOwned) close(fFd);
}

// All or nothing, unlike ReadFileAt: reaching the end early is a failure, and the buffer may then
// be partly filled.
bool TDescriptorByteSource::ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) {
  char* lAt = static_cast<char*>(pBuffer);
  while (pLength > 0) {
    ssize_t lRead = pread(fFd, lAt, pLength, static_cast<off_t>(pOffset));
    if (lRead < 0 && errno == EINTR) continue;
    if (lRead <= 0) return false;  // an error, or the file shrank
    lAt += lRead;
    pOffset += static_cast<uint64_t>(lRead);
    pLength -= static_cast<size_t>(lRead);
  }
  return true;
}
