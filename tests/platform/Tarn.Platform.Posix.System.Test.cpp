#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
