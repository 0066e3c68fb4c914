// Portable devices (phones, cameras) walked as folders below the computer's
// drives folder: "Computer/Phone/Internal storage/DCIM". A device is found by
// its name among the devices attached; its storages and folders are the
// children of its top object, each level read ten objects at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "columns/Tarn.HashUtils.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "platform/Tarn.Platform.Devices.h"

// Marks an object that only one thread may use.
class ISingleThreaded {
 public:
  virtual ~ISingleThreaded() = default;
};

class TWPDStreamAdapter;

// One device: its identity, its connection and its content.
class ITarnWPDevice {
 public:
  virtual ~ITarnWPDevice() = default;
  virtual std::string GetIdentifier() = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& pValue) = 0;
  // The children of pParentID, connecting first when needed. Raises
  // EOSError 1167 (cannot connect), 4306 (no content) or 3 (the children
  // cannot be enumerated, also after the busy repetitions), naming pPath,
  // the path pParentID is listed under.
  virtual std::shared_ptr<IDeviceObjectIDs> GetEnumerator(const std::string& pParentID, const std::string& pPath) = 0;
  virtual std::shared_ptr<IDeviceProperties> GetDeviceProperties() = 0;
  virtual std::shared_ptr<IDeviceContent> GetDeviceContent() = 0;
  // A new stream over the data of pObjectID, opened on first use.
  virtual std::shared_ptr<TWPDStreamAdapter> GetStream(const std::string& pObjectID) = 0;
};
using ITarnWPDevicePtr = std::shared_ptr<ITarnWPDevice>;

class TTarnWPDevice : public ITarnWPDevice, public std::enable_shared_from_this<TTarnWPDevice> {
 public:
  TTarnWPDevice(std::shared_ptr<IDeviceManager> pManager, const std::string& pIdentifier,
                const std::string& pName);
  ~TTarnWPDevice() override;

  std::string GetIdentifier() override { return fIdentifier; }
  std::string GetName() override { return fName; }
  void SetName(const std::string& pValue) override;
  std::shared_ptr<IDeviceObjectIDs> GetEnumerator(const std::string& pParentID, const std::string& pPath) override;
  std::shared_ptr<IDeviceProperties> GetDeviceProperties() override { return fPortableDeviceProperties; }
  std::shared_ptr<IDeviceContent> GetDeviceContent() override { return fContent; }
  std::shared_ptr<TWPDStreamAdapter> GetStream(const std::string& pObjectID) override;

  // The devices attached, in the system's order, each new and unconnected.
  // No devices when the manager cannot be made or the list cannot be read.
  static std::vector<ITarnWPDevicePtr> GetAvailableDevices();
  // The first available device that pPath names ("Computer/Phone/...",
  // "Phone/..."), or nullptr. A path with a colon, or a rooted one, is
  // declined without asking for the devices.
  static ITarnWPDevicePtr CheckPathForDevice(const std::string& pPath);

 private:
  bool Connect();
  bool OpenContent();
  void Disconnect();

  std::shared_ptr<IDeviceManager> fManager;
  std::string fIdentifier;
  std::string fName;
  bool fConnected = false;
  std::shared_ptr<IDeviceConnection> fPortableDevice;
  std::shared_ptr<IDeviceProperties> fPortableDeviceProperties;
  std::shared_ptr<IDeviceContent> fContent;
};

// The data of one object as a read stream, opened on first use. A busy
// device is asked again, up to the retry count, with growing pauses.
class TWPDStreamAdapter : public IHashInputStream {
 public:
  TWPDStreamAdapter(ITarnWPDevicePtr pDevice, int32_t pRetryCount, const std::string& pObjectID);

