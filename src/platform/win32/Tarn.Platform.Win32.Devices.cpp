// Portable devices through the Windows Portable Devices API (COM).
#include "platform/Tarn.Platform.Devices.h"

#include "platform/win32/Tarn.Platform.Win32.PortableDevices.h"
#include "platform/win32/Tarn.Platform.Win32.h"


#include <vector>

namespace {
// An interface pointer released when it goes.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  // Not copyable, since two holders of one pointer would release the same reference twice.
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  ~TComPtr() { Reset(); }
  void Reset() {
    if (fPointer) fPointer->Release();
    fPointer = nullptr;
  }
  // Lets go of the held interface first, so that a call writing through the answer does not leak
  // it. The wrappers below also use it to take over a pointer: no AddRef is made, so the reference
  // passed to their constructors becomes theirs to release.
  T** Out() {
    Reset();
    return &fPointer;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return fPointer; }
  T* Get() const { return fPointer; }
  explicit operator bool() const { return fPointer != nullptr; }

 private:
  T* fPointer = nullptr;
};

// Each set id together with a number forms a property key. Parse's answer is dereferenced at
// start-up, so the text must be a well-formed GUID.
const TGuid OBJECT_PROPERTIES = *TGuid::Parse("{EF6B490D-5CD8-437A-AFFC-DA8B60EE4A3C}");
const TGuid FUNCTIONAL_OBJECT_PROPERTIES = *TGuid::Parse("{8F052D93-ABCA-4FC5-A5AC-B01DF4DBE598}");
const TGuid CLIENT_INFORMATION = *TGuid::Parse("{204D9F0C-2292-4080-9F42-40664E70F859}");
// WPD_RESOURCE_DEFAULT
const PROPERTYKEY RESOURCE_DEFAULT = ToSystemKey({*TGuid::Parse("{E81E79BE-34F0-41BF-B53F-F1A06AE87842}"), 0});

// How a key's value is read: the kind the program uses it as.
TDeviceValueKind KindOf(const TPropertyKey& pKey) {
  // A key not named here is dvkEmpty, and Read then answers E_FAIL for it without asking the
  // device. A new property therefore has to be added here before its value can be read.
  if (pKey.fmtid == FUNCTIONAL_OBJECT_PROPERTIES && pKey.pid == 2) return dvkGuid;
  if (!(pKey.fmtid == OBJECT_PROPERTIES)) return dvkEmpty;
  switch (pKey.pid) {
    case 2: case 4: case 12: return dvkString;
    case 7: return dvkGuid;
    case 9: case 10: return dvkBoolean;
    case 11: return dvkUnsigned;
    case 18: case 19: return dvkDate;
    default: return dvkEmpty;
  }
}

// Hands out object IDs in batches, as UTF-8. It owns the enumerator it is built with, which the
// creating method has already checked for null, as with the other wrappers here.
class TWpdObjectIDs : public IDeviceObjectIDs {
 public:
  explicit TWpdObjectIDs(IEnumPortableDeviceObjectIDs* pEnum) { *fEnum.Out() = pEnum; }
  TDeviceResult Next(uint32_t pCount, std::vector<std::string>& pIDs) override {
    pIDs.clear();
    // Starts as nulls, so a slot the device leaves unfilled is skipped below and can still be
    // passed to CoTaskMemFree.
    std::vector<LPWSTR> lIDs(pCount, nullptr);
    ULONG lFetched = 0;
    HRESULT lResult = fEnum->Next(pCount, lIDs.data(), &lFetched);
    // The fetched count is held to the size of the array. Each string was allocated by the callee
    // and is freed here once converted, whatever the result was.
    for (ULONG i = 0; i < lFetched && i < pCount; ++i) {
      if (lIDs[i]) pIDs.push_back(WideToUtf8(lIDs[i]));
      CoTaskMemFree(lIDs[i]);
    }
    // The result is passed on as it came: S_FALSE, with fewer IDs than asked for, is the usual end
    // of an enumeration, and pIDs may still hold the last ones.
    return lResult;
  }
  TDeviceResult Reset() override { return fEnum->Reset(); }

 private:
  TComPtr<IEnumPortableDeviceObjectIDs> fEnum;
};

class TWpdStream : public IDeviceStream {
 public:
  explicit TWpdStream(IStream* pStream) { *fStream.Out() = pStream; }
  TDeviceResult Read(void* pBuffer, uint32_t pLength, uint32_t& pRead) override {
    ULONG lRead = 0;
    HRESULT lResult = fStream->Read(pBuffer, pLength, &lRead);
    // Set whatever the result. As a short read is answered with S_OK, this count is what shows the
    // end: with 100 bytes left, a request for 4096 gives S_OK and 100.
    pRead = lRead;
    // S_FALSE: fewer bytes at the end.
    return lResult == S_FALSE ? S_OK : lResult;
  }

