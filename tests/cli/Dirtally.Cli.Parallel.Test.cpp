// Status queries are sent ahead of the walk (through io_uring, or a pool of
// threads), and folders are read ahead of it: the listing must be the same
// bytes as one that asks entry by entry on the walk's own thread, error
// lines included, and no folder the walk leaves out may be read.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
void MakeSocket(const std::string& pPath) {
  int lSocket = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(lSocket, 0);
  sockaddr_un lAddress{};
  lAddress.sun_family = AF_UNIX;
  ASSERT_LT(pPath.size(), sizeof lAddress.sun_path);
  std::strcpy(lAddress.sun_path, pPath.c_str());
  ASSERT_EQ(bind(lSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress), 0) << pPath;
  close(lSocket);
}

// Where two listings part: the first line that differs, from each.
std::string FirstDifference(const std::string& pExpected, const std::string& pActual) {
  const std::vector<std::string> lExpected = SplitCrLf(pExpected), lActual = SplitCrLf(pActual);
  for (size_t i = 0; i < std::max(lExpected.size(), lActual.size()); ++i) {
    const std::string lWanted = i < lExpected.size() ? lExpected[i] : "(none)";
    const std::string lGot = i < lActual.size() ? lActual[i] : "(none)";
    if (lWanted != lGot) return "line " + std::to_string(i + 1) + ": expected\n  " + lWanted + "\ngot\n  " + lGot;
  }
  return "same lines";
}

// The entries that the preloaded library moves away right after their
// folder's batch is read: files, a folder with content, one in the middle of
// a large folder. They are planted again before every run.
void PlantVanishingEntries(const std::string& pRoot) {
  WriteFile(pRoot + "/d5/vanish-a.txt", "a");
  WriteFile(pRoot + "/d5/vanish-b.txt", "bb");
  WriteFile(pRoot + "/d6/vanish-folder/inside.txt", "x");
  WriteFile(pRoot + "/big/vanish-in-the-middle.txt", "m");
}
}  // namespace

