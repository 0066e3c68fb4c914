// The owner and permission columns from the command line.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";

std::vector<std::string> Lines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  return SplitCrLf(lOut);
}
}  // namespace

TEST(CliOwners, OwnersSwitchAndPermissionColumnsByName) {
  TTempDir lDir;
  WriteFile(lDir / "t/mine.txt", "x");
  WriteFile(lDir / "t/lost.txt", "y");
  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/OWNERS", "/C",
                                        "Permissions,Own Permissions,InheritPermissions", "/NOTITLE",
                                        TCliTarget::Path(lDir / "t")});
  // Columns added by name take their catalogue places. The files' owners
  // are set below, on Linux only.
  if (TCliTarget::IsWindows()) {
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    std::vector<std::string> lLines = Lines(lResult);
    ASSERT_EQ(lLines.size(), 3u) << lResult.Out;
    EXPECT_EQ(lLines[0], "\"Name\",\"Owner\",\"Permissions\",\"Inherited Permissions\",\"Own Permissions\"");
    // Wine reads an owner for the files of its Unix drive; the access lists
    // it makes up there are its own, so only their presence is checked.
    for (size_t i = 1; i < lLines.size(); ++i) {
      size_t lOwnerAt = lLines[i].find("\",\"");
      ASSERT_NE(lOwnerAt, std::string::npos) << lLines[i];
      EXPECT_NE(lLines[i][lOwnerAt + 3], '"') << "an owner for " << lLines[i];
    }
    return;
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  // Copied at once: the next lookup overwrites the answer.
  passwd* lUser = getpwuid(1);
  std::string lUserName = lUser ? lUser->pw_name : "";
  group* lGroup = getgrgid(4);
  std::string lGroupName = lGroup ? lGroup->gr_name : "";
  if (lUserName.empty() || lGroupName.empty() || getpwuid(48213) != nullptr || getgrgid(48214) != nullptr)
    GTEST_SKIP() << "needs accounts for uid 1 and gid 4 and none for 48213 and 48214";
  ASSERT_EQ(chown((lDir / "t/mine.txt").c_str(), 1, 4), 0);
  ASSERT_EQ(chmod((lDir / "t/mine.txt").c_str(), 0640), 0);
  ASSERT_EQ(chown((lDir / "t/lost.txt").c_str(), 48213, 48214), 0);
  ASSERT_EQ(chmod((lDir / "t/lost.txt").c_str(), 0704), 0);
  lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/OWNERS", "/C", "Permissions,Own Permissions,InheritPermissions",
                             "/NOTITLE", lDir / "t"});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = Lines(lResult);
  ASSERT_FALSE(lLines.empty()) << lResult.Out;
  EXPECT_EQ(lLines[0], "\"Name\",\"Owner\",\"Permissions\",\"Inherited Permissions\",\"Own Permissions\"");
  lLines.erase(lLines.begin());
  std::sort(lLines.begin(), lLines.end());
  const std::string MINE = lGroupName + ": +r | " + lUserName + ": +r+w";
  EXPECT_EQ(lLines, (std::vector<std::string>{
                        "\"lost.txt\",\"48213\",\"48213: full | Everyone: +r\",\"\",\"48213: full | Everyone: +r\"",
                        "\"mine.txt\",\"" + lUserName + "\",\"" + MINE + "\",\"\",\"" + MINE + "\""}))
      << lResult.Out;
}

// A link is described by itself, as its owner, dates and size are: its own
// permissions, which stat shows as lrwxrwxrwx, whether it leads anywhere or
// not. A link that leads nowhere is no failure of the listing.
TEST(CliOwners, LinksHaveTheirOwnPermissions) {
  SKIP_ON_WINDOWS_TARGET("Windows reads the access list of what a link leads to");
  TTempDir lDir;
  WriteFile(lDir / "t/plain.txt", "x");
  ASSERT_EQ(chmod((lDir / "t/plain.txt").c_str(), 0640), 0);
  ASSERT_EQ(symlink("plain.txt", (lDir / "t/good").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (lDir / "t/dangling").c_str()), 0);
  struct stat lStatus {};
  ASSERT_EQ(lstat((lDir / "t/dangling").c_str(), &lStatus), 0);
  passwd* lUser = getpwuid(lStatus.st_uid);
  const std::string lOwner = lUser ? lUser->pw_name : std::to_string(lStatus.st_uid);
  group* lGroup = getgrgid(lStatus.st_gid);
  const std::string lGroupName = lGroup ? lGroup->gr_name : std::to_string(lStatus.st_gid);
  for (const char* lLink : {"good", "dangling"}) {
    TRunResult lStat = RunProgram("stat", {"-c", "%A", lDir / (std::string("t/") + lLink)});
    EXPECT_EQ(lStat.Out, "lrwxrwxrwx\n") << lLink;
  }
  TRunResult lResult = TCliTarget::Run(
      {"/NOTITLE", "/NOHEADER", "/LS", "TAB", "/USECOLUMNS", "NAME,OWNERS,Permissions,Own Permissions", lDir / "t"});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(lResult.Err, "");
  std::vector<std::string> lLines = Lines(lResult);
  std::sort(lLines.begin(), lLines.end());
  // Accounts in the order of their names; a group is named as one.
  auto lText = [&](const std::string& pOwnerRights, const std::string& pGroupRights, const std::string& pOthers) {
    std::vector<std::pair<std::string, std::string>> lEntries = {{lOwner, pOwnerRights},
                                                                 {lGroupName + " (group)", pGroupRights}};
    if (!pOthers.empty()) lEntries.push_back({"Everyone", pOthers});
    std::sort(lEntries.begin(), lEntries.end());
    std::string lOut;
    for (const auto& [lName, lRights] : lEntries) lOut += (lOut.empty() ? "" : " | ") + lName + ": " + lRights;
    return lOut;
  };
  const std::string lLinkText = lText("full", "+r+w+x", "+r+w+x");
  const std::string lPlainText = lText("+r+w", "+r", "");
  EXPECT_EQ(lLines, (std::vector<std::string>{"dangling\t" + lOwner + "\t" + lLinkText + "\t" + lLinkText,
                                              "good\t" + lOwner + "\t" + lLinkText + "\t" + lLinkText,
                                              "plain.txt\t" + lOwner + "\t" + lPlainText + "\t" + lPlainText}));
}