 private:
  TComPtr<IStream> fStream;
};

class TWpdResources : public IDeviceResources {
 public:
  explicit TWpdResources(IPortableDeviceResources* pResources) { *fResources.Out() = pResources; }
  TDeviceResult GetStream(const std::string& pObjectID, std::unique_ptr<IDeviceStream>& pStream) override {
    // The call insists on reporting its preferred buffer size; the value is not passed on.
    DWORD lOptimal = 0;
    IStream* lStream = nullptr;
    HRESULT lResult =
        fResources->GetStream(Utf8ToWide(pObjectID).c_str(), RESOURCE_DEFAULT, STGM_READ, &lOptimal, &lStream);
    // pStream is set only for S_OK with a stream. A stream that comes with another result is
    // released here, as no wrapper takes it over.
    if (lResult == S_OK && lStream) pStream = std::make_unique<TWpdStream>(lStream);
    else if (lStream) lStream->Release();
    return lResult;
  }

 private:
  TComPtr<IPortableDeviceResources> fResources;
};

// Reads chosen properties of an object in one request to the device, then picks the values out of
// the returned collection one by one.
class TWpdProperties : public IDeviceProperties {
 public:
  explicit TWpdProperties(IPortableDeviceProperties* pProperties) { *fProperties.Out() = pProperties; }
  TDeviceResult GetValues(const std::string& pObjectID, const std::vector<TPropertyKey>& pKeys,
                          TDeviceValues& pValues) override {
    // Emptied first, so a failure further down leaves no values of an earlier call.
    pValues.clear();
    TComPtr<IPortableDeviceKeyCollection> lKeys;
    HRESULT lResult = CoCreateInstance(CLSID_TarnPortableDeviceKeyCollection, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_TarnPortableDeviceKeyCollection, lKeys.OutVoid());
    if (FAILED(lResult)) return lResult;
    lKeys->Clear();
    for (const TPropertyKey& lKey : pKeys) {
      PROPERTYKEY lWpdKey = ToSystemKey(lKey);
      lKeys->Add(lWpdKey);
    }
    TComPtr<IPortableDeviceValues> lValues;
    lResult = fProperties->GetValues(Utf8ToWide(pObjectID).c_str(), lKeys.Get(), lValues.Out());
    // Anything but S_OK ends here with pValues empty, other success codes included. S_OK without a
    // collection becomes E_FAIL, so the caller never takes it for an answer.
    if (lResult != S_OK || !lValues) return lResult != S_OK ? lResult : E_FAIL;
    // One entry per key, in the order of pKeys. A property the object lacks keeps its place and
    // carries the error in its own Status, while GetValues still answers S_OK.
    for (const TPropertyKey& lKey : pKeys) pValues.push_back(Read(lValues.Get(), lKey));
    return S_OK;
  }

 private:
  // Fetches one value with the getter that fits the kind from KindOf. Only the member for that
  // kind is filled, and it means something only when Status is S_OK.
  static TDeviceValue Read(IPortableDeviceValues* pValues, const TPropertyKey& pKey) {
    TDeviceValue lValue;
    lValue.Key = pKey;
    const PROPERTYKEY lKey = ToSystemKey(pKey);
    lValue.Kind = KindOf(pKey);
    switch (lValue.Kind) {
      case dvkString: {
        LPWSTR lText = nullptr;
        lValue.Status = pValues->GetStringValue(lKey, &lText);
        if (lValue.Status == S_OK && lText) lValue.Text = WideToUtf8(lText);
        // The getter allocates the string and the caller frees it; CoTaskMemFree accepts the null
        // left by a failed call.
        CoTaskMemFree(lText);
        break;
      }
      case dvkGuid: {
        GUID lGuid{};
        lValue.Status = pValues->GetGuidValue(lKey, &lGuid);
        lValue.Guid = FromSystemGuid(lGuid);
        break;
      }
      case dvkBoolean: {
        BOOL lBool = FALSE;
        lValue.Status = pValues->GetBoolValue(lKey, &lBool);
        lValue.Boolean = lBool != FALSE;
        break;
      }
      case dvkUnsigned: {
        ULONGLONG lNumber = 0;
        // Read as 64 bits, so sizes of 4 GB and more are not cut off.
        lValue.Status = pValues->GetUnsignedLargeIntegerValue(lKey, &lNumber);
        lValue.Unsigned = lNumber;
        break;
      }
      case dvkDate: {
        PROPVARIANT lVariant;
        // Must come before GetValue, because PropVariantClear below runs on failure too and needs
        // a valid variant.
        PropVariantInit(&lVariant);
        lValue.Status = pValues->GetValue(lKey, &lVariant);
        // A value of another type turns into E_FAIL, so S_OK always means that Date was set.
        if (lValue.Status == S_OK && lVariant.vt == VT_DATE) lValue.Date = lVariant.date;
        else if (lValue.Status == S_OK) lValue.Status = E_FAIL;
        PropVariantClear(&lVariant);
        break;
      }
      case dvkEmpty: lValue.Status = E_FAIL; break;
    }
    return lValue;
  }

