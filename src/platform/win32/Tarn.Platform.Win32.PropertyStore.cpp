#include "platform/win32/Tarn.Platform.Win32.PropertyStore.h"

#include <shobjidl.h>

#include "platform/win32/Tarn.Platform.Win32.h"

IPropertyStore* OpenShellPropertyStore(const std::string& pPath) {
  EnsureCom(COINIT_MULTITHREADED);
  DWORD lAttributes = GetFileAttributesW(SystemPath(pPath).c_str());
  if (lAttributes == INVALID_FILE_ATTRIBUTES || (lAttributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  // The parsing name is the plain absolute path: the shell takes no long-path prefix.
  std::wstring lPath = Utf8ToWide(pPath);
  wchar_t lFull[32768];
  DWORD lLength = GetFullPathNameW(lPath.c_str(), 32768, lFull, nullptr);
  if (lLength > 0 && lLength < 32768) lPath.assign(lFull, lLength);
  IPropertyStore* lStore = nullptr;
  if (FAILED(SHGetPropertyStoreFromParsingName(lPath.c_str(), nullptr, GPS_BESTEFFORT, IID_IPropertyStore,
                                               reinterpret_cast<void**>(&lStore))))
    return nullptr;
  return lStore;
}

TShellPropertyValue::TShellPropertyValue(IPropertyStore* pStore, const GUID& pFormat, DWORD pId) {
  PropVariantInit(&fValue);
  PROPERTYKEY lKey{pFormat, pId};
  if (FAILED(pStore->GetValue(lKey, &fValue))) PropVariantInit(&fValue);
}

uint64_t TShellPropertyValue::FileTime() const {
  if (fValue.vt != VT_FILETIME) return 0;
  return (uint64_t(fValue.filetime.dwHighDateTime) << 32) | fValue.filetime.dwLowDateTime;
}
