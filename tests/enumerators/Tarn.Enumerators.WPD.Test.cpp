// The portable-device enumerator over a fake device manager: a table of
// devices and their object trees, with failures injected where a real device
// fails (busy, locked, held by another program).
#include "enumerators/Tarn.Enumerators.WPD.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "app/Dirtally.Main.h"
#include "columns/Tarn.Columns.Values.h"
#include "messages/Tarn.Console.h"
#include "messages/Tarn.Messages.Capture.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Volumes.h"
#include "support/Tarn.LocaleSupport.h"

namespace {
// ---- the fake ----

struct TFakeObject {
  // The tree is kept flat: an object hangs below another only through the ID in Parent, and
  // siblings are listed in the order in which they stand in the device's Objects.
  std::string ID, Parent;
  // An empty optional stands for a property the device does not supply. GetValues still returns an
  // entry for it, but without setting a status, a kind or a value.
  std::optional<std::string> OriginalFileName, Name;
  std::optional<TGuid> ContentType, Category;
  std::optional<bool> Hidden, System;
  std::optional<uint64_t> Size;
  std::optional<double> Modified, Created;
  std::string Data;
  // A read from this offset on fails with ReadFailure (the device gone).
  size_t ReadFailsAt = SIZE_MAX;
  // With ReadFailsAt left at SIZE_MAX no position reaches the limit, so this answer is given only
  // where a test sets an offset.
  TDeviceResult ReadFailure = DEVICE_E_FAIL;
};

// The fake changes its device while it runs: EnumBusyAnswers and StreamBusyAnswers count down with
// each busy answer, across all callers. ReadBusyAnswers is not used up, because each stream takes
// its own copy.
struct TFakeDevice {
  std::string Identifier;
  std::optional<std::string> FriendlyName, Description;
  std::vector<TFakeObject> Objects;
  bool OpenFails = false, ContentFails = false;
  int EnumBusyAnswers = 0;    // EnumObjects answers busy this often first
  std::set<std::string> ListingFails;  // the children of these cannot be listed (the device gone)
  int StreamBusyAnswers = 0;  // GetStream answers busy this often first
  int ReadBusyAnswers = 0;    // every stream's first reads answer busy
  uint32_t ReadPieceSize = 3;  // a device hands out its data in small pieces
};

// The whole state behind the fake manager. A test sets the flags to inject failures and reads the
// counters to learn what the enumerator asked for.
struct TFakeWorld {
  std::vector<TFakeDevice> Devices;
  bool ManagerFails = false, RefreshFails = false, ListFails = false, CreateDeviceFails = false;
  // ListCalls counts refreshes of the device list, including refused ones. NextCalls counts
  // batches over all listings of all parents together, so a test must add the batches spent on
  // finding the path's parts.
  int ListCalls = 0, NextCalls = 0, OpenCalls = 0;
};

// The manager and its connections are created inside the code under test, where a test cannot pass
// them anything, so they find their data through this pointer. It is set only between SetUp and
// TearDown.
TFakeWorld* gWorld = nullptr;
// Pauses are noted instead of slept. A device that stays busy would otherwise cost a test 0 + 10 +
// ... + 1000 ms, about 50 seconds.
std::vector<uint32_t> gPauses;
void RecordPause(uint32_t pMilliseconds) { gPauses.push_back(pMilliseconds); }

// The result points into the Devices vector, so it stays valid only until that vector is assigned
// or grows. The comparison is exact, blanks included, and the first match wins.
TFakeDevice* FindDevice(const std::string& pIdentifier) {
  for (TFakeDevice& lDevice : gWorld->Devices)
    if (lDevice.Identifier == pIdentifier) return &lDevice;
  return nullptr;
}

// Null means that no object has this ID. The root "DEVICE" is such a case with the trees built
// here: it occurs as a Parent but has no entry of its own.
const TFakeObject* FindObject(TFakeDevice& pDevice, const std::string& pID) {
  for (const TFakeObject& lObject : pDevice.Objects)
    if (lObject.ID == pID) return &lObject;
  return nullptr;
}

class TFakeIDs : public IDeviceObjectIDs {
 public:
  explicit TFakeIDs(std::vector<std::string> pIDs) : fIDs(std::move(pIDs)) {}
  // Hands out the next pCount IDs at most and answers DEVICE_S_FALSE when fewer were left, so a
  // short batch can still carry IDs. With 25 children and batches of 10 the answers are 10 with
  // OK, 10 with OK, 5 with FALSE, and then none with FALSE.
  TDeviceResult Next(uint32_t pCount, std::vector<std::string>& pIDs) override {
    ++gWorld->NextCalls;
    pIDs.clear();
    while (pIDs.size() < pCount && fAt < fIDs.size()) pIDs.push_back(fIDs[fAt++]);
    return pIDs.size() == pCount ? DEVICE_S_OK : DEVICE_S_FALSE;
  }
  TDeviceResult Reset() override {
    fAt = 0;
    return DEVICE_S_OK;
  }

 private:
  // A copy taken when the listing began; later changes to the device's objects do not alter a
  // listing under way.
  std::vector<std::string> fIDs;
  size_t fAt = 0;
};

// The object and its data are copied, but the device is held by reference for its piece size, so
// the device must outlive the stream.
class TFakeStream : public IDeviceStream {
 public:
  TFakeStream(TFakeDevice& pDevice, const TFakeObject& pObject) : fDevice(pDevice), fObject(pObject), fData(pObject.Data) {
    // Taken per stream, so a second stream on the same device starts with the full number of busy
    // answers again.
    fBusy = pDevice.ReadBusyAnswers;
  }
  TDeviceResult Read(void* pBuffer, uint32_t pLength, uint32_t& pRead) override {
    // Set before any early return, so a busy or failed read reports no bytes instead of whatever
    // the caller's variable held.
    pRead = 0;
    if (fBusy > 0) {
      --fBusy;
      return DEVICE_E_BUSY;
    }
    // Only the position at the start of a read counts; a piece that begins before the limit is
    // handed out whole. With pieces of 3 and a limit of 4, the first two reads of "hello" give 3
    // and 2 bytes and the third one fails.
    if (fAt >= fObject.ReadFailsAt) return fObject.ReadFailure;
    // The smallest of the room in the buffer, the piece size and the rest of the data. "hello"
    // comes as 3, 2 and then 0 bytes, and that 0 with an OK status is how the end is told. fAt
    // grows by no more than the rest, so the subtraction cannot wrap.
    pRead = static_cast<uint32_t>(std::min<size_t>({pLength, fDevice.ReadPieceSize, fData.size() - fAt}));
    std::memcpy(pBuffer, fData.data() + fAt, pRead);
    fAt += pRead;
    return DEVICE_S_OK;
  }

