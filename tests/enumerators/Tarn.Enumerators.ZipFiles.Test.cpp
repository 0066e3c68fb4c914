// Zip archives walked as folders: the path helpers, the entries the
// enumerator stands on, the archive handle's uses and the entry streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "columns/Tarn.Columns.Values.h"
#include "columns/Tarn.HashUtils.h"
#include "enumerators/Tarn.Enumerators.ZipFiles.h"
#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.System.h"
#include "support/Tarn.TestSupport.h"
#include "support/Tarn.ZipFixtures.h"

namespace {
// The MS-DOS and Windows attribute bits: 0x10 marks a directory, 0x20 is the archive bit. Tests or
// further bits into them, so FILE_ATTRIBUTES | 0x1 is 0x21, a read-only file.
constexpr uint32_t FOLDER_ATTRIBUTES = 0x10;
constexpr uint32_t FILE_ATTRIBUTES = 0x20;
const std::string HELLO_MD5 = "5d41402abc4b2a76b9719d911017c592";  // "hello"

// A copy of what the enumerator reported for one entry. The getters answer for the entry it stands
// on, so the values must be taken before the following Next(). Items() fills this by position; a
// new field has to be added there in the same place.
struct TSeenItem {
  std::string Name;
  bool Folder;
  int64_t Size;
  int64_t OnStorage;
  TAttributes Attributes;
  std::string FullPath;
};

// Runs the enumerator to its end, so afterwards it stands on no entry and has given back its use
// of the archive. Call it on a fresh or reset enumerator, or the entries already passed are
// missing from the result.
std::vector<TSeenItem> Items(IHierarchicalEnumerator& pEnumerator) {
  std::vector<TSeenItem> lItems;
  while (pEnumerator.Next())
    lItems.push_back({pEnumerator.GetObjectName(), pEnumerator.IsFolder(), pEnumerator.GetPlainSize(),
                      pEnumerator.GetSizeOnStorage(), pEnumerator.GetAttributes(), pEnumerator.GetFullPath()});
  return lItems;
}

std::vector<std::string> Names(IHierarchicalEnumerator& pEnumerator) {
  std::vector<std::string> lNames;
  for (const auto& lItem : Items(pEnumerator)) lNames.push_back(lItem.Name);
  return lNames;
}

// Every name of the tree below pEnumerator, as relative paths ("docs/x.txt").
void CollectTree(IHierarchicalEnumerator& pEnumerator, const std::string& pAbove, std::vector<std::string>& pOut) {
  // A folder's content is collected before the enumerator moves on, so the result is in
  // depth-first order with the folder ahead of its content. The child comes from the entry the
  // parent stands on; a null child, as for a file, ends the descent. Below "docs/", the name
  // "x.txt" becomes "docs/x.txt".
  while (pEnumerator.Next()) {
    std::string lName = pAbove + pEnumerator.GetObjectName();
    pOut.push_back(lName + (pEnumerator.IsFolder() ? "/" : ""));
    if (auto lChild = pEnumerator.GetChildHierarchicalEnumerator()) CollectTree(*lChild, lName + "/", pOut);
  }
}

// Creation may succeed for an archive that cannot be read or a folder that is not in it; those
// failures appear at the first Next(). The check is an EXPECT because gtest's ASSERT macros need a
// function that returns void.
std::shared_ptr<TZipEnumerator> ZipAt(const std::string& pPath) {
  auto lEnumerator = TZipEnumerator::CreateForPath(pPath, THierarchicalEnumeratorOptions::Empty());
  EXPECT_NE(lEnumerator, nullptr) << pPath;
  return std::dynamic_pointer_cast<TZipEnumerator>(lEnumerator);
}

// The archive with folder entries: docs/, docs/x.txt, docs/2020/, docs/2020/r.log, y.txt.
std::string MakeFolderArchive(const TTempDir& pDir) {
  // The stored order matters to the tests: docs/x.txt comes before docs/2020/, and y.txt comes
  // last. The listings are compared in that order, and the use count test walks to y.txt as the
  // last entry of the top level.
  std::string lPath = pDir / "a.zip";
  WriteZipFixture(lPath, {ZipFolder("docs/"),
                          ZipFile("docs/x.txt", "hello").WithAttributes(FILE_ATTRIBUTES),
                          ZipFolder("docs/2020/"),
                          ZipFile("docs/2020/r.log", "log").WithAttributes(FILE_ATTRIBUTES),
                          ZipFile("y.txt", "why").WithAttributes(FILE_ATTRIBUTES)});
  return lPath;
}

// The path pRelative ("docs/x.txt", "/docs") below the archive pZip, in the
// build's path style.
std::string Inside(const std::string& pZip, std::string pRelative) {
  // Makes both spellings equal: "docs/x.txt" first becomes "/docs/x.txt", then that one slash is
  // cut off and the build's delimiter is put in its place. Trailing delimiters are kept, so
  // "/slashes//" still ends in two of them.
  if (!pRelative.starts_with('/')) pRelative.insert(0, 1, '/');
  return pZip + NativePath(pRelative.substr(1)).insert(0, 1, TPath::Delimiter());
}
}  // namespace

// The test creates none of these archives, so the split has to come from the text of the path
// alone.
TEST(ZipPaths, ArchivePartSubPathAndTrailingDelimiter) {
  struct TCase {
    std::string Path, Archive, SubPath;
  };
  // The first component that ends in ".zip", in any case, closes the archive part. What follows is
  // rewritten with "/" and given a final "/": "C:\d\a.zip\docs\2020" gives the archive
  // "C:\d\a.zip" and the sub path "docs/2020/", in the form entry names have. With nothing after
  // the archive the sub path is empty, not "/". Without such a component the archive part is the
  // folder above, "/d/".
  const TCase CASES[] = {
      {"/d/a.zip", "/d/a.zip", ""},
      {"/d/a.zip/", "/d/a.zip", ""},
      {"/d/a.zip/docs", "/d/a.zip", "docs/"},
      {"/d/a.zip/docs/", "/d/a.zip", "docs/"},
      {"C:\\d\\a.zip\\docs\\2020", "C:\\d\\a.zip", "docs/2020/"},
      {"C:\\d\\a.zip\\docs\\2020\\", "C:\\d\\a.zip", "docs/2020/"},
      // The archive's own text again inside it is a folder, not the archive.
      {"/d/a.zip/d/a.zip/x", "/d/a.zip", "d/a.zip/x/"},
      // Capitals name the archive too; ".zip" inside a component does not.
      {"/d/B.ZIP/docs", "/d/B.ZIP", "docs/"},
      {"/d/x.zipped/a.zip/docs", "/d/x.zipped/a.zip", "docs/"},
      {"/d/plain", "/d/", "plain/"},
  };
  for (const auto& lCase : CASES) {
    EXPECT_EQ(TTarnZipFile::GetPathWithoutSubPath(lCase.Path), lCase.Archive) << lCase.Path;
    if (lCase.Archive != "/d/") {
      EXPECT_EQ(TTarnZipFile::GetSubPathFromPath(lCase.Path), lCase.SubPath) << lCase.Path;
    }
  }
  // Either slash at the end counts as a delimiter, so "a\" is left alone and does not become
  // "a\/".
  EXPECT_EQ(TTarnZipFile::IncludeTrailingPathDelimiter("a"), "a/");
  EXPECT_EQ(TTarnZipFile::IncludeTrailingPathDelimiter("a/"), "a/");
  EXPECT_EQ(TTarnZipFile::IncludeTrailingPathDelimiter("a\\"), "a\\");
}

