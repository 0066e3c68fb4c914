// Portable devices (phones, cameras, players) as the system reaches them:
// a device manager that lists them, and per device its content, whose
// objects form a tree below the top object "DEVICE". Results are 32-bit
// COM-style result codes, so that a device's own answers (busy, not
// connected) reach the caller unchanged: 0 is success, 1 "success, but fewer
// than asked", negative a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Types.h"

using TDeviceResult = int32_t;

constexpr TDeviceResult DEVICE_S_OK = 0;
constexpr TDeviceResult DEVICE_S_FALSE = 1;
constexpr TDeviceResult DEVICE_E_FAIL = static_cast<TDeviceResult>(0x80004005u);
// A failure that carries a Windows error number (HRESULT_FROM_WIN32).
constexpr TDeviceResult DeviceResultFromWin32(uint32_t pCode) {
  return pCode == 0 ? DEVICE_S_OK : static_cast<TDeviceResult>((pCode & 0xFFFFu) | 0x80070000u);
}
// "The requested resource is in use": the device asks to be asked again.
constexpr TDeviceResult DEVICE_E_BUSY = DeviceResultFromWin32(170);
// A result whose low word is 170 counts as busy, whatever its facility.
constexpr bool IsDeviceBusy(TDeviceResult pResult) { return (static_cast<uint32_t>(pResult) & 0xFFFFu) == 170; }

// The kind of a property value.
enum TDeviceValueKind : uint8_t { dvkEmpty, dvkString, dvkUnsigned, dvkBoolean, dvkGuid, dvkDate };

// One property of an object as the device answered it. Status is the
// result of reading that one property; the value counts only when it is 0.
struct TDeviceValue {
  TPropertyKey Key;
  TDeviceResult Status = DEVICE_E_FAIL;
  TDeviceValueKind Kind = dvkEmpty;
  std::string Text;
  uint64_t Unsigned = 0;  // sizes are read in full, 64 bits
  bool Boolean = false;
  TGuid Guid;
  // An automation date: days since 1899-12-30, local time of the device.
  double Date = 0;
};
using TDeviceValues = std::vector<TDeviceValue>;

// The children of one object, handed out a few ids at a time.
class IDeviceObjectIDs {
 public:
  virtual ~IDeviceObjectIDs() = default;
  // Up to pCount ids into pIDs (which is cleared first): 0 with pCount ids,
  // 1 with fewer at the end, a failure otherwise.
  virtual TDeviceResult Next(uint32_t pCount, std::vector<std::string>& pIDs) = 0;
  // Back to the first child.
  virtual TDeviceResult Reset() = 0;
};

// A read stream over an object's data.
class IDeviceStream {
 public:
  virtual ~IDeviceStream() = default;
  // Up to pLength bytes; pRead fewer (0 too) at the end. 0 on success.
  virtual TDeviceResult Read(void* pBuffer, uint32_t pLength, uint32_t& pRead) = 0;
};

// The resources (data) of the objects.
class IDeviceResources {
 public:
  virtual ~IDeviceResources() = default;
  // A stream over the default resource (the data) of pObjectID, for reading.
  virtual TDeviceResult GetStream(const std::string& pObjectID, std::unique_ptr<IDeviceStream>& pStream) = 0;
};

// The properties of the objects.
class IDeviceProperties {
 public:
  virtual ~IDeviceProperties() = default;
  // The values of pKeys for pObjectID, one entry per key, each with its own
  // status. A failing answer leaves pValues empty.
  virtual TDeviceResult GetValues(const std::string& pObjectID, const std::vector<TPropertyKey>& pKeys,
                                  TDeviceValues& pValues) = 0;
};

// The content of an open device.
class IDeviceContent {
 public:
  virtual ~IDeviceContent() = default;
  // The children of pParentID ("DEVICE" for the top object).
  virtual TDeviceResult EnumObjects(const std::string& pParentID, std::unique_ptr<IDeviceObjectIDs>& pIDs) = 0;
  virtual TDeviceResult Properties(std::shared_ptr<IDeviceProperties>& pProperties) = 0;
  virtual TDeviceResult Transfer(std::shared_ptr<IDeviceResources>& pResources) = 0;
};

// What a program tells the device about itself when opening it.
struct TDeviceClientInformation {
  std::string Name;
  uint32_t MajorVersion = 0, MinorVersion = 0, Revision = 0;
  uint32_t DesiredAccess = 0;
};

// One device, opened by its identifier.
class IDeviceConnection {
 public:
  virtual ~IDeviceConnection() = default;
  virtual TDeviceResult Open(const std::string& pIdentifier, const TDeviceClientInformation& pClient) = 0;
  virtual TDeviceResult Content(std::shared_ptr<IDeviceContent>& pContent) = 0;
  virtual TDeviceResult Close() = 0;
};

// The list of devices attached.
class IDeviceManager {
 public:
  virtual ~IDeviceManager() = default;
  // Looks for devices again; the lists below answer what it found.
  virtual TDeviceResult RefreshDeviceList() = 0;
  // The identifiers of the devices, in the system's order.
  virtual TDeviceResult GetDevices(std::vector<std::string>& pIdentifiers) = 0;
  virtual TDeviceResult GetDeviceFriendlyName(const std::string& pIdentifier, std::string& pName) = 0;
  virtual TDeviceResult GetDeviceDescription(const std::string& pIdentifier, std::string& pDescription) = 0;
  // A new, unopened device object.
  virtual TDeviceResult CreateDevice(std::shared_ptr<IDeviceConnection>& pDevice) = 0;
};

namespace TPortableDevices {
// The process's device manager. A failure (no device support on this
// system) leaves pManager empty.
TDeviceResult CreateManager(std::shared_ptr<IDeviceManager>& pManager);
// Lets a test stand in for the system's manager; an empty function goes
// back to the system's.
using TManagerSource = std::function<TDeviceResult(std::shared_ptr<IDeviceManager>& pManager)>;
void ReplaceManagerForTesting(TManagerSource pSource);

// Blocks the calling thread for pMilliseconds; the waits between the
// repetitions of a busy device go through it.
void Pause(uint32_t pMilliseconds);
// Lets a test stand in for the pause (to let no time pass); nullptr goes back.
using TPauseFunction = void (*)(uint32_t pMilliseconds);
void ReplacePauseForTesting(TPauseFunction pPause);

// The system's own manager and pause, behind the two above (posix/, win32/).
TDeviceResult CreateSystemManager(std::shared_ptr<IDeviceManager>& pManager);
void SystemPause(uint32_t pMilliseconds);
}  // namespace TPortableDevices
