/*
 * Keeps a network namespace alive through a child process that only sleeps, and runs programs
 * inside it by prefixing them with nsenter on that child's /proc entry. Get builds the lab once;
 * Create forks the holder, waits for its answer over a pipe and brings loopback up through Run.
 * Run and StartServer both launch through Spawn, and StartServer polls Listening until the ports
 * are open before it records the process in fServers. The destructor ends the servers first, then
 * the holder, and removes the folder last.
 */
#include "support/Tarn.NetworkLab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// Starts pCommand in a process group of its own; the child dies with the
// test process. pStdout names the file that takes its output (/dev/null
// when empty). Answers the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& pCommand, const std::string& pStdout) {
  // execvp takes mutable pointers, so they point into this copy, which must not change afterwards.
  // All of it is built before the fork, leaving the child no allocation to do.
  std::vector<std::string> lArgv = pCommand;
  std::vector<char*> lArgs;
  for (auto& lArg : lArgv) lArgs.push_back(lArg.data());
  lArgs.push_back(nullptr);
  std::string lOut = pStdout.empty() ? "/dev/null" : pStdout;
  pid_t lParent = getpid();
  pid_t lPid = fork();
  if (lPid != 0) return lPid;
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after the prctl call; a changed parent pid
  // shows that it died before.
  if (getppid() != lParent) _exit(127);
  int lNull = open("/dev/null", O_RDONLY);
  int lLog = open(lOut.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (lNull >= 0) dup2(lNull, 0);
  if (lLog >= 0) {
    dup2(lLog, 1);
    dup2(lLog, 2);
  }
  // An ignored SIGPIPE would survive the exec, so the program gets the default back.
  signal(SIGPIPE, SIG_DFL);
  execvp(lArgs[0], lArgs.data());
  // _exit skips the atexit handlers copied from the parent, one of which would tear down the lab.
  _exit(127);
}

// Whether the child has ended (reaping it), or was reaped already.
bool Exited(pid_t pPid) {
  int lStatus = 0;
  pid_t lAnswer = waitpid(pPid, &lStatus, WNOHANG);
  return lAnswer == pPid || (lAnswer < 0 && errno == ECHILD);
}

// pGroup is both the leader's pid and the group id; the negative value signals the whole group. A
// leader that was already reaped counts as ended, so calling this after Exited is fine.
void Terminate(pid_t pGroup) {
  kill(-pGroup, SIGTERM);
  auto lEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < lEnd) {
    if (Exited(pGroup)) {
      kill(-pGroup, SIGKILL);  // helpers the server forked
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pGroup, SIGKILL);
  int lStatus = 0;
  waitpid(pGroup, &lStatus, 0);
}

std::unique_ptr<TNetworkLab> gLab;
std::string gReason;
std::once_flag gOnce;

}  // namespace

TNetworkLab* TNetworkLab::Get(std::string& pReason) {
  // A failure is remembered too: later calls return nullptr with the same reason and do not try
  // again.
  std::call_once(gOnce, [] {
    std::unique_ptr<TNetworkLab> lLab(new TNetworkLab());
    if (lLab->Create(gReason)) gLab = std::move(lLab);
    // Servers are stopped and the namespace given up at exit.
    std::atexit([] { gLab.reset(); });
  });
  pReason = gReason;
  return gLab.get();
}

bool NetworkLabRequired() {
  const char* lValue = std::getenv("DIRTALLY_REQUIRE_NETLAB");
  return lValue != nullptr && std::strcmp(lValue, "1") == 0;
}

