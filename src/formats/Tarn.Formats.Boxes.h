// Reading files built of boxes (MP4, QuickTime, HEIF): each box a 32-bit
// big-endian size (1: a 64-bit size follows the type; 0: up to the end of
// what holds it) and a four-letter type.
#pragma once

#include <cstdint>
#include <cstring>

#include "formats/Tarn.Formats.ByteSource.h"

// Reads of a file's bytes that stay inside it, counting the elements a walk
// visits so that a hostile file cannot keep it going.
class TBoundedReader {
 public:
  TBoundedReader(IByteSource& pSource, int pMaxElements)
      : fSource(pSource), fSize(pSource.Size()), fMaxElements(pMaxElements) {}
  uint64_t Size() const { return fSize; }
  bool Read(uint64_t pOffset, void* pBuffer, size_t pLength) {
    if (pOffset > fSize || pLength > fSize - pOffset) return false;
    return fSource.ReadAt(pOffset, pBuffer, pLength);
  }
  // Counts one more element visited; false once the walk has seen too many.
  bool Visit() { return ++fVisited <= fMaxElements; }

 private:
  IByteSource& fSource;
  uint64_t fSize;
  int fMaxElements;
  int fVisited = 0;
};

struct TBox {
  char Type[4];
  uint64_t Payload, End;
  bool Is(const char* pType) const { return std::memcmp(Type, pType, 4) == 0; }
};

// The box at pAt inside [.., pEnd); false when it does not fit or the walk
// has visited too many elements.
bool ReadBox(TBoundedReader& pReader, uint64_t pAt, uint64_t pEnd, TBox& pBox);

// Calls pVisit for each box in [pStart, pEnd) until it answers false or a
// box does not fit.
template <typename TVisit>
void ForEachBox(TBoundedReader& pReader, uint64_t pStart, uint64_t pEnd, TVisit pVisit) {
  TBox lBox;
  for (uint64_t lAt = pStart; lAt < pEnd && ReadBox(pReader, lAt, pEnd, lBox); lAt = lBox.End)
    if (!pVisit(lBox)) return;
}
