/*
 * Lists the objects of portable devices (phones, cameras) as a folder tree and reads their
 * contents as streams. A path is matched to a device by name; the enumerator then asks that device
 * for object ids in batches and loads the properties of each object as it comes to it. The device
 * connects when the first enumerator is opened on it, and child enumerators and streams share it
 * through a shared pointer, so one connection serves the whole walk. Calls a device answers with
 * busy are repeated with growing pauses.
 */
#include "enumerators/Tarn.Enumerators.WPD.h"

#include <cmath>

#include "messages/Tarn.Debug.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Platform.Volumes.h"

namespace TWPDKeys {
namespace {
// The parse result is dereferenced unchecked, so the text must be a well-formed GUID in braces.
TGuid G(const char* pText) { return *TGuid::Parse(pText); }
// These sets must stay above the keys that use them: objects of one source file are initialised
// from top to bottom, and a key built earlier would copy a GUID not yet set.
const TGuid CLIENT_INFO = G("{204D9F0C-2292-4080-9F42-40664E70F859}");
const TGuid OBJECT_PROPERTIES = G("{EF6B490D-5CD8-437A-AFFC-DA8B60EE4A3C}");
const TGuid FUNCTIONAL_OBJECT_PROPERTIES = G("{8F052D93-ABCA-4FC5-A5AC-B01DF4DBE598}");
}  // namespace

// A key is a property set and the number of the property within it. Both are compared with what
// the device answers, so neither can be chosen freely.
const TPropertyKey ObjectID{OBJECT_PROPERTIES, 2};
const TPropertyKey ObjectName{OBJECT_PROPERTIES, 4};
const TPropertyKey ContentType{OBJECT_PROPERTIES, 7};
const TPropertyKey IsHidden{OBJECT_PROPERTIES, 9};
const TPropertyKey IsSystem{OBJECT_PROPERTIES, 10};
const TPropertyKey Size{OBJECT_PROPERTIES, 11};
const TPropertyKey OriginalFileName{OBJECT_PROPERTIES, 12};
const TPropertyKey DateCreated{OBJECT_PROPERTIES, 18};
const TPropertyKey DateModified{OBJECT_PROPERTIES, 19};
const TPropertyKey FunctionalObjectCategory{FUNCTIONAL_OBJECT_PROPERTIES, 2};
const TGuid ContentTypeFolder = G("{27E2E392-A111-48E0-AB0C-E17705A05F85}");
const TGuid ContentTypeFunctionalObject = G("{99ED0160-17FF-4C44-9D98-1D7A6F941921}");
const TGuid CategoryDevice = G("{08EA466B-E3A4-4336-A1F3-A44D2B5C438C}");
const TGuid CategoryStorage = G("{23F05BBC-15DE-4C2A-A55B-A9AF5CE412EF}");
}  // namespace TWPDKeys

