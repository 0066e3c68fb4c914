// Portable devices on a machine that has none: the test machines have no USB
// at all, and Wine has no portable-device support. The walk of a device is
// tested in process over a fake device manager.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";
const std::string MANAGER_ERROR = "EOleSysError occured while trying access the portable device manager.";

}  // namespace

TEST(CliDevices, ShowDevicesWithoutDevicesSaysSoAndListsNothingElse) {
  TTempDir lWork;
  WriteFile(lWork / "not-listed.txt", "x");
  TRunOptions lOptions;
  lOptions.WorkingDirectory = lWork.Path();
  TRunResult lResult = TCliTarget::Run({"/SHOWDEVICES"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // The current folder is not listed after it.
  EXPECT_EQ(lResult.Out, BOM + "No available device found.\r\n");
}

TEST(CliDevices, ADeviceThatIsNotThereIsAnUnknownPathAndTheOtherRootsAreListed) {
  TTempDir lTree;
  WriteFile(lTree / "kept.txt", "x");
  TRunResult lResult = TCliTarget::Run({"Computer/Pixel 7"});
  EXPECT_EQ(lResult.ExitStatus, 3) << lResult.Err;
  EXPECT_NE(lResult.Err.find("Computer/Pixel 7"), std::string::npos) << lResult.Err;
  lResult = TCliTarget::Run({"/NOHEADER", TCliTarget::Path(lTree.Path()), "Pixel 7/Internal shared storage"});
  EXPECT_EQ(lResult.ExitStatus, 3) << lResult.Err;
  EXPECT_NE(lResult.Out.find("\"kept.txt\""), std::string::npos) << lResult.Out;
}

TEST(CliDevices, TheDebugLogTellsWhetherTheDeviceManagerCouldBeMade) {
  TTempDir lWork;
  TTempDir lHome;
  TRunOptions lOptions;
  lOptions.WorkingDirectory = lWork.Path();
  lOptions.Environment["HOME"] = lHome.Path();
  TRunResult lResult = TCliTarget::Run({"/DEBUG", "/DEBUGMODE", "/SHOWDEVICES"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(lResult.Out, BOM + "No available device found.\r\n");
  const std::string lLog = ReadText(lWork / "Dirtally_debug.log");
  // Wine has no portable-device manager; libmtp answers "no device attached",
  // which is an empty list, not a failure.
  if (TCliTarget::IsWindows())
    EXPECT_NE(lLog.find("DBUG [] " + MANAGER_ERROR), std::string::npos) << lLog;
  else
    EXPECT_EQ(lLog.find(MANAGER_ERROR), std::string::npos) << lLog;
}
