#include "enumerators/Tarn.Enumerators.TreeScan.h"

#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "patterns/Tarn.PathUtils.h"
#include "support/Tarn.TestSupport.h"

namespace {
// What a walk of the folder pPath sees, read by the program's own folder
// reading on this thread: each entry "path size", depth first, a folder's
// entries before the ones of its sub-folders that follow it, in the order
// the folder lists them.
void PlainWalk(const std::string& pPath, std::vector<std::string>& pLines) {
  TOSError lError;
  std::shared_ptr<TDirectory> lDirectory = TDirectory::Open(pPath, true, lError);
  ASSERT_TRUE(lDirectory) << pPath;
  lDirectory->ReadEntriesOnly();
  while (lDirectory->ReadBatch(lError)) {
    TDirEntry lEntry;
    while (lDirectory->NextEntry(lEntry)) {
      if (lEntry.IsDotOrDotDot()) continue;
      TFileStatus lStatus;
      ASSERT_TRUE(lDirectory->StatEntry(lEntry.Name, lStatus, lError)) << lEntry.Name;
      const std::string lPath = TPath::AddPathDelimiter(pPath) + std::string(lEntry.Name, lEntry.NameLength);
      pLines.push_back(lPath + " " + std::to_string(lStatus.Size));
      if ((lStatus.Attributes & FILE_ATTRIBUTE_DIRECTORY_BIT) && !(lStatus.Attributes & FILE_ATTRIBUTE_REPARSE_POINT_BIT))
        PlainWalk(lPath, pLines);
    }
  }
}

// The same walk through a scan: the entries and their status from its
// batches, each sub-folder from its own scan. With pStopAfter, the walk
// leaves every folder after that many entries (the rest is dropped).
void ScannedWalk(TTreeScan& pScan, const std::shared_ptr<TScanNode>& pNode, const std::string& pPath,
                 std::vector<std::string>& pLines, size_t pStopAfter = SIZE_MAX) {
  TOSError lError;
  bool lNotOpened = false;
  size_t lSeen = 0;
  std::unique_ptr<TScanBatch> lBatch;
  while ((lBatch = pScan.Take(pNode, lError, lNotOpened, std::move(lBatch)))) {
    for (TScanEntry& lEntry : lBatch->Entries) {
      if (lSeen++ == pStopAfter) {
        pScan.Done(std::move(lBatch));
        pScan.Done(pNode);
        return;
      }
      EXPECT_FALSE(lEntry.StatusError) << lBatch->Name(lEntry);
      const std::string lPath = TPath::AddPathDelimiter(pPath) + lBatch->Name(lEntry);
      pLines.push_back(lPath + " " + std::to_string(lEntry.Status.Size));
      if (lEntry.Child) ScannedWalk(pScan, std::move(lEntry.Child), lPath, pLines, pStopAfter);
    }
  }
  EXPECT_FALSE(lError);
  EXPECT_FALSE(lNotOpened) << pPath;
}

// Folders of every shape: one of several batches with sub-folders among
// their entries (its batches are shared out between threads), a chain
// deeper than the lead is long, many small ones, empty ones, a link to a
// folder.
struct TScanTree {
  TTempDir Dir;
  std::string Root = Dir / "root";
  TScanTree() {
    for (int i = 0; i < 2500; ++i) {
      WriteFile(NativePath(Root + "/wide/a-long-name-that-fills-a-batch-sooner-" + std::to_string(i)),
                std::string(static_cast<size_t>(i % 7), 'w'));
      if (i % 100 == 0)
        WriteFile(NativePath(Root + "/wide/folder-" + std::to_string(i) + "/f"), std::string(size_t(i / 100), 'f'));
    }
    MakeDirs(NativePath(Root + "/wide/sub/inner"));
    std::string lChain = Root + "/chain";
    for (int i = 0; i < 150; ++i) {
      lChain += "/c" + std::to_string(i);
      for (int j = 0; j < 3; ++j)
        WriteFile(NativePath(lChain + "/f" + std::to_string(j)), std::string(static_cast<size_t>(i + j), 'c'));
    }
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < i % 5; ++j)
        WriteFile(NativePath(Root + "/small/s" + std::to_string(i) + "/f" + std::to_string(j)), "s");
    MakeDirs(NativePath(Root + "/small/empty"));
#ifndef _WIN32
    EXPECT_EQ(symlink((Root + "/chain").c_str(), (Root + "/link").c_str()), 0);
#endif
  }
};
}  // namespace

TEST(TreeScan, ReadsWhatThePlainWalkReadsInItsOrderWithinTheLead) {
  TScanTree lTree;
  std::vector<std::string> lPlain;
  PlainWalk(lTree.Root, lPlain);
  struct TCase {
    unsigned Threads, OnDisk;
    size_t Lead;
  };
  // A lead of one entry leaves most folders to the caller; one of 64 lets
  // the threads run ahead and stop.
  for (const TCase& lCase : {TCase{1, 1, 1}, TCase{3, 3, 64}, TCase{4, 8, TTreeScan::LEAD}}) {
    SCOPED_TRACE(std::to_string(lCase.Threads) + " threads, lead " + std::to_string(lCase.Lead));
    TTreeScan lScan(lCase.Threads, lCase.OnDisk, lCase.Lead);
    std::vector<std::string> lScanned;
    ScannedWalk(lScan, lScan.Begin(nullptr, lTree.Root, true), lTree.Root, lScanned);
    EXPECT_EQ(lScanned, lPlain);
    EXPECT_EQ(lScan.Held(), 0u);
  }
}

