#include "enumerators/Tarn.Enumerators.NTApi.h"

#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Security.Privileges.h"
#include "support/Tarn.TestSupport.h"

namespace {
THierarchicalEnumeratorOptions NoPrivilege() { return THierarchicalEnumeratorOptions::Empty(); }

std::set<std::string> Names(IHierarchicalEnumerator& pEnumerator) {
  std::set<std::string> lNames;
  while (pEnumerator.Next()) lNames.insert(pEnumerator.GetObjectName());
  return lNames;
}

// Moves pEnumerator onto the item named pName.
void MoveTo(IHierarchicalEnumerator& pEnumerator, const std::string& pName) {
  while (pEnumerator.Next())
    if (pEnumerator.GetObjectName() == pName) return;
  FAIL() << pName << " not found";
}

// Runs pBody in a child process and answers its exit status, so that a test
// can give up capabilities without affecting the others.
int InChildProcess(const std::function<int()>& pBody) {
  pid_t lPid = fork();
  if (lPid == 0) _exit(pBody());
  int lStatus = 0;
  waitpid(lPid, &lStatus, 0);
  return WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
}

// Clears the capabilities that read every folder from the effective set, and
// with pAlsoPermitted from the permitted set, so they cannot come back.
bool DropReadCapabilities(bool pAlsoPermitted) {
  cap_t lCaps = cap_get_proc();
  cap_value_t lValues[] = {CAP_DAC_READ_SEARCH, CAP_DAC_OVERRIDE};
  cap_set_flag(lCaps, CAP_EFFECTIVE, 2, lValues, CAP_CLEAR);
  if (pAlsoPermitted) cap_set_flag(lCaps, CAP_PERMITTED, 2, lValues, CAP_CLEAR);
  bool lDone = cap_set_proc(lCaps) == 0;
  cap_free(lCaps);
  return lDone;
}
bool HasPermittedReadCapability() {
  cap_t lCaps = cap_get_proc();
  cap_flag_value_t lValue = CAP_CLEAR;
  cap_get_flag(lCaps, CAP_DAC_READ_SEARCH, CAP_PERMITTED, &lValue);
  cap_free(lCaps);
  return lValue == CAP_SET;
}
}  // namespace

TEST(NTApiEnumerator, ReadsAFolderOfManyBatchesCompletely) {
  TTempDir lDir;
  std::set<std::string> lExpected;
  // About 90 bytes an entry: several 64 KiB batches.
  for (int i = 0; i < 3000; ++i) {
    std::string lName = "entry-" + std::to_string(i) + "-" + std::string(60, 'x') + ".bin";
    WriteFile(lDir / lName);
    lExpected.insert(lName);
  }
  TCustomNTApiEnumerator lEnumerator(lDir.Path(), NoPrivilege());
  EXPECT_EQ(Names(lEnumerator), lExpected);
  // After the end, the next Next starts over.
  EXPECT_EQ(Names(lEnumerator).size(), lExpected.size());
}

TEST(NTApiEnumerator, EmptyFolderAndMissingFolder) {
  TTempDir lDir;
  MakeDirs(lDir / "empty");
  TCustomNTApiEnumerator lEmpty(lDir / "empty", NoPrivilege());
  EXPECT_FALSE(lEmpty.Next());

  TCustomNTApiEnumerator lMissing(lDir / "missing", NoPrivilege());
  try {
    lMissing.Next();
    FAIL() << "no error for a missing folder";
  } catch (const EOSError& lError) {
    EXPECT_EQ(lError.Code(), 3u);
    EXPECT_EQ(lError.Message(), "No such file or directory Path: " + lDir / "missing");
  }
  EXPECT_THROW(TCustomNTApiEnumerator("", NoPrivilege()), EInvalidArgumentValue);
}

TEST(NTApiEnumerator, AttributesOfKindsOfItems) {
  TTempDir lDir;
  WriteFile(lDir / "plain.txt", "1");
  WriteFile(lDir / ".hidden", "1");
  WriteFile(lDir / "readonly.txt", "1");
  chmod((lDir / "readonly.txt").c_str(), 0444);
  MakeDirs(lDir / "folder");
  mkfifo((lDir / "pipe").c_str(), 0644);
  ASSERT_EQ(symlink("plain.txt", (lDir / "filelink").c_str()), 0);
  ASSERT_EQ(symlink("folder", (lDir / "folderlink").c_str()), 0);
  WriteFile(lDir / "sparse.bin");
  ASSERT_EQ(truncate((lDir / "sparse.bin").c_str(), 64 << 20), 0);

  struct TCase {
    std::string Name;
    TAttributes Attributes;
    bool Folder;
  };
  const TCase CASES[] = {
      {"plain.txt", 0, false},        {".hidden", 0x2, false},     {"readonly.txt", 0x1, false},
      {"folder", 0x10, true},         {"pipe", 0x4, false},        {"filelink", 0x400, false},
      {"folderlink", 0x410, true},    {"sparse.bin", 0x200, false},
  };
  for (const TCase& lCase : CASES) {
    TCustomNTApiEnumerator lEnumerator(lDir.Path(), NoPrivilege());
    MoveTo(lEnumerator, lCase.Name);
    EXPECT_EQ(lEnumerator.GetAttributes(), lCase.Attributes) << lCase.Name;
    EXPECT_EQ(lEnumerator.IsFolder(), lCase.Folder) << lCase.Name;
  }
}

