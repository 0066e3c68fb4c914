// The Windows Portable Devices interfaces the program calls. MinGW-w64 ships
// the value and key collection types (portabledevicetypes.h) but not the
// device API itself; these declarations follow the API's published
// interface definitions, methods in their vtable order.
#pragma once

#include <objidl.h>
#include <portabledevicetypes.h>
#include <windows.h>

// {0AF10CEC-2ECD-4B92-9581-34F6AE0637F3}
static const CLSID CLSID_TarnPortableDeviceManager = {
    0x0af10cec, 0x2ecd, 0x4b92, {0x95, 0x81, 0x34, 0xf6, 0xae, 0x06, 0x37, 0xf3}};
// {728A21C5-3D9E-48D7-9810-864848F0F404}
static const CLSID CLSID_TarnPortableDevice = {
    0x728a21c5, 0x3d9e, 0x48d7, {0x98, 0x10, 0x86, 0x48, 0x48, 0xf0, 0xf4, 0x04}};
// {0C15D503-D017-47CE-9016-7B3F978721CC}
static const CLSID CLSID_TarnPortableDeviceValues = {
    0x0c15d503, 0xd017, 0x47ce, {0x90, 0x16, 0x7b, 0x3f, 0x97, 0x87, 0x21, 0xcc}};
// {DE2D022D-2480-43BE-97F0-D1FA2CF98F4F}
static const CLSID CLSID_TarnPortableDeviceKeyCollection = {
    0xde2d022d, 0x2480, 0x43be, {0x97, 0xf0, 0xd1, 0xfa, 0x2c, 0xf9, 0x8f, 0x4f}};

// {A1567595-4C2F-4574-A6FA-ECEF917B9A40}
static const IID IID_TarnPortableDeviceManager = {
    0xa1567595, 0x4c2f, 0x4574, {0xa6, 0xfa, 0xec, 0xef, 0x91, 0x7b, 0x9a, 0x40}};
// {625E2DF8-6392-4CF0-9AD1-3CFA5F17775C}
static const IID IID_TarnPortableDevice = {
    0x625e2df8, 0x6392, 0x4cf0, {0x9a, 0xd1, 0x3c, 0xfa, 0x5f, 0x17, 0x77, 0x5c}};
// {6848F6F2-3155-4F86-B6F5-263EEEAB3143}
static const IID IID_TarnPortableDeviceValues = {
    0x6848f6f2, 0x3155, 0x4f86, {0xb6, 0xf5, 0x26, 0x3e, 0xee, 0xab, 0x31, 0x43}};
// {DADA2357-E0AD-492E-98DB-DD61C53BA353}
static const IID IID_TarnPortableDeviceKeyCollection = {
    0xdada2357, 0xe0ad, 0x492e, {0x98, 0xdb, 0xdd, 0x61, 0xc5, 0x3b, 0xa3, 0x53}};

// Declared ahead because the methods below take pointers to interfaces that are defined further
// down.
struct IPortableDeviceContent;
struct IPortableDeviceProperties;
struct IPortableDeviceResources;
struct IEnumPortableDeviceObjectIDs;