 private:
  TFakeDevice& fDevice;
  TFakeObject fObject;
  std::string fData;
  size_t fAt = 0;
  int fBusy = 0;
};

// One object plays the content, the properties and the resources. Properties and Transfer
// therefore return the same object under another interface instead of creating something new.
class TFakeContent : public IDeviceContent, public IDeviceProperties, public IDeviceResources {
 public:
  explicit TFakeContent(TFakeDevice& pDevice) : fDevice(pDevice) {}
  TDeviceResult EnumObjects(const std::string& pParentID, std::unique_ptr<IDeviceObjectIDs>& pIDs) override {
    // Busy comes before a listing failure: a device with both set answers busy until the counter
    // is used up and fails after that.
    if (fDevice.EnumBusyAnswers > 0) {
      --fDevice.EnumBusyAnswers;
      return DEVICE_E_BUSY;
    }
    if (fDevice.ListingFails.count(pParentID)) return DEVICE_E_FAIL;
    std::vector<std::string> lIDs;
    // Only direct children are collected. Going down a level takes another EnumObjects call with
    // the child's ID as the parent.
    for (const TFakeObject& lObject : fDevice.Objects)
      if (lObject.Parent == pParentID) lIDs.push_back(lObject.ID);
    pIDs = std::make_unique<TFakeIDs>(lIDs);
    return DEVICE_S_OK;
  }
  TDeviceResult Properties(std::shared_ptr<IDeviceProperties>& pProperties) override {
    // This form of shared_ptr shares the ownership held by fSelf while pointing at the interface
    // part of this object. A plain shared_ptr made from this would start a second count and delete
    // the object twice.
    pProperties = std::shared_ptr<IDeviceProperties>(fSelf.lock(), this);
    return DEVICE_S_OK;
  }
  TDeviceResult Transfer(std::shared_ptr<IDeviceResources>& pResources) override {
    pResources = std::shared_ptr<IDeviceResources>(fSelf.lock(), this);
    return DEVICE_S_OK;
  }
  TDeviceResult GetValues(const std::string& pObjectID, const std::vector<TPropertyKey>& pKeys,
                          TDeviceValues& pValues) override {
    // An unknown object fails the call as a whole, whereas a property the object lacks leaves the
    // call successful and shows only in that property's entry.
    const TFakeObject* lObject = FindObject(fDevice, pObjectID);
    if (!lObject) return DEVICE_E_FAIL;
    // One entry is added for every key asked for, in the order of the keys, including keys the
    // fake does not know. The caller can thus match entries by position or by Key.
    for (const TPropertyKey& lKey : pKeys) {
      TDeviceValue lValue;
      lValue.Key = lKey;
      auto lText = [&](const std::optional<std::string>& pText) {
        if (pText) lValue.Status = DEVICE_S_OK, lValue.Kind = dvkString, lValue.Text = *pText;
      };
      auto lGuid = [&](const std::optional<TGuid>& pGuid) {
        if (pGuid) lValue.Status = DEVICE_S_OK, lValue.Kind = dvkGuid, lValue.Guid = *pGuid;
      };
      auto lBool = [&](const std::optional<bool>& pBool) {
        if (pBool) lValue.Status = DEVICE_S_OK, lValue.Kind = dvkBoolean, lValue.Boolean = *pBool;
      };
      auto lDate = [&](const std::optional<double>& pDate) {
        if (pDate) lValue.Status = DEVICE_S_OK, lValue.Kind = dvkDate, lValue.Date = *pDate;
      };
      if (lKey == TWPDKeys::ObjectName) lText(lObject->Name);
      else if (lKey == TWPDKeys::OriginalFileName) lText(lObject->OriginalFileName);
      else if (lKey == TWPDKeys::ContentType) lGuid(lObject->ContentType);
      else if (lKey == TWPDKeys::FunctionalObjectCategory) lGuid(lObject->Category);
      else if (lKey == TWPDKeys::IsHidden) lBool(lObject->Hidden);
      else if (lKey == TWPDKeys::IsSystem) lBool(lObject->System);
      else if (lKey == TWPDKeys::DateModified) lDate(lObject->Modified);
      else if (lKey == TWPDKeys::DateCreated) lDate(lObject->Created);
      else if (lKey == TWPDKeys::Size && lObject->Size)
        lValue.Status = DEVICE_S_OK, lValue.Kind = dvkUnsigned, lValue.Unsigned = *lObject->Size;
      pValues.push_back(lValue);
    }
    return DEVICE_S_OK;
  }
  TDeviceResult GetStream(const std::string& pObjectID, std::unique_ptr<IDeviceStream>& pStream) override {
    // The counter belongs to the device and not to the object, so it is used up by whichever
    // streams are asked for next.
    if (fDevice.StreamBusyAnswers > 0) {
      --fDevice.StreamBusyAnswers;
      return DEVICE_E_BUSY;
    }
    const TFakeObject* lObject = FindObject(fDevice, pObjectID);
    if (!lObject) return DEVICE_E_FAIL;
    pStream = std::make_unique<TFakeStream>(fDevice, *lObject);
    return DEVICE_S_OK;
  }
  // Set by TFakeConnection::Content right after construction. It is weak because a shared pointer
  // to itself would keep the object alive forever. If it were not set, Properties and Transfer
  // would return pointers that own nothing.
  std::weak_ptr<TFakeContent> fSelf;

 private:
  TFakeDevice& fDevice;
};

class TFakeConnection : public IDeviceConnection {
 public:
  TDeviceResult Open(const std::string& pIdentifier, const TDeviceClientInformation&) override {
    ++gWorld->OpenCalls;
    // Remembered even when OpenFails refuses the device. Content dereferences it without a check,
    // so it may be called only after an Open that found its device.
    fDevice = FindDevice(pIdentifier);
    return fDevice && !fDevice->OpenFails ? DEVICE_S_OK : DEVICE_E_FAIL;
  }
  TDeviceResult Content(std::shared_ptr<IDeviceContent>& pContent) override {
    if (fDevice->ContentFails) return DEVICE_E_FAIL;
    // Each call makes a new content object, but all of them refer to the same device and so share
    // its busy counters and failures.
    auto lContent = std::make_shared<TFakeContent>(*fDevice);
    lContent->fSelf = lContent;
    pContent = lContent;
    return DEVICE_S_OK;
  }
  TDeviceResult Close() override { return DEVICE_S_OK; }

