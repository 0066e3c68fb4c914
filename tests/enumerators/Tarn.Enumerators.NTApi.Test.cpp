/*
 * Checks the folder enumerator against real files, links and pipes that each test builds in its
 * own temporary folder. A walk calls Next to move to an item, reads the answers for that item, and
 * asks for a child enumerator to go one level down; a child keeps its parent alive. Folders are
 * opened late, so errors about a path come from Next rather than from the constructor, except for
 * an empty path. Two things reach beyond one enumerator: the open folder budget is static and must
 * be put back, and capabilities belong to the process, so tests that drop them fork first.
 */
#include "enumerators/Tarn.Enumerators.NTApi.h"

#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Security.Privileges.h"
#include "support/Tarn.TestSupport.h"
#include "support/Tarn.EnumeratorSupport.h"

namespace {
THierarchicalEnumeratorOptions NoPrivilege() { return THierarchicalEnumeratorOptions::Empty(); }

// Runs pBody in a child process and answers its exit status, so that a test
// can give up capabilities without affecting the others.
int InChildProcess(const std::function<int()>& pBody) {
  // The child gets a copy of the test's objects and must leave through _exit. A normal return
  // would carry on with the remaining tests in the child, and exit would run the exit handlers and
  // flush the parent's buffered output a second time.
  pid_t lPid = fork();
  if (lPid == 0) _exit(pBody());
  int lStatus = 0;
  waitpid(lPid, &lStatus, 0);
  // A child ended by a signal gives -1, which no exit status (0 to 255) can equal, so a crash is
  // not mistaken for an error code.
  return WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
}

// Clears the capabilities that read every folder from the effective set, and
// with pAlsoPermitted from the permitted set, so they cannot come back.
bool DropReadCapabilities(bool pAlsoPermitted) {
  // This is a working copy: nothing changes for the process until cap_set_proc, and the copy has
  // to be freed. CAP_DAC_OVERRIDE goes as well, because it also passes the read checks on folders.
  cap_t lCaps = cap_get_proc();
  cap_value_t lValues[] = {CAP_DAC_READ_SEARCH, CAP_DAC_OVERRIDE};
  cap_set_flag(lCaps, CAP_EFFECTIVE, 2, lValues, CAP_CLEAR);
  // The effective set may not hold what the permitted set lacks, so the permitted flags are
  // cleared in addition to the effective ones, never instead of them.
  if (pAlsoPermitted) cap_set_flag(lCaps, CAP_PERMITTED, 2, lValues, CAP_CLEAR);
  bool lDone = cap_set_proc(lCaps) == 0;
  cap_free(lCaps);
  return lDone;
}
bool HasPermittedReadCapability() {
  cap_t lCaps = cap_get_proc();
  // Starts as clear, so a failed query counts as not having the capability and the test is
  // skipped.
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
    // Names run from 72 characters (entry 0) to 75 (entry 2999). At about 90 bytes each, 3000
    // entries make some 270,000 bytes, a little over four batches of 65,536.
    std::string lName = "entry-" + std::to_string(i) + "-" + std::string(60, 'x') + ".bin";
    WriteFile(lDir / lName);
    lExpected.insert(lName);
  }
  TCustomNTApiEnumerator lEnumerator(lDir.Path(), NoPrivilege());
  // The comparison is between sets, because a directory gives its entries in no defined order.
  EXPECT_EQ(Names(lEnumerator), lExpected);
  // After the end, the next Next starts over.
  EXPECT_EQ(Names(lEnumerator).size(), lExpected.size());
}

