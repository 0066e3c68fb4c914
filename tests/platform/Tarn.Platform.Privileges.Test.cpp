/*
 * Checks the timing of the privilege gate under a made-up clock, and that a privilege name the
 * platform does not know is refused. The table test sets gNow before each attempt, and the gate
 * reads it through FakeTicks. Clock and gate are shared by the whole process, so the test resets
 * both before and after.
 */
#include <sys/capability.h>

#include <gtest/gtest.h>

#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
uint64_t gNow = 0;
uint64_t FakeTicks() { return gNow; }

bool HasPermitted(cap_value_t pCapability) {
  cap_t lCaps = cap_get_proc();
  // Stays clear if the query fails, so the test is then skipped, not failed.
  cap_flag_value_t lValue = CAP_CLEAR;
  cap_get_flag(lCaps, pCapability, CAP_PERMITTED, &lValue);
  cap_free(lCaps);
  return lValue == CAP_SET;
}
}  // namespace

TEST(PrivilegeGate, OneAttemptPerHalfSecond) {
  if (!HasPermitted(CAP_DAC_READ_SEARCH)) GTEST_SKIP() << "needs CAP_DAC_READ_SEARCH in the permitted set";
  TClock::ReplaceTickSourceForTesting(FakeTicks);
  TPrivilegeGate::ResetForTesting();
  struct TStep {
    uint64_t Now;
    const char* Privilege;
    bool Granted;  // false also when no attempt was made
  };
  const TStep STEPS[] = {
      {1000, "SeBackupPrivilege", true},
      {1001, "SeBackupPrivilege", false},
      {1500, "SeBackupPrivilege", false},  // the deadline itself is still closed
      {1501, "SeBackupPrivilege", true},
      // An unknown name is refused, and the attempt still counts.
      {2100, "SeNoSuchPrivilege", false},
      {2500, "SeBackupPrivilege", false},
      {2601, "SeBackupPrivilege", true},
  };
  // Refused calls do not extend the wait: 1501 is granted although 1500 was tried.
  for (const TStep& lStep : STEPS) {
    gNow = lStep.Now;
    EXPECT_EQ(TPrivilegeGate::TryPrivilege(lStep.Privilege), lStep.Granted) << lStep.Now;
  }
  TClock::ReplaceTickSourceForTesting(nullptr);
  TPrivilegeGate::ResetForTesting();
}

TEST(Privilege, UnknownNameIsRefused) {
  EXPECT_FALSE(TPrivilege::GetPrivilege("SeNoSuchPrivilege"));
  EXPECT_FALSE(TPrivilege::GetPrivilege(""));
}