 private:
  TFakeDevice* fDevice = nullptr;
};

// Holds no state of its own, so every manager the code under test creates sees the same world,
// including changes a test makes after the manager was created.
class TFakeManager : public IDeviceManager {
 public:
  TDeviceResult RefreshDeviceList() override {
    // Counted before the outcome is chosen, so the tests can tell "asked and failed" from "not
    // asked at all".
    ++gWorld->ListCalls;
    return gWorld->RefreshFails ? DEVICE_E_FAIL : DEVICE_S_OK;
  }
  TDeviceResult GetDevices(std::vector<std::string>& pIdentifiers) override {
    if (gWorld->ListFails) return DEVICE_E_FAIL;
    for (const TFakeDevice& lDevice : gWorld->Devices) pIdentifiers.push_back(lDevice.Identifier);
    return DEVICE_S_OK;
  }
  TDeviceResult GetDeviceFriendlyName(const std::string& pIdentifier, std::string& pName) override {
    const TFakeDevice* lDevice = FindDevice(pIdentifier);
    // A missing name is reported as a failed call and pName is left as it was. An empty but
    // present name would succeed, which is a different case.
    if (!lDevice || !lDevice->FriendlyName) return DEVICE_E_FAIL;
    pName = *lDevice->FriendlyName;
    return DEVICE_S_OK;
  }
  TDeviceResult GetDeviceDescription(const std::string& pIdentifier, std::string& pDescription) override {
    const TFakeDevice* lDevice = FindDevice(pIdentifier);
    if (!lDevice || !lDevice->Description) return DEVICE_E_FAIL;
    pDescription = *lDevice->Description;
    return DEVICE_S_OK;
  }
  TDeviceResult CreateDevice(std::shared_ptr<IDeviceConnection>& pDevice) override {
    if (gWorld->CreateDeviceFails) return static_cast<TDeviceResult>(0x80040154u);  // class not registered
    pDevice = std::make_shared<TFakeConnection>();
    return DEVICE_S_OK;
  }
};

// ---- building the trees ----

TFakeObject Storage(const std::string& pID, const std::string& pName) {
  TFakeObject lObject;
  lObject.ID = pID;
  // The ID under which the top level hangs. The stream test passes the same ID to GetEnumerator to
  // list the storages.
  lObject.Parent = "DEVICE";
  // Only Name is set, not OriginalFileName, so a storage's listed name has to come from the second
  // source of names.
  lObject.Name = pName;
  lObject.ContentType = TWPDKeys::ContentTypeFunctionalObject;
  lObject.Category = TWPDKeys::CategoryStorage;
  return lObject;
}

TFakeObject Folder(const std::string& pID, const std::string& pParent, const std::string& pName) {
  TFakeObject lObject;
  lObject.ID = pID;
  lObject.Parent = pParent;
  // Both sources carry the same text, so a folder reads the same whichever one is used. File sets
  // only OriginalFileName, which lets the naming test add or remove the sources one by one.
  lObject.OriginalFileName = pName;
  lObject.Name = pName;
  lObject.ContentType = TWPDKeys::ContentTypeFolder;
  return lObject;
}

TFakeObject File(const std::string& pID, const std::string& pParent, const std::string& pName,
                 const std::string& pData = std::string()) {
  TFakeObject lObject;
  lObject.ID = pID;
  lObject.Parent = pParent;
  lObject.OriginalFileName = pName;
  // The tests expect an object of this type to be listed without the folder attribute, in contrast
  // to the types that Storage and Folder set.
  lObject.ContentType = *TGuid::Parse("{28D8D31E-249C-454E-AABC-34883168E634}");
  // Size is what the listing shows and Data is what a stream delivers. They agree here, but a test
  // may change one alone, as the 5 GB movie without any data does.
  lObject.Size = pData.size();
  lObject.Data = pData;
  return lObject;
}

// A phone with one storage holding DCIM/Camera and a text file.
TFakeDevice Phone(const std::string& pName = "Phone", const std::string& pIdentifier = "usb:18d1:4ee1:P1") {
  TFakeDevice lDevice;
  lDevice.Identifier = pIdentifier;
  lDevice.FriendlyName = pName;
  // The order matters to the tests: DCIM is listed before notes.txt, and the read-failure tests
  // reach notes.txt as Objects[4]. A new object belongs at the end, or those indexes have to move
  // with it.
  lDevice.Objects = {Storage("s10001", "Internal storage"), Folder("o1", "s10001", "DCIM"),
                     Folder("o2", "o1", "Camera"), File("o3", "o2", "IMG_1.jpg", "abc"),
                     File("o4", "s10001", "notes.txt", "hello")};
  return lDevice;
}

std::string Drives() { return TVolumes::DrivesFolderName(); }
std::string P(const std::string& pPath) {
  std::string lPath = pPath;
  for (char& c : lPath)
    if (c == '/') c = TPath::Delimiter();
  return lPath;
}

class WPDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest builds a new fixture for every test, so each one starts with an empty world and
    // with counters at 0.
    gWorld = &fWorld;
    gPauses.clear();
    // The lambda captures nothing and looks at gWorld when it is called, so a test can set
    // ManagerFails after SetUp and still have it take effect.
    TPortableDevices::ReplaceManagerForTesting([](std::shared_ptr<IDeviceManager>& pManager) -> TDeviceResult {
      if (gWorld->ManagerFails) return static_cast<TDeviceResult>(0x80040154u);
      pManager = std::make_shared<TFakeManager>();
      return DEVICE_S_OK;
    });
    TPortableDevices::ReplacePauseForTesting(RecordPause);
  }
  void TearDown() override {
    // The replacements are withdrawn before gWorld is cleared, because the manager's lambda
    // dereferences that pointer whenever a manager is asked for.
    TPortableDevices::ReplaceManagerForTesting(nullptr);
    TPortableDevices::ReplacePauseForTesting(nullptr);
    gWorld = nullptr;
  }
  // The names of the items of pPath's enumerator.
  std::vector<std::string> Names(const std::string& pPath) {
    auto lEnumerator = TWPDEnumerator::CreateForPath(pPath, THierarchicalEnumeratorOptions::Empty());
    // A declined path comes back as a null enumerator. It is recorded as a failure and gives an
    // empty list, so the calling test goes on to its comparison instead of dereferencing null.
    EXPECT_TRUE(lEnumerator) << pPath;
    std::vector<std::string> lNames;
    if (!lEnumerator) return lNames;
    while (lEnumerator->Next()) lNames.push_back(lEnumerator->GetObjectName());
    return lNames;
  }
  // The EOSError code and path of the first Next; 0 without an error.
  std::pair<uint32_t, std::string> FirstNextError(const std::string& pPath) {
    auto lEnumerator = TWPDEnumerator::CreateForPath(pPath, THierarchicalEnumeratorOptions::Empty());
    // A code none of the tests expect, so a path that is declined altogether cannot pass for a
    // walk without errors, which gives 0.
    if (!lEnumerator) return {0xFFFFFFFFu, "declined"};
    try {
      // Reads to the end of the container, so an error that comes only with a later item is
      // reported too. Exceptions of other types pass through and fail the test.
      while (lEnumerator->Next()) {}
    } catch (const EOSError& lError) {
      return {lError.Code(), lError.Message()};
    }
    return {0, std::string()};
  }
  // The same for a walk that opens every folder, depth first, as the
  // listing does.
  std::pair<uint32_t, std::string> FirstWalkError(const std::string& pPath) {
    auto lEnumerator = TWPDEnumerator::CreateForPath(pPath, THierarchicalEnumeratorOptions::Empty());
    if (!lEnumerator) return {0xFFFFFFFFu, "declined"};
    // The enumerators of all open folders, innermost last. For "Phone" it grows through Internal
    // storage and DCIM to Camera, shrinks again after IMG_1.jpg, and the storage's enumerator then
    // goes on with notes.txt.
    std::vector<IHierarchicalEnumeratorPtr> lStack = {lEnumerator};
    try {
      while (!lStack.empty()) {
        // Next is asked exactly once per round, and the later branches look at the item it moved
        // to. An exhausted folder is dropped, and its parent continues behind it in the next
        // round.
        if (!lStack.back()->Next())
          lStack.pop_back();
        else if (lStack.back()->IsFolder())
          lStack.push_back(lStack.back()->GetChildHierarchicalEnumerator());
      }
    } catch (const EOSError& lError) {
      return {lError.Code(), lError.Message()};
    }
    return {0, std::string()};
  }
  TFakeWorld fWorld;
};
}  // namespace

// ---- listing the devices ----