TEST(NTApiEnumerator, EmptyFolderAndMissingFolder) {
  TTempDir lDir;
  MakeDirs(lDir / "empty");
  TCustomNTApiEnumerator lEmpty(lDir / "empty", NoPrivilege());
  EXPECT_FALSE(lEmpty.Next());

  // Construction must succeed here although the folder does not exist: it stands outside the try
  // block, and the error is expected from Next.
  TCustomNTApiEnumerator lMissing(lDir / "missing", NoPrivilege());
  try {
    lMissing.Next();
    FAIL() << "no error for a missing folder";
  } catch (const EOSError& lError) {
    // The code is the Windows one for a path not found, 3, and not the errno value ENOENT, which
    // is 2. The message has the system's text followed by the path.
    EXPECT_EQ(lError.Code(), 3u);
    EXPECT_EQ(lError.Message(), "No such file or directory Path: " + lDir / "missing");
  }
  // An empty path, unlike a missing one, is refused by the constructor itself.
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
  // The targets are relative, so the system resolves them against the folder that holds the link
  // and not against the working directory of the test.
  ASSERT_EQ(symlink("plain.txt", (lDir / "filelink").c_str()), 0);
  ASSERT_EQ(symlink("folder", (lDir / "folderlink").c_str()), 0);
  WriteFile(lDir / "sparse.bin");
  // Growing the empty file to 64 MiB writes no data, so its length is far larger than the space
  // allocated for it; this is what makes it count as sparse.
  ASSERT_EQ(truncate((lDir / "sparse.bin").c_str(), 64 << 20), 0);

  struct TCase {
    std::string Name;
    TAttributes Attributes;
    bool Folder;
  };
  // The values are bit masks that add up: folder gives 0x10 and a link gives 0x400, so a link to a
  // folder gives 0x410 and is a folder too. A link to a file keeps 0x400 alone.
  const TCase CASES[] = {
      {"plain.txt", 0, false},        {".hidden", 0x2, false},     {"readonly.txt", 0x1, false},
      {"folder", 0x10, true},         {"pipe", 0x4, false},        {"filelink", 0x400, false},
      {"folderlink", 0x410, true},    {"sparse.bin", 0x200, false},
  };
  for (const TCase& lCase : CASES) {
    // A fresh enumerator for each case, so that no case depends on where the one before it
    // stopped.
    TCustomNTApiEnumerator lEnumerator(lDir.Path(), NoPrivilege());
    MoveTo(lEnumerator, lCase.Name);
    EXPECT_EQ(lEnumerator.GetAttributes(), lCase.Attributes) << lCase.Name;
    EXPECT_EQ(lEnumerator.IsFolder(), lCase.Folder) << lCase.Name;
  }
}

TEST(NTApiEnumerator, ValuesOfAFileAndItsColumns) {
  TTempDir lDir;
  WriteFile(lDir / "sub/report.final.docx", "12345");
  // The access time comes first, then the change time; the two differ so that mixing them up would
  // show below.
  SetTimes(lDir / "sub/report.final.docx", 1500000000, 1600000000);
  // Owned by a shared_ptr because the child made from it holds on to its parent.
  auto lRoot = std::make_shared<TCustomNTApiEnumerator>(lDir.Path(), NoPrivilege());
  MoveTo(*lRoot, "sub");
  EXPECT_EQ(lRoot->GetPlainSize(), 0);
  auto lChild = lRoot->GetChildHierarchicalEnumerator();
  ASSERT_NE(lChild, nullptr);
  ASSERT_TRUE(lChild->Next());
  EXPECT_EQ(lChild->GetObjectName(), "report.final.docx");
  EXPECT_EQ(lChild->GetFullPath(), lDir / "sub/report.final.docx");
  EXPECT_EQ(lChild->GetPlainSize(), 5);
  // File times count units of 100 ns, 10,000,000 to the second, from an earlier epoch than Unix
  // time; the constant added is the distance between the two.
  EXPECT_EQ(lChild->GetLastChangeDate(), 1600000000ULL * 10000000 + UNIX_EPOCH_AS_FILETIME);
  EXPECT_EQ(lChild->GetLastAccessDate(), 1500000000ULL * 10000000 + UNIX_EPOCH_AS_FILETIME);
  // The name is cut at its last dot and the dot stays with the extension: "report.final.docx"
  // becomes "report.final" and ".docx".
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_Extension)), ".docx");
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_NameWithoutExtension)), "report.final");
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_PathWithoutName)), lDir / "sub");
  EXPECT_EQ(lChild->GetFormattedString(GetColumnId(vt_ProtocolPrefix)), "file:");
  // Items directly in the root are on level 1, so a file in "sub" is on level 2.
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_DirLevel)), 2);
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_Hardlinks)), 1);
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_PathLength)),
            static_cast<int64_t>((lDir / "sub/report.final.docx").size()));
  // A column without a numeric value raises an error instead of answering 0.
  EXPECT_THROW(lChild->GetPlainValue(GetColumnId(vt_Owner)), EInvalidArgumentValue);
}

