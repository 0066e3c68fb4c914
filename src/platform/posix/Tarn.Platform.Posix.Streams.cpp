/*
 * Lists the extended attributes of a path as streams, each with its name and the size of its
 * value. The names are fetched in one block, sized by a first call, and each value is then only
 * measured, not read.
 */
#include <sys/xattr.h>

#include <cerrno>
#include <vector>

#include "platform/Tarn.Platform.Files.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace TFileStreams {
bool ListStreams(const std::string& pPath, std::vector<TStreamInfo>& pStreams, TOSError& pError) {
  pStreams.clear();
  pError = {};
  TPathAt lAt(pPath);
  if (!lAt.IsOpen()) {
    pError = ErrnoToOSError(errno);
    return false;
  }
  const char* lPath = lAt.Path().c_str();
  std::vector<char> lNames;
  for (;;) {
    ssize_t lLength = llistxattr(lPath, nullptr, 0);
    if (lLength < 0) {
      // A file system without extended attributes counts as success with an empty list.
      if (errno == ENOTSUP) return true;
      pError = ErrnoToOSError(errno);
      return false;
    }
    if (lLength == 0) return true;
    lNames.resize(static_cast<size_t>(lLength));
    lLength = llistxattr(lPath, lNames.data(), lNames.size());
    if (lLength >= 0) {
      lNames.resize(static_cast<size_t>(lLength));
      break;
    }
    // ERANGE means the list grew between the two calls, so the size is asked again.
    if (errno != ERANGE) {
      pError = ErrnoToOSError(errno);
      return false;
    }
  }
  // Names lie end to end, each closed by a NUL: "user.a" advances i by 7.
  for (size_t i = 0; i < lNames.size();) {
    TStreamInfo lStream;
    lStream.Name = lNames.data() + i;
    ssize_t lValueSize = lgetxattr(lPath, lStream.Name.c_str(), nullptr, 0);
    // An attribute whose size cannot be read is still listed, with size 0.
    lStream.Size = lValueSize > 0 ? lValueSize : 0;
    // The file system keeps no allocation figure per attribute.
    lStream.AllocationSize = lStream.Size;
    i += lStream.Name.size() + 1;
    pStreams.push_back(std::move(lStream));
  }
  return true;
}
}  // namespace TFileStreams