TEST_F(WPDTest, DevicesAreNamedByFriendlyNameElseDescriptionInTheManagersOrder) {
  TFakeDevice lFriendly = Phone(" Pixel 7\t", " usb:18d1:4ee1:2B0A1F ");
  lFriendly.Description = "Android phone";
  TFakeDevice lDescribed = Phone("", "usb:04a9:3218:C1");
  // Phone("") stores an empty friendly name, which is still an answer. Only the reset makes the
  // call for the name fail, so that the description is asked for.
  lDescribed.FriendlyName.reset();
  lDescribed.Description = "Canon camera";
  TFakeDevice lNameless = Phone("", "usb:0000:0000:X");
  lNameless.FriendlyName.reset();
  fWorld.Devices = {lFriendly, lDescribed, lNameless};
  auto lDevices = TTarnWPDevice::GetAvailableDevices();
  ASSERT_EQ(lDevices.size(), 3u);
  // Names and identifiers are trimmed of blanks and control characters.
  EXPECT_EQ(lDevices[0]->GetName(), "Pixel 7");
  EXPECT_EQ(lDevices[0]->GetIdentifier(), "usb:18d1:4ee1:2B0A1F");
  EXPECT_EQ(lDevices[1]->GetName(), "Canon camera");
  // A device without any name stays in the device list with an empty name, but it is left out of
  // ListPortableDeviceNames.
  EXPECT_EQ(lDevices[2]->GetName(), "");
  EXPECT_EQ(ListPortableDeviceNames(), (std::vector<std::string>{"Pixel 7", "Canon camera"}));
  // The nameless device is reached by no path.
  EXPECT_FALSE(TTarnWPDevice::CheckPathForDevice(P(Drives() + "/")));
}

TEST_F(WPDTest, NoDevicesWhenTheManagerOrItsListFails) {
  fWorld.Devices = {Phone()};
  for (bool TFakeWorld::*lFailure : {&TFakeWorld::ManagerFails, &TFakeWorld::RefreshFails, &TFakeWorld::ListFails}) {
    // All three flags are cleared first, so each round tests a single failure and not the sum of
    // the earlier ones.
    fWorld.ManagerFails = fWorld.RefreshFails = fWorld.ListFails = false;
    fWorld.*lFailure = true;
    EXPECT_TRUE(TTarnWPDevice::GetAvailableDevices().empty());
    EXPECT_EQ(AvailableDevicesText(TTarnWPDevice::GetAvailableDevices()), "No available device found.\r\n");
    // With no device list the path is declined with a null enumerator and not reported as an
    // error.
    EXPECT_FALSE(TWPDEnumerator::CreateForPath("Phone", THierarchicalEnumeratorOptions::Empty()));
  }
}

TEST_F(WPDTest, TwoDevicesOfOneNameGiveTheFirst) {
  // The names differ only in case, so "phone" fits both devices, and the manager's order decides
  // between them.
  fWorld.Devices = {Phone("Phone", "usb:1:1:FIRST"), Phone("PHONE", "usb:1:1:SECOND")};
  auto lDevice = TTarnWPDevice::CheckPathForDevice("phone");
  ASSERT_TRUE(lDevice);
  EXPECT_EQ(lDevice->GetIdentifier(), "usb:1:1:FIRST");
}

TEST_F(WPDTest, PathsNameADeviceByItsSecondPartAfterTheDrivesFolder) {
  fWorld.Devices = {Phone()};
  struct TCase {
    std::string Path;
    bool Found;
    bool Listed;  // the devices were asked for
  };
  const std::string lDrives = Drives();
  const char d = TPath::Delimiter();
  const TCase CASES[] = {
      {lDrives + d + "Phone", true, true},
      {UpperCaseAscii(lDrives) + d + "Phone" + d, true, true},
      {"Phone", true, true},
      {"phone" + std::string(1, d) + "DCIM", true, true},
      // An empty device part names nothing, and nothing is asked.
      {lDrives + d + d + "Phone", false, false},
      {"Tablet", false, true},
      // Declined without asking.
      {"C:" + std::string(1, d) + "Data", false, false},
      {"Phone:x", false, false},
      {std::string(2, d) + "server" + d + "share", false, false},
      {"", false, false},
#ifndef _WIN32
      {"/Phone", false, false},
#endif
  };
  for (const TCase& lCase : CASES) {
    // Reset for each path, so the count tells a path refused by its form from one that was looked
    // up in vain. "Tablet" finds nothing after the list was asked for; "Phone:x" finds nothing
    // with the count still at 0.
    fWorld.ListCalls = 0;
    EXPECT_EQ(TTarnWPDevice::CheckPathForDevice(lCase.Path) != nullptr, lCase.Found) << lCase.Path;
    EXPECT_EQ(fWorld.ListCalls > 0, lCase.Listed) << lCase.Path;
  }
}

TEST_F(WPDTest, MtpUrlsNameTheDeviceAndOtherSchemesAreDeclined) {
  fWorld.Devices = {Phone()};
  const struct {
    std::string Path;
    bool Taken;
  } CASES[] = {{"mtp://Phone", true}, {"mtp://Phone/Internal storage", true}, {"MTP://Phone", false},
               {"http://Phone", false}};
  for (const auto& lCase : CASES) {
    fWorld.ListCalls = 0;
    auto lEnumerator = TWPDEnumerator::CreateForPath(lCase.Path, THierarchicalEnumeratorOptions::Empty());
    EXPECT_EQ(lEnumerator != nullptr, lCase.Taken) << lCase.Path;
    if (!lCase.Taken) {
      // A refused URL must not reach the device manager at all; the count is checked only for
      // refused ones, because an accepted URL has to ask for the list.
      EXPECT_EQ(fWorld.ListCalls, 0) << lCase.Path;
    }
  }
  EXPECT_EQ(Names("mtp://Phone/Internal storage"), (std::vector<std::string>{"DCIM", "notes.txt"}));
}

TEST_F(WPDTest, TheFactoryAsksTheDeviceEnumeratorRightAfterTheArchives) {
  fWorld.Devices = {Phone()};
  RegisterEnumeratorClasses();
  const auto& lClasses = THierarchicalEnumeratorFactory::Registry().Classes();
  // Asserted, not just expected, because the next lines index the first two entries.
  ASSERT_GE(lClasses.size(), 2u);
  EXPECT_EQ(lClasses[0].Name, "TZipEnumerator");
  EXPECT_EQ(lClasses[1].Name, "TWPDEnumerator");
  auto lEnumerator =
      THierarchicalEnumeratorFactory::CreateForPath(P(Drives() + "/Phone/Internal storage"),
                                                    THierarchicalEnumeratorOptions::Empty());
  // Without an explicit enumerator class the factory has to pick one by the path, and the first
  // child of the storage shows that the device enumerator took it.
  ASSERT_TRUE(lEnumerator->Next());
  EXPECT_EQ(lEnumerator->GetFullPath(), P(Drives() + "/Phone/Internal storage/DCIM"));
}

// ---- walking ----

