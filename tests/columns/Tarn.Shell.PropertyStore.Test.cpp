/*
 * Exercises the way from an item's path to the text of its properties: TPropertyStore gathers file
 * system values and what the registered readers supply, GetShellPropertyText reuses what was read
 * for the current item, and PropertyDisplayText formats dates and sizes. Because the current store
 * outlives a call, the counting test releases it before and after its work. File versions are
 * cached too, across threads, and the first answer is kept even when the file changes.
 */
#include "columns/Tarn.Shell.PropertyStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "columns/Tarn.Columns.Values.h"
#include "columns/Tarn.Shell.FileTypes.h"
#include "support/Tarn.LocaleSupport.h"
#include "support/Tarn.PEFixture.h"
#include "support/Tarn.TestSupport.h"

namespace {
// An unknown name fails the test but yields an empty key, so the caller can go on without touching
// a null pointer.
TPropertyKey KeyOf(const char* pName) {
  const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName);
  EXPECT_NE(lProperty, nullptr) << pName;
  return lProperty ? lProperty->Key : TPropertyKey{};
}

// A document reader that counts how often it reads, for items whose name
// ends in ".counted".
class TCountingReader : public IPropertyReader {
 public:
  std::atomic<int> Reads{0};
  bool Accepts(const std::string& pPath) override { return pPath.ends_with(".counted"); }
  void Read(const std::string&, TPropertyValues& pValues) override {
    // One read supplies both properties, which lets the test ask for title and author in turn and
    // still expect a single read. System.Comment is left unset.
    ++Reads;
    pValues.Set(KeyOf("System.Title"), TVariant::FromString("Counted"));
    pValues.Set(KeyOf("System.Author"),
                TVariant::FromArray({TVariant::FromString("Ann"), TVariant::FromString("Bo")}));
  }
};

// Converts Unix time to 100-ns ticks since 1601: a second has 10000000 ticks, and the last number
// is the distance from 1601 to 1970 in ticks. Parts below 100 ns are dropped.
TTarnFileTime FileTimeOf(const struct timespec& pTime) {
  return static_cast<TTarnFileTime>(pTime.tv_sec) * 10000000ULL + pTime.tv_nsec / 100 + 116444736000000000ULL;
}
}  // namespace

TEST(PropertyStore, FileSystemValuesOfAFileAFolderAndALink) {
  TTempDir lDir;
  const std::string lFile = lDir / "notes.txt";
  WriteFile(lFile, std::string(3000, 'n'));
  ASSERT_EQ(mkdir((lDir / "Photos").c_str(), 0755), 0);
  // The link's text is relative, and System.Link.TargetParsingPath below gives it back as written,
  // not joined to the folder.
  ASSERT_EQ(symlink("notes.txt", (lDir / "link").c_str()), 0);
  struct stat lStatus {};
  ASSERT_EQ(stat(lFile.c_str(), &lStatus), 0);

  TPropertyStore lStore(lFile);
  struct TCase {
    const char* Name;
    TVariant Expected;
  };
  const TCase FILE_CASES[] = {
      {"System.ItemNameDisplay", TVariant::FromString("notes.txt")},
      {"System.FileName", TVariant::FromString("notes.txt")},
      {"System.FileExtension", TVariant::FromString(".txt")},
      {"System.ItemType", TVariant::FromString(".txt")},
      {"System.ItemTypeText", TVariant::FromString(TFileTypeNames::GetTypeName(".txt"))},
      {"System.MIMEType", TVariant::FromString("text/plain")},
      {"System.Size", TVariant::FromUInt64(3000)},
      {"System.DateModified", TVariant::FromUInt64(FileTimeOf(lStatus.st_mtim))},
      {"System.DateAccessed", TVariant::FromUInt64(FileTimeOf(lStatus.st_atim))},
      {"System.FileAttributes", TVariant::FromUInt64(0)},
      {"System.ItemPathDisplay", TVariant::FromString(lFile)},
      {"System.ItemFolderPathDisplay", TVariant::FromString(lDir.Path())},
      {"System.Link.TargetParsingPath", TVariant()},
      // Nothing in a text file is a document or version property.
      {"System.Title", TVariant()},
      {"System.FileVersion", TVariant()},
  };
  for (const TCase& lCase : FILE_CASES) EXPECT_EQ(lStore.GetValue(KeyOf(lCase.Name)), lCase.Expected) << lCase.Name;
  EXPECT_EQ(lStore.GetText(KeyOf("System.Size")), "3 KB");
  EXPECT_NE(lStore.GetValue(KeyOf("System.Capacity")), TVariant());

  TPropertyStore lFolder(lDir / "Photos");
  EXPECT_EQ(lFolder.GetValue(KeyOf("System.ItemTypeText")), TVariant::FromString("Folder"));
  // 0x10 marks a directory. A folder has neither a size nor an extension, so the next two values
  // stay empty.
  EXPECT_EQ(lFolder.GetValue(KeyOf("System.FileAttributes")), TVariant::FromUInt64(0x10));
  EXPECT_EQ(lFolder.GetValue(KeyOf("System.Size")), TVariant());
  EXPECT_EQ(lFolder.GetValue(KeyOf("System.FileExtension")), TVariant());

  TPropertyStore lLink(lDir / "link");
  EXPECT_EQ(lLink.GetValue(KeyOf("System.Link.TargetParsingPath")), TVariant::FromString("notes.txt"));

  // A missing item still has its name and path, and nothing else.
  TPropertyStore lMissing(lDir / "gone.pdf");
  EXPECT_EQ(lMissing.GetValue(KeyOf("System.FileName")), TVariant::FromString("gone.pdf"));
  EXPECT_EQ(lMissing.GetValue(KeyOf("System.Size")), TVariant());
}