  TComPtr<IPortableDeviceProperties> fProperties;
};

// The entry to a device's objects: EnumObjects walks the children of one object, Properties and
// Transfer give the interfaces for reading values and data.
class TWpdContent : public IDeviceContent {
 public:
  explicit TWpdContent(IPortableDeviceContent* pContent) { *fContent.Out() = pContent; }
  TDeviceResult EnumObjects(const std::string& pParentID, std::unique_ptr<IDeviceObjectIDs>& pIDs) override {
    IEnumPortableDeviceObjectIDs* lEnum = nullptr;
    HRESULT lResult = fContent->EnumObjects(0, Utf8ToWide(pParentID).c_str(), nullptr, &lEnum);
    // Takes any success code, where the sibling methods insist on S_OK; only a failed call or a
    // missing enumerator leaves pIDs untouched.
    if (SUCCEEDED(lResult) && lEnum) pIDs = std::make_unique<TWpdObjectIDs>(lEnum);
    else if (lEnum) lEnum->Release();
    return lResult;
  }
  TDeviceResult Properties(std::shared_ptr<IDeviceProperties>& pProperties) override {
    IPortableDeviceProperties* lProperties = nullptr;
    HRESULT lResult = fContent->Properties(&lProperties);
    if (lResult == S_OK && lProperties) pProperties = std::make_shared<TWpdProperties>(lProperties);
    else if (lProperties) lProperties->Release();
    return lResult;
  }
  TDeviceResult Transfer(std::shared_ptr<IDeviceResources>& pResources) override {
    IPortableDeviceResources* lResources = nullptr;
    HRESULT lResult = fContent->Transfer(&lResources);
    if (lResult == S_OK && lResources) pResources = std::make_shared<TWpdResources>(lResources);
    else if (lResources) lResources->Release();
    return lResult;
  }

 private:
  TComPtr<IPortableDeviceContent> fContent;
};

class TWpdConnection : public IDeviceConnection {
 public:
  explicit TWpdConnection(IPortableDevice* pDevice) { *fDevice.Out() = pDevice; }
  // Packs the client's name, version and wanted access into a value collection, which the device
  // receives along with the identifier. The collection is released when the method returns.
  TDeviceResult Open(const std::string& pIdentifier, const TDeviceClientInformation& pClient) override {
    TComPtr<IPortableDeviceValues> lValues;
    HRESULT lResult = CoCreateInstance(CLSID_TarnPortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_TarnPortableDeviceValues, lValues.OutVoid());
    // A success code without an object is turned into E_FAIL, so the pointer can be used below
    // without another check.
    if (FAILED(lResult) || !lValues) return FAILED(lResult) ? lResult : E_FAIL;
    lValues->SetStringValue(ToSystemKey({CLIENT_INFORMATION, 2}), Utf8ToWide(pClient.Name).c_str());
    lValues->SetUnsignedIntegerValue(ToSystemKey({CLIENT_INFORMATION, 3}), pClient.MajorVersion);
    lValues->SetUnsignedIntegerValue(ToSystemKey({CLIENT_INFORMATION, 4}), pClient.MinorVersion);
    lValues->SetUnsignedIntegerValue(ToSystemKey({CLIENT_INFORMATION, 5}), pClient.Revision);
    lValues->SetUnsignedIntegerValue(ToSystemKey({CLIENT_INFORMATION, 9}), pClient.DesiredAccess);
    return fDevice->Open(Utf8ToWide(pIdentifier).c_str(), lValues.Get());
  }
  TDeviceResult Content(std::shared_ptr<IDeviceContent>& pContent) override {
    IPortableDeviceContent* lContent = nullptr;
    HRESULT lResult = fDevice->Content(&lContent);
    if (lResult == S_OK && lContent) pContent = std::make_shared<TWpdContent>(lContent);
    else if (lContent) lContent->Release();
    return lResult;
  }
  TDeviceResult Close() override { return fDevice->Close(); }

 private:
  TComPtr<IPortableDevice> fDevice;
};