TEST_F(WPDTest, EnumeratedPathsKeepTheirCaseAndGainTheDrivesFolder) {
  fWorld.Devices = {Phone()};
  struct TCase {
    // The parts given by the caller keep the caller's spelling, and only the child's name comes
    // from the device. "phone/internal STORAGE/" is thus enumerated as "phone/internal STORAGE",
    // without the delimiter at the end, and its first child is "phone/internal STORAGE/DCIM", each
    // below the drives folder.
    std::string Path, EnumeratedPath, FirstFullPath;
  };
  const std::string lDrives = Drives();
  const TCase CASES[] = {
      {"Phone", lDrives + "/Phone", lDrives + "/Phone/Internal storage"},
      {lDrives + "/Phone", lDrives + "/Phone", lDrives + "/Phone/Internal storage"},
      {"phone/internal STORAGE/", lDrives + "/phone/internal STORAGE", lDrives + "/phone/internal STORAGE/DCIM"},
      {"Phone/Internal storage/DCIM", lDrives + "/Phone/Internal storage/DCIM",
       lDrives + "/Phone/Internal storage/DCIM/Camera"},
  };
  for (const TCase& lCase : CASES) {
    auto lEnumerator = TWPDEnumerator::CreateForPath(P(lCase.Path), THierarchicalEnumeratorOptions::Empty());
    ASSERT_TRUE(lEnumerator) << lCase.Path;
    ASSERT_TRUE(lEnumerator->Next()) << lCase.Path;
    // GetEnumeratedPath is reached through the concrete class, so the cast also relies on the path
    // having been taken by the device enumerator.
    auto* lWPD = dynamic_cast<TWPDEnumerator*>(lEnumerator.get());
    EXPECT_EQ(lWPD->GetEnumeratedPath(), P(lCase.EnumeratedPath));
    EXPECT_EQ(lEnumerator->GetFullPath(), P(lCase.FirstFullPath));
  }
}

TEST_F(WPDTest, ChildrenAreReadTenAtATime) {
  TFakeDevice lDevice = Phone();
  lDevice.Objects = {Storage("s1", "Card")};
  // 25 is not a multiple of the batch size, so the walk goes through full batches as well as a
  // short one.
  for (int i = 1; i <= 25; ++i) lDevice.Objects.push_back(File("o" + std::to_string(i), "s1", "f" + std::to_string(i)));
  fWorld.Devices = {lDevice};
  auto lEnumerator = TWPDEnumerator::CreateForPath(P("Phone/Card"), THierarchicalEnumeratorOptions::Empty());
  ASSERT_TRUE(lEnumerator);
  std::vector<std::string> lNames;
  while (lEnumerator->Next()) lNames.push_back(lEnumerator->GetObjectName());
  ASSERT_EQ(lNames.size(), 25u);
  for (int i = 1; i <= 25; ++i) EXPECT_EQ(lNames[i - 1], "f" + std::to_string(i));
  // The top object's one batch, then 10 + 10 + 5 and the empty answer at the end.
  EXPECT_EQ(fWorld.NextCalls, 1 + 4);
  auto* lWPD = dynamic_cast<TWPDEnumerator*>(lEnumerator.get());
  // After the last child there is no current item, and its object ID reads as empty instead of
  // staying at the last one.
  EXPECT_EQ(lWPD->GetObjectID(), "");
  // Reset starts again from the first child.
  lEnumerator->Reset();
  ASSERT_TRUE(lEnumerator->Next());
  EXPECT_EQ(lEnumerator->GetObjectName(), "f1");
}

TEST_F(WPDTest, OnlyStorageAndDeviceServicesAreShown) {
  TFakeDevice lDevice = Phone();
  TFakeObject lContacts = Storage("s2", "Contacts service");
  lContacts.Category = *TGuid::Parse("{0F87D5A2-3D8A-4B3E-B5C6-1C2D3E4F5A6B}");
  TFakeObject lUncategorised = Storage("s3", "Unknown service");
  lUncategorised.Category.reset();
  TFakeObject lDeviceObject = Storage("s4", "Device info");
  lDeviceObject.Category = TWPDKeys::CategoryDevice;
  // Placed in front of the real storage, so the walk has to step over two hidden services and
  // still find the items behind them. It also puts "Device info" first in the expected list.
  lDevice.Objects.insert(lDevice.Objects.begin(), {lContacts, lUncategorised, lDeviceObject});
  fWorld.Devices = {lDevice};
  EXPECT_EQ(Names("Phone"), (std::vector<std::string>{"Device info", "Internal storage"}));
  // A hidden service is named by no path either.
  EXPECT_EQ(FirstNextError(P("Phone/Contacts service")).first, 3u);
}

TEST_F(WPDTest, NamesComeFromTheOriginalFileNameThenTheNameThenTheID) {
  TFakeDevice lDevice = Phone();
  TFakeObject lBoth = File("o10", "s10001", "original.jpg");
  lBoth.Name = "shown name";
  TFakeObject lNameOnly = File("o11", "s10001", "");
  lNameOnly.OriginalFileName.reset();
  lNameOnly.Name = " name only ";
  TFakeObject lNeither = File("o12", "s10001", "");
  lNeither.OriginalFileName.reset();
  // File leaves Name unset, so the third file has neither source once its original name is reset
  // and is listed by its ID, "o12". The second one shows that the fallback name is trimmed as
  // well.
  lDevice.Objects = {Storage("s10001", "Internal storage"), lBoth, lNameOnly, lNeither};
  fWorld.Devices = {lDevice};
  EXPECT_EQ(Names(P("Phone/Internal storage")), (std::vector<std::string>{"original.jpg", "name only", "o12"}));
}

TEST_F(WPDTest, ItemsAnswerAttributesSizesAndTheirObjectID) {
  TFakeDevice lDevice = Phone();
  TFakeObject lHidden = File("o20", "s10001", ".nomedia");
  lHidden.Hidden = true;
  TFakeObject lSystem = File("o21", "s10001", "sys");
  lSystem.System = true;
  // A property that is present but false must not set its bit: the expected attributes are 0x4
  // alone, not 0x6.
  lSystem.Hidden = false;
  TFakeObject lBig = File("o22", "s10001", "movie.mp4");
  // 5368709120 bytes, more than 32 bits can hold. Cut to 32 bits it would show as 1073741824, so
  // the test notices a narrowed size.
  lBig.Size = 5ull << 30;
  TFakeObject lNoSize = File("o23", "s10001", "unknown.bin");
  lNoSize.Size.reset();
  lDevice.Objects = {Storage("s10001", "Internal storage"), Folder("o1", "s10001", "DCIM"), lHidden, lSystem, lBig,
                     lNoSize};
  fWorld.Devices = {lDevice};
  struct TExpected {
    // These are the Windows file attribute bits: 0x10 for a directory, 0x2 for hidden and 0x4 for
    // system. A plain file is expected with 0 here.
    TAttributes Attributes;
    int64_t Size;
    std::string ObjectID;
  };
  const std::map<std::string, TExpected> EXPECTED = {
      {"DCIM", {0x10, 0, "o1"}},       {".nomedia", {0x2, 0, "o20"}},
      {"sys", {0x4, 0, "o21"}},        {"movie.mp4", {0, int64_t(5) << 30, "o22"}},
      {"unknown.bin", {0, 0, "o23"}},
  };
  auto lEnumerator = TWPDEnumerator::CreateForPath(P("Phone/Internal storage"), THierarchicalEnumeratorOptions::Empty());
  size_t lSeen = 0;
  while (lEnumerator->Next()) {
    // at() throws for a name that is not in the table, so an unexpected item fails the test. The
    // count after the loop covers the opposite case, an expected item that did not come.
    const TExpected& lExpected = EXPECTED.at(lEnumerator->GetObjectName());
    EXPECT_EQ(lEnumerator->GetAttributes(), lExpected.Attributes) << lEnumerator->GetObjectName();
    EXPECT_EQ(lEnumerator->IsFolder(), lExpected.Attributes == 0x10) << lEnumerator->GetObjectName();
    EXPECT_EQ(lEnumerator->GetPlainSize(), lExpected.Size) << lEnumerator->GetObjectName();
    EXPECT_EQ(lEnumerator->GetFormattedString(GetColumnId(vt_ObjectID)), lExpected.ObjectID);
    ++lSeen;
  }
  EXPECT_EQ(lSeen, EXPECTED.size());
  // The storage itself is a folder.
  auto lTop = TWPDEnumerator::CreateForPath("Phone", THierarchicalEnumeratorOptions::Empty());
  ASSERT_TRUE(lTop->Next());
  EXPECT_EQ(lTop->GetAttributes(), 0x10u);
  EXPECT_EQ(lTop->GetAdditionalColumns(), (TMetaDataArray{GetColumnId(vt_ObjectID)}));
}