namespace {
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED_CODE = 1167;
constexpr uint32_t ERROR_MEDIA_POOL_EMPTY_CODE = 4306;
constexpr TDeviceResult DEVICE_E_NOT_READY = DeviceResultFromWin32(21);
constexpr TDeviceResult DEVICE_E_NO_CONTENT = DeviceResultFromWin32(ERROR_MEDIA_POOL_EMPTY_CODE);
// The ids asked for in one call, and also the start value of fCurrentIndex: above a
// fCurrentFetched of 0 it makes the next call of Next fetch a batch.
constexpr uint32_t BATCH_SIZE = 10;
constexpr const char* TOP_OBJECT_ID = "DEVICE";
constexpr const char* CRLF = "\r\n";

// Blanks and control characters (a terminating NUL among them) off both ends.
std::string Trimmed(std::string_view pText) {
  // The characters are compared as unsigned: bytes of 0x80 and above, as in UTF-8 names, would be
  // negative in a signed char and be cut off as blanks.
  size_t lStart = 0, lEnd = pText.size();
  while (lStart < lEnd && static_cast<unsigned char>(pText[lStart]) <= ' ') ++lStart;
  while (lEnd > lStart && static_cast<unsigned char>(pText[lEnd - 1]) <= ' ') --lEnd;
  return std::string(pText.substr(lStart, lEnd - lStart));
}

// The Windows error number a failed result carries; a failure without one
// (E_FAIL, a device that stopped answering) is the device not functioning.
uint32_t Win32CodeOf(TDeviceResult pResult) {
  const uint32_t lResult = static_cast<uint32_t>(pResult);
  // 0x80070005 carries the Win32 error 5; 0x80004005 has another facility and falls through to the
  // general failure.
  if ((lResult & 0xFFFF0000u) == 0x80070000u && (lResult & 0xFFFFu) != 0) return lResult & 0xFFFFu;
  return ERROR_GEN_FAILURE_CODE;
}

std::string WithoutTrailingDelimiters(std::string pPath) {
  const char lDelimiter = TPath::Delimiter();
  while (!pPath.empty() && pPath.back() == lDelimiter) pPath.pop_back();
  return pPath;
}

// Every part between delimiters, empty parts kept.
std::vector<std::string> SplitAtDelimiters(const std::string& pPath) {
  // "a//b" gives "a", "" and "b", and an empty path gives one empty part. The result is therefore
  // never empty, and callers may read its first part without a check.
  std::vector<std::string> lParts;
  size_t lStart = 0;
  for (;;) {
    size_t lAt = pPath.find(TPath::Delimiter(), lStart);
    lParts.push_back(pPath.substr(lStart, lAt == std::string::npos ? std::string::npos : lAt - lStart));
    if (lAt == std::string::npos) return lParts;
    lStart = lAt + 1;
  }
}

bool IsDrivesFolderName(const std::string& pPart) { return SameTextAscii(pPart, TVolumes::DrivesFolderName()); }

// The first pCount parts joined again: the path of a folder on the way.
std::string LeadingParts(const std::vector<std::string>& pParts, size_t pCount) {
  // A pCount above the number of parts joins all there are.
  std::string lPath;
  for (size_t i = 0; i < pCount && i < pParts.size(); ++i) {
    if (i > 0) lPath += TPath::Delimiter();
    lPath += pParts[i];
  }
  return lPath;
}

// The device's own path at the start of an enumerated path
// ("Computer/Phone" of "Computer/Phone/Internal storage").
std::string DevicePathOf(const std::string& pPath) {
  // Trailing delimiters go first, so that they do not count as empty parts.
  const std::vector<std::string> lParts = SplitAtDelimiters(WithoutTrailingDelimiters(pPath));
  return LeadingParts(lParts, IsDrivesFolderName(lParts[0]) ? 2 : 1);
}

// Asks pCall again while the device answers busy: the k-th repetition after
// 10·k ms, at most pRepetitions of them, stopping at the first answer that
// is no failure.
template <class TCall>
TDeviceResult RepeatWhileBusy(TDeviceResult pResult, int32_t pRepetitions, TCall pCall) {
  // The first repetition comes at once, as k starts at 0. With 101 repetitions the pauses run from
  // 0 to 1000 ms, 50.5 seconds in all, before the busy answer is given back. A failure other than
  // busy ends the loop through its condition.
  for (int32_t k = 0; IsDeviceBusy(pResult) && k < pRepetitions; ++k) {
    TPortableDevices::Pause(static_cast<uint32_t>(10 * k));
    pResult = pCall();
    if (pResult >= 0) break;
  }
  return pResult;
}

void WriteManagerError(TDeviceResult pResult) {
  TDebug::WriteFormat(0, "EOleSysError occured while trying access the portable device manager.\nEOleSysError: %08X",
                      static_cast<unsigned>(pResult));
}

// An automation date (days since 1899-12-30, local time) as a UTC file time
// by the local rules of that date; 0 when it cannot be converted.
TTarnFileTime AutomationDateToFileTime(double pDate) {
  // Also keeps the date within what the conversions to integers below can hold; a NaN or an
  // infinity is refused first.
  if (!std::isfinite(pDate) || pDate < -657434 || pDate > 2958466) return 0;
  // For -1.25 the whole day is -1 (1899-12-29) and the fraction 0.25, so the time is 06:00 on that
  // day; floor would have given the day before. For 1.25 floor gives day 1, again at 06:00.
  double lDays = std::floor(pDate);
  // Before the epoch the fraction counts forward from the whole day too.
  double lFraction = std::fabs(pDate - (pDate < 0 ? std::ceil(pDate) : lDays));
  if (pDate < 0) lDays = std::ceil(pDate);
  int64_t lMilliseconds = static_cast<int64_t>(std::llround(lFraction * 86400000.0));
  // Rounding can turn a fraction just below 1 into 86400000 ms, a full day. The division carries
  // it into the day and the remainder becomes 0, so the hour never reaches 24.
  int64_t lDay = static_cast<int64_t>(lDays) + lMilliseconds / 86400000;
  lMilliseconds %= 86400000;
  // Days since 1970-01-01, then the civil date.
  int64_t z = lDay - 25569 + 719468;
  // The count now starts at 0000-03-01, and an era is 400 years of 146097 days. Years begin in
  // March here, which puts the leap day at the end of a year. For 1970-01-01, z is 719468: era 4,
  // day 135080 of the era, year 369 of the era, day 306 of the year.
  const int64_t lEra = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t lDoe = z - lEra * 146097;
  const int64_t lYoe = (lDoe - lDoe / 1460 + lDoe / 36524 - lDoe / 146096) / 365;
  const int64_t lDoy = lDoe - (365 * lYoe + lYoe / 4 - lYoe / 100);
  // Months count from March as 0. Day 306 gives 10, which becomes January, day 1; January and
  // February belong to the next civil year, so 369 + 1600 + 1 is 1970.
  const int64_t lMp = (5 * lDoy + 2) / 153;
  TLocalDateTime lLocal;
  lLocal.Day = static_cast<int>(lDoy - (153 * lMp + 2) / 5 + 1);
  lLocal.Month = static_cast<int>(lMp < 10 ? lMp + 3 : lMp - 9);
  lLocal.Year = static_cast<int>(lYoe + lEra * 400 + (lLocal.Month <= 2 ? 1 : 0));
  lLocal.Hour = static_cast<int>(lMilliseconds / 3600000);
  lLocal.Minute = static_cast<int>(lMilliseconds / 60000 % 60);
  lLocal.Second = static_cast<int>(lMilliseconds / 1000 % 60);
  lLocal.Millisecond = static_cast<int>(lMilliseconds % 1000);
  TTarnFileTime lTime = 0;
  // A local time that the clock cannot convert gives 0, the same answer as a date out of range.
  return TClock::FromLocal(lLocal, lTime) ? lTime : 0;
}
}  // namespace