TEST(ZipEnumerator, FoldersDescendAndAPathInsideListsThatFolder) {
  TTempDir lDir;
  std::string lZip = MakeFolderArchive(lDir);
  auto lTop = ZipAt(lZip);
  std::vector<std::string> lTree;
  CollectTree(*lTop, "", lTree);
  // The content of docs/ stands directly behind it because CollectTree descends before it moves
  // on; y.txt follows once the child has ended.
  EXPECT_EQ(lTree, (std::vector<std::string>{"docs/", "docs/x.txt", "docs/2020/", "docs/2020/r.log", "y.txt"}));

  // With and without a trailing delimiter, in either case of the letters.
  // The enumerated folder keeps the letters as given; entries keep their own.
  for (const char* lGiven : {"/docs", "/docs/", "/DOCS"}) {
    const std::string lInside = Inside(lZip, lGiven);
    auto lEnumerator = ZipAt(lInside);
    ASSERT_TRUE(lEnumerator->Next()) << lInside;
    EXPECT_EQ(lEnumerator->GetObjectName(), "x.txt");
    EXPECT_EQ(lEnumerator->GetFullPath(), Inside(lZip, "/docs/x.txt"));
    // For "/DOCS" the enumerated path ends in "DOCS" and a delimiter, while the full path of the
    // entry above it says "docs". Code that compares the two as text must therefore ignore case.
    EXPECT_EQ(lEnumerator->GetEnumeratedPath(), TPath::AddPathDelimiter(lInside));
    ASSERT_TRUE(lEnumerator->Next());
    EXPECT_EQ(lEnumerator->GetObjectName(), "2020");
    EXPECT_TRUE(lEnumerator->IsFolder());
    // The full path of a folder ends in a delimiter, that of a file does not.
    EXPECT_EQ(lEnumerator->GetFullPath(), Inside(lZip, "/docs/2020/"));
    EXPECT_FALSE(lEnumerator->Next());
  }
  EXPECT_EQ(Names(*ZipAt(Inside(lZip, "/docs/2020"))), std::vector<std::string>{"r.log"});
}

// Many archivers store no folder entries (zip -D, streaming writers, build
// tools), or store them after their content, or spell a folder differently
// in different names: the folders are those that the names pass through.
TEST(ZipEnumerator, FoldersAreThoseTheEntryNamesPassThrough) {
  // Entries are written in the given order, and Tree is what CollectTree must return, folders with
  // a final "/".
  struct TCase {
    std::string Title;
    std::vector<TZipFixtureEntry> Entries;
    std::vector<std::string> Tree;
  };
  // A folder takes its place and its spelling from the first name that passes through it.
  // "a/b/f.txt" yields a/ and a/b/ before "a/c.txt" is reached, and a later folder entry adds no
  // second line. In the three spellings, "Docs/x.txt" comes first, so DOCS/y.txt is listed as
  // "Docs/y.txt". The attributes 0x81A40000 hold the Unix mode 0100644 in their high 16 bits, a
  // regular file, which outweighs the final slash.
  const std::vector<TCase> CASES = {
      {"no folder entries",
       {ZipFile("t.txt", "t"), ZipFile("a/b/f.txt", "f"), ZipFile("a/c.txt", "c")},
       {"t.txt", "a/", "a/b/", "a/b/f.txt", "a/c.txt"}},
      {"folder entries after their content",
       {ZipFile("a/b/f.txt", "f"), ZipFolder("a/b/"), ZipFolder("a/")},
       {"a/", "a/b/", "a/b/f.txt"}},
      {"one folder spelt in three ways",
       {ZipFile("Docs/x.txt", "x"), ZipFile("DOCS/y.txt", "y"), ZipFolder("docs/")},
       {"Docs/", "Docs/x.txt", "Docs/y.txt"}},
      // Java's archivers record no attributes: the final "/" alone says folder.
      {"folder entry without attributes",
       {ZipFile("META-INF/").WithAttributes(0), ZipFile("META-INF/MANIFEST.MF", "m").WithAttributes(0)},
       {"META-INF/", "META-INF/MANIFEST.MF"}},
      // A regular file's mode says file, whatever the name ends in.
      {"regular file named with a final slash",
       {ZipFile("odd/", "o").WithAttributes(0x81A40000u)},
       {"odd"}},
      {"empty parts of names",
       {ZipFile("a//b.txt", "b"), ZipFile("/c.txt", "c"), ZipFolder("e/")},
       {"a/", "a/b.txt", "c.txt", "e/"}},
  };
  for (const auto& lCase : CASES) {
    TTempDir lDir;
    std::string lZip = lDir / "i.zip";
    WriteZipFixture(lZip, lCase.Entries);
    std::vector<std::string> lTree;
    CollectTree(*ZipAt(lZip), "", lTree);
    EXPECT_EQ(lTree, lCase.Tree) << lCase.Title;
  }
}

TEST(ZipEnumerator, AFolderWithoutAnEntryHasTheFolderAttributeAndTheNewestDateBelowIt) {
  TTempDir lDir;
  std::string lZip = lDir / "d.zip";
  WriteZipFixture(lZip, {ZipFile("a/b/old.txt", "old").At(DosTime(8, 0, 0), DosDate(2019, 1, 2)),
                         ZipFile("a/b/new.txt", "new").At(DosTime(9, 30, 0), DosDate(2022, 3, 4)),
                         ZipFile("a/mid.txt", "mid").At(DosTime(12, 0, 0), DosDate(2020, 6, 7))});
  // Zip's MS-DOS times are local and carry no time zone, so the expected value goes through the
  // same local conversion and the test holds in any zone. The newest is new.txt from 2022,
  // although mid.txt lies nearer the top.
  TTarnFileTime lNewest = 0;
  ASSERT_TRUE(TClock::FromLocal(TLocalDateTime{2022, 3, 4, 9, 30, 0, 0}, lNewest));
  // Reached from the top, and by a path inside the archive in any case.
  auto lTop = ZipAt(lZip);
  // lTop now stands on "a" and lInside, opened at "/A", on "b". Neither folder has an entry of its
  // own, so both must be built from the names below them.
  ASSERT_TRUE(lTop->Next());
  auto lInside = ZipAt(Inside(lZip, "/A"));
  ASSERT_TRUE(lInside->Next());
  for (const auto& lEnumerator : {lTop, lInside}) {
    const std::string lName = lEnumerator == lTop ? "a" : "b";
    EXPECT_EQ(lEnumerator->GetObjectName(), lName);
    EXPECT_TRUE(lEnumerator->IsFolder());
    EXPECT_EQ(lEnumerator->GetAttributes(), FOLDER_ATTRIBUTES);
    EXPECT_EQ(lEnumerator->GetPlainSize(), 0);
    EXPECT_EQ(lEnumerator->GetSizeOnStorage(), 0);
    // new.txt lies in a/b, so its date is the newest for "b" and also for "a", where it beats
    // mid.txt from 2020. A date taken from direct children alone would give 2020 for "a".
    EXPECT_EQ(lEnumerator->GetLastChangeDate(), lNewest);
    EXPECT_EQ(lEnumerator->GetFormattedString(GetColumnId(vt_Description)), "");
    EXPECT_EQ(lEnumerator->GetFullPath(), Inside(lZip, lEnumerator == lTop ? "/a/" : "/a/b/"));
    // A folder has no content to hash, so asking for the stream interface has to give null and not
    // an empty stream, whose digest would look like a real one.
    EXPECT_EQ(Supports<IHashInputStream>(std::static_pointer_cast<IInterface>(
                  std::static_pointer_cast<IHierarchicalEnumerator>(lEnumerator))),
              nullptr);
  }
  EXPECT_EQ(Names(*ZipAt(Inside(lZip, "/a/B/"))), (std::vector<std::string>{"old.txt", "new.txt"}));
  EXPECT_EQ(Names(*lTop->GetChildHierarchicalEnumerator()), (std::vector<std::string>{"b", "mid.txt"}));
}

