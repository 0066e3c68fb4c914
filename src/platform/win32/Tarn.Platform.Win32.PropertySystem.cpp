/*
 * Translates between property names, keys and titles, and renders an item's property as display
 * text, through the Windows property system. Name lookups ask the system first and then a
 * catalogue of all descriptions, which is built on first use and kept for the process. Display
 * texts combine a property's description with the value from the item's store. The last store
 * opened stays cached per thread, so asking for several properties of one item in a row opens it
 * once.
 */
#include "platform/Tarn.Platform.PropertySystem.h"

#include <propsys.h>
#include <propvarutil.h>
#include <shobjidl.h>

#include <map>
#include <memory>

#include "platform/win32/Tarn.Platform.Win32.PropertyStore.h"
#include "platform/win32/Tarn.Platform.Win32.h"

namespace {
// Lets unique_ptr hold a COM reference: it calls Release where the default would call delete,
// which is wrong for a COM object.
template <typename T>
struct TReleaser {
  void operator()(T* pObject) const {
    if (pObject != nullptr) pObject->Release();
  }
};
template <typename T>
using TComPtr = std::unique_ptr<T, TReleaser<T>>;

// Takes over a string the property system allocated and frees it, so pText must not be used
// afterwards. Null gives an empty string.
std::string TakeText(PWSTR pText) {
  if (pText == nullptr) return std::string();
  std::string lText = WideToUtf8(std::wstring_view(pText));
  CoTaskMemFree(pText);
  return lText;
}

// The property system, asked through its interface only: it answers every
// question, also where (as under Wine) the system has no answer, while some
// of the flat functions of such a system are stubs that end the process.
IPropertySystem* System() {
  // Set up once, by the first caller. A failure is remembered as well: the pointer then stays null
  // for the whole process, which is why callers check it.
  static IPropertySystem* sSystem = [] {
    EnsureCom(COINIT_APARTMENTTHREADED);
    IPropertySystem* lSystem = nullptr;
    if (FAILED(PSGetPropertySystem(IID_IPropertySystem, reinterpret_cast<void**>(&lSystem)))) lSystem = nullptr;
    return lSystem;
  }();
  return sSystem;
}

// Null when there is no property system or it doesn't know the key. Otherwise the returned pointer
// owns the description.
TComPtr<IPropertyDescription> Description(const PROPERTYKEY& pKey) {
  IPropertyDescription* lDescription = nullptr;
  if (System() == nullptr ||
      FAILED(System()->GetPropertyDescription(pKey, IID_IPropertyDescription, reinterpret_cast<void**>(&lDescription))))
    return nullptr;
  return TComPtr<IPropertyDescription>(lDescription);
}

// Canonical names compared as the system compares them here: ordinal,
// without regard to case.
std::wstring NameFold(std::wstring pName) {
  // The length is passed explicitly and the text changed in place, so "System.Size" becomes
  // "SYSTEM.SIZE".
  if (!pName.empty()) CharUpperBuffW(pName.data(), static_cast<DWORD>(pName.size()));
  return pName;
}

// Every description the system enumerates, read once for the process.
struct TSystemCatalogue {
  std::vector<TPropertyKey> Keys;
  // Indexed by the folded name, so a search must fold its text with NameFold too.
  std::map<std::wstring, TPropertyKey> ByName;
};

const TSystemCatalogue& Catalogue() {
  // Whatever the first call yields is kept, including an empty catalogue when the enumeration
  // fails. One unreadable description is skipped without ending the loop.
  static const TSystemCatalogue sCatalogue = [] {
    TSystemCatalogue lCatalogue;
    IPropertyDescriptionList* lList = nullptr;
    if (System() == nullptr || FAILED(System()->EnumeratePropertyDescriptions(
                                   PDEF_ALL, IID_IPropertyDescriptionList, reinterpret_cast<void**>(&lList))))
      return lCatalogue;
    TComPtr<IPropertyDescriptionList> lHeld(lList);
    UINT lCount = 0;
    if (FAILED(lList->GetCount(&lCount))) return lCatalogue;
    for (UINT i = 0; i < lCount; ++i) {
      IPropertyDescription* lDescription = nullptr;
      if (FAILED(lList->GetAt(i, IID_IPropertyDescription, reinterpret_cast<void**>(&lDescription)))) continue;
      TComPtr<IPropertyDescription> lHeldDescription(lDescription);
      PROPERTYKEY lKey;
      if (FAILED(lDescription->GetPropertyKey(&lKey))) continue;
      // Added before the name is read: a property without a canonical name is still listed, though
      // it can't be found by name.
      lCatalogue.Keys.push_back(FromSystemKey(lKey));
      PWSTR lName = nullptr;
      if (SUCCEEDED(lDescription->GetCanonicalName(&lName)) && lName != nullptr) {
        // emplace keeps the first entry if two names fold to the same text.
        lCatalogue.ByName.emplace(NameFold(lName), FromSystemKey(lKey));
        CoTaskMemFree(lName);
      }
    }
    return lCatalogue;
  }();
  return sCatalogue;
}

bool IsSizeKey(const PROPERTYKEY& pKey) {
  // System.Size, {B725F130-47EF-101A-A5F1-02608C9EEBAC},12: always in KB.
  static const GUID SIZE_FORMAT = {0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
  // Both parts must match, since an id has a meaning only within its format GUID.
  return IsEqualGUID(pKey.fmtid, SIZE_FORMAT) && pKey.pid == 12;
}

// Marks the system puts into display texts for the reading order, and
// characters that have no place in a list.
bool IsDisplayMark(wchar_t pChar) {
  // U+200E and U+200F are the left-to-right and right-to-left marks; U+FDD0 to U+FDEF, U+FFFE and
  // U+FFFF are Unicode noncharacters.
  return pChar == 0x200E || pChar == 0x200F || (pChar >= 0xFDD0 && pChar <= 0xFDEF) || pChar == 0xFFFE ||
         pChar == 0xFFFF || pChar == 0x0005;
}

// The store of the item asked last on this thread: the columns of one line
// ask the same item one after the other.
struct TCurrentStore {
  std::string Path;
  TComPtr<IPropertyStore> Store;
};
// Separate for each thread, so no lock is needed and no store is used outside the apartment it was
// opened in.
thread_local TCurrentStore tCurrentStore;

IPropertyStore* StoreOf(const std::string& pPath) {
  // A failed open leaves Store empty and is tried again on the next call, even for the same path.
  if (tCurrentStore.Path != pPath || !tCurrentStore.Store) {
    tCurrentStore.Store.reset(OpenItemPropertyStore(pPath));
    tCurrentStore.Path = pPath;
  }
  // Only borrowed: the pointer holds until StoreOf is called with another path on this thread, and
  // callers must not release it.
  return tCurrentStore.Store.get();
}
}  // namespace

namespace TPropertySystem {
bool IsPresent() { return true; }

// pKey is written only when the result is true.
bool KeyFromName(const std::string& pCanonicalName, TPropertyKey& pKey) {
  if (pCanonicalName.empty()) return false;
  EnsureCom(COINIT_APARTMENTTHREADED);
  const std::wstring lName = Utf8ToWide(pCanonicalName);
  PROPERTYKEY lKey;
  if (SUCCEEDED(PSGetPropertyKeyFromName(lName.c_str(), &lKey))) {
    pKey = FromSystemKey(lKey);
    return true;
  }
  // Reached when the direct lookup fails; the first use pays for reading the whole catalogue.
  const auto& lByName = Catalogue().ByName;
  auto lFound = lByName.find(NameFold(lName));
  if (lFound == lByName.end()) return false;
  pKey = lFound->second;
  return true;
}

// True means that the key is known. A name or title the system can't supply comes back empty
// without changing the result.
bool Describe(const TPropertyKey& pKey, std::string& pCanonicalName, std::string& pTitle) {
  auto lDescription = Description(ToSystemKey(pKey));
  if (!lDescription) return false;
  PWSTR lText = nullptr;
  pCanonicalName = SUCCEEDED(lDescription->GetCanonicalName(&lText)) ? TakeText(lText) : std::string();
  lText = nullptr;
  pTitle = SUCCEEDED(lDescription->GetDisplayName(&lText)) ? TakeText(lText) : std::string();
  return true;
}

std::vector<TPropertyKey> AllKeys() { return Catalogue().Keys; }

std::string ItemText(const std::string& pPath, const TPropertyKey& pKey) {
  IPropertyStore* lStore = StoreOf(pPath);
  if (lStore == nullptr) return std::string();
  const PROPERTYKEY lKey = ToSystemKey(pKey);
  auto lDescription = Description(lKey);
  if (!lDescription) return std::string();
  PROPVARIANT lValue;
  PropVariantInit(&lValue);
  // A property the item lacks is reported as success with VT_EMPTY, so the type is tested along
  // with the result.
  if (FAILED(lStore->GetValue(lKey, &lValue)) || lValue.vt == VT_EMPTY) {
    PropVariantClear(&lValue);
    return std::string();
  }
  PROPDESC_FORMAT_FLAGS lFlags = PDFF_NOAUTOREADINGORDER;
  if (IsSizeKey(lKey)) lFlags = static_cast<PROPDESC_FORMAT_FLAGS>(lFlags | PDFF_ALWAYSKB);
  PWSTR lText = nullptr;
  // An empty display text is treated like a failure, and the raw value is converted instead. The
  // empty string is still an allocation and is freed before lText is used again.
  if (FAILED(lDescription->FormatForDisplay(lValue, lFlags, &lText)) || lText == nullptr || *lText == L'\0') {
    if (lText != nullptr) CoTaskMemFree(lText);
    lText = nullptr;
    if (FAILED(PropVariantToStringAlloc(lValue, &lText))) lText = nullptr;
  }
  // Cleared only now, because both ways of making the text read from lValue.
  PropVariantClear(&lValue);
  if (lText == nullptr) return std::string();
  std::wstring lShown(lText);
  CoTaskMemFree(lText);
  std::erase_if(lShown, IsDisplayMark);
  return WideToUtf8(lShown);
}
}  // namespace TPropertySystem
