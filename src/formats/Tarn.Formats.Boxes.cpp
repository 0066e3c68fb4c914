/*
 * Decodes one box header and turns its relative size into absolute payload and end offsets, from
 * which walks step to the next box.
 */
#include "formats/Tarn.Formats.Boxes.h"

namespace {
uint64_t BigEndian(const uint8_t* pBytes, size_t pCount) {
  uint64_t lValue = 0;
  for (size_t i = 0; i < pCount; ++i) lValue = (lValue << 8) | pBytes[i];
  return lValue;
}
}  // namespace

bool ReadBox(TBoundedReader& pReader, uint64_t pAt, uint64_t pEnd, TBox& pBox) {
  if (!pReader.Visit() || pAt > pEnd || pEnd - pAt < 8) return false;
  uint8_t lHeader[16];
  if (!pReader.Read(pAt, lHeader, 8)) return false;
  uint64_t lSize = BigEndian(lHeader, 4);
  uint64_t lHeaderSize = 8;
  std::memcpy(pBox.Type, lHeader + 4, 4);
  if (lSize == 1) {
    if (pEnd - pAt < 16 || !pReader.Read(pAt + 8, lHeader + 8, 8)) return false;
    lSize = BigEndian(lHeader + 8, 8);
    lHeaderSize = 16;
  } else if (lSize == 0) {
    lSize = pEnd - pAt;
  }
  // A box at least as long as its header ends past pAt, so a walk advances; comparing with the
  // remainder keeps pAt + lSize from overflowing.
  if (lSize < lHeaderSize || lSize > pEnd - pAt) return false;
  pBox.Payload = pAt + lHeaderSize;
  pBox.End = pAt + lSize;
  return true;
}
