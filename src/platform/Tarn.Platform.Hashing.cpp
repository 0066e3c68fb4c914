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
  if (fAtEnd) return false;
  // A file whose status does not know its length is read to its end: a file
  // of /proc says 0 and holds text, an attribute of /sys says 4096 and holds
  // a line. Asking one byte more than the status promises finds the end
  // within the same view. A file of a real file system is read to the
  // length its status gave: had it grown meanwhile, its stamp says so.
  const int64_t lPromised = std::max<int64_t>(fSize - fOffset, 0);
  if (fSizeKnown && lPromised == 0) {
    fAtEnd = true;
    return false;
  }
  const size_t lWanted =
      fSizeKnown ? static_cast<size_t>(std::min<int64_t>(lPromised, VIEW_SIZE))
                 : static_cast<size_t>(std::clamp<int64_t>(lPromised + 1, MIN_READ_SIZE, VIEW_SIZE));
  std::vector<uint8_t>& lBuffer = ViewBuffer();
  if (lBuffer.size() < lWanted) lBuffer.resize(lWanted);
  int64_t lCount = ReadFileAt(fHandle, fOffset, lBuffer.data(), lWanted, pError);
  if (lCount < 0) return false;
  const size_t lRead = static_cast<size_t>(lCount);
  fOffset += static_cast<int64_t>(lRead);
  // Fewer bytes than asked: the end of the file.
  if (lRead < lWanted) {
    fAtEnd = true;
    if (fOffset < fSize) fTruncated = true;
  }
  if (lRead == 0) return false;
  fView = lBuffer.data();
  fViewLength = lRead;
  pData = lBuffer.data();
  pLength = lRead;
  return true;
}
