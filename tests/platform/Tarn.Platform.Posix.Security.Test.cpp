// Owners and permission texts of real files: ownership set with chown, access
// lists with setfacl, read back through the owner and permission lookups.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "columns/Tarn.Security.Owner.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Security.h"
#include "support/Tarn.TestSupport.h"

namespace {
// An account and a group with different names, so that the owner's and the
// group's rights are not summed under one name.
constexpr uid_t USER_ID = 1;
constexpr gid_t GROUP_ID = 4;
// No account has these ids (checked before use).
constexpr uid_t LOST_USER_ID = 48213;
constexpr gid_t LOST_GROUP_ID = 48214;

std::string UserName(uid_t pUid) {
  passwd* lEntry = getpwuid(pUid);
  return lEntry ? lEntry->pw_name : "";
}

std::string GroupName(gid_t pGid) {
  group* lEntry = getgrgid(pGid);
  return lEntry ? lEntry->gr_name : "";
}

bool CanSetAccessLists(const std::string& pPath) {
  return std::system(("setfacl -m u:0:r '" + pPath + "' 2>/dev/null && setfacl -b '" + pPath + "'").c_str()) == 0;
}

void SetAccessList(const std::string& pPath, const std::string& pSpec) {
  std::string lCommand = "setfacl " + pSpec + " '" + pPath + "'";
  ASSERT_EQ(std::system(lCommand.c_str()), 0) << lCommand;
}

class PosixOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    fUser = UserName(USER_ID);
    fGroup = GroupName(GROUP_ID);
    if (fUser.empty() || fGroup.empty() || fUser == fGroup)
      GTEST_SKIP() << "needs the accounts with uid " << USER_ID << " and gid " << GROUP_ID;
    if (!UserName(LOST_USER_ID).empty() || !GroupName(LOST_GROUP_ID).empty())
      GTEST_SKIP() << "the ids meant to have no account have one";
    fRoot = UserName(0);
    fRootGroup = GroupName(0);
  }
  TTempDir fDir;
  std::string fUser, fGroup, fRoot, fRootGroup;
};
}  // namespace

TEST_F(PosixOwners, OwnerNamesAndSidTexts) {
  struct TCase {
    const char* File;
    uid_t Uid;
    gid_t Gid;
  };
  const TCase CASES[] = {{"user.txt", USER_ID, GROUP_ID}, {"root.txt", 0, 0}, {"lost.txt", LOST_USER_ID, LOST_GROUP_ID}};
  for (const TCase& lCase : CASES) {
    std::string lPath = fDir / lCase.File;
    WriteFile(lPath, "x");
    ASSERT_EQ(chown(lPath.c_str(), lCase.Uid, lCase.Gid), 0) << lPath;
    std::string lName = lCase.Uid == LOST_USER_ID ? std::to_string(LOST_USER_ID) : UserName(lCase.Uid);
    // Twice: the second answer comes from the cache and must be the same.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(GetOwnerName(lPath), lName) << lCase.File;
      EXPECT_EQ(GetOwnerSidText(lPath), "S-1-22-1-" + std::to_string(lCase.Uid)) << lCase.File;
    }
    // And back from the name to the SID, as owner patterns need it.
    EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(lName), "S-1-22-1-" + std::to_string(lCase.Uid));
  }
  // A symbolic link has an owner of its own.
  std::string lLink = fDir / "link";
  ASSERT_EQ(symlink("user.txt", lLink.c_str()), 0);
  EXPECT_EQ(GetOwnerName(lLink), fRoot);
}

// An owner or access list that cannot be read is a failure, never a text
// that stands where the value would.
TEST_F(PosixOwners, MissingFilesRaiseTheirError) {
  std::string lPath = fDir / "gone.txt";
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0) GetOwnerName(lPath);
      else TFileSecurity::GetPermissions(lPath, aiAll);
      ADD_FAILURE() << i << ": no error";
    } catch (const EOSError& lError) {
      EXPECT_EQ(lError.Code(), 2u) << i;
      EXPECT_NE(lError.Message().find(lPath), std::string::npos) << lError.Message();
    }
  }
  EXPECT_EQ(GetOwnerSidText(lPath), "");
}

