// The network root as a user meets it on a machine whose network announces
// nothing: a namespace with only loopback, no DNS-SD daemon, no NetBIOS.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.NetworkLab.h"

namespace {
TEST(CliNetworkRoot, SilentNetworkListsNoComputers) {
  TNetworkLab* lLab = nullptr;
  NETWORK_LAB_OR_SKIP(lLab);
  TRunOptions lOptions;
  lOptions.Prefix = lLab->Prefix();
  // The DNS-SD client reaches its daemon over the system bus: none here.
  lOptions.Environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + lLab->Folder() + "/no-system-bus";
  const std::string lRoot = TCliTarget::IsWindows() ? "\\\\" : "//";
  // The shell is asked for 15 s before the resource tree and the second look.
  TRunResult lResult = TCliTarget::Run({lRoot}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // The header and no computer.
  EXPECT_EQ(std::count(lResult.Out.begin(), lResult.Out.end(), '\n'), 1) << lResult.Out;
}
}  // namespace
