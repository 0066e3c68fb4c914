#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <cerrno>

#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Hashing.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "platform/posix/Tarn.Platform.Posix.Smb.h"

namespace {
constexpr uint32_t ALGORITHM_MD5 = 0x8003;
constexpr uint32_t ALGORITHM_SHA256 = 0x800C;

class TEvpComputation : public THashComputation {
 public:
  explicit TEvpComputation(EVP_MD_CTX* pContext) : fContext(pContext) {}
  // The computation owns the context it was given, finished or not.
  ~TEvpComputation() override { EVP_MD_CTX_free(fContext); }
  bool Update(const void* pData, size_t pLength) override {
    return EVP_DigestUpdate(fContext, pData, pLength) == 1;
  }
  bool Finish(uint8_t* pDigest, size_t pLength) override {
    // EVP_DigestFinal_ex writes the whole digest without knowing the buffer's size, so pLength
    // must match exactly beforehand: 16 for MD5, 32 for SHA-256.
    if (static_cast<size_t>(EVP_MD_CTX_get_size(fContext)) != pLength) return false;
    unsigned int lWritten = 0;
    return EVP_DigestFinal_ex(fContext, pDigest, &lWritten) == 1 && lWritten == pLength;
  }

 private:
  EVP_MD_CTX* fContext;
};

// In file times, as a walk's status holds them, so that the two compare.
TFileStamp StampOf(const struct stat& pStatus) {
  return {static_cast<int64_t>(UnixTimeToFileTime(pStatus.st_ctim.tv_sec, static_cast<uint32_t>(pStatus.st_ctim.tv_nsec))),
          static_cast<int64_t>(UnixTimeToFileTime(pStatus.st_mtim.tv_sec, static_cast<uint32_t>(pStatus.st_mtim.tv_nsec))),
          static_cast<int64_t>(pStatus.st_size)};
}
}  // namespace

std::unique_ptr<TMappedFileReader> TMappedFileReader::Open(const std::string& pPath, TOSError& pError,
                                                          const TSeenFile& pSeen) {
  int64_t lSize = 0;
  if (pPath.starts_with("//")) {
    intptr_t lHandle = TSmbFiles::OpenFile(pPath, lSize, pError);
    if (lHandle == -1) return nullptr;
    return std::unique_ptr<TMappedFileReader>(new TMappedFileReader(lHandle, lSize));
  }
  // The item itself is hashed: a symbolic link has no content of its own.
  struct stat lStatus {};
  // With the walk's status, the open file's is asked only once it is read,
  // to see whether it changed meanwhile.
  const bool lSeen = pSeen.Regular && pSeen.Stamped;
  int lFd = OpenRegularFileForReading(pPath, lSize, pError, false, &lStatus, pSeen.Regular, !lSeen);
  if (lFd < 0) return nullptr;
  if (lSeen) lSize = pSeen.Stamp.Size;
  // Read-ahead matters only to a file that takes more than one read.
  if (lSize > static_cast<int64_t>(VIEW_SIZE)) posix_fadvise(lFd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<TMappedFileReader> lReader(new TMappedFileReader(lFd, lSize));
  lReader->fOpenedStamp = lSeen ? pSeen.Stamp : StampOf(lStatus);
  lReader->fStamped = true;
  // A file without any storage (those of /proc and /sys) may hold more or
  // less than its status says.
  lReader->fSizeKnown = lSeen ? pSeen.SizeKnown : lStatus.st_blocks > 0;
  return lReader;
}

bool TMappedFileReader::Stamp(TFileStamp& pStamp) const {
  if (TSmbFiles::IsSmbHandle(fHandle)) return false;
  struct stat lStatus;
  if (fstat(static_cast<int>(fHandle), &lStatus) != 0) return false;
  pStamp = StampOf(lStatus);
  // What was opened in place of a regular file the walk saw (a folder or a
  // FIFO put under its name meanwhile) has no stamp that matches.
  if (!S_ISREG(lStatus.st_mode)) pStamp.ChangeTime = -1;
  return true;
}

TMappedFileReader::~TMappedFileReader() {
  ReleaseView();
  if (TSmbFiles::IsSmbHandle(fHandle)) TSmbFiles::Close(fHandle);
  else close(static_cast<int>(fHandle));
}

std::unique_ptr<THashComputation> THashComputation::Create(uint32_t pAlgorithmId) {
  // Fetched once: an implicit fetch on every file costs more than hashing
  // a small one.
  static EVP_MD* const sMD5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sSHA256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const EVP_MD* lDigest = pAlgorithmId == ALGORITHM_MD5      ? sMD5
                          : pAlgorithmId == ALGORITHM_SHA256 ? sSHA256
                                                             : nullptr;
  // Reached for an unknown id, and also when OpenSSL could not supply the digest; that failed
  // fetch is kept and not retried.
  if (lDigest == nullptr) return nullptr;
  EVP_MD_CTX* lContext = EVP_MD_CTX_new();
  if (lContext == nullptr) return nullptr;
  // Until a TEvpComputation holds the context, a failure here must free it by hand.
  if (EVP_DigestInit_ex(lContext, lDigest, nullptr) != 1) {
    EVP_MD_CTX_free(lContext);
    return nullptr;
  }
  return std::make_unique<TEvpComputation>(lContext);
}