// ---- the device ----

TTarnWPDevice::TTarnWPDevice(std::shared_ptr<IDeviceManager> pManager, const std::string& pIdentifier,
                             const std::string& pName)
    : fManager(std::move(pManager)), fIdentifier(Trimmed(pIdentifier)), fName(Trimmed(pName)) {}

// Enumerators and streams hold the device by shared pointer, so the connection is closed only
// after the last of them is gone.
TTarnWPDevice::~TTarnWPDevice() { Disconnect(); }

void TTarnWPDevice::SetName(const std::string& pValue) { fName = Trimmed(pValue); }

// Gives an empty list on failure rather than an exception. The devices share one manager and are
// not connected here; the caller gets their names and identifiers only.
std::vector<ITarnWPDevicePtr> TTarnWPDevice::GetAvailableDevices() {
  std::vector<ITarnWPDevicePtr> lDevices;
  std::shared_ptr<IDeviceManager> lManager;
  TDeviceResult lResult = TPortableDevices::CreateManager(lManager);
  if (lResult != DEVICE_S_OK || !lManager) {
    // A manager reported as created but not delivered is logged as a general failure, since the
    // result itself says success.
    WriteManagerError(lResult != DEVICE_S_OK ? lResult : DEVICE_E_FAIL);
    return lDevices;
  }
  lResult = lManager->RefreshDeviceList();
  if (lResult != DEVICE_S_OK) {
    WriteManagerError(lResult);
    return lDevices;
  }
  std::vector<std::string> lIdentifiers;
  if (lManager->GetDevices(lIdentifiers) != DEVICE_S_OK) return lDevices;
  // The friendly name is preferred to the description. A device that gives neither stays in the
  // list with an empty name.
  for (const std::string& lIdentifier : lIdentifiers) {
    auto lDevice = std::make_shared<TTarnWPDevice>(lManager, lIdentifier, std::string());
    std::string lName;
    // The manager is asked with the identifier as it listed it.
    if (lManager->GetDeviceFriendlyName(lIdentifier, lName) == DEVICE_S_OK)
      lDevice->SetName(lName);
    else if (lManager->GetDeviceDescription(lIdentifier, lName) == DEVICE_S_OK)
      lDevice->SetName(lName);
    lDevices.push_back(lDevice);
  }
  return lDevices;
}

