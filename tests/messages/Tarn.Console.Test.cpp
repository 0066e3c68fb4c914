#include "messages/Tarn.Console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {
const std::string BOM = "\xEF\xBB\xBF";

// Set in the environment of this test program started again as a writer.
constexpr const char* WRITER_VARIABLE = "TARN_CONSOLE_TEST_WRITER";

// The writer runs before any test, in a fresh process, so the console it uses
// has seen no other test: one line, a pause far longer than any flush delay,
// a second line.
[[maybe_unused]] const bool sIsWriter = [] {
  if (std::getenv(WRITER_VARIABLE) == nullptr) return false;
  TConsole::Write("first line\r\n");
  std::this_thread::sleep_for(std::chrono::seconds(6));
  TConsole::Write("second line\r\n");
  TConsole::Flush();
  _exit(0);
}();

// Reads from pFd until pTimeout has passed or the writer closes it.
std::string ReadFor(int pFd, std::chrono::milliseconds pTimeout, bool& pClosed) {
  std::string lText;
  const auto lEnd = std::chrono::steady_clock::now() + pTimeout;
  pClosed = false;
  while (!pClosed) {
    const auto lLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
        lEnd - std::chrono::steady_clock::now());
    if (lLeft.count() <= 0) break;
    struct pollfd lPoll = {pFd, POLLIN, 0};
    if (poll(&lPoll, 1, static_cast<int>(lLeft.count())) <= 0) continue;
    char lBuffer[4096];
    ssize_t lRead = read(pFd, lBuffer, sizeof lBuffer);
    if (lRead > 0) lText.append(lBuffer, static_cast<size_t>(lRead));
    else pClosed = true;
  }
  return lText;
}
}  // namespace

TEST(Console, TerminalTextShowsControlCharacters) {
  struct TCase {
    std::string Text, Expected;
  };
  const TCase CASES[] = {
      {"plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"e\x1b]0;title\x07.txt", "e\\x1B]0;title\\x07.txt"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7F", "del\\x7F"},
      // C1 controls come as UTF-8: U+009B is a one-character escape sequence
      // on some terminals; U+00A0 is the first character after them.
      {"csi\xC2\x9B" "2J \xC2\x80 \xC2\xA0", "csi\\xC2\\x9B2J \\xC2\\x80 \xC2\xA0"},
      // Line ends and tabs are the program's own; a lone CR or LF is not.
      {"a\tb\r\n", "a\tb\r\n"},
      {"over\rwrite\nx\n\r", "over\\x0Dwrite\\x0Ax\\x0A\\x0D"},
      // Not UTF-8: replaced first, so a stray C1 byte cannot get through.
      {"bad\x9B" "2J", "bad\xEF\xBF\xBD" "2J"},
  };
  for (const TCase& lCase : CASES) {
    std::string lOut = "kept:";
    AppendTerminalText(lOut, lCase.Text);
    EXPECT_EQ(lOut, "kept:" + lCase.Expected);
  }
}

TEST(Console, RedirectedLineReachesAReaderWhileTheWriterPauses) {
  int lPipe[2];
  ASSERT_EQ(pipe(lPipe), 0);
  pid_t lPid = fork();
  ASSERT_GE(lPid, 0);
  if (lPid == 0) {
    dup2(lPipe[1], 1);
    int lNull = open("/dev/null", O_WRONLY);
    dup2(lNull, 2);
    close(lNull);
    close(lPipe[0]);
    close(lPipe[1]);
    setenv(WRITER_VARIABLE, "1", 1);
    execl("/proc/self/exe", "/proc/self/exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(lPipe[1]);
  // The writer pauses 6 s after its first line; the line must not wait for
  // the second one (or for the end). The window allows for a slow start of
  // the writer on a loaded machine.
  bool lClosed = false;
  std::string lEarly = ReadFor(lPipe[0], std::chrono::milliseconds(4000), lClosed);
  EXPECT_EQ(lEarly, BOM + "first line\r\n");
  std::string lRest = ReadFor(lPipe[0], std::chrono::seconds(30), lClosed);
  close(lPipe[0]);
  EXPECT_EQ(lEarly + lRest, BOM + "first line\r\nsecond line\r\n");
  int lStatus = 0;
  waitpid(lPid, &lStatus, 0);
  EXPECT_TRUE(WIFEXITED(lStatus) && WEXITSTATUS(lStatus) == 0) << lStatus;
}
