// The shell's property system as the Windows readers of document, picture
// and media properties use it.
#pragma once

#include "platform/win32/Tarn.Platform.Win32.h"

#include <objbase.h>
#include <propidl.h>
#include <propsys.h>

#include <cstdint>
#include <string>

// Whether the classic path rules take pName as this very name: false for a
// device name ("CON", "nul.txt", "COM1") and a name ending in a dot or a
// blank, which only the long-path form reaches.
bool IsClassicName(std::wstring_view pName);

// The shell's property store of the file at pPath, with COM started on the
// calling thread for as long as the thread lives; nullptr for a folder, a
// missing item or a file the shell cannot describe. The caller releases it.
IPropertyStore* OpenShellPropertyStore(const std::string& pPath);
// The same for any item the shell parses, folders and drives too.
IPropertyStore* OpenItemPropertyStore(const std::string& pPath);

// One value of a property store, cleared when it goes.
class TShellPropertyValue {
 public:
  TShellPropertyValue(IPropertyStore* pStore, const GUID& pFormat, DWORD pId);
  ~TShellPropertyValue() { PropVariantClear(&fValue); }
  TShellPropertyValue(const TShellPropertyValue&) = delete;
  TShellPropertyValue& operator=(const TShellPropertyValue&) = delete;

  // A date as a file time; 0 when the value is no date.
  uint64_t FileTime() const;

 protected:
  PROPVARIANT fValue;
};