// Finds the device a path names, or nullptr. The tests on the text come first because listing the
// devices makes the manager refresh its list. Where two devices bear the same name, the first one
// listed is taken.
ITarnWPDevicePtr TTarnWPDevice::CheckPathForDevice(const std::string& pPath) {
  // A colon marks a drive path or a URL, which is no device path; CreateForPath strips the scheme
  // before it calls.
  if (pPath.empty() || pPath.find(':') != std::string::npos) return nullptr;
  // A network path; on POSIX every rooted path is a file-system path.
  const bool lRooted = NATIVE_PATH_STYLE == TPathStyle::psPosix
                           ? TPath::IsDelimiter(pPath[0])
                           : pPath.size() >= 2 && TPath::IsDelimiter(pPath[0]) && TPath::IsDelimiter(pPath[1]);
  if (lRooted) return nullptr;
  std::string s = WithoutTrailingDelimiters(pPath);
  if (s.find(TPath::Delimiter()) != std::string::npos) {
    std::vector<std::string> lParts = SplitAtDelimiters(s);
    // The second part exists: trailing delimiters are gone, so a delimiter that is left has a part
    // after it. "Computer/Phone/DCIM" gives "Phone" where the drives folder is called "Computer",
    // and "Phone/DCIM" gives it too.
    s = IsDrivesFolderName(lParts[0]) ? lParts[1] : lParts[0];
  }
  // Without this test an empty name would match a device that has none.
  if (s.empty()) return nullptr;
  for (const ITarnWPDevicePtr& lDevice : GetAvailableDevices())
    if (SameTextAscii(lDevice->GetName(), s)) return lDevice;
  return nullptr;
}

// The members are set only after Open has succeeded, so a failed attempt leaves the device
// unconnected and the next GetEnumerator tries again.
bool TTarnWPDevice::Connect() {
  std::shared_ptr<IDeviceConnection> lDevice;
  TDeviceResult lResult = fManager ? fManager->CreateDevice(lDevice) : DEVICE_E_FAIL;
  if (lResult != DEVICE_S_OK || !lDevice) {
    TDebug::WriteFormat(0, "EOleSysError occured while trying to connect to device %s\nEOleSysError: %08X",
                        fName.c_str(), static_cast<unsigned>(lResult));
    return false;
  }
  TDeviceClientInformation lClient{"MyClient", 1, 0, 0, 0x80000000u};
  if (lDevice->Open(fIdentifier, lClient) != DEVICE_S_OK) return false;
  fPortableDevice = lDevice;
  fConnected = true;
  return true;
}

// Needs the connection Connect has made, as fPortableDevice is used unchecked; GetEnumerator keeps
// that order.
bool TTarnWPDevice::OpenContent() {
  std::shared_ptr<IDeviceContent> lContent;
  if (fPortableDevice->Content(lContent) != DEVICE_S_OK || !lContent) return false;
  fContent = lContent;
  return fContent->Properties(fPortableDeviceProperties) == DEVICE_S_OK;
}

// Does nothing on a device that is not connected, so the destructor may call it in either state.
void TTarnWPDevice::Disconnect() {
  if (!fConnected || !fPortableDevice) return;
  fPortableDevice->Close();
  fPortableDevice.reset();
  fConnected = false;
}

// Opens what is still closed, in the order connection, content, list of objects, and throws an
// EOSError with a code of its own for each step. pPath serves only as the path in those errors;
// the objects are chosen by pParentID alone.
std::shared_ptr<IDeviceObjectIDs> TTarnWPDevice::GetEnumerator(const std::string& pParentID, const std::string& pPath) {
  if (!fConnected && !Connect()) throw EOSError(ERROR_DEVICE_NOT_CONNECTED_CODE, pPath);
  if (!fContent && !OpenContent()) throw EOSError(ERROR_MEDIA_POOL_EMPTY_CODE, pPath);
  std::unique_ptr<IDeviceObjectIDs> lIDs;
  TDeviceResult lResult = fContent->EnumObjects(pParentID, lIDs);
  // A device still busy after the last repetition ends in the path-not-found error below.
  lResult = RepeatWhileBusy(lResult, 101, [&] { return fContent->EnumObjects(pParentID, lIDs); });
  if (lResult != DEVICE_S_OK || !lIDs) throw EOSError(ERROR_PATH_NOT_FOUND_CODE, pPath);
  lIDs->Reset();
  return std::shared_ptr<IDeviceObjectIDs>(std::move(lIDs));
}

std::shared_ptr<TWPDStreamAdapter> TTarnWPDevice::GetStream(const std::string& pObjectID) {
  // The stream takes shared ownership of the device, so the device itself must be held by a
  // shared_ptr. Nothing is opened here; the stream opens on its first read.
  return std::make_shared<TWPDStreamAdapter>(shared_from_this(), 100, pObjectID);
}

// ---- the stream ----

TWPDStreamAdapter::TWPDStreamAdapter(ITarnWPDevicePtr pDevice, int32_t pRetryCount, const std::string& pObjectID)
    : fObjectID(pObjectID), fDevice(std::move(pDevice)), fRetryCount(pRetryCount) {}

