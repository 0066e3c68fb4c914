#include "formats/Tarn.Formats.WordDocument.h"

namespace {
constexpr uint16_t FIB_IDENTIFIER = 0xA5EC;
// The FIB's base is 32 bytes; its flags hold the table stream's choice.
constexpr uint64_t FIB_BASE = 32, FLAGS_AT = 10;
constexpr uint16_t WHICH_TABLE = 0x0200;
// fcDop and lcbDop in the FIB's table of offsets and lengths.
constexpr uint64_t DOP_ENTRY = 0xF8;

std::optional<uint64_t> Little(IByteSource& pSource, uint64_t pAt, size_t pBytes) {
  uint8_t lBytes[4];
  if (pAt > pSource.Size() || pSource.Size() - pAt < pBytes || !pSource.ReadAt(pAt, lBytes, pBytes))
    return std::nullopt;
  uint64_t lValue = 0;
  for (size_t i = pBytes; i-- > 0;) lValue = (lValue << 8) | lBytes[i];
  return lValue;
}
}  // namespace

std::optional<TWordDopPlace> ReadWordDopPlace(IByteSource& pWordDocument) {
  if (Little(pWordDocument, 0, 2) != FIB_IDENTIFIER) return std::nullopt;
  auto lFlags = Little(pWordDocument, FLAGS_AT, 2);
  if (!lFlags) return std::nullopt;
  // Three arrays follow the base, each after its count: 16-bit values,
  // 32-bit values, and pairs of 32-bit offsets and lengths.
  uint64_t lAt = FIB_BASE;
  auto lShorts = Little(pWordDocument, lAt, 2);
  if (!lShorts) return std::nullopt;
  lAt += 2 + *lShorts * 2;
  auto lLongs = Little(pWordDocument, lAt, 2);
  if (!lLongs) return std::nullopt;
  lAt += 2 + *lLongs * 4;
  auto lPairs = Little(pWordDocument, lAt, 2);
  if (!lPairs || *lPairs * 8 < DOP_ENTRY + 8) return std::nullopt;
  lAt += 2;
  auto lOffset = Little(pWordDocument, lAt + DOP_ENTRY, 4), lLength = Little(pWordDocument, lAt + DOP_ENTRY + 4, 4);
  if (!lOffset || !lLength || *lLength == 0) return std::nullopt;
  return TWordDopPlace{(*lFlags & WHICH_TABLE) != 0, static_cast<uint32_t>(*lOffset), static_cast<uint32_t>(*lLength)};
}

TWordCounts ReadWordCounts(IByteSource& pTable, const TWordDopPlace& pPlace) {
  TWordCounts lCounts;
  // Offsets in the properties: cWords, cCh, cPg (16 bits), cParas, cLines.
  auto lCount = [&](uint64_t pAt, size_t pBytes) -> std::optional<uint32_t> {
    if (pAt + pBytes > pPlace.Length) return std::nullopt;
    auto lValue = Little(pTable, uint64_t(pPlace.Offset) + pAt, pBytes);
    if (!lValue) return std::nullopt;
    return static_cast<uint32_t>(*lValue);
  };
  lCounts.Words = lCount(38, 4);
  lCounts.Characters = lCount(42, 4);
  lCounts.Pages = lCount(46, 2);
  lCounts.Paragraphs = lCount(48, 4);
  lCounts.Lines = lCount(56, 4);
  return lCounts;
}