TEST(CliParallel, StatusAskedAheadGivesTheSameBytesAsAskingInTurn) {
  SKIP_ON_WINDOWS_TARGET("the Windows folder query brings every entry's status with the batch");
  TTempDir lDir;
  const std::string lRoot = lDir / "t";
  const std::string lGraveyard = lDir / "gone";
  MakeDirs(lGraveyard);
  for (int lFolder = 0; lFolder < 40; ++lFolder) {
    const std::string lPath = lRoot + "/d" + std::to_string(lFolder);
    MakeDirs(lPath);
    for (int lFile = 0; lFile < lFolder % 9; ++lFile)
      WriteFile(lPath + "/f" + std::to_string(lFile) + (lFile % 2 ? ".txt" : ".bin"),
                std::string(static_cast<size_t>(lFolder * 31 + lFile), 'x'));
  }
  // Several batches of entries, each more than the queries sent at once.
  for (int lFile = 0; lFile < 3000; ++lFile)
    WriteFile(lRoot + "/big/a-rather-long-name-to-fill-the-batch-sooner-" + std::to_string(lFile) +
                  (lFile % 3 ? ".txt" : ".dat"),
              std::to_string(lFile));
  // Deeper than the folders that ask ahead at once: the walk takes their
  // requests back from the folders far above it, and gives them again.
  std::string lDeep = lRoot + "/deep";
  for (int lLevel = 0; lLevel < 14; ++lLevel) {
    lDeep += "/level" + std::to_string(lLevel);
    for (int lFile = 0; lFile < 40; ++lFile)
      WriteFile(lDeep + "/g" + std::to_string(lFile) + ".txt", std::string(static_cast<size_t>(lLevel + lFile), 'y'));
  }
  WriteFile(lRoot + "/d1/.hidden", "h");
  ASSERT_EQ(symlink("../d2", (lRoot + "/d1/folder-link").c_str()), 0);
  ASSERT_EQ(symlink("f0.bin", (lRoot + "/d2/file-link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (lRoot + "/d2/broken-link").c_str()), 0);
  ASSERT_EQ(mkfifo((lRoot + "/d3/fifo").c_str(), 0600), 0);
  MakeSocket(lRoot + "/d3/socket");
  // A device node needs the right to make one; the rest of the fixture does not.
  mknod((lRoot + "/d3/null-device").c_str(), S_IFCHR | 0600, makedev(1, 3));
  WriteFile(lRoot + "/d4/closed/inside.txt", "x");
  WriteFile(lRoot + "/d4/listable/unseen.txt", "x");
  WriteFile(lRoot + "/d4/listable/unseen-too.txt", "x");
  const bool lDropped = CanDropCapabilities();
  if (lDropped) {
    ASSERT_EQ(chmod((lRoot + "/d4/closed").c_str(), 0), 0);
    // Names can be read, but the status of none of them.
    ASSERT_EQ(chmod((lRoot + "/d4/listable").c_str(), 0444), 0);
  }

  const std::vector<std::string> CASES = {
      "",
      "/USECOLUMNS Name,Size,Attributes,LastChange,CreationDate,DirLevel",
      "/A '*' /USECOLUMNS FullPath,Allocated,Attributes",
      "/INCLUDE '*5.txt' /USECOLUMNS Name,Size",  // status asked for a few entries only
      "/USECOLUMNS Name,Extension",               // for none
      "/MAXLEVEL 2 /LISTSEPARATOR TAB /USECOLUMNS Name,LastAccess,Size",
  };
  // "ahead": the engine that asks ahead of the walk with the folders read
  // ahead from the first one on, whatever the disk's speed; "scan": threads
  // read the folders and their entries' status ahead of the walk (the
  // default).
  const std::vector<std::string> MODES = {"0", "1", "ring", "threads", "ahead", "scan"};
  for (const std::string& lCase : CASES) {
    std::vector<std::string> lOutputs;
    for (const std::string& lMode : MODES) {
      std::filesystem::remove_all(lGraveyard);
      MakeDirs(lGraveyard);
      PlantVanishingEntries(lRoot);
      TRunOptions lOptions;
      lOptions.Environment["DIRTALLY_PARALLEL"] = lMode == "ahead" ? "1" : lMode;
      if (lMode == "ahead") lOptions.Environment["DIRTALLY_READ_AHEAD"] = "always";
      if (lMode == "scan") lOptions.Environment["DIRTALLY_TEST_VANISH_ON_ANY_THREAD"] = "1";
      lOptions.Environment["LD_PRELOAD"] = DIRTALLY_VANISH_PRELOAD;
      lOptions.Environment["DIRTALLY_TEST_GRAVEYARD"] = lGraveyard;
      lOptions.Environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
      if (lDropped) lOptions.Prefix = DropCapabilitiesPrefix();
      lOutputs.push_back(TCliTarget::CombinedListing(lCase, lRoot, lDir / "out", lOptions));
    }
    // The fixture did what it is for: each vanished entry was listed and then
    // missed, and fails alone: the rest of its folder is still there.
    if (lCase.find("INCLUDE") == std::string::npos) {
      for (const char* lName : {"vanish-a.txt", "vanish-b.txt", "vanish-in-the-middle.txt"})
        EXPECT_NE(lOutputs[0].find(lName), std::string::npos) << lCase << ": " << lName << "\n" << lOutputs[0];
      size_t lLarge = 0;
      for (size_t lAt = lOutputs[0].find("batch-sooner-"); lAt != std::string::npos;
           lAt = lOutputs[0].find("batch-sooner-", lAt + 1))
        ++lLarge;
      EXPECT_EQ(lLarge, 3000u) << lCase;
    }
    for (size_t i = 1; i < MODES.size(); ++i)
      EXPECT_TRUE(lOutputs[i] == lOutputs[0]) << lCase << ", DIRTALLY_PARALLEL=" << MODES[i] << ": "
                                          << FirstDifference(lOutputs[0], lOutputs[i]);
  }
}

namespace {
// The access time of pPath, in seconds; -1 when it cannot be read.
long long AccessTime(const std::string& pPath) {
  struct stat lStatus;
  return stat(pPath.c_str(), &lStatus) == 0 ? static_cast<long long>(lStatus.st_atim.tv_sec) : -1;
}

// Lists the folder pPath as a walk does.
void ReadFolder(const std::string& pPath) {
  for (const auto& lEntry : std::filesystem::directory_iterator(pPath)) (void)lEntry;
}
}  // namespace

TEST(CliParallel, ReadingFoldersAheadReadsNoFolderTheWalkLeavesOut) {
  SKIP_ON_WINDOWS_TARGET("the access times of the fixture are read from the Linux side");
  TTempDir lDir;
  const std::string lTree = lDir / "t";
  for (const char* lFolder : {"in/a/a1", "in/b", "in/z", "ex/e1", "deep/l1/l2/l3", "keep/k1"})
    MakeDirs(lTree + "/" + lFolder);
  WriteFile(lTree + "/in/a/a1/f.txt", "f");
  MakeDirs(lDir / "t2/inside");
  MakeDirs(lDir / "outside/o1");
  ASSERT_EQ(symlink((lDir / "outside").c_str(), (lTree + "/in/link").c_str()), 0);
  ASSERT_EQ(symlink((lDir / "outside").c_str(), (lTree + "/link").c_str()), 0);
  // A read moves an access time older than the folder's change time (also
  // where only "relatime" is in force); the watched folders get one.
  const long long OLD = 86400;
  auto lAge = [&](const std::string& pPath) { SetTimes(pPath, OLD, OLD); };
  lAge(lDir / "t2");
  ReadFolder(lDir / "t2");
  if (AccessTime(lDir / "t2") == OLD) GTEST_SKIP() << "this file system keeps no access times";

  struct TCase {
    std::string Switches;
    std::string Root;
    std::vector<std::string> LeftOut;  // never read by the walk
  };
  const std::vector<TCase> CASES = {
      // Nothing above or beside the root, and nothing behind a link.
      {"", lTree + "/in", {lDir / "t2", lDir / "t2/inside", lTree + "/ex", lTree + "/keep", lDir / "outside",
                           lDir / "outside/o1"}},
      {"", lTree + "/in/a", {lTree + "/in/b", lTree + "/in/z", lDir / "t2"}},
      // Folders a pattern or a level limit keeps the walk out of.
      {"/EXCLUDE ex", lTree, {lTree + "/ex", lTree + "/ex/e1", lDir / "outside"}},
      {"/EXCLUDE '*/l2'", lTree, {lTree + "/deep/l1/l2", lTree + "/deep/l1/l2/l3"}},
      {"/MAXLEVEL 2", lTree, {lTree + "/deep/l1", lTree + "/deep/l1/l2", lTree + "/deep/l1/l2/l3"}},
      {"", lTree + "/in/a/*.txt", {lTree + "/in/b", lDir / "t2"}},
  };
  // Folders read ahead by the walk's threads, or scanned by threads of
  // their own (the default).
  for (const char* lMode : {"ahead", "scan"}) {
    for (const TCase& lCase : CASES) {
      for (const std::string& lPath : lCase.LeftOut) lAge(lPath);
      TRunOptions lOptions;
      if (std::string(lMode) == "ahead") {
        lOptions.Environment["DIRTALLY_PARALLEL"] = "1";
        lOptions.Environment["DIRTALLY_READ_AHEAD"] = "always";
      }
      const std::string lListing = TCliTarget::CombinedListing(lCase.Switches, lCase.Root, lDir / "out", lOptions);
      for (const std::string& lPath : lCase.LeftOut)
        EXPECT_EQ(AccessTime(lPath), OLD) << lMode << ": " << lCase.Switches << " " << lCase.Root << ": " << lPath
                                          << " was read";
    }
  }
}
