// The parts of reading a file for its digest that are the same on every
// system.
#include "platform/Tarn.Platform.Hashing.h"

#include <algorithm>
#include <vector>

#include "platform/Tarn.Platform.RandomAccess.h"

namespace {
// The views are read into one buffer that the walk reuses: a mapping of a
// file that another process truncates meanwhile ends the reader (SIGBUS, or
// a fault when the view is touched), and for the many small files of a tree
// a read costs less than a mapping.
std::vector<uint8_t>& ViewBuffer() {
  thread_local std::vector<uint8_t> sBuffer;
  return sBuffer;
}
}  // namespace

void TMappedFileReader::ReleaseView() {
  fView = nullptr;
  fViewLength = 0;
}

bool TMappedFileReader::NextView(const uint8_t*& pData, size_t& pLength, TOSError& pError) {
  pError = {};
  ReleaseView();
  pData = nullptr;
  pLength = 0;
  if (fOffset >= fSize) return false;
  size_t lWanted = static_cast<size_t>(std::min<int64_t>(VIEW_SIZE, fSize - fOffset));
  std::vector<uint8_t>& lBuffer = ViewBuffer();
  if (lBuffer.size() < lWanted) lBuffer.resize(lWanted);
  int64_t lCount = ReadFileAt(fHandle, fOffset, lBuffer.data(), lWanted, pError);
  if (lCount < 0) return false;
  size_t lRead = static_cast<size_t>(lCount);
  // A short read: the file got shorter since it was opened.
  if (lRead < lWanted) fTruncated = true;
  if (lRead == 0) {
    fSize = fOffset;
    return false;
  }
  fView = lBuffer.data();
  fViewLength = lRead;
  fOffset += static_cast<int64_t>(lRead);
  if (lRead < lWanted) fSize = fOffset;
  pData = lBuffer.data();
  pLength = lRead;
  return true;
}
