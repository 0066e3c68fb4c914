// Loaded into the program under test with LD_PRELOAD: a file whose name
// starts with "rewritten" is rewritten by another descriptor, at the same
// size, right after the program has read its first bytes, as a writer would
// that replaces a file's content while it is hashed. Each such file is
// rewritten on its first DIRTALLY_TEST_REWRITES readings; rewrite n fills the
// whole file with the byte 'a' + n, so the content after the run is that of
// the last rewrite. With DIRTALLY_TEST_REWRITE_FIRST set, the file is
// rewritten before its first bytes are read instead, at twice its length:
// as a writer would that changed it after the walk's status was taken.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

namespace {
using TPread = ssize_t (*)(int, void*, size_t, off_t);

std::mutex gLock;
std::map<std::string, int> gRewrites;  // under gLock

bool SameTime(const struct timespec& pLeft, const struct timespec& pRight) {
  return pLeft.tv_sec == pRight.tv_sec && pLeft.tv_nsec == pRight.tv_nsec;
}

void RewriteIfAsked(int pFd) {
  const char* lLimit = getenv("DIRTALLY_TEST_REWRITES");
  if (lLimit == nullptr) return;
  char lLink[64], lPath[4096];
  snprintf(lLink, sizeof lLink, "/proc/self/fd/%d", pFd);
  const ssize_t lLength = readlink(lLink, lPath, sizeof lPath - 1);
  if (lLength <= 0) return;
  lPath[lLength] = '\0';
  const char* lName = strrchr(lPath, '/');
  if (lName == nullptr || strncmp(lName + 1, "rewritten", 9) != 0) return;
  std::lock_guard<std::mutex> lGuard(gLock);
  int& lDone = gRewrites[lPath];
  if (lDone >= atoi(lLimit)) return;
  ++lDone;
  struct stat lBefore;
  if (fstat(pFd, &lBefore) != 0) return;
  const size_t lSize = static_cast<size_t>(lBefore.st_size) * (getenv("DIRTALLY_TEST_REWRITE_FIRST") ? 2 : 1);
  const std::string lContent(lSize, static_cast<char>('a' + lDone));
  // Written again until the change time moves, on a system whose clock is
  // coarser than the two writes are apart.
  for (;;) {
    const int lWriter = open(lPath, O_WRONLY | O_CLOEXEC);
    if (lWriter < 0) return;
    const ssize_t lWritten = pwrite(lWriter, lContent.data(), lContent.size(), 0);
    close(lWriter);
    struct stat lAfter;
    if (lWritten != static_cast<ssize_t>(lContent.size()) || fstat(pFd, &lAfter) != 0) return;
    if (!SameTime(lAfter.st_ctim, lBefore.st_ctim)) return;
    const struct timespec lPause = {0, 1000000};
    nanosleep(&lPause, nullptr);
  }
}

ssize_t ReadAndRewrite(TPread pReal, int pFd, void* pBuffer, size_t pLength, off_t pOffset) {
  const bool lFirst = getenv("DIRTALLY_TEST_REWRITE_FIRST") != nullptr;
  if (lFirst && pOffset == 0) RewriteIfAsked(pFd);
  const ssize_t lResult = pReal(pFd, pBuffer, pLength, pOffset);
  if (!lFirst && lResult > 0 && pOffset == 0) RewriteIfAsked(pFd);
  return lResult;
}
}  // namespace

extern "C" ssize_t pread(int pFd, void* pBuffer, size_t pLength, off_t pOffset) {
  static const auto sReal = reinterpret_cast<TPread>(dlsym(RTLD_NEXT, "pread"));
  return ReadAndRewrite(sReal, pFd, pBuffer, pLength, pOffset);
}

extern "C" ssize_t pread64(int pFd, void* pBuffer, size_t pLength, off_t pOffset) {
  static const auto sReal = reinterpret_cast<TPread>(dlsym(RTLD_NEXT, "pread64"));
  return ReadAndRewrite(sReal, pFd, pBuffer, pLength, pOffset);
}