// Gets the stream from the device's content on the first read. Each failure leaves its reason in
// fLastError, which Read hands to its caller, so an answer of success without an object is turned
// into a failure code.
bool TWPDStreamAdapter::OpenStream() {
  if (!fDevice) {
    fLastError = DEVICE_E_NOT_READY;
    return false;
  }
  std::shared_ptr<IDeviceContent> lContent = fDevice->GetDeviceContent();
  if (!lContent) {
    fLastError = DEVICE_E_NO_CONTENT;
    return false;
  }
  std::shared_ptr<IDeviceResources> lResources;
  fLastError = lContent->Transfer(lResources);
  if (fLastError != DEVICE_S_OK) return false;
  if (!lResources) {
    fLastError = DEVICE_E_FAIL;
    return false;
  }
  std::unique_ptr<IDeviceStream> lStream;
  fLastError = lResources->GetStream(fObjectID, lStream);
  // A negative retry count switches the repetitions off; a count of 100 allows 101 of them, as the
  // first follows without a pause.
  if (fRetryCount >= 0)
    fLastError = RepeatWhileBusy(fLastError, fRetryCount + 1, [&] { return lResources->GetStream(fObjectID, lStream); });
  if (fLastError != DEVICE_S_OK) return false;
  if (!lStream) {
    fLastError = DEVICE_E_FAIL;
    return false;
  }
  fStream = std::move(lStream);
  return true;
}

// One read from the device, which may deliver less than pLength. pRead is cleared first, so it is
// 0 when the stream cannot be opened.
TDeviceResult TWPDStreamAdapter::Read(void* pBuffer, uint32_t pLength, uint32_t& pRead) {
  pRead = 0;
  if (!fStream && !OpenStream()) return fLastError;
  TDeviceResult lResult = fStream->Read(pBuffer, pLength, pRead);
  if (fRetryCount < 0) return lResult;
  return RepeatWhileBusy(lResult, fRetryCount + 1, [&] { return fStream->Read(pBuffer, pLength, pRead); });
}

// Less than pLength comes back only at the end of the data. A failure throws, even when earlier
// pieces have already been put into the buffer.
int64_t TWPDStreamAdapter::Read(void* pBuffer, size_t pLength) {
  // A device hands out its data in pieces of its own size: keep reading
  // until the buffer is full or the data ends.
  size_t lTotal = 0;
  while (lTotal < pLength) {
    // The device's length is 32 bits wide, so larger buffers are filled in pieces of at most 1
    // GiB.
    uint32_t lWanted = static_cast<uint32_t>(std::min<size_t>(pLength - lTotal, 0x40000000u));
    uint32_t lRead = 0;
    TDeviceResult lResult = Read(static_cast<uint8_t*>(pBuffer) + lTotal, lWanted, lRead);
    // Only negative results are failures; a positive one is a success and its bytes count. The
    // object id stands in where no item path was set.
    if (lResult < 0) throw EOSError(Win32CodeOf(lResult), fItemPath.empty() ? fObjectID : fItemPath);
    lTotal += lRead;
    if (lRead == 0) break;
  }
  return static_cast<int64_t>(lTotal);
}

// ---- the enumerator ----

bool& ProvideItemIdLists() {
  // Off at the start; the reference lets a caller change the setting for the whole process.
  static bool sProvide = false;
  return sProvide;
}

