#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Tarn.Platform.RandomAccess.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
int OpenRetrying(const char* pPath, int pFlags) {
  int lFd;
  do {
    lFd = open(pPath, pFlags);
  } while (lFd < 0 && errno == EINTR);
  return lFd;
}
}  // namespace

std::unique_ptr<TRandomAccessFile> TRandomAccessFile::Open(const std::string& pPath, TOSError& pError) {
  pError = {};
  // Asked first by name, so that a FIFO or a device is never opened.
  struct stat lStatus {};
  if (stat(pPath.c_str(), &lStatus) != 0) {
    pError = ErrnoToOSError(errno);
    return nullptr;
  }
  if (!S_ISREG(lStatus.st_mode)) {
    pError = ErrnoToOSError(EINVAL);
    return nullptr;
  }
  // O_NOATIME is allowed to the owner and to a process with CAP_FOWNER only.
  constexpr int FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int lFd = OpenRetrying(pPath.c_str(), FLAGS | O_NOATIME);
  if (lFd < 0 && errno == EPERM) lFd = OpenRetrying(pPath.c_str(), FLAGS);
  if (lFd < 0) {
    pError = ErrnoToOSError(errno);
    return nullptr;
  }
  if (fstat(lFd, &lStatus) != 0 || !S_ISREG(lStatus.st_mode)) {
    pError = ErrnoToOSError(EINVAL);
    close(lFd);
    return nullptr;
  }
  return std::unique_ptr<TRandomAccessFile>(new TRandomAccessFile(lFd, lStatus.st_size));
}

TRandomAccessFile::~TRandomAccessFile() { close(static_cast<int>(fHandle)); }

int64_t TRandomAccessFile::ReadAt(int64_t pOffset, void* pBuffer, size_t pLength, TOSError& pError) {
  pError = {};
  size_t lDone = 0;
  auto* lBytes = static_cast<char*>(pBuffer);
  while (lDone < pLength) {
    ssize_t lRead = pread(static_cast<int>(fHandle), lBytes + lDone, pLength - lDone,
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
