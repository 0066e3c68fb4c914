#include "platform/win32/Tarn.Platform.Win32.PropertyStore.h"

#include <shobjidl.h>

#include <cwctype>

#include "platform/win32/Tarn.Platform.Win32.h"

namespace {
bool IsNameOfDevice(std::wstring_view pName) {
  // The classic path rules read "CON", "nul.txt" or "COM1 .log" as a device.
  std::wstring lBase(pName.substr(0, pName.find(L'.')));
  while (!lBase.empty() && lBase.back() == L' ') lBase.pop_back();
  for (wchar_t& c : lBase) c = static_cast<wchar_t>(towupper(c));
  if (lBase == L"CON" || lBase == L"PRN" || lBase == L"AUX" || lBase == L"NUL" || lBase == L"CONIN$" ||
      lBase == L"CONOUT$")
    return true;
  if (lBase.size() != 4 || !(lBase.starts_with(L"COM") || lBase.starts_with(L"LPT"))) return false;
  const wchar_t lDigit = lBase[3];
  return (lDigit >= L'0' && lDigit <= L'9') || lDigit == L'\u00B9' || lDigit == L'\u00B2' || lDigit == L'\u00B3';
}
}  // namespace

bool IsClassicName(std::wstring_view pName) {
  return !pName.empty() && pName.back() != L'.' && pName.back() != L' ' && !IsNameOfDevice(pName);
}

IPropertyStore* OpenItemPropertyStore(const std::string& pPath) {
  // The shell's items live in a single-threaded apartment, as the shell
  // namespace does; a thread in the other model would hang its walks.
  EnsureCom(COINIT_APARTMENTTHREADED);
  // The parsing name is the plain full path: the shell takes no long-path
  // prefix. A name that the plain form would read as another file or a
  // device (a serial port, for "COM1") is not handed to it.
  std::wstring lPath = FullPathOf(Utf8ToWide(pPath));
  if (lPath.size() > 3 && !IsClassicName(lPath.substr(lPath.find_last_of(L'\\') + 1))) return nullptr;
  IPropertyStore* lStore = nullptr;
  if (FAILED(SHGetPropertyStoreFromParsingName(lPath.c_str(), nullptr, GPS_BESTEFFORT, IID_IPropertyStore,
                                               reinterpret_cast<void**>(&lStore))))
    return nullptr;
  return lStore;
}

IPropertyStore* OpenShellPropertyStore(const std::string& pPath) {
  DWORD lAttributes = GetFileAttributesW(SystemPath(pPath).c_str());
  if (lAttributes == INVALID_FILE_ATTRIBUTES || (lAttributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  return OpenItemPropertyStore(pPath);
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
