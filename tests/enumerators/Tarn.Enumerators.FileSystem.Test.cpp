// The classic folder enumerator and the drives; cases that need POSIX calls
// (sparse files, extended attributes, hard links) are left to the Linux build.
#include "enumerators/Tarn.Enumerators.FileSystem.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "support/Tarn.TestSupport.h"
#include "support/Tarn.EnumeratorSupport.h"

#ifndef _WIN32
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {
// Keeps the calls short: the flags default to none, and the second argument of Create stays null
// throughout this file.
THierarchicalEnumeratorOptions Options(THierarchicalEnumeratorFlags pFlags = 0) {
  return THierarchicalEnumeratorOptions::Create(pFlags, nullptr);
}
}  // namespace

TEST(FileSystemEnumerator, NeverYieldsDotEntriesAndStartsOverAfterTheEnd) {
  TTempDir lDir;
  // An empty folder has to be made explicitly, whereas "sub" below comes into being with the file
  // written into it.
  MakeDirs(lDir / "empty");
  WriteFile(lDir / "a.txt", "1");
  WriteFile(lDir / "sub/b.txt", "22");
  TFileSystemEnumerator lEnumerator(lDir.Path(), Options());
  // Names runs the enumerator to its end. b.txt is missing from the set because one enumerator
  // lists one folder and does not descend.
  EXPECT_EQ(Names(lEnumerator), (std::set<std::string>{"a.txt", "empty", "sub"}));
  // After the end, the next Next begins again.
  EXPECT_EQ(Names(lEnumerator), (std::set<std::string>{"a.txt", "empty", "sub"}));
  TFileSystemEnumerator lEmpty(lDir / "empty", Options());
  // The first Next already answers false, so neither "." nor ".." was counted as an item.
  EXPECT_FALSE(lEmpty.Next());
}

TEST(FileSystemEnumerator, ChildrenPathsAndFolderSizes) {
  TTempDir lDir;
  WriteFile(lDir / "sub/inner/b.txt", "22");
  auto lEnumerator = std::make_shared<TFileSystemEnumerator>(lDir.Path(), Options());
  MoveTo(*lEnumerator, "sub");
  EXPECT_TRUE(lEnumerator->IsFolder());
  // A folder reports 0 for itself, even though two bytes lie further down; adding up the contents
  // is not the enumerator's work.
  EXPECT_EQ(lEnumerator->GetPlainSize(), 0);
  EXPECT_EQ(lEnumerator->GetFullPath(), lDir / "sub");
  // The child belongs to the current item, so the enumerator must stand on "sub" before this call.
  auto lChild = lEnumerator->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(lChild);
  MoveTo(*lChild, "inner");
  auto lGrandChild = lChild->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(lGrandChild);
  ASSERT_TRUE(lGrandChild->Next());
  EXPECT_EQ(lGrandChild->GetObjectName(), "b.txt");
  EXPECT_EQ(lGrandChild->GetPlainSize(), 2);
  // The path grows by one component per level: the start folder, then sub, inner and the file
  // name.
  EXPECT_EQ(lGrandChild->GetFullPath(), lDir / NativePath("sub/inner/b.txt"));
  // The same path without its last component, and without a trailing delimiter.
  EXPECT_EQ(lGrandChild->GetFormattedString(GetColumnId(vt_PathWithoutName)), lDir / NativePath("sub/inner"));
  // A file has no children, which shows as a null pointer and not as an empty enumerator.
  EXPECT_FALSE(lGrandChild->GetChildHierarchicalEnumerator());
}

TEST(FileSystemEnumerator, NameBeforeTheFirstNextRaises) {
  TTempDir lDir;
  WriteFile(lDir / "a.txt");
  TFileSystemEnumerator lEnumerator(lDir.Path(), Options());
  // The first pass asks before any Next. The loop at the bottom then runs to the end, so the
  // second pass asks the same question past the last item.
  for (int lPass = 0; lPass < 2; ++lPass) {
    try {
      lEnumerator.GetObjectName();
      FAIL() << "no exception";
    } catch (const EInvalidOperation& lError) {
      EXPECT_EQ(lError.Message(), "This enumerator does not have a current object. Did you call Next()?");
    }
    // Also after the end.
    while (lEnumerator.Next()) {
    }
  }
}