TEST_F(WPDTest, DatesAreLocalTimesOfTheDeviceTurnedIntoUtc) {
#ifdef _WIN32
  GTEST_SKIP() << "the time zone is a setting of the system on Windows, not TZ";
#endif
  // The zone is fixed for this test because the expected UTC values depend on it. The two dates
  // lie on either side of the change to summer time, so the offset has to be chosen for each date
  // and not once for both.
  TPinnedZone lZone("Europe/Berlin");
  TFakeDevice lDevice = Phone();
  TFakeObject lPhoto = File("o30", "s10001", "IMG.jpg");
  // 2024-07-01 12:30 local summer time (UTC+2), and 2024-01-15 06:00 (UTC+1).
  lPhoto.Modified = 45474 + 12.5 / 24;
  // Such a date counts days from 1899-12-30, with the time of day as the fraction: 45306 is
  // 2024-01-15, and 6.0 / 24 is 06:00.
  lPhoto.Created = 45306 + 6.0 / 24;
  lDevice.Objects = {Storage("s10001", "Internal storage"), lPhoto};
  fWorld.Devices = {lDevice};
  auto lEnumerator = TWPDEnumerator::CreateForPath(P("Phone/Internal storage"), THierarchicalEnumeratorOptions::Empty());
  ASSERT_TRUE(lEnumerator->Next());
  auto* lWPD = dynamic_cast<TWPDEnumerator*>(lEnumerator.get());
  // File times: 100-ns ticks since 1601; 1970 is 11644473600 s later.
  auto lFileTime = [](long long pUnixSeconds) {
    // For the change date this gives (1719829800 + 11644473600) * 10000000 = 133643034000000000,
    // which fits into 64 bits.
    return static_cast<TTarnFileTime>((pUnixSeconds + 11644473600LL) * 10000000LL);
  };
  EXPECT_EQ(lEnumerator->GetLastChangeDate(), lFileTime(1719829800));  // 2024-07-01 10:30 UTC
  EXPECT_EQ(lWPD->GetCreationDate(), lFileTime(1705294800));           // 2024-01-15 05:00 UTC
  // The fake has no last-access property to answer with, and the expected time is then 0.
  EXPECT_EQ(lEnumerator->GetLastAccessDate(), 0u);
}

TEST_F(WPDTest, APathPartThatNamesNoChildOrAFolderThatCannotBeListedIsPathNotFoundAtItsPath) {
  struct TCase {
    const char* Path;
    const char* ListingFails;  // the object whose children cannot be listed
    const char* Named;         // below the drives folder
  };
  const TCase CASES[] = {
      // A part of the path names no child: the path given.
      {"Phone/Internal storage/Music", "", "Phone/Internal storage/Music"},
      {"Phone/Nothing", "", "Phone/Nothing"},
      {"Phone/Internal storage/DCIM/x", "", "Phone/Internal storage/DCIM/x"},
      // A folder that cannot be listed (the device gone): the folder, as
      // its row is named, not its object.
      {"Phone", "DEVICE", "Phone"},
      {"Phone/Internal storage/DCIM/Camera", "o1", "Phone/Internal storage/DCIM"},
      {"phone/internal storage/dcim", "o1", "phone/internal storage/dcim"},
      {"Phone/Internal storage", "o2", "Phone/Internal storage/DCIM/Camera"},
      {"Phone", "s10001", "Phone/Internal storage"},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(std::string(lCase.Path) + ", listing of " + lCase.ListingFails);
    // Built anew for each case, so the listing failure of the case before does not carry over.
    fWorld.Devices = {Phone()};
    if (*lCase.ListingFails) fWorld.Devices[0].ListingFails = {lCase.ListingFails};
    // The whole tree is walked because the failure can lie below the path given. For
    // "Phone/Internal storage" with o2 failing, the path itself opens and the error comes only
    // when Camera is entered.
    auto [lCode, lMessage] = FirstWalkError(P(lCase.Path));
    EXPECT_EQ(lCode, 3u);
    // Only the end of the message is compared. The named path keeps the caller's spelling, as
    // "phone/internal storage/dcim" shows, and continues below it with the device's names.
    EXPECT_TRUE(lMessage.ends_with(" Path: " + P(Drives() + "/" + lCase.Named))) << lMessage;
  }
}

TEST_F(WPDTest, ADeviceThatCannotBeOpenedOrHasNoContentFails) {
  struct TCase {
    // Pointers to the flags, so that one table can switch failures of the world and of the device.
    // The one that does not apply is null.
    bool TFakeWorld::*WorldFailure;
    bool TFakeDevice::*DeviceFailure;
    uint32_t Code;
  };
  const TCase CASES[] = {
      {&TFakeWorld::CreateDeviceFails, nullptr, 1167},
      {nullptr, &TFakeDevice::OpenFails, 1167},
      {nullptr, &TFakeDevice::ContentFails, 4306},
  };
  for (const TCase& lCase : CASES) {
    // Assigned in place, so gWorld still points at the same object while all its flags and
    // counters start afresh.
    fWorld = TFakeWorld{};
    fWorld.Devices = {Phone()};
    // The dot binds tighter than the .* operator, so this reads the member pointer from lCase
    // first and then applies it to fWorld.
    if (lCase.WorldFailure) fWorld.*lCase.WorldFailure = true;
    if (lCase.DeviceFailure) fWorld.Devices[0].*lCase.DeviceFailure = true;
    auto [lCode, lMessage] = FirstNextError("Phone");
    EXPECT_EQ(lCode, lCase.Code);
    // The device is the one that could not be reached, named by its path.
    EXPECT_TRUE(lMessage.ends_with(" Path: " + P(Drives() + "/Phone"))) << lMessage;
  }
}

TEST_F(WPDTest, ABusyDeviceIsAskedAgainWithGrowingPauses) {
  fWorld.Devices = {Phone()};
  // Five refusals and then an answer: each refusal costs one pause before the question is
  // repeated, and the pauses grow by 10 ms from 0.
  fWorld.Devices[0].EnumBusyAnswers = 5;
  EXPECT_EQ(Names("Phone"), (std::vector<std::string>{"Internal storage"}));
  EXPECT_EQ(gPauses, (std::vector<uint32_t>{0, 10, 20, 30, 40}));
  // Busy for longer than the 101 repetitions last: the container cannot be read.
  gPauses.clear();
  // Far more refusals than the repetitions can use up, so the enumerator has to give up by itself.
  fWorld.Devices[0].EnumBusyAnswers = 1000;
  EXPECT_EQ(FirstNextError("Phone").first, 3u);
  ASSERT_EQ(gPauses.size(), 101u);
  // The pause numbered n, counted from 0, lasts 10 * n ms, so the 101st is 1000 ms.
  EXPECT_EQ(gPauses.back(), 1000u);
}

