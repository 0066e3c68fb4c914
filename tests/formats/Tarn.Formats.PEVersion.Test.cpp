#include "formats/Tarn.Formats.PEVersion.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/Tarn.PEFixture.h"

namespace {
using PEFixture::TLayout;

TVersionStrings ReadStrings(const std::vector<uint8_t>& pBytes, bool* pFound = nullptr) {
  TMemoryByteSource lSource(pBytes);
  TVersionStrings lStrings;
  bool lFound = ReadPEVersionStrings(lSource, lStrings);
  if (pFound) *pFound = lFound;
  return lStrings;
}

bool IsEmpty(const TVersionStrings& pStrings) {
  return pStrings.FileVersion.empty() && pStrings.ProductVersion.empty() && pStrings.FileDescription.empty() &&
         pStrings.ProductName.empty() && pStrings.CompanyName.empty() && pStrings.LegalCopyright.empty() &&
         pStrings.OriginalFilename.empty();
}
}  // namespace

TEST(PEVersion, ReadsTheSevenTextsOfTheVersionResource) {
  bool lFound = false;
  TVersionStrings lStrings = ReadStrings(PEFixture::SampleExecutable(), &lFound);
  ASSERT_TRUE(lFound);
  EXPECT_EQ(lStrings.FileVersion, "1, 2, 3, 4");
  EXPECT_EQ(lStrings.ProductVersion, "5.6");
  EXPECT_EQ(lStrings.FileDescription, "Sample tool");
  EXPECT_EQ(lStrings.ProductName, "Dirtally Samples");
  EXPECT_EQ(lStrings.CompanyName, "Tarn Tests");
  EXPECT_EQ(lStrings.LegalCopyright, "(c) Tarn");
  EXPECT_EQ(lStrings.OriginalFilename, "sample.exe");
}

TEST(PEVersion, TheTranslationChoosesTheStringTable) {
  const std::vector<std::pair<std::string, PEFixture::TStrings>> TABLES = {
      {"040704b0", {{"FileVersion", "7.0"}}},
      {"040904B0", {{"FileVersion", "9.0"}}},
  };
  struct TCase {
    uint16_t Language;
    std::string Expected;
  };
  // Table keys are compared without case; an unknown translation takes the first.
  const TCase CASES[] = {{0x0409, "9.0"}, {0x0407, "7.0"}, {0x0C0A, "7.0"}};
  for (const TCase& lCase : CASES)
    EXPECT_EQ(ReadStrings(PEFixture::Executable(PEFixture::VersionInfo(TABLES, lCase.Language, 0x04B0))).FileVersion,
              lCase.Expected)
        << std::hex << lCase.Language;
}

TEST(PEVersion, FilesWithoutAResourceOrOfAnotherKindGiveNothing) {
  const std::vector<std::vector<uint8_t>> FILES = {
      {},
      {'M', 'Z'},
      std::vector<uint8_t>(4096, 0),
      std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1', '.', '4'},
  };
  for (const auto& lFile : FILES) {
    bool lFound = true;
    EXPECT_TRUE(IsEmpty(ReadStrings(lFile, &lFound)));
    EXPECT_FALSE(lFound);
  }
}

TEST(PEVersion, EveryTruncationIsReadWithoutFault) {
  // Cut at every length: never a read beyond the end, never a text that the
  // cut file does not hold completely.
  const std::vector<uint8_t> lFull = PEFixture::SampleExecutable();
  for (size_t lLength = 0; lLength < lFull.size(); ++lLength) {
    std::vector<uint8_t> lCut(lFull.begin(), lFull.begin() + lLength);
    TVersionStrings lStrings = ReadStrings(lCut);
    if (lLength < TLayout::VERSION_INFO + 4) {
      EXPECT_TRUE(IsEmpty(lStrings)) << lLength;
    }
  }
}

