#include "platform/win32/Tarn.Platform.Win32.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "formats/Tarn.Formats.PEVersion.h"
#include "platform/Tarn.Platform.Shell.h"

namespace {
// Accepts an extension with or without its dot: "txt" and ".txt" both give ".txt". Empty stays
// empty, so no lone dot is made.
std::wstring DottedExtension(const std::string& pExtension) {
  if (pExtension.empty()) return std::wstring();
  std::wstring lExtension = Utf8ToWide(pExtension);
  return lExtension.front() == L'.' ? lExtension : L"." + lExtension;
}

std::string Trimmed(std::string pText) {
  size_t lStart = pText.find_first_not_of(' ');
  if (lStart == std::string::npos) return std::string();
  size_t lEnd = pText.find_last_not_of(' ');
  return pText.substr(lStart, lEnd - lStart + 1);
}

// Gives the version parser random access to an open file. It takes over the handle and closes it
// when destroyed, so whoever passes one in must not close it again.
class TFileByteSource : public IByteSource {
 public:
  TFileByteSource(HANDLE pFile, uint64_t pSize) : fFile(pFile), fSize(pSize) {}
  ~TFileByteSource() override { CloseHandle(fFile); }
  uint64_t Size() const override { return fSize; }
  // All or nothing: true only when the full length was read. Reaching the end of the file early
  // gives false, and the buffer may then be partly filled.
  bool ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) override {
    char* lAt = static_cast<char*>(pBuffer);
    while (pLength > 0) {
      OVERLAPPED lPosition{};
      lPosition.Offset = static_cast<DWORD>(pOffset);
      lPosition.OffsetHigh = static_cast<DWORD>(pOffset >> 32);
      // Requests are cut into pieces of at most 1 MiB, which also keeps the length within a DWORD:
      // 2.5 MiB takes at least three reads.
      DWORD lChunk = pLength > 0x100000 ? 0x100000 : static_cast<DWORD>(pLength);
      DWORD lRead = 0;
      if (!ReadFile(fFile, lAt, lChunk, &lRead, &lPosition) || lRead == 0) return false;
      lAt += lRead;
      pOffset += lRead;
      pLength -= lRead;
    }
    return true;
  }

 private:
  HANDLE fFile;
  uint64_t fSize;
};
}  // namespace

std::string TFileTypeInfo::GetTypeName(const std::string& pExtension) {
  // A pseudo path in upper case; with SHGFI_USEFILEATTRIBUTES nothing is opened.
  std::wstring lPath = L"C:\\TEST" + DottedExtension(pExtension);
  CharUpperBuffW(lPath.data(), static_cast<DWORD>(lPath.size()));
  SHFILEINFOW lInfo{};
  if (!SHGetFileInfoW(lPath.c_str(), FILE_ATTRIBUTE_NORMAL, &lInfo, sizeof lInfo,
                      SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
    return std::string();
  // The field holds 80 characters; the bounded length keeps the conversion inside it.
  return Trimmed(WideToUtf8(lInfo.szTypeName, wcsnlen(lInfo.szTypeName, 80)));
}

std::string TFileTypeInfo::GetMimeType(const std::string& pExtension) {
  std::wstring lExtension = DottedExtension(pExtension);
  if (lExtension.empty()) return std::string();
  wchar_t lType[256];
  DWORD lLength = 256;
  if (AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_CONTENTTYPE, lExtension.c_str(), nullptr, lType, &lLength) != S_OK)
    return std::string();
  return WideToUtf8(lType, wcsnlen(lType, 256));
}

bool TFileVersionInfo::Read(const std::string& pPath, TVersionStrings& pStrings) {
  // The program's own bounds-checked reader, as on every system: the
  // system's version functions trust the sizes inside the file, and a
  // damaged file brings them down.
  HANDLE lFile = CreateFileW(SystemPath(pPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lFile == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER lSize{};
  // Pipes and devices have no fixed size to check offsets against, so only disk files go on. Until
  // lSource exists the handle must be closed by hand.
  if (GetFileType(lFile) != FILE_TYPE_DISK || !GetFileSizeEx(lFile, &lSize) || lSize.QuadPart < 0) {
    CloseHandle(lFile);
    return false;
  }
  TFileByteSource lSource(lFile, static_cast<uint64_t>(lSize.QuadPart));
  return ReadPEVersionStrings(lSource, pStrings);
}

bool TVolumeInfo::GetSpace(const std::string& pPath, uint64_t& pFree, uint64_t& pTotal, TOSError& pError) {
  ULARGE_INTEGER lFree{}, lTotal{};
  std::wstring lPath = SystemPath(pPath);
  // The call wants a folder: a file is asked through its own folder.
  if (!(GetFileAttributesW(lPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ||
      GetFileAttributesW(lPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // INVALID_FILE_ATTRIBUTES has all bits set, the folder bit too, hence the second test above. A
    // path that is missing or a file is cut after its last separator: "C:\data\a.txt" becomes
    // "C:\data\".
    size_t lSlash = lPath.find_last_of(L"\\/");
    if (lSlash != std::wstring::npos) lPath.resize(lSlash + 1);
  } else if (lPath.back() != L'\\') {
    lPath += L'\\';
  }
  // The first figure is what the calling user may still use, so with disk quotas it can be lower
  // than the free space of the volume.
  if (!GetDiskFreeSpaceExW(lPath.c_str(), &lFree, &lTotal, nullptr)) {
    pError = LastWin32Error();
    return false;
  }
  pError = {};
  pFree = lFree.QuadPart;
  pTotal = lTotal.QuadPart;
  return true;
}