TEST(TreeScan, TheThreadsStopAtTheLead) {
  // A chain of 150 folders of four entries each: 600 entries, no batch
  // larger than four.
  TScanTree lTree;
  const std::string lChain = lTree.Root + "/chain";
  std::vector<std::string> lPlain;
  PlainWalk(lChain, lPlain);
  for (unsigned lThreads : {1u, 4u}) {
    const size_t LEAD = 16;
    TTreeScan lScan(lThreads, lThreads, LEAD);
    std::vector<std::string> lScanned;
    ScannedWalk(lScan, lScan.Begin(nullptr, lChain, true), lChain, lScanned);
    EXPECT_EQ(lScanned, lPlain);
    // The lead, and the batches the threads and the caller were reading as
    // it was reached.
    EXPECT_LE(lScan.MostHeld(), LEAD + (lThreads + 1) * 4) << lThreads;
    EXPECT_GT(lScan.MostHeld(), 0u);
  }
}

TEST(TreeScan, AWalkThatLeavesFoldersEarlyDropsWhatWasReadForThem) {
  TScanTree lTree;
  for (size_t lStopAfter : {size_t(0), size_t(1), size_t(3)}) {
    TTreeScan lScan(4, 4, 256);
    std::vector<std::string> lScanned;
    ScannedWalk(lScan, lScan.Begin(nullptr, lTree.Root, true), lTree.Root, lScanned, lStopAfter);
    EXPECT_EQ(lScan.Held(), 0u) << lStopAfter;
  }
  // Nothing taken at all: the whole tree is dropped with its root.
  TTreeScan lScan(4, 4, 256);
  lScan.Done(lScan.Begin(nullptr, lTree.Root, true));
  EXPECT_EQ(lScan.Held(), 0u);
}

TEST(TreeScan, AFolderThatCannotBeOpenedIsLeftToTheCaller) {
  TTempDir lDir;
  TTreeScan lScan(2, 2);
  TOSError lError;
  bool lNotOpened = false;
  EXPECT_EQ(lScan.Take(lScan.Begin(nullptr, lDir / "missing", true), lError, lNotOpened), nullptr);
  EXPECT_TRUE(lNotOpened);
  EXPECT_TRUE(lError);
  // An empty folder is opened and has no batch.
  MakeDirs(NativePath(lDir / "empty"));
  EXPECT_EQ(lScan.Take(lScan.Begin(nullptr, lDir / "empty", true), lError, lNotOpened), nullptr);
  EXPECT_FALSE(lNotOpened);
  EXPECT_FALSE(lError);
}

// A chain of folders much deeper than the threads are many: each folder is
// read to its end and closed before the threads go down into the next, so
// the folders open at once stay few however far ahead of the walk they go,
// also where one thread, going down first, would leave every folder above
// it open for the rest of its entries.
TEST(TreeScan, FoldersOpenAtOnceStayFewInADeepChain) {
#ifdef _WIN32
  GTEST_SKIP() << "counts the process's open files in /proc";
#else
  TTempDir lDir;
  std::string lChain = lDir / "deep";
  for (int i = 0; i < 400; ++i) {
    lChain += "/d";
    WriteFile(NativePath(lChain + "/f"), "f");
  }
  auto lOpenFiles = [] {
    size_t lCount = 0;
    for ([[maybe_unused]] const auto& lEntry : std::filesystem::directory_iterator("/proc/self/fd")) ++lCount;
    return lCount;
  };
  const size_t lBefore = lOpenFiles();
  for (unsigned lThreads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(lThreads) + " threads");
    TTreeScan lScan(lThreads, lThreads);
    std::shared_ptr<TScanNode> lNode = lScan.Begin(nullptr, lDir / "deep", true);
    size_t lMostOpen = 0;
    int lLevels = 0;
    while (lNode) {
      TOSError lError;
      bool lNotOpened = false;
      std::shared_ptr<TScanNode> lChild;
      std::unique_ptr<TScanBatch> lBatch;
      while ((lBatch = lScan.Take(lNode, lError, lNotOpened, std::move(lBatch))))
        for (TScanEntry& lEntry : lBatch->Entries)
          if (lEntry.Child) lChild = std::move(lEntry.Child);
      // Slower than the threads, as a walk writing lines is.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const size_t lOpen = lOpenFiles();
      if (lOpen > lBefore) lMostOpen = std::max(lMostOpen, lOpen - lBefore);
      lNode = std::move(lChild);
      ++lLevels;
    }
    EXPECT_EQ(lLevels, 401);  // "deep" and its 400 levels
    EXPECT_LE(lMostOpen, 16u);
  }
#endif
}
