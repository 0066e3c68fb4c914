/*
 * Copies byte ranges out of memory, whole or not at all.
 */
#include "formats/Tarn.Formats.ByteSource.h"

#include <cstring>

bool TMemoryByteSource::ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) {
  // Subtracting after the first test avoids overflow in pOffset + pLength.
  if (pOffset > fBytes.size() || pLength > fBytes.size() - pOffset) return false;
  if (pLength > 0) std::memcpy(pBuffer, fBytes.data() + pOffset, pLength);
  return true;
}
