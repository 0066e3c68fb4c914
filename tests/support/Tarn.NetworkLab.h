// A private network namespace for the network tests: it has only the
// loopback interface, so nothing the tests start or ask leaves the machine,
// and the well-known ports (445, 80, 443, 21) are free for the servers the
// tests start in it. One lab per test process, made on first use; servers
// are started by the tests that need them and stopped when the process ends.
#pragma once

#include <map>
#include <string>
#include <vector>

class TNetworkLab {
 public:
  // The process's lab. nullptr, with pReason set, when no network namespace
  // can be made here (no unshare, no capability to make one).
  static TNetworkLab* Get(std::string& pReason);

  // The command prefix that runs a program inside the namespace; put it in
  // TRunOptions.Prefix.
  std::vector<std::string> Prefix() const;
  // A private folder for the servers' configuration and state.
  const std::string& Folder() const { return fFolder; }

  // Starts the server pName (a name for the log and for StopServer) with
  // the command pCommand inside the namespace, in a process group of its
  // own, and waits until a TCP socket listens on every port of pPorts (on
  // any address, IPv4 or IPv6). pInput, when not empty, is written to its
  // standard input. Output goes to Log(pName). False with pError set when
  // it ended or did not listen within 15 s; a server already running is
  // left as it is.
  bool StartServer(const std::string& pName, const std::vector<std::string>& pCommand,
                   const std::vector<int>& pPorts, std::string& pError);
  bool IsRunning(const std::string& pName) const;
  // Stops the server with SIGTERM to its process group (SIGKILL after 5 s).
  void StopServer(const std::string& pName);
  // The path of the server's log (standard output and error).
  std::string Log(const std::string& pName) const { return fFolder + "/" + pName + ".log"; }
  // Runs a command inside the namespace and answers its exit status (-1
  // when it did not exit normally); its output goes to pOutput.
  int Run(const std::vector<std::string>& pCommand, std::string* pOutput = nullptr) const;

  ~TNetworkLab();
  TNetworkLab(const TNetworkLab&) = delete;
  TNetworkLab& operator=(const TNetworkLab&) = delete;

 private:
  TNetworkLab() = default;
  bool Create(std::string& pReason);
  bool Listening(int pPort) const;

  int fHolder = -1;  // the process that keeps the namespace alive
  std::string fFolder;
  std::map<std::string, int> fServers;  // name -> process group id
};

// Whether a test without a lab must fail instead of skip (the CI sets
// DIRTALLY_REQUIRE_NETLAB=1, so that a machine that cannot make a namespace
// does not pass silently).
bool NetworkLabRequired();

// Fetches the lab into pLab, or skips the test (fails it when the lab is
// required) with the reason.
#define NETWORK_LAB_OR_SKIP(pLab)                                                        \
  do {                                                                                   \
    std::string lLabReason_;                                                             \
    pLab = TNetworkLab::Get(lLabReason_);                                                \
    if (pLab == nullptr) {                                                               \
      if (NetworkLabRequired()) FAIL() << "no network namespace: " << lLabReason_;       \
      GTEST_SKIP() << "no network namespace here: " << lLabReason_;                      \
    }                                                                                    \
  } while (0)