TEST(FileSystemEnumerator, WildcardInTheLastComponentListsTheMatchesOfTheFolder) {
  TTempDir lDir;
  WriteFile(lDir / "one.txt");
  WriteFile(lDir / "Two.TXT");
  WriteFile(lDir / "three.log");
  WriteFile(lDir / "sub/four.txt");
  struct TCase {
    std::string Mask;
    std::set<std::string> Expected;
  } lCases[] = {
      {"*.txt", {"one.txt", "Two.TXT"}},
      {"t*", {"Two.TXT", "three.log"}},
      {"???.txt", {"one.txt", "Two.TXT"}},
      {"*.none", {}},
  };
  for (const TCase& lCase : lCases) {
    TFileSystemEnumerator lEnumerator(lDir / lCase.Mask, Options());
    EXPECT_EQ(Names(lEnumerator), lCase.Expected) << lCase.Mask;
    // The enumerated path is the folder without the mask. It may still end in a delimiter, so that
    // is removed before comparing.
    EXPECT_EQ(TPath::ExcludeTrailingPathDelimiter(lEnumerator.GetEnumeratedPath()), lDir.Path()) << lCase.Mask;
  }
}

TEST(FileSystemEnumerator, MissingFolderAndSingleObjects) {
  TTempDir lDir;
  WriteFile(lDir / "a.txt", "abc");
  // Creating an enumerator for a missing folder does not raise; the error comes with the first
  // Next.
  TFileSystemEnumerator lMissing(lDir / "missing", Options());
  try {
    lMissing.Next();
    FAIL() << "no exception";
  } catch (const EOSError& lError) {
    // Codes follow the Windows numbering on every platform: 3 is path not found, for the folder to
    // be listed, and 2 further down is file not found, for a single object.
    EXPECT_EQ(lError.Code(), 3u);
  }
  auto lObject = TCustomFileSystemEnumerator::CreateForObject(lDir / "a.txt", Options());
  // An object made by CreateForObject already stands on its item, so no Next is needed.
  EXPECT_EQ(lObject->GetObjectName(), "a.txt");
  EXPECT_EQ(lObject->GetFullPath(), lDir / "a.txt");
  EXPECT_EQ(lObject->GetPlainSize(), 3);
  auto lFolder = TCustomFileSystemEnumerator::CreateForObject(lDir.Path(), Options());
  EXPECT_TRUE(lFolder->IsFolder());
  try {
    // Unlike the listing of a missing folder, this raises at creation, because the object has to
    // be found at once.
    TCustomFileSystemEnumerator::CreateForObject(lDir / "missing.txt", Options());
    FAIL() << "no exception";
  } catch (const EOSError& lError) {
    EXPECT_EQ(lError.Code(), 2u);
  }
  // The parent of a folder's items is that folder itself.
  TFileSystemEnumerator lEnumerator(lDir.Path(), Options());
  ASSERT_TRUE(lEnumerator.Next());
  auto lParent = lEnumerator.GetParent();
  ASSERT_TRUE(lParent);
  EXPECT_TRUE(lParent->IsFolder());
  EXPECT_EQ(lParent->GetFullPath(), lDir.Path());
  // For a missing folder the parent is null; asking for it does not raise.
  EXPECT_FALSE(TFileSystemEnumerator(lDir / "missing", Options()).GetParent());
}

TEST(FileSystemEnumerator, AllocationIsRoundedUpToWholeClusters) {
  TTempDir lDir;
  WriteFile(lDir / "one", "x");
  WriteFile(lDir / "empty");
  // The cluster size depends on the file system under the temporary folder, so the expected values
  // are computed from it and not written as constants.
  const int64_t lCluster = TFiles::ClusterSize(lDir.Path());
  ASSERT_GT(lCluster, 0);
  // One byte more than a cluster must take two: with clusters of 4096 bytes, 4097 bytes occupy
  // 8192. One byte takes a full cluster, but an empty file takes 0, so there is no minimum of one
  // cluster.
  WriteFile(lDir / "cluster-and-one", std::string(static_cast<size_t>(lCluster) + 1, 'c'));
  struct TCase {
    std::string Name;
    int64_t Expected;
  } lCases[] = {{"one", lCluster}, {"empty", 0}, {"cluster-and-one", 2 * lCluster}};
  for (const TCase& lCase : lCases) {
    // A new enumerator per case lets MoveTo search from the start, whatever the position of the
    // previous item was.
    TFileSystemEnumerator lEnumerator(lDir.Path(), Options());
    MoveTo(lEnumerator, lCase.Name);
    EXPECT_EQ(lEnumerator.GetSizeOnStorage(), lCase.Expected) << lCase.Name;
    // The column value must agree with the direct call, since both report the same allocation.
    EXPECT_EQ(lEnumerator.GetPlainValue(GetColumnId(vt_Allocated)), lCase.Expected) << lCase.Name;
  }
}

