/*
 * Runs enumerators that wrap another enumerator and checks what they answer: one puts a folder
 * itself above its contents as a single item, one gives folders the totals of their subtree, one
 * drops items by pattern. Next moves to an item, the getters then speak for that item, and a
 * folder's child enumerator opens the level below. The totals, filter and query tests first write
 * a temporary tree, then stack the wrapper on a plain folder enumerator. Expected values follow
 * from the sizes, times and names written there.
 */
#include "enumerators/Tarn.Enumerators.Nested.h"

#include <gtest/gtest.h>

#include <map>

#include "enumerators/Tarn.Enumerators.Filter.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "patterns/Tarn.PatternMatchingEx.h"
#include "support/Tarn.TestSupport.h"

namespace {
// The zero defaults matter: looking up a name the walk never met yields a record of zeros.
struct TTotalsSeen {
  int64_t Size = 0, Files = 0, Folders = 0;
  TTarnFileTime LastChange = 0, LastAccess = 0;
};

// Walks pEnumerator depth first as the listing does (a folder's answers are
// read after its children) and keeps what every item answered, by name.
void Walk(IHierarchicalEnumerator& pEnumerator, std::map<std::string, TTotalsSeen>& pSeen) {
  // The recursion reads a child to its end before the folder's own getters are called, so totals
  // gathered on the way are complete by then. Keys are bare names, so a name used twice in a tree
  // would keep only the item answered last.
  while (pEnumerator.Next()) {
    if (pEnumerator.IsFolder())
      if (auto lChild = pEnumerator.GetChildHierarchicalEnumerator()) Walk(*lChild, pSeen);
    pSeen[pEnumerator.GetObjectName()] = {pEnumerator.GetPlainSize(),
                                          pEnumerator.GetPlainValue(GetColumnId(vt_Files)),
                                          pEnumerator.GetPlainValue(GetColumnId(vt_Folders)),
                                          pEnumerator.GetLastChangeDate(), pEnumerator.GetLastAccessDate()};
  }
}

IHierarchicalEnumeratorPtr FolderEnumerator(const std::string& pPath) {
  return std::make_shared<TCustomNTApiEnumerator>(pPath, THierarchicalEnumeratorOptions::Empty());
}

constexpr TTarnFileTime UNIX_EPOCH = 116444736000000000ULL;
// Seconds since 1970 become 100-nanosecond ticks: 4000 gives 116444736000000000 + 40000000000 =
// 116444776000000000.
TTarnFileTime FileTime(long long pSeconds) { return UNIX_EPOCH + static_cast<TTarnFileTime>(pSeconds) * 10000000; }
}  // namespace

TEST(NestedEnumerators, FoldersAnswerTheTotalsOfTheirSubtree) {
  TTempDir lDir;
  WriteFile(lDir / "data/a", std::string(100, 'a'));
  WriteFile(lDir / "data/b", std::string(200, 'b'));
  WriteFile(lDir / "data/sub/c", std::string(50, 'c'));
  MakeDirs(lDir / "data/empty");
  // The first number is the access time, the second the change time; each file and the empty
  // folder gets a different change time, so the source of a folder's date can be told.
  SetTimes(lDir / "data/a", 1000, 3000);
  SetTimes(lDir / "data/b", 5000, 2000);
  SetTimes(lDir / "data/sub/c", 1000, 4000);
  SetTimes(lDir / "data/empty", 700, 600);

  // The extra level on top makes "data" an item of its own, so the summing wrapper outside it can
  // answer totals for the root as well.
  auto lRoot = std::make_shared<TParentFolderEnumerator>(lDir / "data", FolderEnumerator(lDir / "data"));
  auto lTop = std::make_shared<TSummarizingEnumerator>(lRoot, nullptr);
  std::map<std::string, TTotalsSeen> lSeen;
  Walk(*lTop, lSeen);

  // 100 + 200 + 50, so the file two levels down is included.
  EXPECT_EQ(lSeen["data"].Size, 350);
  EXPECT_EQ(lSeen["data"].Files, 3);
  // "sub" and "empty" count, "data" itself does not.
  EXPECT_EQ(lSeen["data"].Folders, 2);
  // The latest of 3000, 2000 and 4000, the last coming from "sub/c".
  EXPECT_EQ(lSeen["data"].LastChange, FileTime(4000));
  // Never earlier than the latest change below it.
  EXPECT_EQ(lSeen["data"].LastAccess, FileTime(5000));
  EXPECT_EQ(lSeen["sub"].Size, 50);
  EXPECT_EQ(lSeen["sub"].Files, 1);
  EXPECT_EQ(lSeen["sub"].Folders, 0);
  // "c" was accessed at 1000 but changed at 4000, and the later change lifts the access date.
  EXPECT_EQ(lSeen["sub"].LastAccess, FileTime(4000));
  // No files below: nothing summed, the folder's own dates.
  EXPECT_EQ(lSeen["empty"].Size, 0);
  EXPECT_EQ(lSeen["empty"].Files, 0);
  // A date other than zero also shows that the walk reached this folder, which the two zeros above
  // cannot.
  EXPECT_EQ(lSeen["empty"].LastChange, FileTime(600));
  // Files answer for themselves and count no files or folders.
  EXPECT_EQ(lSeen["a"].Size, 100);
  EXPECT_EQ(lSeen["a"].Files, 0);
  EXPECT_EQ(lSeen["b"].LastChange, FileTime(2000));
}