TEST(NTApiEnumerator, LinkRules) {
  // tree: an ordinary folder, a link into the tree, one out of it and one to
  // nothing; treelink: the tree reached through a link; onlylinks: a folder
  // with no ordinary sub-folder, which counts as reached through a link.
  TTempDir lDir, lOutside;
  WriteFile(lDir / "tree/inner/x.txt");
  WriteFile(lOutside / "y.txt");
  ASSERT_EQ(symlink((lDir / "tree/inner").c_str(), (lDir / "tree/in").c_str()), 0);
  ASSERT_EQ(symlink(lOutside.Path().c_str(), (lDir / "tree/out").c_str()), 0);
  ASSERT_EQ(symlink((lDir / "nowhere").c_str(), (lDir / "tree/dangling").c_str()), 0);
  ASSERT_EQ(symlink((lDir / "tree").c_str(), (lDir / "treelink").c_str()), 0);
  MakeDirs(lDir / "onlylinks");
  ASSERT_EQ(symlink(lOutside.Path().c_str(), (lDir / "onlylinks/out").c_str()), 0);
  // This link points at the folder that holds it; following it would never end.
  ASSERT_EQ(symlink((lDir / "onlylinks").c_str(), (lDir / "onlylinks/self").c_str()), 0);
  struct TCase {
    std::string Root;
    std::string Link;
    THierarchicalEnumeratorFlags Flags;
    bool HasChild;
  };
  // The table crosses the way the root was reached with the kind of link. "out" depends on the
  // option under "tree", but is followed without it under "treelink" and "onlylinks". "in" and
  // "self" lead back into the walked tree and give no child in any row, and neither does
  // "dangling".
  const TCase CASES[] = {
      {"tree", "in", 0, false},
      {"tree", "out", 0, false},
      {"tree", "dangling", 0, false},
      {"tree", "in", heoFollowLinks, false},
      {"tree", "out", heoFollowLinks, true},
      {"tree", "dangling", heoFollowLinks, false},
      // Through a link: followed without the option, but not back into the
      // linked folder's own target.
      {"treelink", "out", 0, true},
      {"treelink", "in", 0, false},
      {"treelink", "in", heoFollowLinks, false},
      {"onlylinks", "out", 0, true},
      {"onlylinks", "self", 0, false},
  };
  for (const TCase& lCase : CASES) {
    auto lEnumerator = std::make_shared<TCustomNTApiEnumerator>(
        lDir / lCase.Root, THierarchicalEnumeratorOptions::Create(lCase.Flags, nullptr));
    MoveTo(*lEnumerator, lCase.Link);
    auto lChild = lEnumerator->GetChildHierarchicalEnumerator();
    EXPECT_EQ(lChild != nullptr, lCase.HasChild) << lCase.Root << "/" << lCase.Link << " " << lCase.Flags;
    if (lChild) {
      // Where a child is expected, the link is an "out" one, so its content must be that of the
      // outside folder.
      EXPECT_EQ(Names(*lChild), std::set<std::string>{"y.txt"});
    }
  }
  // A child reached through a followed link follows the links in it.
  auto lRoot = std::make_shared<TCustomNTApiEnumerator>(
      lDir / "tree", THierarchicalEnumeratorOptions::Create(heoFollowLinks, nullptr));
  MoveTo(*lRoot, "out");
  auto lThroughLink = std::dynamic_pointer_cast<TCustomNTApiEnumerator>(lRoot->GetChildHierarchicalEnumerator());
  ASSERT_NE(lThroughLink, nullptr);
  EXPECT_TRUE(lThroughLink->ParentWasSymLink());
}

