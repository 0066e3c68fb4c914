#include <sys/capability.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Security.Privileges.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
// The capability that stands for a Windows privilege; -1 for an unknown name.
int CapabilityOf(const std::string& pPrivilege) {
  if (pPrivilege == "SeBackupPrivilege") return CAP_DAC_READ_SEARCH;
  if (pPrivilege == "SeRestorePrivilege") return CAP_DAC_OVERRIDE;
  if (pPrivilege == "SeTakeOwnershipPrivilege") return CAP_FOWNER;
  if (pPrivilege == "SeSecurityPrivilege") return CAP_SYS_ADMIN;
  return -1;
}

// The backup privilege was enabled: a denied call may be made again with
// the read capability raised around it.
std::atomic<bool> gReadCapabilityEnabled{false};

// Sets CAP_DAC_READ_SEARCH in the sets pFlags of the calling thread to
// pValue; false when the system refuses (the capability is not permitted).
bool SetReadCapability(std::initializer_list<cap_flag_t> pFlags, cap_flag_value_t pValue) {
  cap_t lCaps = cap_get_proc();
  if (lCaps == nullptr) return false;
  cap_value_t lCapability = CAP_DAC_READ_SEARCH;
  bool lDone = true;
  for (cap_flag_t lFlag : pFlags) lDone = lDone && cap_set_flag(lCaps, lFlag, 1, &lCapability, pValue) == 0;
  lDone = lDone && cap_set_proc(lCaps) == 0;
  cap_free(lCaps);
  return lDone;
}

bool ReadCapabilityPermitted() {
  cap_t lCaps = cap_get_proc();
  if (lCaps == nullptr) return false;
  cap_flag_value_t lPermitted = CAP_CLEAR;
  const bool lAnswer =
      cap_get_flag(lCaps, CAP_DAC_READ_SEARCH, CAP_PERMITTED, &lPermitted) == 0 && lPermitted == CAP_SET;
  cap_free(lCaps);
  return lAnswer;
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
  if (cap_get_flag(lCaps, lValue, CAP_PERMITTED, &lPermitted) == 0 && lPermitted == CAP_SET) {
    if (lCapability == CAP_DAC_READ_SEARCH) {
      // Not raised here: only the calls that the system denies are made
      // again with it, each with it raised around that call alone
      // (TRaisedReadCapability), so that nothing else the program or its
      // libraries do runs with it.
      gReadCapabilityEnabled.store(true);
      lGranted = true;
    } else {
      // Raising into the effective set is allowed for what is permitted; the
      // token's state is applied to the calling thread.
      lGranted = cap_set_flag(lCaps, CAP_EFFECTIVE, 1, &lValue, CAP_SET) == 0 && cap_set_proc(lCaps) == 0;
    }
  }
  SetLastOSError(lGranted ? uint32_t{0} : uint32_t{ERROR_NOT_ALL_ASSIGNED_CODE});
  return lGranted;
}

void TPrivilege::LowerAtStart() {
  if (!ReadCapabilityPermitted()) return;
  // A program file given the capability as effective (+ep) starts with it
  // raised; nothing started from here inherits it.
  SetReadCapability({CAP_EFFECTIVE, CAP_INHERITABLE}, CAP_CLEAR);
  cap_set_ambient(CAP_DAC_READ_SEARCH, CAP_CLEAR);
}

void TPrivilege::GiveUpBackupPrivilege() {
  if (!ReadCapabilityPermitted()) return;
  SetReadCapability({CAP_EFFECTIVE, CAP_INHERITABLE, CAP_PERMITTED}, CAP_CLEAR);
}

TRaisedReadCapability::TRaisedReadCapability() {
  if (!gReadCapabilityEnabled.load(std::memory_order_relaxed)) return;
  const int lError = errno;
  fRaised = SetReadCapability({CAP_EFFECTIVE}, CAP_SET);
  errno = lError;
}

TRaisedReadCapability::~TRaisedReadCapability() {
  if (!fRaised) return;
  const int lError = errno;
  SetReadCapability({CAP_EFFECTIVE}, CAP_CLEAR);
  errno = lError;
}