  // Up to pLength bytes: 0 and pRead on success; when the stream cannot be
  // opened, the result of the step that failed.
  TDeviceResult Read(void* pBuffer, uint32_t pLength, uint32_t& pRead);
  // The hashing form: fills pBuffer unless the data ends. A read that fails
  // (the device gone in the middle of the data, a stream that stays busy)
  // raises EOSError naming the item, so that no digest of part of the data,
  // nor an empty one, passes for the item's.
  int64_t Read(void* pBuffer, size_t pLength) override;
  // The path the item is listed under, for the errors of its reads.
  void SetItemPath(const std::string& pPath) { fItemPath = pPath; }
  // Drops the device's stream; the next read opens it again.
  void Dispose() { fStream.reset(); }
  TDeviceResult LastError() const { return fLastError; }

 private:
  bool OpenStream();

  std::string fObjectID;
  std::string fItemPath;
  ITarnWPDevicePtr fDevice;
  std::unique_ptr<IDeviceStream> fStream;
  TDeviceResult fLastError = DEVICE_S_OK;
  int32_t fRetryCount;
};

class TWPDEnumerator : public TBaseHierarchicalEnumerator, public ISingleThreaded {
 public:
  // The enumerator of the object pPath names; the path is walked on the first Next.
  TWPDEnumerator(ITarnWPDevicePtr pDevice, const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  // The children of pParentID, whose path is pPath; asks the device at once.
  TWPDEnumerator(ITarnWPDevicePtr pDevice, const std::string& pParentID, const std::string& pPath,
                 const THierarchicalEnumeratorOptions& pOptions);

  // The factory's question: an enumerator when pPath names an available
  // device ("Computer/Phone", "Phone/DCIM", "mtp://Phone/DCIM").
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();

  // Raises EOSError 3 when a part of the path names no child, and the
  // device's errors of GetEnumerator.
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetEnumeratedPath() override { return fCurrentEnumeratedPath; }
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  int64_t GetPlainSize() override;
  TTarnFileTime GetLastChangeDate() override;
  TTarnFileTime GetCreationDate() override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  TMetaDataArray GetAdditionalColumns() override;
  std::string ProtocolPrefix() override { return "mtp"; }
  // The id of the current object; empty past the end.
  std::string GetObjectID();
  // Also hands out ITarnWPDevice, IHashInputStream (the current object's
  // data) and ISingleThreaded.
  std::shared_ptr<void> QueryInterface(const std::type_info& pInterface) override;

 protected:
  std::string ClassName() const override { return "TWPDEnumerator"; }

 private:
  void SetEnumeratedPath(const std::string& pPath);
  void NavigateToPath(const std::string& pPath);
  // The value of pKey when it was read with success and has pKind.
  const TDeviceValue* ReadValue(const TPropertyKey& pKey, TDeviceValueKind pKind) const;
  TTarnFileTime ReadDate(const TPropertyKey& pKey) const;

  std::vector<TPropertyKey> fKeys;
  ITarnWPDevicePtr fDevice;
  std::shared_ptr<IDeviceObjectIDs> fObjectIDs;
  uint32_t fCurrentIndex = 10;
  uint32_t fCurrentFetched = 0;
  std::vector<std::string> fCurrentObjectIDs;
  bool fHasValues = false;
  TDeviceValues fCurrentPortableDeviceValues;
  std::string fCurrentEnumeratedPath;
};

// Whether device items hand out shell item id lists; false until the
// program entry turns it on.
bool& ProvideItemIdLists();

// The names of the available devices, for the computer's folder of the
// shell namespace; devices without a name are left out.
std::vector<std::string> ListPortableDeviceNames();

// The lines of /SHOWDEVICES for pDevices, every line ended by CR LF.
std::string AvailableDevicesText(const std::vector<ITarnWPDevicePtr>& pDevices);

// The property keys and values that devices answer with.
namespace TWPDKeys {
extern const TPropertyKey ObjectID, ObjectName, ContentType, IsHidden, IsSystem, Size, OriginalFileName,
    DateCreated, DateModified, FunctionalObjectCategory;
extern const TGuid ContentTypeFolder, ContentTypeFunctionalObject, CategoryDevice, CategoryStorage;
}  // namespace TWPDKeys