TEST(NestedEnumerators, ParentFolderYieldsItsFolderOnce) {
  TTempDir lDir;
  WriteFile(lDir / "Data/f");
  auto lChild = FolderEnumerator(lDir / "Data");
  TParentFolderEnumerator lParent(lDir / "Data", lChild);
  ASSERT_TRUE(lParent.Next());
  EXPECT_EQ(lParent.GetObjectName(), "Data");
  EXPECT_EQ(lParent.GetFormattedString(GetColumnId(vt_Name)), "Data");
  EXPECT_EQ(lParent.GetFormattedString(GetColumnId(vt_PathWithoutName)), lDir.Path());
  EXPECT_TRUE(lParent.IsFolder());
  // The very enumerator passed in comes back, not a copy.
  EXPECT_EQ(lParent.GetChildHierarchicalEnumerator(), lChild);
  EXPECT_FALSE(lParent.Next());
  lParent.Reset();
  EXPECT_TRUE(lParent.Next());
  // Without a child and before any Next, the name and parent path are already answered; "/" is its
  // own name and has nothing above it.
  TParentFolderEnumerator lRoot("/", nullptr);
  EXPECT_EQ(lRoot.GetObjectName(), "/");
  EXPECT_EQ(lRoot.GetFormattedString(GetColumnId(vt_PathWithoutName)), "");
}

// The root row's path is the root as given: a device's or the drives
// folder's path is not made full against the current folder.
TEST(NestedEnumerators, ParentFolderShowsItsPathAsGiven) {
  for (const char* lPath : {"/srv/data", "Computer/Phone/Internal storage", "Computer"}) {
    SCOPED_TRACE(lPath);
    TParentFolderEnumerator lRoot(lPath, nullptr);
    ASSERT_TRUE(lRoot.Next());
    EXPECT_EQ(lRoot.GetFormattedString(GetColumnId(vt_DisplayPath)), lPath);
    EXPECT_EQ(lRoot.GetFormattedString(GetColumnId(vt_FullPath)), lPath);
  }
}

TEST(NestedEnumerators, FilterLetsThroughAcceptedItemsOfOneLevel) {
  TTempDir lDir;
  for (const char* lName : {"a.txt", "b.log", "t.txt/inner.log", "2020/x.log", "2020/x.txt", "2021/y.log"})
    WriteFile(lDir / lName);
  // Looks one level below the top only. Sorting makes the result independent of the order in which
  // the file system lists entries.
  auto lNames = [](IHierarchicalEnumerator& pEnumerator) {
    std::vector<std::string> lFound;
    while (pEnumerator.Next()) {
      std::string lName = pEnumerator.GetObjectName();
      if (pEnumerator.IsFolder())
        if (auto lChild = pEnumerator.GetChildHierarchicalEnumerator())
          while (lChild->Next()) lFound.push_back(lName + "/" + lChild->GetObjectName());
      lFound.push_back(lName);
    }
    std::sort(lFound.begin(), lFound.end());
    return lFound;
  };
  TFileFilterEnumerator lTxt(FolderEnumerator(lDir.Path()), TPatternList::CreateFor("*.txt", ""));
  // The children of an accepted folder are not filtered.
  EXPECT_EQ(lNames(lTxt), (std::vector<std::string>{"a.txt", "t.txt", "t.txt/inner.log"}));
  // One pattern list per level: "2*" keeps 2020 and 2021 at the top, then "*.log" drops 2020/x.txt
  // inside them.
  TFileFilterEnumerator lLevels(FolderEnumerator(lDir.Path()),
                                std::vector<IPatternsPtr>{TPatternList::CreateFor("2*", ""),
                                                          TPatternList::CreateFor("*.log", "")});
  EXPECT_EQ(lNames(lLevels), (std::vector<std::string>{"2020", "2020/x.log", "2021", "2021/y.log"}));
}

TEST(NestedEnumerators, WrappersForwardTheInterfaceQuery) {
  TTempDir lDir;
  WriteFile(lDir / "f.gz", "abc");
  auto lSummarizing = std::make_shared<TSummarizingEnumerator>(FolderEnumerator(lDir.Path()), nullptr);
  // The size asked for below belongs to the current item, so the wrapper must stand on "f.gz"
  // first; its three bytes give the 3.
  ASSERT_TRUE(lSummarizing->Next());
  auto lProvider = Supports<IVariantMetaDataProvider>(std::static_pointer_cast<IInterface>(
      std::static_pointer_cast<IHierarchicalEnumerator>(lSummarizing)));
  ASSERT_NE(lProvider, nullptr);
  EXPECT_EQ(lProvider->GetVariantValue(GetColumnId(vt_Size)), TVariant::FromInt64(3));
  // An interface the wrapper has not itself is the wrapped one's.
  EXPECT_EQ(lSummarizing->QueryInterface(typeid(int)), lSummarizing->NestedEnumerator()->QueryInterface(typeid(int)));
}
