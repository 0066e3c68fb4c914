/*
 * Builds folders and files for a test, then runs a program on them and captures what it does. A
 * run forks a child whose three standard streams lead back to the parent, feeds the input, and
 * polls both outputs together until they end or the deadline passes. Only then is the child reaped
 * and its status read. The capability prefix is a plain argument list meant to go in front of such
 * a run.
 */
#include "support/Tarn.TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <termios.h>

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::string lTemplate = (fs::temp_directory_path() / "dirtally-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so it needs the string's writable buffer,
  // which then holds the real path.
  if (mkdtemp(lTemplate.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  fPath = lTemplate;
}

TTempDir::~TTempDir() {
  // Folders a test made unreadable are opened up again; rm copes with paths
  // longer than PATH_MAX.
  std::string lCommand = "chmod -R u+rwx '" + fPath + "' 2>/dev/null; rm -rf '" + fPath + "'";
  // The fallback takes an error code, so a failed removal does not throw out of the destructor.
  if (std::system(lCommand.c_str()) != 0) {
    std::error_code lError;
    fs::remove_all(fPath, lError);
  }
}

void MakeDirs(const std::string& pPath) { fs::create_directories(pPath); }

void WriteFile(const std::string& pPath, const std::string& pContent) {
  fs::path lPath(pPath);
  if (lPath.has_parent_path()) fs::create_directories(lPath.parent_path());
  int lFd = open(pPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (lFd < 0) throw std::runtime_error("cannot create " + pPath + ": " + strerror(errno));
  // Empty content leaves the new or truncated file at zero bytes; a short write counts as a
  // failure.
  if (!pContent.empty() && write(lFd, pContent.data(), pContent.size()) != ssize_t(pContent.size()))
    throw std::runtime_error("cannot write " + pPath);
  close(lFd);
}

std::string ReadText(const std::string& pPath) {
  std::ifstream lIn(pPath, std::ios::binary);
  std::stringstream lBuffer;
  lBuffer << lIn.rdbuf();
  return lBuffer.str();
}

void SetTimes(const std::string& pPath, long long pAccess, long long pModify) {
  struct timespec lTimes[2] = {{static_cast<time_t>(pAccess), 0}, {static_cast<time_t>(pModify), 0}};
  // With AT_SYMLINK_NOFOLLOW a symbolic link gets the times itself, not its target.
  if (utimensat(AT_FDCWD, pPath.c_str(), lTimes, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed on " + pPath);
}

namespace {
// Does one read per call, so longer output takes further rounds of the poll loop. End of file or a
// real error clears pOpen; on Linux a pseudo-terminal reports EIO once its other end is closed,
// which ends the stream here too.
void DrainInto(int pFd, std::string& pOut, bool& pOpen) {
  char lBuffer[65536];
  ssize_t lRead = read(pFd, lBuffer, sizeof lBuffer);
  if (lRead > 0) pOut.append(lBuffer, static_cast<size_t>(lRead));
  else if (lRead == 0 || (errno != EINTR && errno != EAGAIN)) pOpen = false;
}

// A stream of the child: a pipe, or a pseudo-terminal (whose end we read).
struct TChildStream {
  int Read = -1, Write = -1;
  void Open(bool pTerminal) {
    int lFds[2];
    if (pTerminal) {
      if (openpty(&lFds[0], &lFds[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
      // Raw mode, so that CR LF arrives as written.
      struct termios lMode;
      tcgetattr(lFds[1], &lMode);
      // Default output processing turns LF into CR LF, so "\r\n" would be read back as "\r\r\n".
      cfmakeraw(&lMode);
      tcsetattr(lFds[1], TCSANOW, &lMode);
    } else if (pipe(lFds) != 0) {
      throw std::runtime_error("pipe");
    }
    Read = lFds[0];
    Write = lFds[1];
  }
};
}  // namespace

TRunResult RunProgram(const std::string& pProgram, const std::vector<std::string>& pArguments,
                      const TRunOptions& pOptions) {
  TChildStream lOut, lErr;
  lOut.Open(pOptions.OutputToTerminal);
  lErr.Open(pOptions.ErrorToTerminal);
  int lIn[2];
  if (pipe(lIn) != 0) throw std::runtime_error("pipe");

  // With a prefix, its first word is the command executed and pProgram becomes one of its
  // arguments.
  std::vector<std::string> lArgv = pOptions.Prefix;
  lArgv.push_back(pProgram);
  lArgv.insert(lArgv.end(), pArguments.begin(), pArguments.end());
  // No status line on a terminal standard error unless a test asks for it:
  // what a test reads there is the program's messages.
  std::vector<std::string> lEnv = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", "TZ=UTC", "DIRTALLY_PROGRESS=0"};
  for (const auto& [lName, lValue] : pOptions.Environment) {
    // A test's value replaces the default instead of standing beside it. The "=" keeps a name such
    // as "LC" from matching "LC_ALL=C".
    std::erase_if(lEnv, [&](const std::string& e) { return e.rfind(lName + "=", 0) == 0; });
    lEnv.push_back(lName + "=" + lValue);
  }

  pid_t lPid = fork();
  if (lPid < 0) throw std::runtime_error("fork");
  if (lPid == 0) {
    dup2(lIn[0], 0);
    dup2(lOut.Write, 1);
    dup2(lErr.Write, 2);
    // The child must not keep lIn[1], or its own standard input would never reach end of file.
    for (int lFd : {lIn[0], lIn[1], lOut.Read, lOut.Write, lErr.Read, lErr.Write}) close(lFd);
    if (!pOptions.WorkingDirectory.empty() && chdir(pOptions.WorkingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> lArgs, lEnvs;
    for (auto& a : lArgv) lArgs.push_back(a.data());
    lArgs.push_back(nullptr);
    for (auto& e : lEnv) lEnvs.push_back(e.data());
    lEnvs.push_back(nullptr);
    // An ignored SIGPIPE would survive the exec, so the default is restored.
    signal(SIGPIPE, SIG_DFL);
    // The command is looked up in the PATH of the test process, not the one in lEnv.
    execvpe(lArgs[0], lArgs.data(), lEnvs.data());
    _exit(127);
  }
  close(lIn[0]);
  // While the parent held a write end, reading that stream would never report its end.
  close(lOut.Write);
  close(lErr.Write);
  if (pOptions.Input) {
    ssize_t lWritten = write(lIn[1], pOptions.Input->data(), pOptions.Input->size());
    (void)lWritten;
  }
  close(lIn[1]);

  TRunResult lResult;
  bool lOutOpen = true, lErrOpen = true;
  const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(pOptions.KillAfterSeconds);
  while (lOutOpen || lErrOpen) {
    // poll skips a negative descriptor, so a finished stream no longer wakes the loop.
    struct pollfd lPoll[2] = {{lOutOpen ? lOut.Read : -1, POLLIN, 0},
                              {lErrOpen ? lErr.Read : -1, POLLIN, 0}};
    int lWait = -1;
    if (pOptions.KillAfterSeconds > 0) {
      const auto lLeft = std::chrono::duration_cast<std::chrono::milliseconds>(lDeadline - std::chrono::steady_clock::now());
      // The time left is worked out anew each round: with a limit of 5 seconds and 3200 ms gone,
      // poll waits at most 1800 ms. Without a limit lWait stays -1 and poll waits indefinitely.
      if (lLeft.count() <= 0) {
        kill(lPid, SIGKILL);
        lResult.TimedOut = true;
        break;
      }
      lWait = static_cast<int>(lLeft.count());
    }
    if (poll(lPoll, 2, lWait) < 0 && errno != EINTR) break;
    if (lOutOpen && (lPoll[0].revents & (POLLIN | POLLHUP | POLLERR))) DrainInto(lOut.Read, lResult.Out, lOutOpen);
    if (lErrOpen && (lPoll[1].revents & (POLLIN | POLLHUP | POLLERR))) DrainInto(lErr.Read, lResult.Err, lErrOpen);
  }
  close(lOut.Read);
  close(lErr.Read);
  int lStatus = 0;
  waitpid(lPid, &lStatus, 0);
  // An exit code of 3 gives 3; death by a signal, including the SIGKILL above, gives -1.
  lResult.ExitStatus = WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
  return lResult;
}

std::vector<std::string> DropCapabilitiesPrefix() {
  return {"setpriv", "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--"};
}

bool CanDropCapabilities() {
  // The probe runs once per process, on the first call, and later calls reuse its answer.
  static const bool sCan = [] {
    std::vector<std::string> lCommand = DropCapabilitiesPrefix();
    std::string lLine;
    for (auto& lPart : lCommand) lLine += lPart + " ";
    // Run "true" without capabilities; reading a 000 folder must then fail.
    lLine += "true >/dev/null 2>&1";
    return std::system(lLine.c_str()) == 0;
  }();
  return sCan;
}