TEST(FileSystemEnumerator, FactoryPicksTheClassicOneOnlyForTheLegacyFlag) {
  TTempDir lDir;
  WriteFile(lDir / "a.txt");
  TEnumeratorRegistry lRegistry;
  lRegistry.RegisterEnumerator(TFileSystemEnumerator::Class(), false);
  lRegistry.RegisterEnumerator(TDriveEnumerator::Class(), false);
  // Registered last but with high priority, so the native class is asked first. Without flags it
  // takes the folder; with heoLegacy it declines and the classic class comes next in line.
  lRegistry.RegisterEnumerator(TNTApiEnumerator::Class(), true);
  auto lNative = THierarchicalEnumeratorFactory::CreateForPath(lRegistry, lDir.Path(), Options());
  EXPECT_TRUE(std::dynamic_pointer_cast<TNTApiEnumerator>(lNative));
  auto lClassic = THierarchicalEnumeratorFactory::CreateForPath(lRegistry, lDir.Path(), Options(heoLegacy));
  EXPECT_TRUE(std::dynamic_pointer_cast<TFileSystemEnumerator>(lClassic));
  // The single object of a path follows the same choice.
  auto lObject = TCustomNTApiEnumerator::CreateForObject(lDir / "a.txt", Options(heoLegacy));
  // CreateForObject was called on the native base class, yet with the legacy flag it has to hand
  // back a classic object.
  EXPECT_TRUE(std::dynamic_pointer_cast<TCustomFileSystemEnumerator>(lObject));
  // The two folder classes stand before the drive class in the registry, so they must decline
  // these names for it to be reached.
  for (const std::string& lName : std::vector<std::string>{"Computer", "COMPUTER", TVolumes::DrivesFolderName()})
    EXPECT_TRUE(std::dynamic_pointer_cast<TDriveEnumerator>(
        THierarchicalEnumeratorFactory::CreateForPath(lRegistry, lName, Options())))
        << lName;
}

TEST(DriveEnumerator, DrivesAreFoldersInOrderWithTheirRootsAsChildren) {
  RegisterEnumeratorClasses();
  auto lDrives = std::make_shared<TDriveEnumerator>(Options());
  std::vector<TDriveInfo> lExpected = TVolumes::ListDrives();
  // Skips where no drive is listed, because the checks after the loop need a first drive and
  // lExpected.front() needs an element.
  if (lExpected.empty()) GTEST_SKIP() << "no real file system is mounted here";
  for (const TDriveInfo& lDrive : lExpected) {
    // Ends the test if there are fewer drives than listed; the check after the loop catches a
    // surplus one.
    ASSERT_TRUE(lDrives->Next());
    EXPECT_EQ(lDrives->GetObjectName(), lDrive.Name);
    EXPECT_EQ(lDrives->GetFullPath(), lDrive.Path);
    // Compares the whole value, so a drive carries the directory bit and no other attribute.
    EXPECT_EQ(lDrives->GetAttributes(), FILE_ATTRIBUTE_DIRECTORY_BIT);
    EXPECT_TRUE(lDrives->IsFolder());
    EXPECT_EQ(lDrives->GetFormattedString(VolumeNameColumn()), lDrive.Label);
  }
  EXPECT_FALSE(lDrives->Next());
  // The first drive again, and the items of its root.
  ASSERT_TRUE(lDrives->Next());
  auto lRoot = lDrives->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(lRoot);
  // Needs at least one item in the root of the first drive.
  ASSERT_TRUE(lRoot->Next());
  EXPECT_EQ(lRoot->GetFullPath(), TPath::AddPathDelimiter(lExpected.front().Path) + lRoot->GetObjectName());
}

