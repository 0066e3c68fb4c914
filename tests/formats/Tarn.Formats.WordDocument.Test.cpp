#include "formats/Tarn.Formats.WordDocument.h"

#include <string>

#include <gtest/gtest.h>

namespace {
std::string Little(uint64_t pValue, int pBytes) {
  std::string lBytes;
  for (int i = 0; i < pBytes; ++i) lBytes += static_cast<char>((pValue >> (8 * i)) & 0xFF);
  return lBytes;
}

// A FIB: its base (identifier, flags), 14 16-bit values, 22 32-bit values,
// and pPairs offset and length pairs, the DOP's at 0xF8.
std::string Fib(uint16_t pFlags, uint32_t pDopAt, uint32_t pDopLength, uint16_t pPairs = 93) {
  std::string lBase = Little(0xA5EC, 2) + Little(0xC1, 2) + std::string(6, '\0') + Little(pFlags, 2) + std::string(20, '\0');
  std::string lPairs(pPairs * 8, '\0');
  if (lPairs.size() >= 0xF8 + 8) lPairs.replace(0xF8, 8, Little(pDopAt, 4) + Little(pDopLength, 4));
  return lBase + Little(14, 2) + std::string(28, '\0') + Little(22, 2) + std::string(88, '\0') + Little(pPairs, 2) + lPairs;
}

// Document properties with the counts at their places.
std::string Dop(uint32_t pWords, uint32_t pCharacters, uint16_t pPages, uint32_t pParagraphs, uint32_t pLines) {
  return std::string(38, '\0') + Little(pWords, 4) + Little(pCharacters, 4) + Little(pPages, 2) + Little(pParagraphs, 4) +
         std::string(4, '\0') + Little(pLines, 4) + std::string(40, '\0');
}

TMemoryByteSource Source(const std::string& pBytes) {
  return TMemoryByteSource(std::vector<uint8_t>(pBytes.begin(), pBytes.end()));
}
}  // namespace

TEST(WordDocument, TheFibLocatesTheCountsInItsTableStream) {
  const std::string lTable = std::string(100, '\x55') + Dop(24, 128, 2, 3, 5);
  struct TCase {
    const char* Name;
    std::string Fib;
    bool Found, InTable1;
    std::optional<uint32_t> Words, Pages, Lines;
  };
  const TCase CASES[] = {
      {"table 1", Fib(0x0200, 100, 100), true, true, 24, 2, 5},
      {"table 0", Fib(0x0000, 100, 100), true, false, 24, 2, 5},
      // Properties that end before the line count: the counts they hold.
      {"short properties", Fib(0x0200, 100, 50), true, true, 24, 2, std::nullopt},
      // Past the end of the table stream.
      {"outside the table", Fib(0x0200, 1000, 100), true, true, std::nullopt, std::nullopt, std::nullopt},
      {"no properties", Fib(0x0200, 100, 0), false, false, std::nullopt, std::nullopt, std::nullopt},
      {"too few pairs", Fib(0x0200, 100, 100, 20), false, false, std::nullopt, std::nullopt, std::nullopt},
      {"not a FIB", "\xEC\xA4" + Fib(0x0200, 100, 100).substr(2), false, false, std::nullopt, std::nullopt, std::nullopt},
      {"cut", Fib(0x0200, 100, 100).substr(0, 200), false, false, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TMemoryByteSource lDocument = Source(lCase.Fib);
    std::optional<TWordDopPlace> lPlace = ReadWordDopPlace(lDocument);
    ASSERT_EQ(lPlace.has_value(), lCase.Found);
    if (!lPlace) continue;
    EXPECT_EQ(lPlace->InTable1, lCase.InTable1);
    TMemoryByteSource lTableSource = Source(lTable);
    TWordCounts lCounts = ReadWordCounts(lTableSource, *lPlace);
    EXPECT_EQ(lCounts.Words, lCase.Words);
    EXPECT_EQ(lCounts.Pages, lCase.Pages);
    EXPECT_EQ(lCounts.Lines, lCase.Lines);
  }
}