TEST_F(PosixOwners, PermissionTextsOfModeBits) {
  struct TCase {
    mode_t Mode;
    uid_t Uid;
    gid_t Gid;
    std::string Text;
  };
  const std::string U = UserName(USER_ID), G = GroupName(GROUP_ID);
  const TCase CASES[] = {
      {0750, USER_ID, GROUP_ID, G + ": +r+x | " + U + ": full"},
      {0644, USER_ID, GROUP_ID, "Everyone: +r | " + G + ": +r | " + U + ": +r+w"},
      {0000, USER_ID, GROUP_ID, ""},
      {0077, USER_ID, GROUP_ID, "Everyone: +r+w+x | " + G + ": +r+w+x"},
      {0761, LOST_USER_ID, LOST_GROUP_ID,
       std::to_string(LOST_USER_ID) + ": full | " + std::to_string(LOST_GROUP_ID) + " (group): +r+w | Everyone: +x"},
  };
  std::string lPath = fDir / "f";
  WriteFile(lPath, "x");
  for (const TCase& lCase : CASES) {
    ASSERT_EQ(chown(lPath.c_str(), lCase.Uid, lCase.Gid), 0);
    ASSERT_EQ(chmod(lPath.c_str(), lCase.Mode), 0);
    EXPECT_EQ(TFileSecurity::GetPermissions(lPath, aiAll), lCase.Text) << std::oct << lCase.Mode;
    EXPECT_EQ(TFileSecurity::GetPermissions(lPath, aiNonInheritedOnly), lCase.Text) << std::oct << lCase.Mode;
    EXPECT_EQ(TFileSecurity::GetPermissions(lPath, aiInheritedOnly), "") << std::oct << lCase.Mode;
  }
}

TEST_F(PosixOwners, PermissionTextsOfAccessLists) {
  if (!CanSetAccessLists(fDir.Path())) GTEST_SKIP() << "setfacl is missing or the file system has no access lists";
  const std::string U = UserName(USER_ID), G = GroupName(GROUP_ID), R = fRoot;
  std::string lFile = fDir / "file";
  WriteFile(lFile, "x");
  ASSERT_EQ(chown(lFile.c_str(), 0, GROUP_ID), 0);
  ASSERT_EQ(chmod(lFile.c_str(), 0640), 0);
  // A named user, limited by the mask: what the mask takes away is denied.
  SetAccessList(lFile, "-m u:" + U + ":rwx,m:r-x");
  EXPECT_EQ(TFileSecurity::GetPermissions(lFile, aiAll), G + ": +r | " + U + ": -w+r+x | " + R + ": +r+w");
  SetAccessList(lFile, "-m m:rwx,g:" + G + ":rw-,o::r--");
  EXPECT_EQ(TFileSecurity::GetPermissions(lFile, aiAll),
            "Everyone: +r | " + G + ": +r+w | " + U + ": +r+w+x | " + R + ": +r+w");

  // A folder's default list counts as inherited, its own list as not.
  std::string lFolder = fDir / "folder";
  MakeDirs(lFolder);
  ASSERT_EQ(chown(lFolder.c_str(), USER_ID, GROUP_ID), 0);
  ASSERT_EQ(chmod(lFolder.c_str(), 0750), 0);
  SetAccessList(lFolder, "-d -m u::rwx,g::---,o::---,u:" + std::to_string(LOST_USER_ID) + ":r-x");
  const std::string OWN = G + ": +r+x | " + U + ": full";
  const std::string INHERITED = std::to_string(LOST_USER_ID) + ": +r+x | " + U + ": full";
  EXPECT_EQ(TFileSecurity::GetPermissions(lFolder, aiNonInheritedOnly), OWN);
  EXPECT_EQ(TFileSecurity::GetPermissions(lFolder, aiInheritedOnly), INHERITED);
  EXPECT_EQ(TFileSecurity::GetPermissions(lFolder, aiAll),
            std::to_string(LOST_USER_ID) + ": +r+x | " + G + ": +r+x | " + U + ": full");
}

