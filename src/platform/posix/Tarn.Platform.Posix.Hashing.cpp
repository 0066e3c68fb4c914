#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Tarn.Platform.Hashing.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
constexpr uint32_t ALGORITHM_MD5 = 0x8003;
constexpr uint32_t ALGORITHM_SHA256 = 0x800C;

int OpenForReading(const char* pPath, int pFlags) {
  int lFd;
  do {
    lFd = open(pPath, pFlags);
  } while (lFd < 0 && errno == EINTR);
  return lFd;
}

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
  pError = {};
  // Asked first by name, so that a FIFO or a device is never opened.
  struct stat lStatus {};
  if (stat(pPath.c_str(), &lStatus) != 0) {
    pError = ErrnoToOSError(errno);
    return nullptr;
  }
  if (!S_ISREG(lStatus.st_mode)) {
    pError = ErrnoToOSError(S_ISDIR(lStatus.st_mode) ? EISDIR : EINVAL);
    return nullptr;
  }
  // O_NONBLOCK in case the name was replaced by a FIFO meanwhile; O_NOATIME
  // is allowed to the owner and to a process with CAP_FOWNER only.
  constexpr int FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int lFd = OpenForReading(pPath.c_str(), FLAGS | O_NOATIME);
  if (lFd < 0 && errno == EPERM) lFd = OpenForReading(pPath.c_str(), FLAGS);
  if (lFd < 0) {
    pError = ErrnoToOSError(errno);
    return nullptr;
  }
  if (fstat(lFd, &lStatus) != 0 || !S_ISREG(lStatus.st_mode)) {
    pError = ErrnoToOSError(EINVAL);
    close(lFd);
    return nullptr;
  }
  posix_fadvise(lFd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<TMappedFileReader>(new TMappedFileReader(lFd, lStatus.st_size));
}

TMappedFileReader::~TMappedFileReader() {
  ReleaseView();
  close(static_cast<int>(fHandle));
}

void TMappedFileReader::ReleaseView() {
  if (fView != nullptr) munmap(fView, fViewLength);
  fView = nullptr;
  fViewLength = 0;
}

bool TMappedFileReader::NextView(const uint8_t*& pData, size_t& pLength, TOSError& pError) {
  pError = {};
  ReleaseView();
  pData = nullptr;
  pLength = 0;
  if (fOffset >= fSize) return false;
  // VIEW_SIZE is a multiple of every page size, so each view starts on one.
  size_t lLength = static_cast<size_t>(std::min<int64_t>(VIEW_SIZE, fSize - fOffset));
  void* lView = mmap(nullptr, lLength, PROT_READ, MAP_SHARED, static_cast<int>(fHandle), fOffset);
  if (lView == MAP_FAILED) {
    pError = ErrnoToOSError(errno);
    return false;
  }
  madvise(lView, lLength, MADV_SEQUENTIAL);
  fView = lView;
  fViewLength = lLength;
  fOffset += static_cast<int64_t>(lLength);
  pData = static_cast<const uint8_t*>(lView);
  pLength = lLength;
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