bool TNetworkLab::Create(std::string& pReason) {
  char lTemplate[] = "/tmp/dirtally-netlab-XXXXXX";
  if (mkdtemp(lTemplate) == nullptr) {
    pReason = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  fFolder = lTemplate;
  // A child that makes the namespace and then only waits; the pipe says
  // whether the namespace was made.
  int lPipe[2];
  if (pipe2(lPipe, O_CLOEXEC) != 0) {
    pReason = "pipe";
    return false;
  }
  pid_t lParent = getpid();
  pid_t lPid = fork();
  if (lPid < 0) {
    pReason = "fork";
    return false;
  }
  if (lPid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != lParent) _exit(1);
    // The answer is one byte: 0 for success, otherwise errno, for example 1 for EPERM.
    char lAnswer = unshare(CLONE_NEWNET) == 0 ? 0 : static_cast<char>(errno);
    if (write(lPipe[1], &lAnswer, 1) != 1) _exit(1);
    if (lAnswer != 0) _exit(1);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies without answering makes read return 0
  // instead of blocking forever.
  close(lPipe[1]);
  char lAnswer = 1;
  ssize_t lRead = read(lPipe[0], &lAnswer, 1);
  close(lPipe[0]);
  // Stored before the answer is checked, so that the destructor also reaps the child of a failed
  // attempt.
  fHolder = lPid;
  if (lRead != 1 || lAnswer != 0) {
    pReason = std::string("unshare(CLONE_NEWNET): ") + (lRead == 1 ? std::strerror(lAnswer) : "no answer");
    return false;
  }
  std::string lOutput;
  if (Run({"ip", "link", "set", "lo", "up"}, &lOutput) != 0) {
    pReason = "ip link set lo up failed: " + lOutput;
    return false;
  }
  return true;
}

TNetworkLab::~TNetworkLab() {
  for (auto& [lName, lGroup] : fServers) Terminate(lGroup);
  fServers.clear();
  if (fHolder > 0) {
    kill(fHolder, SIGKILL);
    int lStatus = 0;
    waitpid(fHolder, &lStatus, 0);
  }
  if (!fFolder.empty()) {
    std::error_code lError;
    std::filesystem::remove_all(fFolder, lError);
  }
}

std::vector<std::string> TNetworkLab::Prefix() const {
  return {"nsenter", "--net=/proc/" + std::to_string(fHolder) + "/ns/net", "--"};
}

int TNetworkLab::Run(const std::vector<std::string>& pCommand, std::string* pOutput) const {
  std::vector<std::string> lCommand = Prefix();
  lCommand.insert(lCommand.end(), pCommand.begin(), pCommand.end());
  std::string lLog = fFolder + "/run.out";
  // Spawn opens its output for appending, so the previous command's text has to go first.
  std::remove(lLog.c_str());
  pid_t lPid = Spawn(lCommand, lLog);
  if (lPid < 0) return -1;
  int lStatus = 0;
  waitpid(lPid, &lStatus, 0);
  if (pOutput != nullptr) {
    std::ifstream lIn(lLog);
    std::ostringstream lText;
    lText << lIn.rdbuf();
    *pOutput = lText.str();
  }
  return WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
}

bool TNetworkLab::Listening(int pPort) const {
  char lPort[8];
  // The kernel's tables give ports as four hex digits: 445 becomes ":01BD", which matches a local
  // address such as "0100007F:01BD". State 0A is a listening socket.
  std::snprintf(lPort, sizeof lPort, ":%04X", pPort);
  for (const char* lTable : {"tcp", "tcp6"}) {
    // The holder's /proc entry shows the sockets of the lab's namespace, not those of the test
    // process.
    std::ifstream lIn("/proc/" + std::to_string(fHolder) + "/net/" + lTable);
    std::string lLine;
    std::getline(lIn, lLine);  // heading
    while (std::getline(lIn, lLine)) {
      std::istringstream lFields(lLine);
      std::string lSlot, lLocal, lRemote, lState;
      lFields >> lSlot >> lLocal >> lRemote >> lState;
      if (lState == "0A" && lLocal.size() > 5 && lLocal.ends_with(lPort)) return true;
    }
  }
  return false;
}

bool TNetworkLab::StartServer(const std::string& pName, const std::vector<std::string>& pCommand,
                              const std::vector<int>& pPorts, std::string& pError) {
  if (IsRunning(pName)) return true;
  std::vector<std::string> lCommand = Prefix();
  lCommand.insert(lCommand.end(), pCommand.begin(), pCommand.end());
  pid_t lPid = Spawn(lCommand, Log(pName));
  if (lPid < 0) {
    pError = "fork failed";
    return false;
  }
  auto lEnd = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    bool lAll = true;
    for (int lPort : pPorts) lAll = lAll && Listening(lPort);
    if (lAll) break;
    // A server that exits early ends the wait at once. Terminate still runs then, to kill helpers
    // left in its group.
    if (Exited(lPid) || std::chrono::steady_clock::now() > lEnd) {
      Terminate(lPid);
      // The log is appended to, so the message can include output from earlier starts under this
      // name.
      std::ifstream lIn(Log(pName));
      std::ostringstream lText;
      lText << lIn.rdbuf();
      pError = pName + " did not start; its log:\n" + lText.str();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Recorded only once every port listens, so a failed start leaves no entry and can be tried
  // again.
  fServers[pName] = lPid;
  return true;
}

bool TNetworkLab::IsRunning(const std::string& pName) const {
  return fServers.count(pName) != 0;
}

void TNetworkLab::StopServer(const std::string& pName) {
  auto lIt = fServers.find(pName);
  if (lIt == fServers.end()) return;
  Terminate(lIt->second);
  fServers.erase(lIt);
}
