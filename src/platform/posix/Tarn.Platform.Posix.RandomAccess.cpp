#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Tarn.Platform.RandomAccess.h"
#include "platform/posix/Tarn.Platform.Posix.h"

std::unique_ptr<TRandomAccessFile> TRandomAccessFile::Open(const std::string& pPath, TOSError& pError) {
  int64_t lSize = 0;
  int lFd = OpenRegularFileForReading(pPath, lSize, pError);
  if (lFd < 0) return nullptr;
  return std::unique_ptr<TRandomAccessFile>(new TRandomAccessFile(lFd, lSize));
}

TRandomAccessFile::~TRandomAccessFile() { close(static_cast<int>(fHandle)); }

int64_t ReadFileAt(intptr_t pHandle, int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError) {
  pError = {};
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
