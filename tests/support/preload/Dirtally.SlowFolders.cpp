// Loaded into the program under test with LD_PRELOAD: every read of a
// folder's entries waits DIRTALLY_TEST_FOLDER_DELAY_MS milliseconds first,
// as on a slow share, so that a small fixture takes seconds to walk.
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>

namespace {
using TSyscall = long (*)(long, ...);

void Wait() {
  static const long sDelay = [] {
    const char* lText = getenv("DIRTALLY_TEST_FOLDER_DELAY_MS");
    return lText != nullptr ? atol(lText) : 0L;
  }();
  if (sDelay <= 0) return;
  struct timespec lWait = {sDelay / 1000, (sDelay % 1000) * 1000000L};
  while (nanosleep(&lWait, &lWait) != 0) {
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
  if (pNumber == SYS_getdents64) Wait();
  return sReal(pNumber, lA[0], lA[1], lA[2], lA[3], lA[4], lA[5]);
}
