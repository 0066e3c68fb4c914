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

// The handle's own status is cheap here: it is asked whatever the walk saw.
std::unique_ptr<TMappedFileReader> TMappedFileReader::Open(const std::string& pPath, TOSError& pError,
                                                          const TSeenFile& /*pSeen*/) {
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
  // The handle is the item itself: a symbolic link or junction has no
  // content of its own, and what it leads to is another item.
  FILE_ATTRIBUTE_TAG_INFO lTag{};
  if (GetFileInformationByHandleEx(lFile, FileAttributeTagInfo, &lTag, sizeof lTag) &&
      (lTag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(lTag.ReparseTag)) {
    CloseHandle(lFile);
    pError = {ERROR_INVALID_PARAMETER_CODE, 0};
    return nullptr;
  }
  // All bits set: the system leaves these times as they are for this handle.
  FILETIME lKeep{0xFFFFFFFF, 0xFFFFFFFF};
  SetFileTime(lFile, nullptr, &lKeep, &lKeep);
  int64_t lSize = 0;
  if (!RegularFileSizeOrClose(lFile, lSize, pError)) return nullptr;
  std::unique_ptr<TMappedFileReader> lReader(new TMappedFileReader(reinterpret_cast<intptr_t>(lFile), lSize));
  lReader->fStamped = lReader->Stamp(lReader->fOpenedStamp);
  return lReader;
}

bool TMappedFileReader::Stamp(TFileStamp& pStamp) const {
  FILE_BASIC_INFO lBasic{};
  LARGE_INTEGER lSize{};
  HANDLE lFile = reinterpret_cast<HANDLE>(fHandle);
  if (!GetFileInformationByHandleEx(lFile, FileBasicInfo, &lBasic, sizeof lBasic) || !GetFileSizeEx(lFile, &lSize))
    return false;
  pStamp.ChangeTime = lBasic.ChangeTime.QuadPart;
  pStamp.WriteTime = lBasic.LastWriteTime.QuadPart;
  pStamp.Size = lSize.QuadPart;
  return true;
}

TMappedFileReader::~TMappedFileReader() {
  ReleaseView();
  CloseHandle(reinterpret_cast<HANDLE>(fHandle));
}

std::unique_ptr<THashComputation> THashComputation::Create(uint32_t pAlgorithmId) {
  if (pAlgorithmId != CALG_MD5 && pAlgorithmId != CALG_SHA_256) return nullptr;
  HCRYPTPROV lProvider = Provider();
  if (lProvider == 0) return nullptr;
  HCRYPTHASH lHash = 0;
  if (!CryptCreateHash(lProvider, pAlgorithmId, 0, 0, &lHash)) return nullptr;
  return std::make_unique<TCryptComputation>(lHash);
}
