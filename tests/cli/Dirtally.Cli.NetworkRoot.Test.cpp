// The network root as a user meets it on a machine whose network announces
// nothing: a namespace with only loopback, no DNS-SD daemon, no NetBIOS.
#include <gtest/gtest.h>

#include <string>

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
  // The title and the header, and no computer after them.
  const size_t lHeader = lResult.Out.find("\"Name\",");
  ASSERT_NE(lHeader, std::string::npos) << lResult.Out;
  const std::string lAfter = lResult.Out.substr(lResult.Out.find('\n', lHeader) + 1);
  EXPECT_EQ(lAfter.find_first_not_of("\r\n"), std::string::npos) << lResult.Out;
}
}  // namespace