// Deep folders and wide folders with long names: listing them costs time in
// proportion to the entries (matching every name against every folder took
// minutes here).
TEST(ZipEnumerator, DeepAndWideArchivesAreListedInTimeProportionalToTheirEntries) {
  TTempDir lDir;
  std::string lZip = lDir / "big.zip";
  std::vector<TZipFixtureEntry> lEntries;
  std::string lDeep;
  // One chain of 80 nested folders with ten files in each. A level adds 20 characters, so the
  // deepest folder name is 1600 characters long, and comparing whole names again at every level
  // would show in the time.
  for (int lLevel = 0; lLevel < 80; ++lLevel) {
    lDeep += "level-" + std::to_string(1000 + lLevel) + "-xxxxxxxx/";
    lEntries.push_back(ZipFolder(lDeep));
    for (int i = 0; i < 10; ++i) lEntries.push_back(ZipFile(lDeep + "f" + std::to_string(i) + ".txt"));
  }
  // Forty sibling folders whose names have 300 characters before the slash and differ just in the
  // number near the front, with 50 files in each.
  for (int lFolder = 0; lFolder < 40; ++lFolder) {
    const std::string lWide = "W" + std::to_string(100 + lFolder) + std::string(296, 'w') + "/";
    lEntries.push_back(ZipFolder(lWide));
    for (int i = 0; i < 50; ++i) lEntries.push_back(ZipFile(lWide + "g" + std::to_string(i) + ".txt"));
  }
  WriteZipFixture(lZip, lEntries);
  // The clock starts after the fixture is written, so opening and walking are measured and not the
  // writing. steady_clock is not moved by changes to the system time.
  const auto lStart = std::chrono::steady_clock::now();
  std::vector<std::string> lTree;
  CollectTree(*ZipAt(lZip), "", lTree);
  const auto lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
  // 80 folders with 800 files, then 40 folders with 2000 files: 2920 names. The count shows that
  // the listing was not quick because it dropped something.
  EXPECT_EQ(lTree.size(), 80u + 800u + 40u + 2000u);
  // A wide bound, meant to tell proportional work from repeated matching, not to measure speed.
  // Slow machines and debug builds have to fit below it.
  EXPECT_LT(lSeconds, 10.0);
}

TEST(ZipEnumerator, APathInsideThatNoEntryBeginsWithIsPathNotFound) {
  TTempDir lDir;
  // The factory accepts any place below a readable archive without looking for it there. The
  // missing folder is found at the first Next(), which raises an operating system error, the same
  // kind a missing folder on disk gives.
  auto lEnumerator = ZipAt(Inside(MakeFolderArchive(lDir), "nothing/here"));
  try {
    lEnumerator->Next();
    FAIL() << "no error";
  } catch (const EOSError& lError) {
    EXPECT_EQ(lError.Code(), ERROR_PATH_NOT_FOUND_CODE);
    EXPECT_NE(lError.Message().find("nothing"), std::string::npos) << lError.Message();
  }
  // The failed Next() has already opened the archive to look for the folder. It must give its use
  // back on the way out, or the file would stay open while the enumerator lives.
  EXPECT_FALSE(std::static_pointer_cast<TTarnZipFile>(lEnumerator->TarnZipFile())->IsOpen());
}

TEST(ZipEnumerator, EntriesAsTheirHeadersGiveThem) {
  TTempDir lDir;
  std::string lZip = lDir / "e.zip";
  // One repeated letter deflates to a few dozen bytes, so the same text shows the two sizes equal
  // when stored and far apart when deflated. The bound of 200 leaves room for differences between
  // deflate implementations.
  const std::string lText(10000, 'a');
  WriteZipFixture(lZip, {
                            // Only a file below a folder, no entry for the folder.
                            ZipFile("hidden/inner.txt", "x"),
                            ZipFile("stored.txt", lText).WithAttributes(FILE_ATTRIBUTES | 0x1),
                            ZipFile("deflated.txt", lText).Deflated().WithAttributes(FILE_ATTRIBUTES),
                            // Trailing slashes without the directory bit: a file.
                            ZipFile("slashes//", "s").WithAttributes(FILE_ATTRIBUTES),
                            ZipFile("unknown.bin", "u").WithAttributes(0xFFFFFFFFu),
                        });
  std::map<std::string, TSeenItem> lSeen;
  for (const auto& lItem : Items(*ZipAt(lZip))) lSeen[lItem.Name] = lItem;
  // Checked before the lookups, since operator[] on the map adds a blank item for a name that is
  // not there. Five items also show that hidden/inner.txt is represented at the top by its folder
  // alone.
  ASSERT_EQ(lSeen.size(), 5u);
  EXPECT_TRUE(lSeen["hidden"].Folder);
  EXPECT_EQ(lSeen["stored.txt"].Size, 10000);
  EXPECT_EQ(lSeen["stored.txt"].OnStorage, 10000);
  EXPECT_EQ(lSeen["stored.txt"].Attributes, FILE_ATTRIBUTES | 0x1);
  EXPECT_EQ(lSeen["deflated.txt"].Size, 10000);
  EXPECT_GT(lSeen["deflated.txt"].OnStorage, 0);
  EXPECT_LT(lSeen["deflated.txt"].OnStorage, 200);
  EXPECT_FALSE(lSeen["slashes"].Folder);
  // The object name drops the trailing slashes, the full path keeps both as stored.
  EXPECT_EQ(lSeen["slashes"].FullPath, Inside(lZip, "/slashes//"));
  // All ones stands for attributes that were not recorded and is reported as 0x80000000 alone. Its
  // bits must not be read one by one: 0x10 is among them and would turn the file into a folder.
  EXPECT_EQ(lSeen["unknown.bin"].Attributes, 0x80000000u);
  EXPECT_FALSE(lSeen["unknown.bin"].Folder);
}

