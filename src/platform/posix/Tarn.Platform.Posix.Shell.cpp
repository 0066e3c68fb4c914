#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "formats/Tarn.Formats.PEVersion.h"
#include "platform/Tarn.Platform.Shell.h"
#include "platform/posix/Tarn.Platform.Posix.h"

#if defined(__SANITIZE_ADDRESS__)
// The shared MIME database stays loaded in GIO (in the readers' module) for
// the life of the process, by design; the leak checker is not to report it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\n"; }
#endif

bool TFileVersionInfo::Read(const std::string& pPath, TVersionStrings& pStrings) {
  int64_t lSize = 0;
  TOSError lError;
  int lFd = OpenRegularFileForReading(pPath, lSize, lError);
  if (lFd < 0) return false;
  TDescriptorByteSource lSource(lFd, static_cast<uint64_t>(lSize), true);
  return ReadPEVersionStrings(lSource, pStrings);
}

bool TVolumeInfo::GetSpace(const std::string& pPath, uint64_t& pFree, uint64_t& pTotal, TOSError& pError) {
  struct statvfs lVolume {};
  TPathAt lAt(pPath);
  if (!lAt.IsOpen() || statvfs(lAt.Path().c_str(), &lVolume) != 0) {
    pError = ErrnoToOSError(errno);
    return false;
  }
  pError = {};
  pFree = static_cast<uint64_t>(lVolume.f_bavail) * lVolume.f_frsize;
  pTotal = static_cast<uint64_t>(lVolume.f_blocks) * lVolume.f_frsize;
  return true;
}
