// The parts of file handling that are the same on every system.
#include "platform/Tarn.Platform.Files.h"

TTarnFileTime UnixTimeToFileTime(int64_t pSeconds, uint32_t pNanoseconds) {
  // A file time is a signed 64-bit count; a time before 1601 or beyond that
  // count (some 29,000 years ahead) has no file time and is the empty date.
  int64_t lTicks;
  if (__builtin_mul_overflow(pSeconds, int64_t{10000000}, &lTicks) ||
      __builtin_add_overflow(lTicks, static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME), &lTicks) ||
      __builtin_add_overflow(lTicks, static_cast<int64_t>(pNanoseconds % 1000000000u) / 100, &lTicks))
    return 0;
  return lTicks > 0 ? static_cast<TTarnFileTime>(lTicks) : 0;
}

namespace TFileStreams {
bool NamedStreamsSize(const std::string& pPath, int64_t& pSize, TOSError& pError) {
  pSize = 0;
  std::vector<TStreamInfo> lStreams;
  if (!ListStreams(pPath, lStreams, pError)) return false;
  for (const TStreamInfo& lStream : lStreams) pSize += lStream.Size;
  return true;
}
}  // namespace TFileStreams