TEST_F(WPDTest, StreamsDigestTheDataAndRepeatBusyAnswers) {
  fWorld.Devices = {Phone()};
  auto lDevice = TTarnWPDevice::CheckPathForDevice("Phone");
  ASSERT_TRUE(lDevice);
  // The content is opened by the first enumeration.
  auto lStreamBeforeContent = lDevice->GetStream("o3");
  uint32_t lRead = 0;
  char lBuffer[8];
  // GetStream returned a stream although there is no content to read from yet; the error appears
  // only on the first read. It is the same code with which a device without content fails an
  // enumeration.
  EXPECT_EQ(lStreamBeforeContent->Read(lBuffer, sizeof lBuffer, lRead), DeviceResultFromWin32(4306));
  // Called for its effect of opening the content; the enumerator itself is not needed. Without
  // this step the reads below would fail like the one above.
  lDevice->GetEnumerator("DEVICE", "Phone");

  fWorld.Devices[0].StreamBusyAnswers = 3;
  fWorld.Devices[0].ReadBusyAnswers = 2;
  TMD5Hash lMD5;
  TMD5::Calculate(lDevice->GetStream("o3").get(), lMD5);
  // The well-known MD5 digest of "abc", so the repeated reads have neither lost nor doubled any
  // data.
  EXPECT_EQ(lMD5.ToString(), "900150983cd24fb0d6963f7d28e17f72");
  // The three refusals to open the stream give 0, 10, 20, and the two refused reads start again
  // from 0. The growth belongs to one repeated call and not to the device.
  EXPECT_EQ(gPauses, (std::vector<uint32_t>{0, 10, 20, 0, 10}));

  // A stream that stays busy answers busy.
  fWorld.Devices[0].StreamBusyAnswers = 1000;
  // Here too a stream comes back instead of null, and the refusal that outlasted the repetitions
  // is told by its Read.
  auto lBusy = lDevice->GetStream("o3");
  EXPECT_TRUE(IsDeviceBusy(lBusy->Read(lBuffer, sizeof lBuffer, lRead)));
}

TEST_F(WPDTest, AReadThatFailsIsTheItemsErrorNotAnEmptyOrPartialDigest) {
  struct TCase {
    const char* Name;
    size_t FailsAt;
    TDeviceResult Failure;
    int StreamBusyAnswers;
    uint32_t Code;
  };
  // notes.txt holds 5 bytes, handed out 3 at a time.
  const TCase CASES[] = {
      {"the first read fails", 0, DEVICE_E_FAIL, 0, 31},
      {"the device stops answering part-way", 3, DEVICE_E_FAIL, 0, 31},
      {"the device is gone part-way", 3, DeviceResultFromWin32(1167), 0, 1167},
      {"the stream stays busy", SIZE_MAX, DEVICE_E_FAIL, 1000, 170},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    fWorld.Devices = {Phone()};
    // Index 4 is notes.txt in the list that Phone builds. With a limit of 3 the first read still
    // delivers "hel" and the second one fails, so the digest has already taken in data by then.
    fWorld.Devices[0].Objects[4].ReadFailsAt = lCase.FailsAt;
    fWorld.Devices[0].Objects[4].ReadFailure = lCase.Failure;
    fWorld.Devices[0].StreamBusyAnswers = lCase.StreamBusyAnswers;
    auto lEnumerator = TWPDEnumerator::CreateForPath(P("Phone/Internal storage"), THierarchicalEnumeratorOptions::Empty());
    ASSERT_TRUE(lEnumerator);
    // Stops on notes.txt and leaves it as the current item, from which the stream is taken. If it
    // were not found the loop would end at the last item, which the assertion below catches.
    while (lEnumerator->Next() && lEnumerator->GetObjectName() != "notes.txt") {}
    ASSERT_EQ(lEnumerator->GetObjectName(), "notes.txt");
    // The cast itself checks nothing; it is valid because the interface was asked for by the very
    // type it is cast to.
    auto lStream = std::static_pointer_cast<IHashInputStream>(lEnumerator->QueryInterface(typeid(IHashInputStream)));
    ASSERT_TRUE(lStream);
    TMD5Hash lMD5;
    try {
      TMD5::Calculate(lStream.get(), lMD5);
      // Reached only if the digest was completed, which would pass off a failed read as a file's
      // content.
      ADD_FAILURE() << "no error; digest " << lMD5.ToString();
    } catch (const EOSError& lError) {
      // A general device failure becomes 31, a result that wraps a Win32 code gives that code
      // back, here 1167, and a stream that stays busy gives 170.
      EXPECT_EQ(lError.Code(), lCase.Code);
      // The error names the item as it is listed.
      EXPECT_NE(lError.Message().find(lEnumerator->GetFullPath()), std::string::npos) << lError.Message();
    }
  }
}

// ---- the listing and /SHOWDEVICES ----

namespace {
// Standard output of pRun, as the console writes it to a redirected stream.
template <class TRun>
std::string CapturedOutput(TRun pRun) {
#ifdef _WIN32
  // The console writes to the process's standard handle, not to descriptor 1.
  wchar_t lFolder[MAX_PATH], lFile[MAX_PATH];
  GetTempPathW(MAX_PATH, lFolder);
  GetTempFileNameW(lFolder, L"wpd", 0, lFile);
  // Opened for reading as well as writing, because the captured text is read back through this
  // same handle.
  HANDLE lCapture = CreateFileW(lFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  HANDLE lPrevious = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, lCapture);
  pRun();
  // The console's buffered text has to be written while the standard handle still points at the
  // file; after the switch back it would miss the capture.
  TConsole::Flush();
  SetStdHandle(STD_OUTPUT_HANDLE, lPrevious);
  std::string lOutput;
  // Writing left the file position at the end, so without this the first read would return
  // nothing.
  SetFilePointer(lCapture, 0, nullptr, FILE_BEGIN);
  char lBuffer[4096];
  DWORD lRead = 0;
  while (ReadFile(lCapture, lBuffer, sizeof lBuffer, &lRead, nullptr) && lRead > 0) lOutput.append(lBuffer, lRead);
  // The handle does not share deletion, so it has to be closed before the file can be removed.
  CloseHandle(lCapture);
  DeleteFileW(lFile);
#else
  ::testing::internal::CaptureStdout();
  pRun();
  TConsole::Flush();
  std::string lOutput = ::testing::internal::GetCapturedStdout();
#endif
  const std::string BOM = "\xEF\xBB\xBF";
  // A byte order mark at the start is dropped so that the tests compare text alone. Output shorter
  // than the mark simply compares unequal and is left as it is.
  if (lOutput.compare(0, BOM.size(), BOM) == 0) lOutput.erase(0, BOM.size());
  return lOutput;
}
}  // namespace