TEST(ZipEnumerator, DateCommentAndNamesInEitherEncoding) {
  TTempDir lDir;
  std::string lZip = lDir / "n.zip";
  // MS-DOS times count seconds in steps of two, so an even second such as 58 comes back exactly,
  // while an odd one would be off by one.
  WriteZipFixture(lZip, {ZipFile("caf\xC3\xA9.txt", "1")
                             .WithComment("the caf\xC3\xA9 menu")
                             .At(DosTime(13, 45, 58), DosDate(2021, 7, 9)),
                         // "ü" in the MS-DOS code page 437, no UTF-8 flag.
                         ZipFile("m\x81nze.txt", "2")});
  auto lEnumerator = ZipAt(lZip);
  ASSERT_TRUE(lEnumerator->Next());
  EXPECT_EQ(lEnumerator->GetObjectName(), "caf\xC3\xA9.txt");
  EXPECT_EQ(lEnumerator->GetFormattedString(GetColumnId(vt_Description)), "the caf\xC3\xA9 menu");
  TTarnFileTime lExpected = 0;
  ASSERT_TRUE(TClock::FromLocal(TLocalDateTime{2021, 7, 9, 13, 45, 58, 0}, lExpected));
  EXPECT_EQ(lEnumerator->GetLastChangeDate(), lExpected);
  ASSERT_TRUE(lEnumerator->Next());
  // The byte 0x81 is read through code page 437 and handed out as UTF-8, C3 BC. The name before it
  // was UTF-8 already and must not be converted a second time.
  EXPECT_EQ(lEnumerator->GetObjectName(), "m\xC3\xBCnze.txt");
  EXPECT_EQ(lEnumerator->GetFormattedString(GetColumnId(vt_Description)), "");
}

TEST(ZipArchiveHandle, UsesKeepOneReaderOpenAndTheLastOneClosesIt) {
  TTempDir lDir;
  auto lTop = ZipAt(MakeFolderArchive(lDir));
  ASSERT_TRUE(lTop->Next());  // docs
  // UseCount counts the readers at work, not the shared pointers to the handle. lArchive and lTop
  // both point to it here, yet the count is 1, held by lTop because it stands on an entry.
  auto lArchive = std::static_pointer_cast<TTarnZipFile>(lTop->TarnZipFile());
  EXPECT_EQ(lArchive->UseCount(), 1);
  auto lChild = std::dynamic_pointer_cast<TZipEnumerator>(lTop->GetChildHierarchicalEnumerator());
  ASSERT_NE(lChild, nullptr);
  // The child shares its parent's handle, so walking a tree opens the archive once, whatever the
  // depth.
  EXPECT_EQ(lChild->TarnZipFile(), lTop->TarnZipFile());
  ASSERT_TRUE(lChild->Next());
  EXPECT_EQ(lArchive->UseCount(), 2);
  // The Next() that returns false gives the child's use back, although lChild itself still exists.
  // The archive stays open because lTop is still on an entry.
  while (lChild->Next()) {
  }
  EXPECT_EQ(lArchive->UseCount(), 1);
  EXPECT_TRUE(lArchive->IsOpen());
  // Reset on the last entry gives the use back: nothing holds the archive.
  while (lTop->GetObjectName() != "y.txt") ASSERT_TRUE(lTop->Next());
  // Next() has not yet reported the end here, so lTop still holds its use. Code that stops a walk
  // early has to call Reset() or drop the enumerator to release the file.
  lTop->Reset();
  EXPECT_EQ(lArchive->UseCount(), 0);
  EXPECT_FALSE(lArchive->IsOpen());
  // Used again, it opens again.
  EXPECT_EQ(Names(*lTop), (std::vector<std::string>{"docs", "y.txt"}));
  // Names() ran to the end, which releases the archive just as Reset() does.
  EXPECT_FALSE(lArchive->IsOpen());
}