#ifndef _WIN32
TEST(FileSystemEnumerators, StreamsLinksAndSparseFilesInBoth) {
  TTempDir lDir;
  const int64_t lCluster = TFiles::ClusterSize(lDir.Path());
  ASSERT_GT(lCluster, 0);
  WriteFile(lDir / "plain", "p");
  WriteFile(lDir / "linked", "l");
  // A second name for the same file raises its link count to 2, which the tracked "linked" case
  // expects.
  ASSERT_EQ(link((lDir / "linked").c_str(), (lDir / "second-link").c_str()), 0);
  WriteFile(lDir / "tagged", "t");
  // The text is seven bytes long; that length returns as the 7 in the allocation formula at the
  // end.
  const std::string lValue = "seven b";
  if (setxattr((lDir / "tagged").c_str(), "user.note", lValue.data(), lValue.size(), 0) != 0)
    GTEST_SKIP() << "no user extended attributes on this file system";
  // A file of 1 MiB with one byte written at its end.
  WriteFile(lDir / "sparse");
  // Extends the empty file to 1048575 bytes without writing data, which leaves a hole. The byte
  // appended next brings it to 1048576.
  ASSERT_EQ(truncate((lDir / "sparse").c_str(), (1 << 20) - 1), 0);
  {
    // Append mode keeps the hole, where plain output mode would cut the file back to nothing. The
    // block closes the stream, so the byte is written out before anything is measured.
    std::ofstream lOut(lDir / "sparse", std::ios::binary | std::ios::app);
    lOut << 'e';
  }
  struct TCase {
    std::string Name;
    int64_t Links;
    bool Streams;
  } lCases[] = {{"plain", 1, false}, {"linked", 2, false}, {"tagged", 1, true}, {"sparse", 1, false}};
  // The plus turns each lambda into a plain function pointer. Two lambdas have different types,
  // and without a common one the list could not be deduced. It works because neither captures
  // anything.
  auto lMakers = {
      +[](const std::string& pPath, THierarchicalEnumeratorFlags pFlags) -> IHierarchicalEnumeratorPtr {
        return std::make_shared<TFileSystemEnumerator>(pPath, Options(pFlags));
      },
      +[](const std::string& pPath, THierarchicalEnumeratorFlags pFlags) -> IHierarchicalEnumeratorPtr {
        return std::make_shared<TNTApiEnumerator>(pPath, Options(pFlags));
      }};
  for (auto lMake : lMakers) {
    for (const TCase& lCase : lCases) {
      auto lTracked = lMake(lDir.Path(), heoTrackHardLinksAndADS);
      MoveTo(*lTracked, lCase.Name);
      // typeid on the dereferenced pointer gives the type of the actual object, so a failure shows
      // which of the two enumerators was at work.
      const std::string lWhat = lCase.Name + " " + typeid(*lTracked).name();
      EXPECT_EQ(lTracked->GetPlainValue(GetColumnId(vt_Hardlinks)), lCase.Links) << lWhat;
      EXPECT_EQ((lTracked->GetAttributes() & FILE_ATTRIBUTE_ADS_BIT) != 0, lCase.Streams) << lWhat;
      // Untracked: one link and never the streams bit.
      auto lPlain = lMake(lDir.Path(), 0);
      MoveTo(*lPlain, lCase.Name);
      // Even "linked", which has two names, counts as 1 when links are not tracked.
      EXPECT_EQ(lPlain->GetPlainValue(GetColumnId(vt_Hardlinks)), 1) << lWhat;
      EXPECT_EQ(lPlain->GetAttributes() & FILE_ATTRIBUTE_ADS_BIT, 0u) << lWhat;
    }
    // The sparse file: marked, and less allocated than its size (the classic
    // enumerator asks the on-disk size while it tracks streams and links).
    auto lSparse = lMake(lDir.Path(), heoTrackHardLinksAndADS);
    MoveTo(*lSparse, "sparse");
    EXPECT_NE(lSparse->GetAttributes() & FILE_ATTRIBUTE_SPARSE_BIT, 0u);
    // The savings come from the hole and not from compression, so the compressed bit must stay
    // clear although the rate below is above 0.
    EXPECT_EQ(lSparse->GetAttributes() & FILE_ATTRIBUTE_COMPRESSED_BIT, 0u);
    EXPECT_LT(lSparse->GetSizeOnStorage(), lSparse->GetPlainSize());
    EXPECT_GT(lSparse->GetPlainValue(GetColumnId(vt_CompressionRate)), 0);
  }
  // The classic enumerator adds the streams' data sizes to the allocation.
  TFileSystemEnumerator lClassic(lDir.Path(), Options(heoTrackHardLinksAndADS));
  MoveTo(lClassic, "tagged");
  int64_t lOnDisk = 0;
  TOSError lError;
  ASSERT_TRUE(TFiles::OnDiskSize(lDir / "tagged", lOnDisk, lError));
  // Adds the seven bytes of the attribute to the on-disk size, then rounds up to whole clusters.
  // With 4096 on disk and clusters of 4096, (4096 + 7 + 4095) / 4096 is 2 in whole numbers, so the
  // result is 8192: seven bytes cost a full cluster.
  EXPECT_EQ(lClassic.GetSizeOnStorage(), (lOnDisk + 7 + lCluster - 1) / lCluster * lCluster);
  // The native one adds only streams of at least one cluster.
  TNTApiEnumerator lNative(lDir.Path(), Options(heoTrackHardLinksAndADS));
  MoveTo(lNative, "tagged");
  // The untracked enumerator supplies the reference value. Seven bytes are less than a cluster, so
  // tracking streams must leave the native allocation unchanged.
  TNTApiEnumerator lNativePlain(lDir.Path(), Options());
  MoveTo(lNativePlain, "tagged");
  EXPECT_EQ(lNative.GetSizeOnStorage(), lNativePlain.GetSizeOnStorage());
}
#endif