TEST_F(WPDTest, ShowDevicesListsEveryDeviceWithItsPathAndID) {
  const std::string lDrives = P(Drives() + "/");
  EXPECT_EQ(AvailableDevicesText(TTarnWPDevice::GetAvailableDevices()), "No available device found.\r\n");
  fWorld.Devices = {Phone("Pixel 7", "usb:18d1:4ee1:2B0A1F")};
  EXPECT_EQ(AvailableDevicesText(TTarnWPDevice::GetAvailableDevices()),
            "Found 1 device:\r\n1: \"" + lDrives + "Pixel 7\" (ID: usb:18d1:4ee1:2B0A1F)\r\n\r\n");
  fWorld.Devices.push_back(Phone("EOS", "usb:04a9:3218:C1"));
  // The second device changes the wording to the plural and gets the next number; the blank line
  // still comes only once, at the end of the list.
  EXPECT_EQ(AvailableDevicesText(TTarnWPDevice::GetAvailableDevices()),
            "Found 2 devices:\r\n1: \"" + lDrives + "Pixel 7\" (ID: usb:18d1:4ee1:2B0A1F)\r\n2: \"" + lDrives +
                "EOS\" (ID: usb:04a9:3218:C1)\r\n\r\n");
}

TEST_F(WPDTest, TheListingWalksTheDeviceWithObjectIDsAndDigests) {
  fWorld.Devices = {Phone()};
  RegisterEnumeratorClasses();
  TPrintDirtallyParameters lParameters;
  lParameters.Initialize();
  lParameters.RootPath = P("Phone/Internal storage");
  lParameters.IncludeTitle = false;
  // The set chooses the columns but not their order: the object ID is named third here and still
  // comes last in the expected lines.
  lParameters.AssignActiveColumnsSet({GetColumnId(vt_Name), GetColumnId(vt_Size), GetColumnId(vt_ObjectID),
                                      GetColumnId(vt_MD5), GetColumnId(vt_SHA256)});
  // The exit code is state of the whole process, so it is cleared to keep an earlier test's error
  // out of the check at the end.
  DirtallyState().ExitCode = 0;
  std::string lOutput = CapturedOutput([&] { PrintDirtally(lParameters); });
  const std::vector<std::string> lLines = [&] {
    std::vector<std::string> lResult;
    size_t lStart = 0;
    // Each step continues behind the two characters of the line end. Text after the last line end
    // would not be collected.
    for (size_t lAt; (lAt = lOutput.find("\r\n", lStart)) != std::string::npos; lStart = lAt + 2)
      lResult.push_back(lOutput.substr(lStart, lAt - lStart));
    return lResult;
  }();
  // One header line and the two files. The folders DCIM and Camera get no line of their own here,
  // and the file inside them comes before notes.txt because the walk goes depth first.
  ASSERT_EQ(lLines.size(), 3u) << lOutput;
  EXPECT_EQ(lLines[1],
            "\"IMG_1.jpg\",3,\"900150983cd24fb0d6963f7d28e17f72\","
            "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\",o3");
  EXPECT_EQ(lLines[2],
            "\"notes.txt\",5,\"5d41402abc4b2a76b9719d911017c592\","
            "\"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\",o4");
  EXPECT_EQ(DirtallyState().ExitCode, 0);
}

TEST_F(WPDTest, AFileWhoseReadFailsOrAFolderThatCannotBeListedIsAnErrorLineAndTheWalkGoesOn) {
  struct TCase {
    const char* Name;
    size_t NotesReadFailsAt;
    const char* ListingFails;
    std::vector<std::string> Present, Absent;
    uint32_t ExitCode;
    const char* Failed;  // the item the error line names, below the storage
    const char* Folder;  // and the folder it is in
  };
  const std::string IMG = "\"IMG_1.jpg\",\"900150983cd24fb0d6963f7d28e17f72\",";
  const std::string NOTES = "\"notes.txt\",\"5d41402abc4b2a76b9719d911017c592\",";
  const TCase CASES[] = {
      {"a file whose read fails part-way", 3, "", {IMG, "\"notes.txt\",\"\",\"\"\r\n"}, {NOTES}, 31, "/notes.txt", ""},
      {"a folder that cannot be listed", SIZE_MAX, "o2", {NOTES}, {"IMG_1.jpg"}, 3, "/DCIM/Camera", "/DCIM"},
  };
  RegisterEnumeratorClasses();
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    fWorld.Devices = {Phone()};
    // SIZE_MAX in the second case leaves the file readable, so that only the listing of Camera
    // fails there.
    fWorld.Devices[0].Objects[4].ReadFailsAt = lCase.NotesReadFailsAt;
    if (*lCase.ListingFails) fWorld.Devices[0].ListingFails = {lCase.ListingFails};
    TPrintDirtallyParameters lParameters;
    lParameters.Initialize();
    lParameters.RootPath = P("Phone/Internal storage");
    lParameters.IncludeTitle = false;
    // The digest columns make the listing read the files' data; the injected read failure comes to
    // light through them.
    lParameters.AssignActiveColumnsSet({GetColumnId(vt_Name), GetColumnId(vt_MD5), GetColumnId(vt_SHA256)});
    DirtallyState().ExitCode = 0;
    // Has to exist before the listing runs, since it gathers the messages issued from then on.
    TCapturedMessages lMessages(mlError);
    std::string lOutput = CapturedOutput([&] { PrintDirtally(lParameters); });
    // The failed file keeps its row but with empty digests, not with those of the 3 bytes that
    // were read. In the folder case the row of notes.txt shows that the walk went on after Camera.
    for (const std::string& lPart : lCase.Present) EXPECT_NE(lOutput.find(lPart), std::string::npos) << lOutput;
    for (const std::string& lPart : lCase.Absent) EXPECT_EQ(lOutput.find(lPart), std::string::npos) << lOutput;
    // The code of the error that was caught becomes the exit code, although the listing ran to its
    // end.
    EXPECT_EQ(DirtallyState().ExitCode, lCase.ExitCode);
    DirtallyState().ExitCode = 0;
    // One error line, naming the item by its listed path.
    const std::string lStorage = P(Drives() + "/Phone/Internal storage");
    // Asserted because the next line takes the first message. It also holds that one failure is
    // reported once, even with two digests asked for.
    ASSERT_EQ(lMessages.Messages().size(), 1u);
    const std::string& lLine = lMessages.Messages()[0];
    EXPECT_TRUE(lLine.starts_with("ERRR Caught Error EOSError: ")) << lLine;
    // The line carries two paths, first the failed item and then the folder being listed. For the
    // second case it ends with ".../DCIM/Camera at path .../DCIM".
    EXPECT_TRUE(lLine.ends_with(" Path: " + lStorage + P(lCase.Failed) + " at path " + lStorage + P(lCase.Folder)))
        << lLine;
  }
}

TEST_F(WPDTest, AListingOfADeviceThatCannotBeOpenedReportsItAndFails) {
  fWorld.Devices = {Phone()};
  fWorld.Devices[0].OpenFails = true;
  RegisterEnumeratorClasses();
  TPrintDirtallyParameters lParameters;
  lParameters.Initialize();
  lParameters.RootPath = "Phone";
  // Without the header nothing is left to print for a device that cannot be opened, so the output
  // can be expected to be empty.
  lParameters.IncludeHeader = false;
  DirtallyState().ExitCode = 0;
  std::string lOutput = CapturedOutput([&] { PrintDirtally(lParameters); });
  EXPECT_EQ(lOutput, "");
  EXPECT_EQ(DirtallyState().ExitCode, 1167);
  // Cleared again so that the failure expected here does not stay behind in the process's state.
  DirtallyState().ExitCode = 0;
}