TEST(NTApiEnumerator, FollowLinkDecision) {
  TTempDir lDir, lOutside;
  MakeDirs(lDir / "tree/sub");
  MakeDirs(lOutside / "a/b");
  ASSERT_EQ(symlink((lOutside / "a").c_str(), (lDir / "tree/linked").c_str()), 0);
  struct TCase {
    std::string Link, Target, Root;
    bool Follow;
  };
  // Only paths are handed over: the links named "l" and the folder "elsewhere" are never created.
  // An empty target is refused, as is one inside the root (tree/sub), equal to it, or above it
  // (the temporary folder, which contains tree). For tree/linked/l the parent resolves to
  // outside/a, so outside/a/b lies below it and is refused, while "elsewhere" lies outside both
  // and is followed.
  const TCase CASES[] = {
      {lDir / "tree/l", "", lDir / "tree", false},
      {lDir / "tree/l", lDir / "tree/sub", lDir / "tree", false},
      {lDir / "tree/l", lDir.Path(), lDir / "tree", false},
      {lDir / "tree/l", lDir / "tree", lDir / "tree", false},
      {lDir / "tree/l", lOutside / "a", lDir / "tree", true},
      // The link's parent folder is a link to outside/a itself.
      {lDir / "tree/linked/l", lOutside / "a/b", lDir / "tree", false},
      {lDir / "tree/linked/l", lDir / "elsewhere", lDir / "tree", true},
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(TBaseFileSystemEnumerator::FollowLink(lCase.Link, lCase.Target, lCase.Root), lCase.Follow)
        << lCase.Link << " -> " << lCase.Target;
}

TEST(NTApiEnumerator, ABoundedNumberOfOpenFoldersGivesTheSameWalk) {
  // A chain of folders with files beside each sub-folder, walked with room
  // for two open folders and with room for all: same items, same order.
  TTempDir lDir;
  std::string lPath = lDir.Path();
  // WriteFile creates the missing folders on the way, so the chain grows by writing into the next
  // "d". The last "/d" appended is never written to and does not exist.
  for (int i = 0; i < 40; ++i) {
    WriteFile(lPath + "/a" + std::to_string(i));
    WriteFile(lPath + "/z" + std::to_string(i));
    lPath += "/d";
  }
  auto lWalk = [&] {
    std::vector<std::string> lItems;
    // The stack holds the enumerators from the root down to the current folder. After a child
    // ends, its parent goes on with its next entry, which with a small budget may mean a folder
    // that had to be closed meanwhile.
    std::vector<IHierarchicalEnumeratorPtr> lStack{
        std::make_shared<TCustomNTApiEnumerator>(lDir.Path(), NoPrivilege())};
    while (!lStack.empty()) {
      auto lTop = lStack.back();
      if (!lTop->Next()) {
        lStack.pop_back();
        continue;
      }
      lItems.push_back(lTop->GetFullPath() + " " + std::to_string(lTop->GetPlainSize()));
      if (auto lChild = lTop->GetChildHierarchicalEnumerator()) lStack.push_back(lChild);
    }
    return lItems;
  };
  std::vector<std::string> lUnbounded = lWalk();
  // 40 folders with two files each give 80 files, and 39 of these folders are themselves items
  // named "d": 80 + 39 = 119.
  EXPECT_EQ(lUnbounded.size(), 119u);
  TCustomNTApiEnumerator::SetOpenFolderBudget(2);
  std::vector<std::string> lBounded = lWalk();
  // The budget is static and would otherwise still hold for the tests that follow, so it is put
  // back before the result is compared.
  TCustomNTApiEnumerator::SetOpenFolderBudget(0);
  EXPECT_EQ(lBounded, lUnbounded);
}

TEST(NTApiEnumerator, RootStaysAliveWhileAChildLivesAndNoLonger) {
  TTempDir lDir;
  WriteFile(lDir / "sub/file");
  // Watches the root without owning it, so the test itself does not prolong its life.
  std::weak_ptr<IHierarchicalEnumerator> lWeakRoot;
  IHierarchicalEnumeratorPtr lChild;
  {
    auto lRoot = std::make_shared<TCustomNTApiEnumerator>(lDir.Path(), NoPrivilege());
    lWeakRoot = lRoot;
    MoveTo(*lRoot, "sub");
    lChild = lRoot->GetChildHierarchicalEnumerator();
  }
  // lRoot went out of scope with the block, so the child is now the one owner left.
  EXPECT_FALSE(lWeakRoot.expired());
  ASSERT_TRUE(lChild->Next());
  // The level is still counted correctly after the caller has given up the root.
  EXPECT_EQ(lChild->GetPlainValue(GetColumnId(vt_DirLevel)), 2);
  lChild.reset();
  EXPECT_TRUE(lWeakRoot.expired());
}

TEST(NTApiEnumerator, SingleObject) {
  TTempDir lDir;
  WriteFile(lDir / "file.txt", "abc");
  // The enumerator made for one object already stands on it: its values are read without a call to
  // Next.
  auto lFile = TCustomNTApiEnumerator::CreateForObject(lDir / "file.txt", NoPrivilege());
  EXPECT_FALSE(lFile->IsFolder());
  EXPECT_EQ(lFile->GetPlainSize(), 3);
  EXPECT_EQ(lFile->GetFullPath(), lDir / "file.txt");
  EXPECT_TRUE(TCustomNTApiEnumerator::CreateForObject(lDir.Path(), NoPrivilege())->IsFolder());
  try {
    TCustomNTApiEnumerator::CreateForObject(lDir / "missing", NoPrivilege());
    FAIL();
  } catch (const EOSError& lError) {
    // Opened as a folder would be: a missing path is "path not found".
    EXPECT_EQ(lError.Code(), 3u);
  }
}

TEST(NTApiEnumerator, FolderThatMayNotBeReadIsRetriedWithTheBackupCapability) {
  if (!HasPermittedReadCapability()) GTEST_SKIP() << "needs CAP_DAC_READ_SEARCH in the permitted set";
  TTempDir lDir;
  WriteFile(lDir / "locked/inside.txt");
  WriteFile(lDir / "locked/below/deeper.txt");
  // The inner folder comes first: once "locked" has mode 0, nobody without the capabilities can
  // reach anything below it.
  chmod((lDir / "locked/below").c_str(), 0);
  chmod((lDir / "locked").c_str(), 0);
  // 0: read; 90: capabilities cannot be changed; otherwise the error code.
  auto lRun = [&](bool pDropPermitted, const std::function<bool()>& pRead) {
    return InChildProcess([&] {
      if (!DropReadCapabilities(pDropPermitted)) return 90;
      // The fork copied the gate's state from the parent, where the capabilities were still in
      // place, so it is reset after the drop.
      TPrivilegeGate::ResetForTesting();
      try {
        return pRead() ? 0 : 91;
      } catch (const EOSError& lError) {
        return static_cast<int>(lError.Code());
      }
    });
  };
  auto lListLocked = [&](THierarchicalEnumeratorFlags pFlags) {
    // pFlags is captured by value because the returned function runs after lListLocked has ended;
    // lDir lives as long as the test.
    return [&, pFlags] {
      // Not the top of a walk, so that construction asks for nothing.
      auto lTop = std::make_shared<TCustomNTApiEnumerator>(lDir.Path(), NoPrivilege());
      TCustomNTApiEnumerator lEnumerator(lDir / "locked",
                                         THierarchicalEnumeratorOptions::Create(pFlags, lTop));
      // "locked" holds two entries, inside.txt and below. The first Next takes one of them, which
      // leaves one for Names.
      return lEnumerator.Next() && Names(lEnumerator).size() == 1;
    };
  };
  auto lObject = [&] {
    return TCustomNTApiEnumerator::CreateForObject(lDir / "locked/below")->IsFolder();
  };
  // A trial run that looks for 90 only; its result proper is checked by the first case of the
  // table.
  if (lRun(true, lListLocked(0)) == 90) GTEST_SKIP() << "capabilities cannot be changed here";
  struct TCase {
    std::string What;
    bool DropPermitted;
    std::function<bool()> Read;
    int Expected;
  };
  const TCase CASES[] = {
      {"folder, capability gone", true, lListLocked(0), 5},
      // Permitted but not effective: raised on the denied access, then read.
      {"folder, capability permitted", false, lListLocked(0), 0},
      // The walk asked for it up front; no second attempt.
      {"folder, backup option set", false, lListLocked(heoUseBackupPrivilege), 5},
      {"object, capability gone", true, lObject, 5},
      {"object, capability permitted", false, lObject, 0},
  };
  for (const TCase& lCase : CASES) EXPECT_EQ(lRun(lCase.DropPermitted, lCase.Read), lCase.Expected) << lCase.What;
}
