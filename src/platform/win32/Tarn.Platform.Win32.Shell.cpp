#include "platform/win32/Tarn.Platform.Win32.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "platform/Tarn.Platform.Shell.h"

namespace {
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

// One text of the version block, "" when it has none.
std::string VersionText(const std::vector<BYTE>& pBlock, const wchar_t* pTable, const wchar_t* pName) {
  wchar_t lQuery[96];
  std::swprintf(lQuery, 96, L"\\StringFileInfo\\%ls\\%ls", pTable, pName);
  void* lValue = nullptr;
  UINT lLength = 0;
  if (!VerQueryValueW(pBlock.data(), lQuery, &lValue, &lLength) || !lValue || lLength == 0) return std::string();
  const wchar_t* lText = static_cast<const wchar_t*>(lValue);
  return WideToUtf8(lText, wcsnlen(lText, lLength));
}
}  // namespace

std::string TFileTypeInfo::GetTypeName(const std::string& pExtension) {
  // A pseudo path in upper case; with SHGFI_USEFILEATTRIBUTES nothing is opened.
  std::wstring lPath = L"C:\\TEST" + DottedExtension(pExtension);
  CharUpperBuffW(lPath.data(), static_cast<DWORD>(lPath.size()));
  SHFILEINFOW lInfo{};
  if (!SHGetFileInfoW(lPath.c_str(), FILE_ATTRIBUTE_NORMAL, &lInfo, sizeof lInfo,
                      SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
    return std::string();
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
  std::wstring lPath = SystemPath(pPath);
  DWORD lHandle = 0;
  DWORD lSize = GetFileVersionInfoSizeW(lPath.c_str(), &lHandle);
  if (lSize == 0) return false;
  std::vector<BYTE> lBlock(lSize);
  if (!GetFileVersionInfoW(lPath.c_str(), 0, lSize, lBlock.data())) return false;
  wchar_t lTable[9] = L"040904b0";
  void* lTranslation = nullptr;
  UINT lLength = 0;
  if (VerQueryValueW(lBlock.data(), L"\\VarFileInfo\\Translation", &lTranslation, &lLength) && lTranslation &&
      lLength >= 4) {
    const WORD* lWords = static_cast<const WORD*>(lTranslation);
    std::swprintf(lTable, 9, L"%04x%04x", lWords[0], lWords[1]);
  }
  pStrings.FileVersion = VersionText(lBlock, lTable, L"FileVersion");
  pStrings.ProductVersion = VersionText(lBlock, lTable, L"ProductVersion");
  pStrings.FileDescription = VersionText(lBlock, lTable, L"FileDescription");
  pStrings.ProductName = VersionText(lBlock, lTable, L"ProductName");
  pStrings.CompanyName = VersionText(lBlock, lTable, L"CompanyName");
  pStrings.LegalCopyright = VersionText(lBlock, lTable, L"LegalCopyright");
  pStrings.OriginalFilename = VersionText(lBlock, lTable, L"OriginalFilename");
  return true;
}

bool TVolumeInfo::GetSpace(const std::string& pPath, uint64_t& pFree, uint64_t& pTotal, TOSError& pError) {
  ULARGE_INTEGER lFree{}, lTotal{};
  std::wstring lPath = SystemPath(pPath);
  // The call wants a folder: a file is asked through its own folder.
  if (!(GetFileAttributesW(lPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY) ||
      GetFileAttributesW(lPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    size_t lSlash = lPath.find_last_of(L"\\/");
    if (lSlash != std::wstring::npos) lPath.resize(lSlash + 1);
  } else if (lPath.back() != L'\\') {
    lPath += L'\\';
  }
  if (!GetDiskFreeSpaceExW(lPath.c_str(), &lFree, &lTotal, nullptr)) {
    pError = LastWin32Error();
    return false;
  }
  pError = {};
  pFree = lFree.QuadPart;
  pTotal = lTotal.QuadPart;
  return true;
}