TEST(ZipArchiveHandle, EntryStreamsGiveTheContentAndHoldAUse) {
  TTempDir lDir;
  std::string lZip = lDir / "s.zip";
  // 3145745 bytes, which is 48 buffers of 65536 and 17 over. The content needs many reads and ends
  // in a short one, so state kept between reads and the last partial block are both exercised.
  const std::string lBig(3 * 1024 * 1024 + 17, 'q');
  WriteZipFixture(lZip, {ZipFolder("f/"),
                         ZipFile("f/hello.txt", "hello").Deflated().WithAttributes(FILE_ATTRIBUTES),
                         ZipFile("big.bin", lBig).Deflated().WithAttributes(FILE_ATTRIBUTES),
                         ZipFile("empty").WithAttributes(FILE_ATTRIBUTES)});
  auto lArchive = TTarnZipFile::Create(lZip);
  {
    // The empty name is the first entry that is no folder.
    TZipFileStreamPtr lStream = lArchive->GetEntryStream("");
    // The stream holds a use of its own; no enumerator is involved. The handle thus stays open for
    // as long as the stream is being read and closes when the stream goes at the end of the block.
    EXPECT_EQ(lArchive->UseCount(), 1);
    TMD5Hash lHash;
    TMD5::Calculate(lStream.get(), lHash);
    EXPECT_EQ(lHash.ToString(), HELLO_MD5);
  }
  EXPECT_EQ(lArchive->UseCount(), 0);
  EXPECT_FALSE(lArchive->IsOpen());
  std::string lRead;
  auto lStream = lArchive->GetEntryStream("big.bin");
  char lBuffer[65536];
  // Read returns the number of bytes it delivered, which may be less than was asked for, and 0 at
  // the end. Just those n bytes of the buffer are valid.
  for (int64_t n; (n = lStream->Read(lBuffer, sizeof lBuffer)) > 0;) lRead.append(lBuffer, static_cast<size_t>(n));
  EXPECT_EQ(lRead, lBig);
  // Dispose gives the use back at once, while lStream still points to the object. A later
  // destruction must not give it back a second time.
  lStream->Dispose();
  EXPECT_EQ(lArchive->UseCount(), 0);
  TSHA256Hash lEmpty;
  // The temporary stream pointer lives until the end of this statement, so the raw pointer stays
  // valid during the calculation. The expected digest is SHA-256 of no bytes: an empty file has a
  // digest, unlike a folder.
  TSHA256::Calculate(lArchive->GetEntryStream("empty").get(), lEmpty);
  EXPECT_EQ(lEmpty.ToString(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_THROW(lArchive->GetEntryStream("missing"), EOSError);
  // The failed lookup above had to open the archive to search it, and its use must be returned
  // although no stream came out.
  EXPECT_EQ(lArchive->UseCount(), 0);

  // The enumerator hands out the stream of the entry it stands on.
  auto lEnumerator = ZipAt(Inside(lZip, "/f"));
  ASSERT_TRUE(lEnumerator->Next());
  auto lEntryStream = Supports<IHashInputStream>(std::static_pointer_cast<IInterface>(
      std::static_pointer_cast<IHierarchicalEnumerator>(lEnumerator)));
  ASSERT_NE(lEntryStream, nullptr);
  TMD5Hash lHash;
  TMD5::Calculate(lEntryStream.get(), lHash);
  EXPECT_EQ(lHash.ToString(), HELLO_MD5);
}

TEST(ZipArchiveHandle, Zip64SizesAreListedAndTheMissingContentFailsCleanly) {
  TTempDir lDir;
  std::string lZip = lDir / "big.zip";
  // 5368709123 bytes, more than the 4294967295 a 32-bit size field can hold. The right value can
  // be had from the zip64 field alone; a cut to 32 bits would give 1073741827.
  constexpr uint64_t SIZE = 5ull * 1024 * 1024 * 1024 + 3;
  WriteFileBytes(lZip, Zip64FixtureBytes("huge.bin", SIZE, "abc"));
  auto lEnumerator = ZipAt(lZip);
  ASSERT_TRUE(lEnumerator->Next());
  EXPECT_EQ(lEnumerator->GetObjectName(), "huge.bin");
  EXPECT_EQ(lEnumerator->GetPlainSize(), static_cast<int64_t>(SIZE));
  EXPECT_EQ(lEnumerator->GetSizeOnStorage(), static_cast<int64_t>(SIZE));
  // Opening the stream succeeds although the archive holds just the three bytes "abc". The
  // shortfall shows while reading, so a caller must be ready for the error there and not treat a
  // digest of three bytes as valid.
  auto lStream = lEnumerator->TarnZipFile()->GetEntryStreamAt(0);
  TMD5Hash lHash;
  EXPECT_THROW(TMD5::Calculate(lStream.get(), lHash), ETarnZipException);
  EXPECT_FALSE(lEnumerator->Next());
}

TEST(ZipArchiveHandle, DamagedArchivesAndEntriesRaiseClearErrors) {
  TTempDir lDir;
  std::string lGood = lDir / "good.zip";
  const std::string lText(20000, 'z');
  WriteZipFixture(lGood, {ZipFile("a.txt", lText).Deflated().WithAttributes(FILE_ATTRIBUTES)});
  const std::string lBytes = ReadFileBytes(lGood);

  std::string lTruncated = lDir / "truncated.zip";
  // A zip's central directory stands at its end, so the first half of the file has local data but
  // no directory to list from.
  WriteFileBytes(lTruncated, lBytes.substr(0, lBytes.size() / 2));
  std::string lRandom = lDir / "random.zip";
  std::string lNoise;
  // The bytes follow from a formula and are the same on every run, so a failure can be repeated.
  for (int i = 0; i < 4000; ++i) lNoise += static_cast<char>((i * 7919 + 13) % 251);
  WriteFileBytes(lRandom, lNoise);
  std::string lEmpty = lDir / "empty.zip";
  WriteFileBytes(lEmpty, "");
  for (const auto& lPath : {lTruncated, lRandom, lEmpty}) {
    // IsPathValid answers false without raising, while Next() on the same path raises with a
    // reason. Callers that just want to sort out files use the first, those that must explain a
    // failure the second.
    EXPECT_FALSE(TTarnZipFile::IsPathValid(lPath)) << lPath;
    EXPECT_TRUE(TTarnZipFile::IsPathValid(lGood));
    // Taken anyway, so that the listing says why it cannot be read.
    auto lEnumerator = ZipAt(lPath);
    try {
      lEnumerator->Next();
      ADD_FAILURE() << "no error for " << lPath;
    } catch (const ETarnZipException& lError) {
      EXPECT_EQ(lError.Code(), ERROR_DIRECTORY_CODE);
      EXPECT_NE(lError.Message().find(lPath), std::string::npos) << lError.Message();
    }
  }

  // Content that does not inflate, and an entry marked encrypted.
  std::string lCorrupt = lDir / "corrupt.zip";
  std::string lDamaged = lBytes;
  // A local header has 30 fixed bytes, with the name length at offset 26 and the extra field
  // length at 28, followed by the name and the extra field. For "a.txt" without an extra field the
  // data starts at 35. Just the low byte of each length is read, which is enough while both stay
  // below 256.
  size_t lDataStart = 30 + static_cast<unsigned char>(lBytes[26]) + static_cast<unsigned char>(lBytes[28]);
  for (size_t i = lDataStart; i < lDataStart + 8; ++i) lDamaged[i] = static_cast<char>(lDamaged[i] ^ 0x5A);
  WriteFileBytes(lCorrupt, lDamaged);
  std::string lEncrypted = lDir / "encrypted.zip";
  WriteFileBytes(lEncrypted, WithEncryptedFlag(lBytes));
  // Headers that declare more or less than the content holds.
  std::string lLonger = lDir / "longer.zip";
  // 4294967280 is 0xFFFFFFF0, just below the 0xFFFFFFFF that refers to a zip64 field, so it is
  // taken as a plain size. The stream then ends 20000 bytes in, far short of it.
  WriteFileBytes(lLonger, WithDeclaredSize(lBytes, "a.txt", 4294967280u));
  std::string lShorter = lDir / "shorter.zip";
  WriteFileBytes(lShorter, WithDeclaredSize(lBytes, "a.txt", 100));
  struct TCase {
    std::string Path;
    uint32_t Code;
    int64_t Size;
  };
  for (const auto& lCase : {TCase{lCorrupt, ERROR_ZIP_CRC_CODE, 20000},
                            TCase{lEncrypted, ERROR_ZIP_NOT_SUPPORTED_CODE, 20000},
                            TCase{lLonger, ERROR_ZIP_CRC_CODE, 4294967280}, TCase{lShorter, ERROR_ZIP_CRC_CODE, 100}}) {
    auto lEnumerator = ZipAt(lCase.Path);
    ASSERT_TRUE(lEnumerator->Next()) << lCase.Path;
    // The listing repeats the declared size, even a false one, because it reads headers and not
    // content. Damage to the content is found when the stream is read.
    EXPECT_EQ(lEnumerator->GetPlainSize(), lCase.Size);
    auto lArchive = lEnumerator->TarnZipFile();
    // Both opening and reading stand in the try block, so the test does not fix which of the two
    // raises the error, just its code and that it names the entry.
    try {
      auto lStream = lArchive->GetEntryStreamAt(0);
      TMD5Hash lHash;
      TMD5::Calculate(lStream.get(), lHash);
      ADD_FAILURE() << "no error for " << lCase.Path;
    } catch (const ETarnZipException& lError) {
      EXPECT_EQ(lError.Code(), lCase.Code) << lError.Message();
      EXPECT_NE(lError.Message().find("a.txt"), std::string::npos) << lError.Message();
    }
    EXPECT_FALSE(lEnumerator->Next());
    // The stream was destroyed while the exception left the try block and the enumerator has
    // reached its end, so neither may still hold a use.
    EXPECT_EQ(std::static_pointer_cast<TTarnZipFile>(lArchive)->UseCount(), 0);
  }
}

TEST(ZipEnumerator, TheFactoryTakesArchivesAndPlacesInsideOnly) {
  TTempDir lDir;
  std::string lZip = MakeFolderArchive(lDir);
  // A folder whose name ends in ".zip" has to be refused: the name is not enough, the path must
  // lead to an archive file.
  MakeDirs(lDir / "folder.zip");
  WriteFile(lDir / "plain.txt", "x");
  EXPECT_NE(TZipEnumerator::CreateForPath(lZip, {}), nullptr);
  EXPECT_NE(TZipEnumerator::CreateForPath(Inside(lZip, "/docs/2020"), {}), nullptr);
  EXPECT_EQ(TZipEnumerator::CreateForPath(lDir / "folder.zip", {}), nullptr);
  EXPECT_EQ(TZipEnumerator::CreateForPath(lDir / "missing.zip", {}), nullptr);
  EXPECT_EQ(TZipEnumerator::CreateForPath(lDir / "plain.txt", {}), nullptr);
  EXPECT_EQ(TZipEnumerator::CreateForPath(lDir.Path(), {}), nullptr);
}

// Unix archivers keep the mode in the high 16 bits and may set MS-DOS bits
// in the low byte; only the low byte holds Windows bits.
TEST(ZipEntryAttributes, UnixModesGiveTheAttributesFilesHaveOnDiskAndOtherHostsTheLowByte) {
  // Numbers of the host system as the zip format defines them. They decide how the external
  // attributes are read, since the same 32 bits hold a Unix mode for one host and MS-DOS bits for
  // another.
  constexpr uint8_t DOS = 0, UNIX = 3, NTFS = 10, MACOS = 19;
  struct TCase {
    const char* Title;
    uint8_t Host;
    uint32_t External;
    uint32_t Attributes;
  };
  // For Unix hosts the file type and the owner's write bit decide. 040555 is a folder, 0x10, whose
  // owner cannot write, 0x01, together 0x11. 0100466 is read-only although group and others may
  // write. A link gives 0x400, the reparse point bit, and a FIFO or device gives 0x4, the system
  // bit. A DOS host's mode is passed over for the low byte, hence 0x20.
  const TCase CASES[] = {
      {"-rw-rw-r--", UNIX, 0100664u << 16, 0},
      {"-rwxr-xr-x", UNIX, 0100755u << 16, 0},
      {"drwxr-xr-x with the MS-DOS folder bit", UNIX, (040755u << 16) | 0x10, 0x10},
      {"drwxr-xr-x alone", UNIX, 040755u << 16, 0x10},
      {"-r--r--r-- with the MS-DOS read-only bit", UNIX, (0100444u << 16) | 0x01, 0x01},
      {"-r--rw-rw-: the owner cannot write", UNIX, 0100466u << 16, 0x01},
      {"dr-xr-xr-x", MACOS, 040555u << 16, 0x11},
      {"lrwxrwxrwx", UNIX, 0120777u << 16, 0x400},
      {"a FIFO", UNIX, 0010644u << 16, 0x4},
      {"a character device", UNIX, 0020644u << 16, 0x4},
      {"no mode: the MS-DOS bits", UNIX, 0x21, 0x21},
      {"MS-DOS bits with a mode beside them", DOS, (0100664u << 16) | 0x20, 0x20},
      {"NTFS hidden and system", NTFS, 0x26, 0x26},
      {"none recorded", UNIX, 0xFFFFFFFFu, 0x80000000u},
      {"none recorded, MS-DOS", DOS, 0xFFFFFFFFu, 0x80000000u},
  };
  for (const auto& lCase : CASES)
    EXPECT_EQ(ZipEntryAttributes(lCase.Host, lCase.External), lCase.Attributes) << lCase.Title;
}

TEST(ZipEnumerator, UnixEntriesAreFilesFoldersAndLinksAsOnDisk) {
  TTempDir lDir;
  std::string lZip = lDir / "u.zip";
  // A link's content is the text of its target, relative to the folder the link stands in. "d/up"
  // holds "..", which is the top of the archive and so a folder; "via-link" reaches d through a
  // second link. "../../etc" and "/etc" lead out of the archive and cannot be resolved in it.
  WriteZipFixture(lZip, {ZipFile("d/").WithUnixMode(040755, 0x10),
                         ZipFile("d/f.txt", "hello").WithUnixMode(0100664),
                         ZipFile("run.sh", "x").WithUnixMode(0100755),
                         ZipFile("ro.txt", "r").WithUnixMode(0100444, 0x01),
                         ZipFile("to-file", "d/f.txt").WithUnixMode(0120777),
                         ZipFile("to-folder", "d").WithUnixMode(0120777),
                         ZipFile("d/up", "..").WithUnixMode(0120777),
                         ZipFile("via-link", "to-folder/").WithUnixMode(0120777),
                         ZipFile("outside", "../../etc").WithUnixMode(0120777),
                         ZipFile("absolute", "/etc").WithUnixMode(0120777)});
  struct TExpected {
    bool Folder;
    TAttributes Attributes;
    int64_t Size;
    bool HasContent;
  };
  // 0x410 is a link, 0x400, to a folder, 0x10. A link that is no folder has the length of its
  // target text as size: 7 for "d/f.txt", 9 for "../../etc". It offers no content, so that text is
  // not hashed as if it were the file's.
  const std::map<std::string, TExpected> EXPECTED = {
      {"d", {true, 0x10, 0, false}},          {"d/f.txt", {false, 0, 5, true}},
      {"run.sh", {false, 0, 1, true}},        {"ro.txt", {false, 0x01, 1, true}},
      {"to-file", {false, 0x400, 7, false}},  {"to-folder", {true, 0x410, 0, false}},
      {"d/up", {true, 0x410, 0, false}},      {"via-link", {true, 0x410, 0, false}},
      {"outside", {false, 0x400, 9, false}},  {"absolute", {false, 0x400, 4, false}},
  };
  std::map<std::string, TExpected> lSeen;
  // A std::function and not auto, because the lambda calls itself through the captured name.
  std::function<void(TZipEnumerator&, const std::string&)> lWalk = [&](TZipEnumerator& pEnumerator,
                                                                       const std::string& pAbove) {
    while (pEnumerator.Next()) {
      const std::string lName = pAbove + pEnumerator.GetObjectName();
      auto lStream = pEnumerator.QueryInterface(typeid(IHashInputStream));
      lSeen[lName] = {pEnumerator.IsFolder(), pEnumerator.GetAttributes(), pEnumerator.GetPlainSize(),
                      lStream != nullptr};
      // Links are not walked into, as on disk.
      auto lChild = std::dynamic_pointer_cast<TZipEnumerator>(pEnumerator.GetChildHierarchicalEnumerator());
      // The mask keeps the folder and link bits, and 0x10 alone means a real folder. Links to
      // folders have to give no child: "d/up" leads back to the top, and following it would walk
      // the same tree without end.
      EXPECT_EQ(lChild != nullptr, (pEnumerator.GetAttributes() & 0x410) == 0x10) << lName;
      if (lChild) lWalk(*lChild, lName + "/");
    }
  };
  lWalk(*ZipAt(lZip), "");
  // An ASSERT, because the loop below looks names up with operator[], which would add blank items
  // for missing ones.
  ASSERT_EQ(lSeen.size(), EXPECTED.size());
  for (const auto& [lName, lExpected] : EXPECTED) {
    const TExpected& lGot = lSeen[lName];
    EXPECT_EQ(lGot.Folder, lExpected.Folder) << lName;
    EXPECT_EQ(lGot.Attributes, lExpected.Attributes) << lName;
    EXPECT_EQ(lGot.Size, lExpected.Size) << lName;
    // A folder's digest columns stay empty whatever its entry holds.
    if (!lExpected.Folder) {
      EXPECT_EQ(lGot.HasContent, lExpected.HasContent) << lName;
    }
  }
}

TEST(ZipListedName, NamesThatLeadOutsideTheArchiveAreListedInsideIt) {
  struct TCase {
    std::string Stored;
    bool Folder;
    TPathStyle Style;
    std::string Listed;
    bool LeadsOutside;
  };
  // The style is passed in, so the rules of both platforms are checked on every build and not just
  // those of the one it runs on.
  const auto P = TPathStyle::psPosix, W = TPathStyle::psWindows;
  // A ".." part is dropped, not resolved: "dir/../../up" becomes "dir/up", not "up". Single dots
  // go without counting as leading outside. A leading slash, a drive at the start and a ".." all
  // set the flag. A file left without a name is called "_", since it must stay listed; a folder
  // left without one becomes empty, as it is then the top itself.
  const std::vector<TCase> CASES = {
      {"docs/x.txt", false, P, "docs/x.txt", false},
      {"docs/", true, P, "docs/", false},
      // Repeated delimiters stay inside: the name stays as stored.
      {"slashes//", false, P, "slashes//", false},
      {"a//b.txt", false, P, "a//b.txt", false},
      {"./a/./b.txt", false, P, "a/b.txt", false},
      {"../../x", false, P, "x", true},
      {"/etc/x", false, P, "etc/x", true},
      {"dir/../../up", false, P, "dir/up", true},
      {"../evil/", true, P, "evil/", true},
      {"..", false, P, "_", true},
      {"", false, P, "_", true},
      {"/", false, P, "_", true},
      {"../", true, P, "", true},
      // A backslash and a colon are parts of a name where paths have neither.
      {"..\\..\\x", false, P, "..\\..\\x", false},
      {"C:\\x", false, P, "C:\\x", false},
      {"..\\..\\x", false, W, "x", true},
      {"dir\\file.txt", false, W, "dir/file.txt", false},
      {"C:\\x", false, W, "x", true},
      {"c:/x/y", false, W, "x/y", true},
      {"C:", false, W, "_", true},
      {"a/C:x", false, W, "a/C:x", false},
      {"\\\\server\\share\\x", false, W, "server/share/x", true},
  };
  for (const auto& lCase : CASES) {
    TZipListedName lName = ZipListedName(lCase.Stored, lCase.Folder, lCase.Style);
    EXPECT_EQ(lName.Name, lCase.Listed) << lCase.Stored;
    EXPECT_EQ(lName.LeadsOutside, lCase.LeadsOutside) << lCase.Stored;
  }
}

TEST(ZipEnumerator, EntriesWhoseNamesLeadOutsideAreListedInsideAndNoneIsLost) {
  TTempDir lDir;
  std::string lZip = lDir / "evil.zip";
  WriteZipFixture(lZip, {ZipFile("../../x", "1"), ZipFile("x", "2"), ZipFile("/etc/passwd", "3"),
                         ZipFile("dir/../../up", "4"), ZipFile("..", "5"), ZipFolder("../evil/"),
                         ZipFile("../evil/inner", "6")});
  std::vector<std::string> lTree;
  CollectTree(*ZipAt(lZip), "", lTree);
  // "../../x" and "x" both end up as "x", and both stay in the list. "../evil/" and
  // "../evil/inner" are changed by the same rule, so the file still lands in its folder.
  EXPECT_EQ(lTree, (std::vector<std::string>{"x", "x", "etc/", "etc/passwd", "dir/", "dir/up", "_", "evil/",
                                             "evil/inner"}));
  // Full paths stay below the archive; streams still find their entries.
  auto lEnumerator = ZipAt(lZip);
  std::vector<std::string> lPaths, lDigests;
  while (lEnumerator->Next()) {
    // Just the files at the top are looked at: x, x and "_". The rewritten names inside etc/, dir/
    // and evil/ were checked through the tree above.
    if (lEnumerator->IsFolder()) continue;
    lPaths.push_back(lEnumerator->GetFullPath());
    TMD5Hash lHash;
    // The digests are those of "1", "2" and "5". As two entries share the listed name "x", a
    // stream looked up by that name would give the first one's content twice; it has to come from
    // the entry's position.
    TMD5::Calculate(std::static_pointer_cast<IHashInputStream>(
                        lEnumerator->QueryInterface(typeid(IHashInputStream))).get(), lHash);
    lDigests.push_back(lHash.ToString());
  }
  EXPECT_EQ(lPaths, (std::vector<std::string>{Inside(lZip, "x"), Inside(lZip, "x"), Inside(lZip, "_")}));
  EXPECT_EQ(lDigests, (std::vector<std::string>{"c4ca4238a0b923820dcc509a6f75849b", "c81e728d9d4c2f636f067f89cc14862c",
                                                "e4da3b7fbbce2345d7772b0674a318d5"}));
}

TEST(ZipEnumerator, DatesComeFromTheNtfsFieldTheExtendedTimeStampOrTheDosTime) {
  using namespace TZipBytes;
  // 2021-03-04 05:06:07 UTC and two other times, as Unix times.
  constexpr int64_t MODIFIED = 1614834367, ACCESSED = 1614900000, CREATED = 1600000000;
  // Builds the data of the extended time stamp field: one byte of flags, then Unix times of 32
  // bits. Flags and times are given apart, so a field can claim more than it holds. The cast keeps
  // the bits of a negative time: -86400 is stored as 0xFFFEAE80.
  auto lStamp = [](uint8_t pFlags, std::vector<int64_t> pTimes) {
    std::string lData(1, static_cast<char>(pFlags));
    for (int64_t lTime : pTimes) Put32(lData, static_cast<uint32_t>(lTime));
    return lData;
  };
  // Builds the data of the NTFS field: four reserved bytes, tag 1, a length of 24 for three times
  // of 8 bytes, then modified, accessed and created in file time units.
  auto lNtfs = [](TTarnFileTime pModified, TTarnFileTime pAccessed, TTarnFileTime pCreated) {
    std::string lData;
    Put32(lData, 0);
    Put16(lData, 1);
    Put16(lData, 24);
    Put64(lData, pModified);
    Put64(lData, pAccessed);
    Put64(lData, pCreated);
    return lData;
  };
  auto lUtc = [](int64_t pSeconds, uint32_t pNanoseconds = 0) { return UnixTimeToFileTime(pSeconds, pNanoseconds); };
  TTarnFileTime lDosTime = 0;
  // The MS-DOS time is 5:06:08 and MODIFIED is 5:06:07, so the two differ even where local time is
  // UTC and a result shows which source it came from.
  ASSERT_TRUE(TClock::FromLocal(TLocalDateTime{2021, 3, 4, 5, 6, 8, 0}, lDosTime));
  struct TCase {
    TZipFixtureEntry Entry;
    TTarnFileTime Modified, Accessed, Created;
  };
  const auto lAt = [](TZipFixtureEntry pEntry) { return pEntry.At(DosTime(5, 6, 8), DosDate(2021, 3, 4)); };
  // File times count steps of 100 ns: 123456700 ns are 1234567 steps and 500 ns are 5, so both
  // come back exactly. In "both.txt" the time stamp is a minute later, so taking the wrong field
  // shows. A time that is not recorded is 0. The last field has tag 2 with four bytes of data, no
  // times, and falls back to the MS-DOS time; its string needs an explicit length because it
  // contains zero bytes.
  const std::vector<TCase> CASES = {
      {lAt(ZipFile("dos.txt")), lDosTime, 0, 0},
      // As zip writes it: all three in the local header, the modification
      // time alone in the central one, whose flags still say all three.
      {lAt(ZipFile("stamp.txt")
               .WithExtraField(0x5455, lStamp(7, {MODIFIED}), true, false)
               .WithExtraField(0x5455, lStamp(7, {MODIFIED, ACCESSED, CREATED}), false, true)),
       lUtc(MODIFIED), lUtc(ACCESSED), lUtc(CREATED)},
      {lAt(ZipFile("modified-only.txt").WithExtraField(0x5455, lStamp(1, {MODIFIED}))), lUtc(MODIFIED), 0, 0},
      // Times before 1970 are negative.
      {lAt(ZipFile("old.txt").WithExtraField(0x5455, lStamp(1, {-86400}))), lUtc(-86400), 0, 0},
      {lAt(ZipFile("ntfs.txt").WithExtraField(0x000a, lNtfs(lUtc(MODIFIED, 123456700), lUtc(ACCESSED), lUtc(CREATED)))),
       lUtc(MODIFIED, 123456700), lUtc(ACCESSED), lUtc(CREATED)},
      // Both: the NTFS field is the finer one.
      {lAt(ZipFile("both.txt")
               .WithExtraField(0x5455, lStamp(1, {MODIFIED + 60}))
               .WithExtraField(0x000a, lNtfs(lUtc(MODIFIED, 500), 0, 0))),
       lUtc(MODIFIED, 500), 0, 0},
      // Fields too short to hold what their flags say give what they hold.
      {lAt(ZipFile("short.txt").WithExtraField(0x5455, std::string(1, '\x01'))), lDosTime, 0, 0},
      {lAt(ZipFile("ntfs-other-tag.txt").WithExtraField(0x000a, std::string("\0\0\0\0\x02\0\x04\0abcd", 12))),
       lDosTime, 0, 0},
  };
  TTempDir lDir;
  std::string lZip = lDir / "t.zip";
  std::vector<TZipFixtureEntry> lEntries;
  for (const auto& lCase : CASES) lEntries.push_back(lCase.Entry);
  WriteZipFixture(lZip, lEntries);
  auto lEnumerator = ZipAt(lZip);
  for (const auto& lCase : CASES) {
    // The entries lie at the top level and are listed in stored order, so the enumerator and the
    // cases move on together.
    ASSERT_TRUE(lEnumerator->Next());
    EXPECT_EQ(lEnumerator->GetObjectName(), lCase.Entry.Name);
    EXPECT_EQ(lEnumerator->GetLastChangeDate(), lCase.Modified) << lCase.Entry.Name;
    EXPECT_EQ(lEnumerator->GetLastAccessDate(), lCase.Accessed) << lCase.Entry.Name;
    EXPECT_EQ(lEnumerator->GetCreationDate(), lCase.Created) << lCase.Entry.Name;
  }
}

// Sizes that no entry can have: the rest of the archive is listed, and the
// entry has no size and no content.
TEST(ZipArchiveHandle, EntriesWithImpossibleSizesAreDamagedAndTheRestIsRead) {
  struct TCase {
    const char* Title;
    TRawZipEntry Entry;
  };
  // 0xFFFFFFFF in the 32-bit size says that the real size is in a zip64 field. The first case has
  // no such field. The other two have sizes that do not fit a signed 64-bit number: 2^63 is one
  // more than its largest value and would turn negative if it were just cast.
  const TCase CASES[] = {
      {"all ones without a zip64 field", {"big.bin", "abc", 0xFFFFFFFFu, std::nullopt}},
      {"a zip64 size of 2^64-1", {"big.bin", "abc", 0xFFFFFFFFu, UINT64_MAX}},
      {"a zip64 size of 2^63", {"big.bin", "abc", 0xFFFFFFFFu, uint64_t{1} << 63}},
  };
  for (const auto& lCase : CASES) {
    TTempDir lDir;
    std::string lZip = lDir / "s.zip";
    // The impossible entry stands between two sound ones, so the test sees both that reading gets
    // past it and that the entries keep their numbers: 0, 1 and 2.
    WriteFileBytes(lZip, RawZipBytes({{"a.txt", "hello"}, lCase.Entry, {"c.txt", "why"}}));
    EXPECT_TRUE(TTarnZipFile::IsPathValid(lZip)) << lCase.Title;
    auto lEnumerator = ZipAt(lZip);
    EXPECT_EQ(Names(*lEnumerator), (std::vector<std::string>{"a.txt", "big.bin", "c.txt"})) << lCase.Title;
    auto lArchive = TTarnZipFile::Create(lZip);
    EXPECT_FALSE(lArchive->GetEntryHeader(1).Damage.empty()) << lCase.Title;
    EXPECT_TRUE(lArchive->GetEntryHeader(0).Damage.empty()) << lCase.Title;
    try {
      // Here the error comes when the stream is asked for, not while reading, because the headers
      // alone show that the size cannot be right.
      lArchive->GetEntryStreamAt(1);
      ADD_FAILURE() << "no error for " << lCase.Title;
    } catch (const ETarnZipException& lError) {
      EXPECT_EQ(lError.Code(), ERROR_ZIP_CRC_CODE) << lError.Message();
      EXPECT_NE(lError.Message().find("big.bin"), std::string::npos) << lError.Message();
    }
    TMD5Hash lHash;
    TMD5::Calculate(lArchive->GetEntryStreamAt(2).get(), lHash);
    EXPECT_EQ(lHash.ToString(), "531e70a6745d07a8befbd79e5cc7e4c1") << lCase.Title;
    // The size is not known: below 0, and its failure is kept for the line.
    lEnumerator = ZipAt(lZip);
    ASSERT_TRUE(lEnumerator->Next());
    ASSERT_TRUE(lEnumerator->Next());
    // Clears an error that earlier calls may have left, so that the one taken below is sure to
    // come from GetPlainSize().
    TakeColumnValueError();
    // The getter does not raise: it returns a value below 0 and keeps the error to be taken. A
    // caller must test the sign before adding the size to a total.
    EXPECT_LT(lEnumerator->GetPlainSize(), 0) << lCase.Title;
    EXPECT_NE(TakeColumnValueError(), nullptr) << lCase.Title;
    // The enumerator still stands on big.bin but works through a handle of its own. On lArchive
    // the refused stream and the finished one have both given their uses back.
    EXPECT_EQ(lArchive->UseCount(), 0);
  }
}