TEST(PropertyStore, DatesInTheListingsDateFormatAndSizesInKilobytes) {
  PIN_LOCALE_OR_FAIL(lLocale, "de_DE.UTF-8");
  // Dates are shown in local time, so the zone is pinned along with the locale; 05:06 would
  // otherwise shift with the machine.
  TPinnedZone lZone("UTC");
  // 2021-03-04 05:06:07.890 UTC.
  const TTarnFileTime lTime = 1614834367ULL * 10000000ULL + 8900000ULL + 116444736000000000ULL;
  // The 8900000 ticks added to the time are 0.89 seconds, which show as .890 in the ISO form and
  // are dropped by the others.
  const std::pair<TDateFormat, const char*> CASES[] = {
      {dfDate, "04.03.2021"},
      {dfDateTimeShort, "04.03.2021 05:06"},
      {dfDateTimeLong, "04.03.2021 05:06:07"},
      {dfDateTimeISO, "2021-03-04T05:06:07.890Z"},
      {dfTimeLong, "05:06:07"},
  };
  for (const auto& [lFormat, lExpected] : CASES)
    EXPECT_EQ(PropertyDisplayText(TPropertyType::ptDate, TVariant::FromUInt64(lTime), lFormat), lExpected);
  // Without a format, the listing's own default: seconds included.
  EXPECT_EQ(PropertyDisplayText(TPropertyType::ptDate, TVariant::FromUInt64(lTime)), "04.03.2021 05:06:07");
  EXPECT_EQ(PropertyDisplayText(TPropertyType::ptSize, TVariant::FromUInt64(5000000)), "4.883 KB");
}

