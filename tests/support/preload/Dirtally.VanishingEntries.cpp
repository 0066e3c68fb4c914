// Loaded into the program under test with LD_PRELOAD: every entry whose name
// starts with "vanish" is moved out of its folder right after the walk has
// read the folder's batch of entries, so the walk meets names that are gone by
// the time it asks for them, at the same point of every run. The entries go
// to the folder DIRTALLY_TEST_GRAVEYARD names, under their inode numbers.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/Tarn.Platform.Posix.StatusAhead.h"

namespace {
using TSyscall = long (*)(long, ...);

void MoveVanishingEntries(int pFolder, const char* pBuffer, long pLength) {
  const char* lGraveyard = getenv("DIRTALLY_TEST_GRAVEYARD");
  if (lGraveyard == nullptr) return;
  for (long lOffset = 0; lOffset < pLength;) {
    const auto* lRecord = reinterpret_cast<const TLinuxDirent64*>(pBuffer + lOffset);
    lOffset += lRecord->d_reclen;
    if (strncmp(lRecord->d_name, "vanish", 6) != 0) continue;
    char lTarget[4096];
    snprintf(lTarget, sizeof lTarget, "%s/%llu", lGraveyard, static_cast<unsigned long long>(lRecord->d_ino));
    renameat(pFolder, lRecord->d_name, AT_FDCWD, lTarget);
  }
}
}  // namespace

extern "C" long syscall(long pNumber, ...) {
  static const auto sReal = reinterpret_cast<TSyscall>(dlsym(RTLD_NEXT, "syscall"));
  va_list lArguments;
  va_start(lArguments, pNumber);
  long lA[6];
  for (long& lArgument : lA) lArgument = va_arg(lArguments, long);
  va_end(lArguments);
  const long lResult = sReal(pNumber, lA[0], lA[1], lA[2], lA[3], lA[4], lA[5]);
  // Only the walk's own reads, on the main thread, move entries: a read on
  // another thread would make the point they vanish depend on timing. Where
  // threads read the folders and their entries' status for the walk
  // (DIRTALLY_TEST_VANISH_ON_ANY_THREAD set), their reads are the walk's.
  static const bool sAnyThread = getenv("DIRTALLY_TEST_VANISH_ON_ANY_THREAD") != nullptr;
  if (pNumber == SYS_getdents64 && lResult > 0 && (sAnyThread || sReal(SYS_gettid) == getpid()))
    MoveVanishingEntries(static_cast<int>(lA[0]), reinterpret_cast<const char*>(lA[1]), lResult);
  return lResult;
}