// Leaves the device alone: the first Next opens its top object and goes down to pPath, so a
// missing folder is reported there and not here.
TWPDEnumerator::TWPDEnumerator(ITarnWPDevicePtr pDevice, const std::string& pPath,
                               const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fDevice(std::move(pDevice)) {
  SetEnumeratedPath(pPath);
}

// Opens the folder pParentID at once, so errors of the device are thrown from the constructor. As
// fObjectIDs is set, Next skips the way down from the top.
TWPDEnumerator::TWPDEnumerator(ITarnWPDevicePtr pDevice, const std::string& pParentID, const std::string& pPath,
                               const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fDevice(std::move(pDevice)) {
  SetEnumeratedPath(pPath);
  if (fDevice) fObjectIDs = fDevice->GetEnumerator(pParentID, fCurrentEnumeratedPath);
}

// Brings the path into one form that starts with the drives folder: "Phone/DCIM" becomes
// "Computer/Phone/DCIM" where that folder is called "Computer". An empty path stands for the
// device itself. The batch counters are set so that the next Next fetches.
void TWPDEnumerator::SetEnumeratedPath(const std::string& pPath) {
  fCurrentEnumeratedPath = pPath.empty() && fDevice ? fDevice->GetName() : pPath;
  const std::string lDrives = TPath::AddPathDelimiter(TVolumes::DrivesFolderName());
  if (!fCurrentEnumeratedPath.empty() && !StartsWithText(fCurrentEnumeratedPath, lDrives))
    fCurrentEnumeratedPath = lDrives + fCurrentEnumeratedPath;
  fCurrentFetched = 0;
  fCurrentIndex = BATCH_SIZE;
}

IHierarchicalEnumeratorPtr TWPDEnumerator::CreateForPath(const std::string& pPath,
                                                        const THierarchicalEnumeratorOptions& pOptions) {
  std::string lPath;
  if (TPath::IsUrl(pPath)) {
    if (pPath.compare(0, 3, "mtp") != 0) return nullptr;
    size_t lColon = pPath.find(':');
    lPath = pPath.substr(lColon + 1);
    if (lPath.compare(0, 2, "//") == 0) lPath.erase(0, 2);
    // A URL's path is written with slashes; on Windows the parts of a device
    // path are separated by backslashes.
    for (char& c : lPath)
      if (c == '/') c = TPath::Delimiter();
  } else {
    lPath = pPath;
    if (TPath::EndsWithPathDelimiter(lPath)) lPath.pop_back();
  }
  ITarnWPDevicePtr lDevice;
  // Below a root enumerator its device is used again, which keeps the connection and spares
  // listing the devices anew.
  if (pOptions.RootEnumerator) lDevice = Supports<ITarnWPDevice>(pOptions.RootEnumerator);
  if (!lDevice) lDevice = TTarnWPDevice::CheckPathForDevice(lPath);
  if (!lDevice) return nullptr;
  auto lEnumerator = std::make_shared<TWPDEnumerator>(lDevice, lPath, pOptions);
  TDebug::Write("TWPDEnumerator.CreateForPath successful for path: " + pPath);
  return lEnumerator;
}

TEnumeratorClass TWPDEnumerator::Class() { return {"TWPDEnumerator", &TWPDEnumerator::CreateForPath}; }

// Goes down from the device's top object to the folder pPath, one part at a time, by listing each
// level until a name matches. Next calls this after setting fObjectIDs, and that order matters:
// the calls of Next in here would otherwise start the way down again.
void TWPDEnumerator::NavigateToPath(const std::string& pPath) {
  std::string s = WithoutTrailingDelimiters(pPath);
  if (s.find(TPath::Delimiter()) == std::string::npos) return;
  std::vector<std::string> lParts = SplitAtDelimiters(s);
  // p stands on the device's own part, which is already open; the loop below moves on to the first
  // folder and skips empty parts, as in "Phone//DCIM".
  size_t p = IsDrivesFolderName(lParts[0]) ? 1 : 0;
  for (;;) {
    do ++p;
    while (p < lParts.size() && lParts[p].empty());
    if (p >= lParts.size()) return;
    bool lFound = false;
    while (Next()) {
      if (SameTextAscii(GetObjectName(), lParts[p])) {
        lFound = true;
        break;
      }
    }
    if (!lFound) throw EOSError(ERROR_PATH_NOT_FOUND_CODE, pPath);
    // The id must be read before the counters are cleared, since GetObjectID answers an empty
    // string once fCurrentFetched is 0.
    fObjectIDs = fDevice->GetEnumerator(GetObjectID(), LeadingParts(lParts, p + 1));
    fCurrentFetched = 0;
    fCurrentIndex = BATCH_SIZE;
  }
}

// Moves to the next object to show and loads its properties. fCurrentIndex counts from 1 within
// the batch: after the tenth of ten ids it becomes 11, which is above fCurrentFetched, and a new
// batch is fetched.
bool TWPDEnumerator::Next() {
  if (!fDevice) return false;
  if (!fObjectIDs) {
    fObjectIDs = fDevice->GetEnumerator(TOP_OBJECT_ID, DevicePathOf(fCurrentEnumeratedPath));
    NavigateToPath(fCurrentEnumeratedPath);
  }
  for (;;) {
    ++fCurrentIndex;
    if (fCurrentIndex > fCurrentFetched) {
      TDeviceResult lResult = fObjectIDs->Next(BATCH_SIZE, fCurrentObjectIDs);
      // A device that has answered with no ids yet may still be filling its list.
      for (int k = 0; lResult == DEVICE_S_OK && fCurrentObjectIDs.empty() && k < 100; ++k) {
        // The pauses grow from 0 to 990 ms, 49.5 seconds in all. An answer other than DEVICE_S_OK
        // ends the wait at once.
        TPortableDevices::Pause(static_cast<uint32_t>(10 * k));
        lResult = fObjectIDs->Next(BATCH_SIZE, fCurrentObjectIDs);
      }
      // A failure here ends the listing like the end of the folder, without an exception. Ids that
      // came with a success code other than DEVICE_S_OK are still used.
      if (lResult < 0) fCurrentObjectIDs.clear();
      fCurrentFetched = static_cast<uint32_t>(std::min<size_t>(fCurrentObjectIDs.size(), BATCH_SIZE));
      if (fCurrentFetched == 0) {
        // Index 1 with nothing fetched means no current object, so GetObjectID gives an empty
        // string.
        fCurrentIndex = 1;
        return false;
      }
      fCurrentIndex = 1;
    }
    // Cleared before the query, so that an object whose properties cannot be read does not show
    // those of the one before. Such an object is still listed, under its id as name.
    fHasValues = false;
    fCurrentPortableDeviceValues.clear();
    if (fKeys.empty())
      fKeys = {TWPDKeys::ObjectID,         TWPDKeys::ObjectName,  TWPDKeys::IsHidden,     TWPDKeys::IsSystem,
               TWPDKeys::Size,             TWPDKeys::OriginalFileName, TWPDKeys::DateCreated,
               TWPDKeys::DateModified,     TWPDKeys::ContentType, TWPDKeys::FunctionalObjectCategory};
    if (auto lProperties = fDevice->GetDeviceProperties()) {
      if (lProperties->GetValues(GetObjectID(), fKeys, fCurrentPortableDeviceValues) == DEVICE_S_OK)
        fHasValues = true;
      else
        fCurrentPortableDeviceValues.clear();
    }
    // Functional objects other than storages (and the device itself) are
    // services of the device, not content: they are hidden.
    const TDeviceValue* lType = ReadValue(TWPDKeys::ContentType, dvkGuid);
    if (lType && lType->Guid == TWPDKeys::ContentTypeFunctionalObject) {
      const TDeviceValue* lCategory = ReadValue(TWPDKeys::FunctionalObjectCategory, dvkGuid);
      // A functional object without a category is passed over as well; the loop then goes on with
      // the next id.
      if (!lCategory ||
          (lCategory->Guid != TWPDKeys::CategoryDevice && lCategory->Guid != TWPDKeys::CategoryStorage))
        continue;
    }
    return true;
  }
}

// Starts again in the folder already opened, without the way down from the device. Before the
// first Next there is no list to rewind, and only the counters are set.
void TWPDEnumerator::Reset() {
  if (fObjectIDs) fObjectIDs->Reset();
  fCurrentIndex = BATCH_SIZE + 1;
  fCurrentFetched = 0;
}

std::string TWPDEnumerator::GetObjectID() {
  if (fCurrentIndex == 0 || fCurrentIndex > fCurrentFetched) return std::string();
  return fCurrentObjectIDs[fCurrentIndex - 1];
}

// The value of pKey for the current object, or nullptr when it is missing, failed or of another
// kind. The pointer leads into the current values and is valid only until the next call of Next.
const TDeviceValue* TWPDEnumerator::ReadValue(const TPropertyKey& pKey, TDeviceValueKind pKind) const {
  if (!fHasValues) return nullptr;
  for (const TDeviceValue& lValue : fCurrentPortableDeviceValues)
    if (lValue.Key == pKey) return lValue.Status == DEVICE_S_OK && lValue.Kind == pKind ? &lValue : nullptr;
  return nullptr;
}

// The name shown is also the one NavigateToPath compares with the parts of a path, so a change to
// this order changes which paths are found.
std::string TWPDEnumerator::GetObjectName() {
  if (const TDeviceValue* lValue = ReadValue(TWPDKeys::OriginalFileName, dvkString)) return Trimmed(lValue->Text);
  if (const TDeviceValue* lValue = ReadValue(TWPDKeys::ObjectName, dvkString)) return Trimmed(lValue->Text);
  return Trimmed(GetObjectID());
}

std::string TWPDEnumerator::GetFullPath() { return TPath::AddPathDelimiter(GetEnumeratedPath()) + GetObjectName(); }

// Storages are functional objects and count as directories, as folders do, so that a walk can
// enter them. 0x2 and 0x4 are the Windows attribute bits for hidden and system.
TAttributes TWPDEnumerator::GetAttributes() {
  TAttributes lAttributes = 0;
  if (const TDeviceValue* lType = ReadValue(TWPDKeys::ContentType, dvkGuid))
    if (lType->Guid == TWPDKeys::ContentTypeFolder || lType->Guid == TWPDKeys::ContentTypeFunctionalObject)
      lAttributes |= FILE_ATTRIBUTE_DIRECTORY_BIT;
  if (const TDeviceValue* lHidden = ReadValue(TWPDKeys::IsHidden, dvkBoolean))
    if (lHidden->Boolean) lAttributes |= 0x2;
  if (const TDeviceValue* lSystem = ReadValue(TWPDKeys::IsSystem, dvkBoolean))
    if (lSystem->Boolean) lAttributes |= 0x4;
  return lAttributes;
}

int64_t TWPDEnumerator::GetPlainSize() {
  // The full 64-bit size: a video above 4 GiB keeps its real size.
  const TDeviceValue* lSize = ReadValue(TWPDKeys::Size, dvkUnsigned);
  // A size beyond the signed range gives 0, as a missing one does, rather than a negative number.
  if (!lSize || lSize->Unsigned > static_cast<uint64_t>(INT64_MAX)) return 0;
  return static_cast<int64_t>(lSize->Unsigned);
}

TTarnFileTime TWPDEnumerator::ReadDate(const TPropertyKey& pKey) const {
  const TDeviceValue* lDate = ReadValue(pKey, dvkDate);
  return lDate ? AutomationDateToFileTime(lDate->Date) : 0;
}

TTarnFileTime TWPDEnumerator::GetLastChangeDate() { return ReadDate(TWPDKeys::DateModified); }

TTarnFileTime TWPDEnumerator::GetCreationDate() { return ReadDate(TWPDKeys::DateCreated); }

std::string TWPDEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn, vt_ObjectID)) return GetObjectID();
  return TBaseHierarchicalEnumerator::GetFormattedString(pColumn);
}

