#include <sys/capability.h>

#include <cstring>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
// The capability that stands for a Windows privilege; -1 for an unknown name.
int CapabilityOf(const std::string& pPrivilege) {
  if (pPrivilege == "SeBackupPrivilege") return CAP_DAC_READ_SEARCH;
  if (pPrivilege == "SeRestorePrivilege") return CAP_DAC_OVERRIDE;
  if (pPrivilege == "SeTakeOwnershipPrivilege") return CAP_FOWNER;
  if (pPrivilege == "SeSecurityPrivilege") return CAP_SYS_ADMIN;
  return -1;
}
}  // namespace

bool TPrivilege::OpenProcessPrivilegeToken(TToken& pToken) {
  cap_t lCaps = cap_get_proc();
  pToken = lCaps;
  return lCaps != nullptr;
}

void TPrivilege::ClosePrivilegeToken(TToken pToken) {
  if (pToken != nullptr) cap_free(pToken);
}

bool TPrivilege::GetPrivilege(const std::string& pPrivilege, TToken pToken) {
  int lCapability = CapabilityOf(pPrivilege);
  if (lCapability < 0 || pToken == nullptr) return false;
  cap_t lCaps = static_cast<cap_t>(pToken);
  cap_value_t lValue = static_cast<cap_value_t>(lCapability);
  cap_flag_value_t lPermitted = CAP_CLEAR;
  bool lGranted = false;
  // Raising into the effective set is allowed for what is permitted; the
  // token's state is applied to the process as a whole.
  if (cap_get_flag(lCaps, lValue, CAP_PERMITTED, &lPermitted) == 0 && lPermitted == CAP_SET) {
    lGranted = cap_set_flag(lCaps, CAP_EFFECTIVE, 1, &lValue, CAP_SET) == 0 && cap_set_proc(lCaps) == 0;
  }
  SetLastOSError(lGranted ? uint32_t{0} : uint32_t{ERROR_NOT_ALL_ASSIGNED_CODE});
  return lGranted;
}
