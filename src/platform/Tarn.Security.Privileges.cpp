#include "platform/Tarn.Security.Privileges.h"

#include <atomic>
#include <cstdint>

#include "platform/Tarn.Platform.System.h"

namespace {
// A plain process-wide deadline; a race only causes an extra or a skipped attempt.
std::atomic<uint64_t> gPrivilegeDeadline{0};
constexpr uint64_t PRIVILEGE_GATE_MS = 500;
}  // namespace

bool TPrivilege::GetPrivilege(const std::string& pPrivilege) {
  TToken lToken = nullptr;
  // Without a token there is nothing to adjust, and nothing is refused.
  if (!OpenProcessPrivilegeToken(lToken)) return true;
  bool lGranted = false;
  try {
    lGranted = GetPrivilege(pPrivilege, lToken);
  } catch (...) {
    ClosePrivilegeToken(lToken);
    throw;
  }
  ClosePrivilegeToken(lToken);
  return lGranted;
}

bool TPrivilege::GetFileSystemPrivilege() {
  bool lTakeOwnership = GetPrivilege("SeTakeOwnershipPrivilege");
  bool lSecurity = GetPrivilege("SeSecurityPrivilege");
  bool lRestore = GetPrivilege("SeRestorePrivilege");
  return lTakeOwnership && lSecurity && lRestore;
}

bool TPrivilegeGate::IsOpen() { return TClock::GetTickCount64() > gPrivilegeDeadline.load(); }

void TPrivilegeGate::Close() { gPrivilegeDeadline.store(TClock::GetTickCount64() + PRIVILEGE_GATE_MS); }

bool TPrivilegeGate::TryPrivilege(const std::string& pPrivilege) {
  if (!IsOpen()) return false;
  bool lGranted = TPrivilege::GetPrivilege(pPrivilege);
  Close();
  return lGranted;
}

void TPrivilegeGate::ResetForTesting() { gPrivilegeDeadline.store(0); }
