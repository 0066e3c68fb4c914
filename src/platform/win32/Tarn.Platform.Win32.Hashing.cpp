#include "platform/win32/Tarn.Platform.Win32.h"

#include <wincrypt.h>

#include <algorithm>
#include <vector>

#include "platform/Tarn.Platform.Hashing.h"

namespace {
// The provider of the process: acquired on first need, kept to the end.
// When none is obtained, every computation fails.
HCRYPTPROV Provider() {
  static HCRYPTPROV sProvider = [] {
    HCRYPTPROV lProvider = 0;
    if (!CryptAcquireContextW(&lProvider, nullptr, nullptr, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET))
      lProvider = 0;
    return lProvider;
  }();
  return sProvider;
}

class TCryptComputation : public THashComputation {
 public:
  explicit TCryptComputation(HCRYPTHASH pHash) : fHash(pHash) {}
  ~TCryptComputation() override { CryptDestroyHash(fHash); }
  bool Update(const void* pData, size_t pLength) override {
    const BYTE* lData = static_cast<const BYTE*>(pData);
    while (pLength > 0) {
      DWORD lChunk = static_cast<DWORD>(std::min<size_t>(pLength, 0x40000000));
      if (!CryptHashData(fHash, lData, lChunk, 0)) return false;
      lData += lChunk;
      pLength -= lChunk;
    }
    return true;
  }
  bool Finish(uint8_t* pDigest, size_t pLength) override {
    DWORD lLength = static_cast<DWORD>(pLength);
    return CryptGetHashParam(fHash, HP_HASHVAL, pDigest, &lLength, 0) && lLength == pLength;
  }

 private:
  HCRYPTHASH fHash;
};

HANDLE OpenForHashing(const std::wstring& pPath, DWORD pAccess) {
  return CreateFileW(pPath.c_str(), pAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}
}  // namespace

std::unique_ptr<TMappedFileReader> TMappedFileReader::Open(const std::string& pPath, TOSError& pError) {
  pError = {};
  std::wstring lPath = SystemPath(pPath);
  // Write-attributes access lets the times be kept; without it reading may
  // still be allowed.
  HANDLE lFile = OpenForHashing(lPath, GENERIC_READ | FILE_WRITE_ATTRIBUTES);
  if (lFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    lFile = OpenForHashing(lPath, GENERIC_READ);
  if (lFile == INVALID_HANDLE_VALUE) {
    pError = LastWin32Error();
    return nullptr;
  }
  // All bits set: the system leaves these times as they are for this handle.
  FILETIME lKeep{0xFFFFFFFF, 0xFFFFFFFF};
  SetFileTime(lFile, nullptr, &lKeep, &lKeep);
  int64_t lSize = 0;
  if (!RegularFileSizeOrClose(lFile, lSize, pError)) return nullptr;
  return std::unique_ptr<TMappedFileReader>(new TMappedFileReader(reinterpret_cast<intptr_t>(lFile), lSize));
}

TMappedFileReader::~TMappedFileReader() {
  ReleaseView();
  CloseHandle(reinterpret_cast<HANDLE>(fHandle));
}

void TMappedFileReader::ReleaseView() {
  fView = nullptr;
  fViewLength = 0;
}

namespace {
// The views are read into one buffer that the walk reuses: a view of a
// mapping whose file another process truncates meanwhile faults when it is
// touched, and for the many small files of a tree a read costs less than a
// mapping.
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
    // The offset of each read is given, as pread does: the handle's own
    // position is not relied on.
    uint64_t lOffset = static_cast<uint64_t>(fOffset) + lRead;
    OVERLAPPED lAt{};
    lAt.Offset = static_cast<DWORD>(lOffset & 0xFFFFFFFF);
    lAt.OffsetHigh = static_cast<DWORD>(lOffset >> 32);
    DWORD lCount = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(fHandle), lBuffer.data() + lRead,
                  static_cast<DWORD>(lWanted - lRead), &lCount, &lAt)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      pError = LastWin32Error();
      return false;
    }
    if (lCount == 0) break;  // the file got shorter since it was opened
    lRead += lCount;
  }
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

std::unique_ptr<THashComputation> THashComputation::Create(uint32_t pAlgorithmId) {
  if (pAlgorithmId != CALG_MD5 && pAlgorithmId != CALG_SHA_256) return nullptr;
  HCRYPTPROV lProvider = Provider();
  if (lProvider == 0) return nullptr;
  HCRYPTHASH lHash = 0;
  if (!CryptCreateHash(lProvider, pAlgorithmId, 0, 0, &lHash)) return nullptr;
  return std::make_unique<TCryptComputation>(lHash);
}