// Finds the devices and makes connections to them. CreateDevice gives a connection not yet tied to
// any device; its Open names the one to use.
class TWpdManager : public IDeviceManager {
 public:
  explicit TWpdManager(IPortableDeviceManager* pManager) { *fManager.Out() = pManager; }
  TDeviceResult RefreshDeviceList() override { return fManager->RefreshDeviceList(); }
  TDeviceResult GetDevices(std::vector<std::string>& pIdentifiers) override {
    pIdentifiers.clear();
    DWORD lCount = 0;
    // With no array, the call only reports how many devices there are.
    HRESULT lResult = fManager->GetDevices(nullptr, &lCount);
    if (lResult != S_OK) return lResult;
    if (lCount == 0) return S_OK;
    std::vector<LPWSTR> lIDs(lCount, nullptr);
    lResult = fManager->GetDevices(lIDs.data(), &lCount);
    // The second call writes lCount again and the number may differ from the first, so the loop
    // stops at the array's size as well.
    for (DWORD i = 0; i < lCount && i < lIDs.size(); ++i) {
      if (lResult == S_OK && lIDs[i]) pIdentifiers.push_back(WideToUtf8(lIDs[i]));
      // Freed even when the call failed and nothing was added to the list.
      CoTaskMemFree(lIDs[i]);
    }
    return lResult;
  }
  TDeviceResult GetDeviceFriendlyName(const std::string& pIdentifier, std::string& pName) override {
    // Both text queries have the same signature, so a pointer to the method lets ReadText do the
    // two-step work for either.
    return ReadText(&IPortableDeviceManager::GetDeviceFriendlyName, pIdentifier, pName);
  }
  TDeviceResult GetDeviceDescription(const std::string& pIdentifier, std::string& pDescription) override {
    return ReadText(&IPortableDeviceManager::GetDeviceDescription, pIdentifier, pDescription);
  }
  TDeviceResult CreateDevice(std::shared_ptr<IDeviceConnection>& pDevice) override {
    IPortableDevice* lDevice = nullptr;
    HRESULT lResult = CoCreateInstance(CLSID_TarnPortableDevice, nullptr, CLSCTX_INPROC_SERVER, IID_TarnPortableDevice,
                                       reinterpret_cast<void**>(&lDevice));
    if (FAILED(lResult) || !lDevice) return FAILED(lResult) ? lResult : E_FAIL;
    pDevice = std::make_shared<TWpdConnection>(lDevice);
    return S_OK;
  }

 private:
  using TTextCall = HRESULT (STDMETHODCALLTYPE IPortableDeviceManager::*)(LPCWSTR, WCHAR*, DWORD*);
  // A length query, then the text into a buffer of that length.
  TDeviceResult ReadText(TTextCall pCall, const std::string& pIdentifier, std::string& pText) {
    // Converted once and kept, as both calls below need the pointer.
    std::wstring lIdentifier = Utf8ToWide(pIdentifier);
    DWORD lLength = 0;
    HRESULT lResult = (fManager.Get()->*pCall)(lIdentifier.c_str(), nullptr, &lLength);
    if (lResult != S_OK) return lResult;
    // One zero character more than reported, so the text is terminated even if the device leaves
    // out the end. A reported length of 6 gives a buffer of 7.
    std::vector<WCHAR> lBuffer(lLength + 1, L'\0');
    lResult = (fManager.Get()->*pCall)(lIdentifier.c_str(), lBuffer.data(), &lLength);
    // pText is changed only on success; after a failure the caller's earlier text is still there.
    if (lResult == S_OK) pText = WideToUtf8(lBuffer.data());
    return lResult;
  }

  TComPtr<IPortableDeviceManager> fManager;
};
}  // namespace

namespace TPortableDevices {
TDeviceResult CreateSystemManager(std::shared_ptr<IDeviceManager>& pManager) {
  // CoCreateInstance fails on a thread where COM is not initialised, so this comes first.
  EnsureCom(COINIT_MULTITHREADED);
  IPortableDeviceManager* lManager = nullptr;
  HRESULT lResult = CoCreateInstance(CLSID_TarnPortableDeviceManager, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_TarnPortableDeviceManager, reinterpret_cast<void**>(&lManager));
  if (FAILED(lResult) || !lManager) return FAILED(lResult) ? lResult : E_FAIL;
  // Set only once the system object exists; on an error pManager keeps what it held.
  pManager = std::make_shared<TWpdManager>(lManager);
  return S_OK;
}

void SystemPause(uint32_t pMilliseconds) { ::Sleep(pMilliseconds); }
}  // namespace TPortableDevices