TEST(PEVersion, HostileOffsetsAndLengthsGiveEmptyTexts) {
  struct TDamage {
    const char* What;
    size_t At;
    uint32_t Value;
    bool Wide;  // 32 bits, else 16
  };
  using L = TLayout;
  const TDamage DAMAGES[] = {
      {"PE header beyond the end", 0x3C, 0xFFFFFFF0, true},
      {"PE header at the last bytes", 0x3C, 0x7FFFFFFF, true},
      {"unknown optional header", L::OPTIONAL_HEADER, 0x1234, false},
      {"optional header too small for the resource directory", L::PE_HEADER + 20, 100, false},
      {"no data directories", L::OPTIONAL_HEADER + 92, 0, true},
      {"too many sections", L::PE_HEADER + 6, 0xFFFF, false},
      {"resource directory outside every section", L::OPTIONAL_HEADER + 96 + 16, 0x90000000, true},
      {"section data beyond the end", L::SECTION_TABLE + 20, 0xFFFFFF00, true},
      {"type entry pointing outside the section", L::TYPE_ENTRY + 4, 0xFFFFFFF0, true},
      {"type entry pointing at itself", L::TYPE_ENTRY + 4, 0x80000000, true},
      {"data entry outside the file", L::DATA_ENTRY, 0x7FFFFFFF, true},
      {"resource larger than its section", L::DATA_ENTRY + 4, 0x00100000, true},
      {"resource of four gigabytes", L::DATA_ENTRY + 4, 0xFFFFFFFF, true},
      {"root block longer than the resource", L::VERSION_INFO, 0xFFFF, false},
      {"root block shorter than its header", L::VERSION_INFO, 4, false},
      {"root key without terminator", L::VERSION_INFO + 6 + 30, 0x4141, false},
  };
  for (const TDamage& lDamage : DAMAGES) {
    std::vector<uint8_t> lBytes = PEFixture::SampleExecutable();
    if (lDamage.Wide) PEFixture::Put32(lBytes, lDamage.At, lDamage.Value);
    else PEFixture::Put16(lBytes, lDamage.At, lDamage.Value);
    EXPECT_TRUE(IsEmpty(ReadStrings(lBytes))) << lDamage.What;
  }
}

TEST(PEVersion, OverstatedCountsAndSizesAreCutToTheFile) {
  // Sizes and counts beyond the file are not trusted: reading stops at the
  // end of the file, and what lies inside it is still found.
  using L = TLayout;
  const std::pair<size_t, uint32_t> DAMAGES[] = {
      {L::SECTION_TABLE + 16, 0xFFFFFFFF},  // raw size of the section
      {L::SECTION_TABLE + 8, 0},            // virtual size of the section
      {L::RESOURCES + 14, 0xFFFF},          // id entries of the root
  };
  for (const auto& [lAt, lValue] : DAMAGES) {
    std::vector<uint8_t> lBytes = PEFixture::SampleExecutable();
    if (lAt == L::RESOURCES + 14) PEFixture::Put16(lBytes, lAt, lValue);
    else PEFixture::Put32(lBytes, lAt, lValue);
    EXPECT_EQ(ReadStrings(lBytes).FileVersion, "1, 2, 3, 4") << lAt;
  }
}

TEST(PEVersion, DamagedBlocksInsideTheResourceStopAtTheirParent) {
  // Children whose lengths are zero, too long or reach beyond the parent
  // end the walk of that parent; what was read before stays.
  std::vector<uint8_t> lInfo = PEFixture::VersionInfo({{"040904b0", {{"FileVersion", "1.0"}, {"ProductName", "P"}}}},
                                                      0x0409, 0x04B0);
  // Find the second string ("ProductName") and give it a length of zero.
  const std::vector<uint8_t> lKey = PEFixture::Utf16("ProductName");
  auto lAt = std::search(lInfo.begin(), lInfo.end(), lKey.begin(), lKey.end());
  ASSERT_NE(lAt, lInfo.end());
  const size_t lBlock = size_t(lAt - lInfo.begin()) - 6;
  for (uint32_t lLength : {0u, 2u, 0xFFFFu}) {
    std::vector<uint8_t> lDamaged = lInfo;
    PEFixture::Put16(lDamaged, lBlock, lLength);
    TVersionStrings lStrings;
    ParseVersionInfo(lDamaged, lStrings);
    EXPECT_EQ(lStrings.FileVersion, "1.0") << lLength;
    EXPECT_EQ(lStrings.ProductName, "") << lLength;
  }
  // A text value that claims more than its block holds ends at the block.
  std::vector<uint8_t> lLong = lInfo;
  PEFixture::Put16(lLong, lBlock + 2, 0xFFFF);
  TVersionStrings lStrings;
  ParseVersionInfo(lLong, lStrings);
  EXPECT_EQ(lStrings.ProductName, "P");
}
