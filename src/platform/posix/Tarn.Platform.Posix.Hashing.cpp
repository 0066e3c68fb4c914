#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <cerrno>

#include "platform/Tarn.Platform.Hashing.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
constexpr uint32_t ALGORITHM_MD5 = 0x8003;
constexpr uint32_t ALGORITHM_SHA256 = 0x800C;

class TEvpComputation : public THashComputation {
 public:
  explicit TEvpComputation(EVP_MD_CTX* pContext) : fContext(pContext) {}
  ~TEvpComputation() override { EVP_MD_CTX_free(fContext); }
  bool Update(const void* pData, size_t pLength) override {
    return EVP_DigestUpdate(fContext, pData, pLength) == 1;
  }
  bool Finish(uint8_t* pDigest, size_t pLength) override {
    if (static_cast<size_t>(EVP_MD_CTX_get_size(fContext)) != pLength) return false;
    unsigned int lWritten = 0;
    return EVP_DigestFinal_ex(fContext, pDigest, &lWritten) == 1 && lWritten == pLength;
  }

 private:
  EVP_MD_CTX* fContext;
};
}  // namespace

std::unique_ptr<TMappedFileReader> TMappedFileReader::Open(const std::string& pPath, TOSError& pError) {
  int64_t lSize = 0;
  int lFd = OpenRegularFileForReading(pPath, lSize, pError);
  if (lFd < 0) return nullptr;
  posix_fadvise(lFd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<TMappedFileReader>(new TMappedFileReader(lFd, lSize));
}

TMappedFileReader::~TMappedFileReader() {
  ReleaseView();
  close(static_cast<int>(fHandle));
}

void TMappedFileReader::ReleaseView() {
  fView = nullptr;
  fViewLength = 0;
}

namespace {
// The views are read into one buffer that the walk reuses: a mapping of a
// file that another process truncates meanwhile ends the reader with SIGBUS,
// and for the many small files of a tree a read costs less than a mapping.
std::vector<uint8_t>& ViewBuffer() {
  thread_local std::vector<uint8_t> sBuffer;
  return sBuffer;
}
}  // namespace

bool TMappedFileReader::NextView(const uint8_t*& pData, size_t& pLength, TOSError& pError) {
  pError = {};
  ReleaseView();
  pData = nullptr;
  pLength = 0;
  if (fOffset >= fSize) return false;
  size_t lWanted = static_cast<size_t>(std::min<int64_t>(VIEW_SIZE, fSize - fOffset));
  std::vector<uint8_t>& lBuffer = ViewBuffer();
  if (lBuffer.size() < lWanted) lBuffer.resize(lWanted);
  size_t lRead = 0;
  while (lRead < lWanted) {
    ssize_t lCount = pread(static_cast<int>(fHandle), lBuffer.data() + lRead, lWanted - lRead,
                           fOffset + static_cast<off_t>(lRead));
    if (lCount < 0 && errno == EINTR) continue;
    if (lCount < 0) {
      pError = ErrnoToOSError(errno);
      return false;
    }
    if (lCount == 0) break;  // the file got shorter since it was opened
    lRead += static_cast<size_t>(lCount);
  }
  if (lRead == 0) {
    fTruncated = true;
    fSize = fOffset;
    return false;
  }
  fView = lBuffer.data();
  fViewLength = lRead;
  fOffset += static_cast<int64_t>(lRead);
  if (lRead < lWanted) {
    fTruncated = true;
    fSize = fOffset;
  }
  pData = lBuffer.data();
  pLength = lRead;
  return true;
}

std::unique_ptr<THashComputation> THashComputation::Create(uint32_t pAlgorithmId) {
  // Fetched once: an implicit fetch on every file costs more than hashing
  // a small one.
  static EVP_MD* const sMD5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sSHA256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const EVP_MD* lDigest = pAlgorithmId == ALGORITHM_MD5      ? sMD5
                          : pAlgorithmId == ALGORITHM_SHA256 ? sSHA256
                                                             : nullptr;
  if (lDigest == nullptr) return nullptr;
  EVP_MD_CTX* lContext = EVP_MD_CTX_new();
  if (lContext == nullptr) return nullptr;
  if (EVP_DigestInit_ex(lContext, lDigest, nullptr) != 1) {
    EVP_MD_CTX_free(lContext);
    return nullptr;
  }
  return std::make_unique<TEvpComputation>(lContext);
}