TEST(PropertyStore, AReaderReadsAnItemOnceHoweverManyOfItsPropertiesAreAsked) {
  auto lReader = std::make_shared<TCountingReader>();
  // The reader accepts names ending in .counted alone, so leaving it registered does not disturb
  // tests that use other names.
  TPropertyReaders::Register(TPropertyReaderKind::prDocument, lReader);
  TTempDir lDir;
  const std::string lFirst = lDir / "a.counted", lSecond = lDir / "b.counted";
  WriteFile(lFirst, "1");
  WriteFile(lSecond, "2");
  TPropertyStore::ReleaseCurrent();
  EXPECT_EQ(GetShellPropertyText(lFirst, {KeyOf("System.Title")}, true), "Counted");
  EXPECT_EQ(GetShellPropertyText(lFirst, {KeyOf("System.Author")}, true), "Ann; Bo");
  // With false the texts of the keys are joined by CRLF in the order asked, and a key without a
  // value adds no empty line: System.Comment has none here, and the authors come before the title.
  EXPECT_EQ(GetShellPropertyText(lFirst, {KeyOf("System.Comment"), KeyOf("System.Author"), KeyOf("System.Title")},
                                 false),
            "Ann; Bo\r\nCounted");
  EXPECT_EQ(lReader->Reads, 1);
  EXPECT_EQ(GetShellPropertyText(lSecond, {KeyOf("System.Title")}, true), "Counted");
  EXPECT_EQ(lReader->Reads, 2);
  // Once the listing leaves the item, the next question reads it afresh.
  TPropertyStore::ReleaseCurrent();
  EXPECT_EQ(GetShellPropertyText(lSecond, {KeyOf("System.Title")}, true), "Counted");
  EXPECT_EQ(lReader->Reads, 3);
  // Names the reader does not accept are never handed to it.
  EXPECT_EQ(GetShellPropertyText(lDir / "c.txt", {KeyOf("System.Title")}, true), "");
  EXPECT_EQ(lReader->Reads, 3);
  TPropertyStore::ReleaseCurrent();
}

TEST(FileVersionText, ExecutablesByListOrWithoutExtensionAndOneCacheForAllThreads) {
  TTempDir lDir;
  const std::string lSample = PEFixture::AsString(PEFixture::SampleExecutable());
  struct TCase {
    const char* Name;
    std::string Content;
    std::string Version;  // of the File Version column
  };
  std::string lDamaged = lSample;
  // Cuts the file 40 bytes after the start of its version data, so the reader has to notice that
  // the data ends early.
  lDamaged.resize(PEFixture::TLayout::VERSION_INFO + 40);
  const TCase CASES[] = {
      {"tool.exe", lSample, "1.2.3.4"},
      {"tool", lSample, "1.2.3.4"},
      {"lib.DLL", lSample, "1.2.3.4"},
      {"lib.dll.old", lSample, "1.2.3.4"},
      // Not an executable by name: not looked at.
      {"tool.txt", lSample, ""},
      {"setup.exe", "no resource here", ""},
      {"cut.exe", lDamaged, ""},
      {"empty.exe", "", ""},
  };
  for (const TCase& lCase : CASES) {
    WriteFile(lDir / lCase.Name, lCase.Content);
    EXPECT_EQ(GetVersionText(lDir / lCase.Name), lCase.Version) << lCase.Name;
  }
  // The answer is kept: a file that changes keeps the version it was read with.
  WriteFile(lDir / "tool.exe", "replaced");
  // The file no longer holds a version, and the earlier answer came through GetVersionText, so
  // both functions draw on the same cache.
  EXPECT_EQ(GetFileVersionText(lDir / "tool.exe"), "1.2.3.4");
  // Many threads asking for many files at once all get the right answers.
  for (int i = 0; i < 16; ++i) WriteFile(lDir / ("t" + std::to_string(i) + ".exe"), i % 2 ? lSample : "x");
  std::atomic<int> lWrong{0};
  std::vector<std::thread> lThreads;
  for (int t = 0; t < 4; ++t)
    lThreads.emplace_back([&] {
      // Odd numbers hold the sample and even ones just x. All four threads walk the files in the
      // same order, so they can meet on names that are not cached yet.
      for (int i = 0; i < 16; ++i)
        if (GetFileVersionText(lDir / ("t" + std::to_string(i) + ".exe")) != (i % 2 ? "1.2.3.4" : "")) ++lWrong;
    });
  // The threads just count mismatches; the check waits for the joins, after which lWrong is final
  // and the captured locals are no longer in use.
  for (auto& lThread : lThreads) lThread.join();
  EXPECT_EQ(lWrong, 0);
}