TMetaDataArray TWPDEnumerator::GetAdditionalColumns() {
  TMetaDataArray lColumns = TBaseHierarchicalEnumerator::GetAdditionalColumns();
  lColumns.push_back(GetColumnId(vt_ObjectID));
  return lColumns;
}

// Call it while an object is current: its id and full path are taken here, and the child's folder
// is opened at once on the same device.
IHierarchicalEnumeratorPtr TWPDEnumerator::GetChildHierarchicalEnumerator() {
  return std::make_shared<TWPDEnumerator>(fDevice, GetObjectID(), GetFullPath(), ChildOptions());
}

// The answer is a pointer to void, so the object is first converted to the very interface asked
// for; its address may differ from that of the enumerator.
std::shared_ptr<void> TWPDEnumerator::QueryInterface(const std::type_info& pInterface) {
  if (pInterface == typeid(ITarnWPDevice)) return fDevice;
  if (pInterface == typeid(ISingleThreaded))
    return std::static_pointer_cast<ISingleThreaded>(std::static_pointer_cast<TWPDEnumerator>(shared_from_this()));
  if (pInterface == typeid(IHashInputStream)) {
    // Without a current object there is nothing to read and the answer is nullptr. Otherwise each
    // query makes a new stream, which starts at the beginning of the data.
    std::string lObjectID = GetObjectID();
    if (!fDevice || lObjectID.empty()) return nullptr;
    std::shared_ptr<TWPDStreamAdapter> lStream = fDevice->GetStream(lObjectID);
    if (lStream) lStream->SetItemPath(GetFullPath());
    return std::static_pointer_cast<IHashInputStream>(lStream);
  }
  return TBaseHierarchicalEnumerator::QueryInterface(pInterface);
}

// ---- listings of the devices ----

std::vector<std::string> ListPortableDeviceNames() {
  std::vector<std::string> lNames;
  // Devices without a name are left out, as no path could name them.
  for (const ITarnWPDevicePtr& lDevice : TTarnWPDevice::GetAvailableDevices())
    if (!lDevice->GetName().empty()) lNames.push_back(lDevice->GetName());
  return lNames;
}

// Numbers the devices from 1 and shows each under the path that opens it. The list ends with a
// blank line, the message for no devices does not.
std::string AvailableDevicesText(const std::vector<ITarnWPDevicePtr>& pDevices) {
  if (pDevices.empty()) return std::string("No available device found.") + CRLF;
  std::string lText = "Found " + std::to_string(pDevices.size()) + " device" + (pDevices.size() >= 2 ? "s" : "") +
                      ":" + CRLF;
  const std::string lDrives = TVolumes::DrivesFolderName() + TPath::Delimiter();
  for (size_t i = 0; i < pDevices.size(); ++i)
    lText += std::to_string(i + 1) + ": \"" + lDrives + pDevices[i]->GetName() + "\" (ID: " +
             pDevices[i]->GetIdentifier() + ")" + CRLF;
  return lText + CRLF;
}