TEST(NTApiEnumerator, ValuesOfAFileAndItsColumns) {
  TTempDir lDir;
  WriteFile(lDir / "sub/report.final.docx", "12345");
  SetTimes(lDir / "sub/report.final.docx", 1500000000, 1600000000);
  auto lRoot = std::make_shared<TCustomNTApiEnumerator>(lDir.Path(), NoPrivilege());
  MoveTo(*lRoot, "sub");
  EXPECT_EQ(lRoot->GetPlainSize(), 0);
  auto lChild = lRoot->GetChildHierarchicalEnumerator();
  ASSERT_NE(lChild, nullptr);
  ASSERT_TRUE(lChild->Next());
  EXPECT_EQ(lChild->GetObjectName(), "report.final.docx");
  EXPECT_EQ(lChild->GetFullPath(), lDir / "sub/report.final.docx");
  EXPECT_EQ(lChild->GetPlainSize(), 5);
  EXPECT_EQ(lChild->GetLastChangeDate(), 1600000000ULL * 10000000 + UNIX_EPOCH_AS_FILETIME);
  EXPECT_EQ(lChild->GetLastAccessDate(), 1500000000ULL * 10000000 + UNIX_EPOCH_AS_FILETIME);
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_Extension)), ".docx");
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_NameWithoutExtension)), "report.final");
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_PathWithoutName)), lDir / "sub");
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_ProtocolPrefix)), "file:");
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_DirLevel)), 2);
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_Hardlinks)), 1);
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_PathLength)),
            static_cast<int64_t>((lDir / "sub/report.final.docx").size()));
  EXPECT_THROW(lChild->GetPlainValue(GetColumnId(vt_Owner)), EInvalidArgumentValue);
}

TEST(NTApiEnumerator, LinksAreDescendedOnlyWhenFollowedAndPointingOutside) {
  TTempDir lDir, lOutside;
  WriteFile(lDir / "tree/inner/x.txt");
  WriteFile(lOutside / "y.txt");
  ASSERT_EQ(symlink((lDir / "tree/inner").c_str(), (lDir / "tree/in").c_str()), 0);
  ASSERT_EQ(symlink(lOutside.Path().c_str(), (lDir / "tree/out").c_str()), 0);
  struct TCase {
    std::string Link;
    THierarchicalEnumeratorFlags Flags;
    bool HasChild;
  };
  const TCase CASES[] = {
      {"in", 0, false}, {"out", 0, false}, {"in", heoFollowLinks, false}, {"out", heoFollowLinks, true},
  };
  for (const TCase& lCase : CASES) {
    auto lEnumerator = std::make_shared<TCustomNTApiEnumerator>(
        lDir / "tree", THierarchicalEnumeratorOptions::Create(lCase.Flags, nullptr));
    MoveTo(*lEnumerator, lCase.Link);
    auto lChild = lEnumerator->GetChildHierarchicalEnumerator();
    EXPECT_EQ(lChild != nullptr, lCase.HasChild) << lCase.Link << " " << lCase.Flags;
    if (lChild) {
      EXPECT_EQ(Names(*lChild), std::set<std::string>{"y.txt"});
    }
  }
}

TEST(NTApiEnumerator, RootStaysAliveWhileAChildLivesAndNoLonger) {
  TTempDir lDir;
  WriteFile(lDir / "sub/file");
  std::weak_ptr<IHierarchicalEnumerator> lWeakRoot;
  IHierarchicalEnumeratorPtr lChild;
  {
    auto lRoot = std::make_shared<TCustomNTApiEnumerator>(lDir.Path(), NoPrivilege());
    lWeakRoot = lRoot;
    MoveTo(*lRoot, "sub");
    lChild = lRoot->GetChildHierarchicalEnumerator();
  }
  EXPECT_FALSE(lWeakRoot.expired());
  ASSERT_TRUE(lChild->Next());
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_DirLevel)), 2);
  lChild.reset();
  EXPECT_TRUE(lWeakRoot.expired());
}

TEST(NTApiEnumerator, SingleObject) {
  TTempDir lDir;
  WriteFile(lDir / "file.txt", "abc");
  auto lFile = TCustomNTApiEnumerator::CreateForObject(lDir / "file.txt", NoPrivilege());
  EXPECT_FALSE(lFile->IsFolder());
  EXPECT_EQ(lFile->GetPlainSize(), 3);
  EXPECT_EQ(lFile->GetFullPath(), lDir / "file.txt");
  EXPECT_TRUE(TCustomNTApiEnumerator::CreateForObject(lDir.Path(), NoPrivilege())->IsFolder());
  try {
    TCustomNTApiEnumerator::CreateForObject(lDir / "missing", NoPrivilege());
    FAIL();
  } catch (const EOSError& lError) {
    EXPECT_EQ(lError.Code(), 2u);
  }
}

TEST(NTApiEnumerator, FolderThatMayNotBeReadIsRetriedWithTheBackupCapability) {
  if (!HasPermittedReadCapability()) GTEST_SKIP() << "needs CAP_DAC_READ_SEARCH in the permitted set";
  TTempDir lDir;
  WriteFile(lDir / "locked/inside.txt");
  chmod((lDir / "locked").c_str(), 0);
  auto lList = [&](bool pDropPermitted) {
    return InChildProcess([&] {
      if (!DropReadCapabilities(pDropPermitted)) return 90;
      TPrivilegeGate::ResetForTesting();
      TCustomNTApiEnumerator lEnumerator(lDir / "locked", NoPrivilege());
      try {
        return lEnumerator.Next() && lEnumerator.GetObjectName() == "inside.txt" ? 0 : 91;
      } catch (const EOSError& lError) {
        return static_cast<int>(lError.Code());
      }
    });
  };
  int lWithoutCapability = lList(true);
  if (lWithoutCapability == 90) GTEST_SKIP() << "capabilities cannot be changed here";
  EXPECT_EQ(lWithoutCapability, 5);
  // Permitted but not effective: raised on the denied access, then read.
  EXPECT_EQ(lList(false), 0);
}
