// Enabling a named privilege ("SeBackupPrivilege", ...) for the process.
// An enabled privilege stays enabled for the rest of the process.
#pragma once

#include <string>

class TPrivilege {
 public:
  // Enables pPrivilege. False when the name is unknown or the process may not
  // hold it (last error 1300); no exception leaves it.
  static bool GetPrivilege(const std::string& pPrivilege);
  // An open privilege token of a process: a token handle on Windows, the
  // process's capability state on Linux.
  using TToken = void*;
  // Enables pPrivilege in pToken; the caller keeps the token. False when the
  // name is unknown (the token is not touched) or the token does not hold
  // the privilege (last error 1300).
  static bool GetPrivilege(const std::string& pPrivilege, TToken pToken);
  // Opens the token of the current process for adjusting; false when it
  // cannot be opened.
  static bool OpenProcessPrivilegeToken(TToken& pToken);
  static void ClosePrivilegeToken(TToken pToken);
  // Enables "SeTakeOwnershipPrivilege", "SeSecurityPrivilege" and
  // "SeRestorePrivilege", always asking for all three; true when all succeeded.
  static bool GetFileSystemPrivilege();

  // On Linux the backup privilege is the capability CAP_DAC_READ_SEARCH,
  // which belongs to each thread. Enabling it does not raise it: from then
  // on a file-system call that the system denies is made once more with the
  // capability raised for the calling thread around that call alone. On
  // Windows the privilege is enabled for the process, and these calls do
  // nothing.
  //
  // Called once at start-up, before any other thread: the capability is
  // lowered (a program file given it as effective starts with it raised) and
  // kept from the programs that this one might start.
  static void LowerAtStart();
  // For a thread, or a part of the run, that will not need the backup
  // privilege again: the capability leaves the calling thread's permitted
  // set, and so the threads it starts later have none.
  static void GiveUpBackupPrivilege();
};

// The process-wide gate that keeps privilege requests at most one per 500 ms,
// shared by the listing run and the folder enumerators.
class TPrivilegeGate {
 public:
  // True when an attempt is allowed now (the deadline has passed).
  static bool IsOpen();
  // Moves the deadline to now + 500 ms.
  static void Close();
  // Tries pPrivilege when the gate is open and closes it; false otherwise.
  static bool TryPrivilege(const std::string& pPrivilege);
  static void ResetForTesting();
};
