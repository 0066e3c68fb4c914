#include "enumerators/Tarn.Enumerators.ReadAhead.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "patterns/Tarn.PathUtils.h"
#include "support/Tarn.TestSupport.h"

namespace {
// The folders a walk of pFolder enters, pFolder first: depth first, each
// folder's sub-folders in the order the folder lists them, no link entered.
void AppendWalkOrder(const std::string& pFolder, std::vector<std::string>& pOrder) {
  pOrder.push_back(pFolder);
  for (const auto& lEntry : std::filesystem::directory_iterator(pFolder))
    if (lEntry.is_directory() && !lEntry.is_symlink())
      AppendWalkOrder(TPath::AddPathDelimiter(pFolder) + lEntry.path().filename().string(), pOrder);
}

// A root with sub-folders on three levels, a file, an empty folder and a
// link to a folder; beside it a folder outside the tree.
struct TReadAheadTree {
  TTempDir Dir;
  std::string Root = Dir / "root";
  std::string Outside = Dir / "outside";
  std::vector<std::string> WalkOrder;  // every folder of the root, root first
  TReadAheadTree() {
    for (const char* lFolder : {"a/a1/x/deeper", "a/a1/y", "a/a2", "a/a3/z", "b/b1", "d", "e/e1/e2"})
      MakeDirs(NativePath(Root + "/" + lFolder));
    WriteFile(NativePath(Root + "/c.txt"), "c");
    MakeDirs(NativePath(Outside + "/never"));
#ifndef _WIN32
    EXPECT_EQ(symlink(Outside.c_str(), (Root + "/link").c_str()), 0);
#endif
    AppendWalkOrder(Root, WalkOrder);
  }
  // The folders the walk enters from pFolder on, pFolder first.
  std::vector<std::string> From(const std::string& pFolder) const {
    auto lAt = std::find(WalkOrder.begin(), WalkOrder.end(), pFolder);
    EXPECT_NE(lAt, WalkOrder.end()) << pFolder;
    return {lAt, WalkOrder.end()};
  }
};

// How many levels pPath lies below pRoot.
int DepthBelow(const std::string& pRoot, const std::string& pPath) {
  const std::string lRest = pPath.substr(TPath::AddPathDelimiter(pRoot).size());
  return 1 + static_cast<int>(std::count_if(lRest.begin(), lRest.end(), [](char pChar) { return TPath::IsDelimiter(pChar); }));
}

// The folders a read-ahead read, in the order it read them.
struct TReadLog {
  std::mutex Lock;
  std::vector<std::string> Paths;
  void Attach(TFolderReadAhead& pReadAhead) {
    pReadAhead.OnRead = [this](const std::string& pPath) {
      std::lock_guard lGuard(Lock);
      Paths.push_back(pPath);
    };
  }
  std::vector<std::string> Taken() {
    std::lock_guard lGuard(Lock);
    return Paths;
  }
};
}  // namespace

TEST(FolderReadAhead, ReadsTheFoldersTheWalkComesToNextInItsOrderAndNoOthers) {
  TReadAheadTree lTree;
  const std::string lRoot = TPath::AddPathDelimiter(lTree.Root);
  struct TCase {
    std::string Start;
    int Depth;
  };
  // The root itself; a folder deep down, after which the walk goes on with
  // the folders after it in each folder above; the last folder of all.
  const std::vector<TCase> CASES = {
      {lTree.Root, 0},
      {lRoot + "a" + TPath::Delimiter() + "a1", 2},
      {lRoot + "a" + TPath::Delimiter() + "a1" + TPath::Delimiter() + "x" + TPath::Delimiter() + "deeper", 4},
      {lTree.WalkOrder.back(), DepthBelow(lTree.Root, lTree.WalkOrder.back())},
  };
  for (const TCase& lCase : CASES) {
    // One thread: the order is the walk's.
    TFolderReadAhead lReadAhead(1, 1000, true);
    TReadLog lLog;
    lLog.Attach(lReadAhead);
    lReadAhead.Start(lCase.Start, lCase.Depth);
    lReadAhead.WaitIdle();
    EXPECT_EQ(lLog.Taken(), lTree.From(lCase.Start)) << lCase.Start;
  }
  // Several threads read the same folders, each once.
  TFolderReadAhead lReadAhead(3, 1000, true);
  TReadLog lLog;
  lLog.Attach(lReadAhead);
  lReadAhead.Start(lRoot + "a", 1);
  lReadAhead.WaitIdle();
  std::vector<std::string> lRead = lLog.Taken(), lExpected = lTree.From(lRoot + "a");
  std::sort(lRead.begin(), lRead.end());
  std::sort(lExpected.begin(), lExpected.end());
  EXPECT_EQ(lRead, lExpected);
}

TEST(FolderReadAhead, KeepsNoMoreThanItsLeadAheadOfTheWalk) {
  TReadAheadTree lTree;
  TFolderReadAhead lReadAhead(2, 3, true);
  TReadLog lLog;
  lLog.Attach(lReadAhead);
  lReadAhead.Start(lTree.Root, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(lLog.Taken().size(), 3u);
  // As the walk enters folders, the threads read on, to the end.
  for (size_t i = 0; i < lTree.WalkOrder.size(); ++i) lReadAhead.Entered();
  lReadAhead.WaitIdle();
  EXPECT_EQ(lLog.Taken().size(), lTree.WalkOrder.size());
}
