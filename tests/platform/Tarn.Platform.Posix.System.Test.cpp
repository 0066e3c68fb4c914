#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/Tarn.Platform.System.h"
#include "support/Tarn.TestSupport.h"

// A standard stream that was closed must stay unusable: a file opened later
// must not take its number and receive what the program writes to the stream.
TEST(PosixSystem, ClosedStandardStreamsAreNotReusedByLaterFiles) {
  TTempDir lDir;
  const std::string lFile = lDir / "opened-later.txt";
  pid_t lPid = fork();
  ASSERT_GE(lPid, 0);
  if (lPid == 0) {
    close(0);
    close(1);
    close(2);
    TProcess::Initialize();
    int lFd = open(lFile.c_str(), O_RDWR | O_CREAT, 0644);
    if (lFd <= 2) _exit(1);
    char lByte = 'x';
    for (int lStream : {1, 2})
      if (write(lStream, &lByte, 1) != -1 || errno != EBADF) _exit(2);
    if (read(0, &lByte, 1) != -1 || errno != EBADF) _exit(3);
    if (TStdStreams::IsTerminal(TStdStream::ssOutput)) _exit(4);
    _exit(0);
  }
  int lStatus = 0;
  waitpid(lPid, &lStatus, 0);
  ASSERT_TRUE(WIFEXITED(lStatus));
  EXPECT_EQ(WEXITSTATUS(lStatus), 0);
}

// The processors a run may use: its affinity mask, not the machine's count
// (a child process restricted to one processor, which reads it first).
TEST(PosixSystem, UsableProcessorsFollowTheAffinityMask) {
  cpu_set_t lOwn;
  ASSERT_EQ(sched_getaffinity(0, sizeof lOwn, &lOwn), 0);
  int lFirst = 0;
  while (!CPU_ISSET(lFirst, &lOwn)) ++lFirst;
  pid_t lPid = fork();
  ASSERT_GE(lPid, 0);
  if (lPid == 0) {
    cpu_set_t lOne;
    CPU_ZERO(&lOne);
    CPU_SET(lFirst, &lOne);
    if (sched_setaffinity(0, sizeof lOne, &lOne) != 0) _exit(100);
    _exit(static_cast<int>(std::min(TProcess::UsableProcessors(), 99u)));
  }
  int lStatus = 0;
  waitpid(lPid, &lStatus, 0);
  ASSERT_TRUE(WIFEXITED(lStatus));
  EXPECT_EQ(WEXITSTATUS(lStatus), 1);
  // Here: what the mask holds, unless a quota allows less.
  EXPECT_GE(TProcess::UsableProcessors(), 1u);
  EXPECT_LE(TProcess::UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&lOwn)));
}

TEST(PosixSystem, ProcessorsOfACpuQuota) {
  struct TCase {
    const char* CpuMax;
    unsigned Expected;
  };
  const TCase CASES[] = {
      {"max 100000\n", 0},       // no quota
      {"100000 100000\n", 1},    // one processor's time
      {"150000 100000\n", 2},    // one and a half: rounded up
      {"50000 100000", 1},       // less than one still runs
      {"800000 100000\n", 8},
      {"200000 50000\n", 4},     // another period
      {"", 0},
      {"garbage", 0},
      {"100000 0\n", 0},         // no period
      {"100000\n", 0},           // no period given
      {"0 100000\n", 0},
      {"100000 100000 7\n", 0},  // not what the file holds
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(TProcess::ProcessorsOfQuota(lCase.CpuMax), lCase.Expected) << '"' << lCase.CpuMax << '"';
}
