#include "platform/win32/Tarn.Platform.Win32.h"

#include <wincrypt.h>

#include <algorithm>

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
  BY_HANDLE_FILE_INFORMATION lInformation{};
  if (GetFileType(lFile) != FILE_TYPE_DISK || !GetFileInformationByHandle(lFile, &lInformation) ||
      (lInformation.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    pError = {ERROR_INVALID_PARAMETER_CODE, 0};
    CloseHandle(lFile);
    return nullptr;
  }
  int64_t lSize = (static_cast<int64_t>(lInformation.nFileSizeHigh) << 32) | lInformation.nFileSizeLow;
  auto lReader = std::unique_ptr<TMappedFileReader>(new TMappedFileReader(reinterpret_cast<intptr_t>(lFile), lSize));
  // An empty file cannot be mapped; it simply has no views.
  if (lSize > 0) {
    HANDLE lMapping = CreateFileMappingW(lFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (lMapping == nullptr) {
      pError = LastWin32Error();
      return nullptr;
    }
    lReader->fMapping = reinterpret_cast<intptr_t>(lMapping);
  }
  return lReader;
}

TMappedFileReader::~TMappedFileReader() {
  ReleaseView();
  if (fMapping != 0) CloseHandle(reinterpret_cast<HANDLE>(fMapping));
  CloseHandle(reinterpret_cast<HANDLE>(fHandle));
}

void TMappedFileReader::ReleaseView() {
  if (fView != nullptr) UnmapViewOfFile(fView);
  fView = nullptr;
  fViewLength = 0;
}

bool TMappedFileReader::NextView(const uint8_t*& pData, size_t& pLength, TOSError& pError) {
  pError = {};
  ReleaseView();
  pData = nullptr;
  pLength = 0;
  if (fOffset >= fSize || fMapping == 0) return false;
  // VIEW_SIZE is a multiple of the allocation granularity (64 KiB), so each
  // view starts on one.
  size_t lLength = static_cast<size_t>(std::min<int64_t>(VIEW_SIZE, fSize - fOffset));
  void* lView = MapViewOfFile(reinterpret_cast<HANDLE>(fMapping), FILE_MAP_READ,
                              static_cast<DWORD>(static_cast<uint64_t>(fOffset) >> 32),
                              static_cast<DWORD>(fOffset & 0xFFFFFFFF), lLength);
  if (lView == nullptr) {
    pError = LastWin32Error();
    return false;
  }
  fView = lView;
  fViewLength = lLength;
  fOffset += static_cast<int64_t>(lLength);
  pData = static_cast<const uint8_t*>(lView);
  pLength = lLength;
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