// A call goes through the method's position in the table, not its name. IUnknown fills slots 0 to
// 2, so GetDevices is slot 3 and GetPrivateDevices slot 9. Inserting, removing or reordering a
// method, or adding a virtual destructor, would compile and then call the wrong function. The
// structs carry no GUID of their own, so callers pass the IID constants above.
struct IPortableDeviceManager : public IUnknown {
  // The count goes in as the capacity of the array and comes back as the number of devices; a null
  // array asks for the number alone. The caller frees each returned string with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetDevices(LPWSTR* pPnPDeviceIDs, DWORD* pcPnPDeviceIDs) = 0;
  // The manager keeps its device list, so a device attached later shows up only after this call.
  virtual HRESULT STDMETHODCALLTYPE RefreshDeviceList() = 0;
  // The length is counted in characters, goes both in and out, and can be asked for first by
  // passing a null buffer. The next two methods work the same way.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceFriendlyName(LPCWSTR pszPnPDeviceID, WCHAR* pDeviceFriendlyName,
                                                          DWORD* pcchDeviceFriendlyName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceDescription(LPCWSTR pszPnPDeviceID, WCHAR* pDeviceDescription,
                                                         DWORD* pcchDeviceDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceManufacturer(LPCWSTR pszPnPDeviceID, WCHAR* pDeviceManufacturer,
                                                          DWORD* pcchDeviceManufacturer) = 0;
  // Unlike the name methods above, the size here is in bytes, because the data may be of any
  // registry type, reported through pdwType.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceProperty(LPCWSTR pszPnPDeviceID, LPCWSTR pszDevicePropertyName,
                                                      BYTE* pData, DWORD* pcbData, DWORD* pdwType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrivateDevices(LPWSTR* pPnPDeviceIDs, DWORD* pcPnPDeviceIDs) = 0;
};

// The session with one device. Open has to succeed before Content gives access to the objects on
// it.
struct IPortableDevice : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open(LPCWSTR pszPnPDeviceID, IPortableDeviceValues* pClientInfo) = 0;
  // Stays declared whether it is called or not, since it holds slot 4 and keeps Content at slot 5.
  virtual HRESULT STDMETHODCALLTYPE SendCommand(DWORD dwFlags, IPortableDeviceValues* pParameters,
                                                IPortableDeviceValues** ppResults) = 0;
  virtual HRESULT STDMETHODCALLTYPE Content(IPortableDeviceContent** ppContent) = 0;
  // The out parameter is typed as plain IUnknown. Any interface pointer has the same size, so the
  // slot and the call are unaffected, but a caller has to query for the real interface before
  // using more than IUnknown.
  virtual HRESULT STDMETHODCALLTYPE Capabilities(IUnknown** ppCapabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  // Methods at the end of a table can be left out without moving the earlier ones. To call a later
  // one, declare all those before it as well, in their order.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Advise, Unadvise and GetPnPDeviceID follow; the program calls none of them.
};

// The way from an open device to its objects: EnumObjects finds their IDs, Properties describes
// them and Transfer reads their data.
struct IPortableDeviceContent : public IUnknown {
  // Lists the direct children of the parent only, so walking a whole tree takes one enumeration
  // for each folder.
  virtual HRESULT STDMETHODCALLTYPE EnumObjects(DWORD dwFlags, LPCWSTR pszParentObjectID,
                                                IPortableDeviceValues* pFilter,
                                                IEnumPortableDeviceObjectIDs** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE Properties(IPortableDeviceProperties** ppProperties) = 0;
  virtual HRESULT STDMETHODCALLTYPE Transfer(IPortableDeviceResources** ppResources) = 0;
  // Object creation, deletion, moving and copying follow; not called.
};

// Reads object properties by object ID. GetValues is slot 5, after the three of IUnknown and the
// two methods before it.
struct IPortableDeviceProperties : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSupportedProperties(LPCWSTR pszObjectID,
                                                           IPortableDeviceKeyCollection** ppKeys) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyAttributes(LPCWSTR pszObjectID, REFPROPERTYKEY Key,
                                                          IPortableDeviceValues** ppAttributes) = 0;
  // A null pKeys asks for all properties. The call can succeed although single values could not be
  // read, so each value has to be checked on its own.
  virtual HRESULT STDMETHODCALLTYPE GetValues(LPCWSTR pszObjectID, IPortableDeviceKeyCollection* pKeys,
                                              IPortableDeviceValues** ppValues) = 0;
  // SetValues, Delete and Cancel follow; not called.
};

struct IPortableDeviceResources : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSupportedResources(LPCWSTR pszObjectID,
                                                          IPortableDeviceKeyCollection** ppKeys) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResourceAttributes(LPCWSTR pszObjectID, REFPROPERTYKEY Key,
                                                          IPortableDeviceValues** ppResourceAttributes) = 0;
  // The stream comes with a preferred buffer size, and reading in blocks of that size suits the
  // device best. The caller releases the stream.
  virtual HRESULT STDMETHODCALLTYPE GetStream(LPCWSTR pszObjectID, REFPROPERTYKEY Key, DWORD dwMode,
                                              DWORD* pdwOptimalBufferSize, IStream** ppStream) = 0;
  // Delete, Cancel and CreateResource follow; not called.
};

// Complete down to its last method, so nothing is left out here.
struct IEnumPortableDeviceObjectIDs : public IUnknown {
  // S_FALSE means that fewer than cObjects IDs were left, and those fetched are still valid. The
  // caller frees each ID with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cObjects, LPWSTR* pObjIDs, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cObjects) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPortableDeviceObjectIDs** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
};