// root and daemon are a user and a group each, of one name: two accounts
// with rights of their own, which a merged entry would misstate. The group
// is told apart by a suffix; so is a group without an account, whose number
// a user without an account could show as well.
TEST_F(PosixOwners, AUserAndAGroupOfOneNameKeepTheirOwnRights) {
  if (!CanSetAccessLists(fDir.Path())) GTEST_SKIP() << "setfacl is missing or the file system has no access lists";
  if (fRoot != fRootGroup || UserName(1) != GroupName(1) || UserName(1).empty())
    GTEST_SKIP() << "needs the user and the group root and daemon";
  if (!GroupName(LOST_USER_ID).empty()) GTEST_SKIP() << "the id meant to have no group has one";
  const std::string R = fRoot, D = UserName(1), LOST = std::to_string(LOST_USER_ID);
  struct TCase {
    const char* Name;
    uid_t Uid;
    gid_t Gid;
    mode_t Mode;
    std::string AccessList;  // setfacl -m, or none
    std::vector<std::string> Getfacl;  // entries getfacl shows for the file
    std::string Text;
  };
  const TCase CASES[] = {
      {"owner and owning group", 0, 0, 0640, "", {"user::rw-", "group::r--"}, R + ": +r+w | " + R + " (group): +r"},
      {"the group may do more than the user", 0, 0, 0470, "", {"user::r--", "group::rwx"},
       R + ": +r | " + R + " (group): +r+w+x"},
      {"named user and named group", 0, 0, 0600, "u:" + D + ":r--,g:" + D + ":-w-",
       {"user:" + D + ":r--", "group:" + D + ":-w-", "group::---"}, D + ": +r | " + D + " (group): +w | " + R + ": +r+w"},
      {"ids without accounts", LOST_USER_ID, LOST_USER_ID, 0750, "", {"user::rwx", "group::r-x"},
       LOST + ": full | " + LOST + " (group): +r+x"},
  };
  for (const TCase& lCase : CASES) {
    std::string lPath = fDir / "f";
    std::remove(lPath.c_str());
    WriteFile(lPath, "x");
    ASSERT_EQ(chown(lPath.c_str(), lCase.Uid, lCase.Gid), 0);
    ASSERT_EQ(chmod(lPath.c_str(), lCase.Mode), 0);
    if (!lCase.AccessList.empty()) SetAccessList(lPath, "-m " + lCase.AccessList);
    // The fixture as getfacl reads it: the two accounts with their own rights.
    TRunResult lGetfacl = RunProgram("getfacl", {"-c", lPath});
    for (const std::string& lEntry : lCase.Getfacl)
      EXPECT_NE(lGetfacl.Out.find(lEntry + "\n"), std::string::npos) << lCase.Name << ": " << lEntry << "\n" << lGetfacl.Out;
    EXPECT_EQ(TFileSecurity::GetPermissions(lPath, aiAll), lCase.Text) << lCase.Name;
    EXPECT_EQ(TFileSecurity::GetPermissions(lPath, aiNonInheritedOnly), lCase.Text) << lCase.Name;
  }
  // The texts lead back to the accounts, as owner patterns need it.
  EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(R + " (group)"), "S-1-22-2-0");
  EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(D + " (group)"), "S-1-22-2-1");
  EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(D), "S-1-22-1-1");
  EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(LOST + " (group)"), "S-1-22-2-" + LOST);
}

TEST(PosixAccounts, UsersGroupsAndEveryone) {
  struct TCase {
    const char* Sid;
    std::string Name;
  };
  const TCase CASES[] = {
      {"S-1-22-1-0", UserName(0)},
      // root is a user as well: its group is told apart.
      {"S-1-22-2-0", GroupName(0) + (UserName(0) == GroupName(0) ? " (group)" : "")},
      {"S-1-22-2-48214", GroupName(48214).empty() ? "48214 (group)" : GroupName(48214)},
      {"S-1-1-0", "Everyone"},
      {"S-1-22-1-48213", UserName(48213).empty() ? "48213" : UserName(48213)},
  };
  for (const TCase& lCase : CASES) {
    TSid lSid;
    ASSERT_TRUE(TSecurityIds::StringToSid(lCase.Sid, lSid));
    std::string lName, lDomain;
    TOSError lError;
    ASSERT_TRUE(TAccountDatabase::System().LookupSid("", lSid, lName, lDomain, lError)) << lCase.Sid;
    EXPECT_EQ(lName, lCase.Name) << lCase.Sid;
  }
  // Other authorities have no accounts here.
  TSid lSid;
  ASSERT_TRUE(TSecurityIds::StringToSid("S-1-5-32-544", lSid));
  std::string lName, lDomain;
  TOSError lError;
  EXPECT_FALSE(TAccountDatabase::System().LookupSid("", lSid, lName, lDomain, lError));
  EXPECT_EQ(lError.Code, ERROR_NONE_MAPPED_CODE);
  EXPECT_EQ(TSecurityIds::SidToString(TSecurityIds::AdministratorsSid()), "S-1-22-1-0");
}
