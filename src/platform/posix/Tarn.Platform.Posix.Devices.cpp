// Portable devices through libmtp. A device is named by "usb:VID:PID:SERIAL";
// its storages are the children of "DEVICE" (ids "s" + hex storage id), the
// files and folders below them have ids "o" + hex object handle, as the
// Windows MTP driver names them. One session is kept open per USB address
// for the life of the process: naming a device needs a session, and the
// device list is asked for every device-like path.
#include "messages/Tarn.Debug.h"
#include "platform/Tarn.Platform.Devices.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"

#include <dirent.h>
#include <libmtp.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {
// These GUIDs are the values callers compare against: the two property sets select a branch in
// TMtpSession::Values, the others are what it answers with. Each is dereferenced straight from
// TGuid::Parse, so the texts must stay well formed.
const TGuid OBJECT_PROPERTIES = *TGuid::Parse("{EF6B490D-5CD8-437A-AFFC-DA8B60EE4A3C}");
const TGuid FUNCTIONAL_OBJECT_PROPERTIES = *TGuid::Parse("{8F052D93-ABCA-4FC5-A5AC-B01DF4DBE598}");
const TGuid CONTENT_TYPE_FOLDER = *TGuid::Parse("{27E2E392-A111-48E0-AB0C-E17705A05F85}");
const TGuid CONTENT_TYPE_FUNCTIONAL_OBJECT = *TGuid::Parse("{99ED0160-17FF-4C44-9D98-1D7A6F941921}");
// Any content that is neither folder nor service ("unspecified").
const TGuid CONTENT_TYPE_UNSPECIFIED = *TGuid::Parse("{28D8D31E-249C-454E-AABC-34883168E634}");
const TGuid CATEGORY_STORAGE = *TGuid::Parse("{23F05BBC-15DE-4C2A-A55B-A9AF5CE412EF}");
// The size of one partial read. TMtpStream also takes a piece shorter than this as the end of the
// object, so both places must use the same constant.
constexpr uint32_t PIECE_SIZE = 4 * 1024 * 1024;
constexpr uint32_t PTP_DEVICE_BUSY = 0x2019;

// pWidth is a minimum filled up with zeros: Hex(0x10001, 8) gives "00010001". The digits are lower
// case, and eight of them at most fit the buffer easily at the widths 4 and 8 used here.
std::string Hex(uint32_t pValue, int pWidth) {
  char lBuffer[16];
  std::snprintf(lBuffer, sizeof lBuffer, "%0*x", pWidth, pValue);
  return lBuffer;
}

// A file that cannot be opened gives an empty text, which callers can't tell from an empty first
// line.
std::string ReadFirstLine(const std::string& pPath) {
  std::ifstream lFile(pPath);
  std::string lLine;
  std::getline(lFile, lLine);
  return lLine;
}

// The serial number that sysfs shows for the USB device at bus pBus,
// number pDevice; empty when there is none.
std::string UsbSerial(uint32_t pBus, uint8_t pDevice) {
  const std::string lBase = "/sys/bus/usb/devices/";
  DIR* lDir = opendir(lBase.c_str());
  if (!lDir) return std::string();
  std::string lSerial;
  while (dirent* lEntry = readdir(lDir)) {
    const std::string lFolder = lBase + lEntry->d_name + "/";
    // Names with a colon, such as "1-2:1.0", are interfaces of a device and not devices, so they
    // are passed over along with "." and "..".
    if (lEntry->d_name[0] == '.' || std::strchr(lEntry->d_name, ':')) continue;
    // The sysfs numbers are decimal text. Bus and device number must both match, because device
    // numbers repeat from one bus to the next.
    if (std::atol(ReadFirstLine(lFolder + "busnum").c_str()) != static_cast<long>(pBus)) continue;
    if (std::atol(ReadFirstLine(lFolder + "devnum").c_str()) != static_cast<long>(pDevice)) continue;
    // A device without a serial has no such file, and the text stays empty; the search ends either
    // way, as the device has been found.
    lSerial = ReadFirstLine(lFolder + "serial");
    break;
  }
  closedir(lDir);
  return lSerial;
}

// Vendor and product are padded to four digits, so vendor 0x4e8 appears as "04e8". Without a
// serial the identifier ends in the last colon. FindAttached compares this text exactly, so its
// form must not differ between refreshes.
std::string IdentifierOf(const LIBMTP_raw_device_t& pRaw) {
  return "usb:" + Hex(pRaw.device_entry.vendor_id, 4) + ":" + Hex(pRaw.device_entry.product_id, 4) + ":" +
         UsbSerial(pRaw.bus_location, pRaw.devnum);
}

// Whether the device's last answer was "Device Busy"; the error stack is
// cleared either way.
bool WasBusy(LIBMTP_mtpdevice_t* pDevice) {
  bool lBusy = false;
  // The PTP code is looked for in the error texts, either as words or as the digits "2019", and
  // the whole stack is walked because the busy answer need not be its first entry.
  for (LIBMTP_error_t* lError = LIBMTP_Get_Errorstack(pDevice); lError; lError = lError->next) {
    const char* lText = lError->error_text ? lError->error_text : "";
    if (std::strstr(lText, "Device Busy") || std::strstr(lText, Hex(PTP_DEVICE_BUSY, 4).c_str())) lBusy = true;
  }
  LIBMTP_Clear_Errorstack(pDevice);
  return lBusy;
}

// Call this right after the failed libmtp call and before anything else clears the error stack,
// since the stack is the sole evidence for "busy". It also empties the stack, so a second call for
// the same failure would answer DEVICE_E_FAIL.
TDeviceResult FailureOf(LIBMTP_mtpdevice_t* pDevice) { return WasBusy(pDevice) ? DEVICE_E_BUSY : DEVICE_E_FAIL; }

// An automation date (local time) of a time_t.
bool ToAutomationDate(time_t pTime, double& pDate) {
  struct tm lLocal;
  // Zero and negative times count as "no date", so a time that was left at 0 yields no value
  // instead of 1970.
  if (pTime <= 0 || !localtime_r(&pTime, &lLocal)) return false;
  // Days from 1899-12-30 to the civil date.
  int64_t y = lLocal.tm_year + 1900, m = lLocal.tm_mon + 1, d = lLocal.tm_mday;
  // The year is counted from March, so that a leap day falls at its end: January and February
  // belong to the year before.
  y -= m <= 2;
  const int64_t lEra = (y >= 0 ? y : y - 399) / 400;
  const int64_t lYoe = y - lEra * 400;
  // Day of the March-based year, from 0. For 5 March the month part is (153 * 0 + 2) / 5 = 0, and
  // the result is 4.
  const int64_t lDoy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t lDoe = lYoe * 365 + lYoe / 4 - lYoe / 100 + lDoy;
  // Worked through for 2024-03-05: era 5, year of era 24, day of era 8760 + 6 - 0 + 4 = 8770, so
  // 730485 + 8770 - 719468 = 19787 days since 1970. The 25569 days between 1899-12-30 and
  // 1970-01-01 make it 45356.
  const int64_t lDays = lEra * 146097 + lDoe - 719468 + 25569;
  // The time of day is the fraction of a day: 12:00 adds 0.5.
  pDate = static_cast<double>(lDays) + (lLocal.tm_hour * 3600 + lLocal.tm_min * 60 + lLocal.tm_sec) / 86400.0;
  return true;
}

// An MTP date text ("YYYYMMDDThhmmss[.s][Z|+hhmm]") as a time_t; a text
// without a zone is local time.
bool ParseMtpDate(const char* pText, time_t& pTime) {
  struct tm lTime {};
  // All six numbers are required. A null text is refused here as well, so callers can pass on a
  // failed libmtp answer unchecked.
  if (!pText || std::sscanf(pText, "%4d%2d%2dT%2d%2d%2d", &lTime.tm_year, &lTime.tm_mon, &lTime.tm_mday,
                            &lTime.tm_hour, &lTime.tm_min, &lTime.tm_sec) != 6)
    return false;
  // struct tm counts years from 1900 and months from 0.
  lTime.tm_year -= 1900;
  lTime.tm_mon -= 1;
  // "YYYYMMDDThhmmss" is 15 characters long, so this is where a fraction or a zone would begin.
  const char* lZone = pText + 15;
  // The fraction is skipped, because a time_t holds whole seconds.
  if (*lZone == '.')
    while (*++lZone >= '0' && *lZone <= '9') {}
  if (*lZone == 'Z' || *lZone == '+' || *lZone == '-') {
    int lOffset = 0;
    if (*lZone != 'Z') {
      int lHours = 0, lMinutes = 0;
      // One number is enough, so "+01" is read with zero minutes.
      if (std::sscanf(lZone + 1, "%2d%2d", &lHours, &lMinutes) < 1) return false;
      lOffset = (lHours * 60 + lMinutes) * 60 * (*lZone == '-' ? -1 : 1);
    }
    // The offset says how far the text is ahead of UTC and is therefore subtracted: "+0130" gives
    // (1 * 60 + 30) * 60 = 5400 seconds to take off. timegm reads the fields as UTC, whatever the
    // local zone is.
    pTime = timegm(&lTime) - lOffset;
    return true;
  }
  // -1 makes mktime find out itself whether summer time was in force on that date; the 0 from the
  // initialisation would claim it was not.
  lTime.tm_isdst = -1;
  pTime = mktime(&lTime);
  return pTime != static_cast<time_t>(-1);
}

// ---- what the library prints ----

// libmtp (and libusb below it) prints notes and errors with stdio on
// standard output and standard error: "Android device detected ..." would
// be a line of the list, and "... is UNKNOWN in libmtp ... Please report"
// comes on every run with a device it has no entry for. While the library
// talks, both stdio streams are one stream whose lines go to the debug log.
// Only the stdio streams are swapped, not the descriptors: the list and the
// status line are written to the descriptors, by other threads too, and must
// not be caught.
class TLibraryTalk {
 public:
  TLibraryTalk() {
    std::lock_guard<std::mutex> lLock(Lock());
    if (sDepth++ > 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    sSavedOut = stdout;
    sSavedErr = stderr;
    stdout = stderr = DebugStream();
  }
  ~TLibraryTalk() {
    std::lock_guard<std::mutex> lLock(Lock());
    if (--sDepth > 0) return;
    std::fflush(DebugStream());
    std::lock_guard<std::mutex> lPendingLock(PendingLock());
    FlushPending();
    stdout = sSavedOut;
    stderr = sSavedErr;
  }
  TLibraryTalk(const TLibraryTalk&) = delete;
  TLibraryTalk& operator=(const TLibraryTalk&) = delete;

 private:
  static std::mutex& Lock() {
    static std::mutex sLock;
    return sLock;
  }
  // A line written in pieces is held until its end.
  static std::string& Pending() {
    static std::string sPending;
    return sPending;
  }
  static std::mutex& PendingLock() {
    static std::mutex sLock;
    return sLock;
  }
  // Called with PendingLock held.
  static void FlushPending() {
    std::string& lPending = Pending();
    if (!lPending.empty()) TDebug::Write("libmtp: " + lPending);
    lPending.clear();
  }
  static ssize_t WriteLines(void*, const char* pData, size_t pSize) {
    std::lock_guard<std::mutex> lLock(PendingLock());
    std::string& lPending = Pending();
    for (size_t i = 0; i < pSize; ++i) {
      if (pData[i] == '\n') {
        FlushPending();
      } else if (pData[i] != '\r') {
        lPending += pData[i];
      }
    }
    return static_cast<ssize_t>(pSize);
  }
  static FILE* DebugStream() {
    static FILE* sStream = [] {
      cookie_io_functions_t lFunctions{};
      lFunctions.write = WriteLines;
      FILE* lStream = fopencookie(nullptr, "w", lFunctions);
      // Each piece of text reaches the log as it is written.
      if (lStream) setvbuf(lStream, nullptr, _IONBF, 0);
      return lStream;
    }();
    return sStream ? sStream : sSavedErr;
  }

  static inline int sDepth = 0;
  static inline FILE* sSavedOut = nullptr;
  static inline FILE* sSavedErr = nullptr;
};

// ---- one open device ----

class TMtpSession {
 public:
  explicit TMtpSession(LIBMTP_mtpdevice_t* pDevice) : fDevice(pDevice) {}
  LIBMTP_mtpdevice_t* Device() const { return fDevice; }

  // The storages, read at every enumeration of the top object.
  TDeviceResult Storages(std::vector<std::string>& pIDs) {
    std::lock_guard<std::mutex> lLock(fLock);
    TLibraryTalk lTalk;
    if (LIBMTP_Get_Storage(fDevice, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) return FailureOf(fDevice);
    pIDs.clear();
    for (LIBMTP_devicestorage_t* lStorage = fDevice->storage; lStorage; lStorage = lStorage->next) {
      pIDs.push_back("s" + Hex(lStorage->id, 8));
      fStorageNames[lStorage->id] =
          lStorage->StorageDescription && *lStorage->StorageDescription ? lStorage->StorageDescription
          : lStorage->VolumeIdentifier                                  ? lStorage->VolumeIdentifier
                                                                        : "";
    }
    return DEVICE_S_OK;
  }

  // The children of a storage or a folder, once per enumeration.
  TDeviceResult Children(const std::string& pParentID, std::vector<std::string>& pIDs) {
    uint32_t lStorage = 0, lParent = LIBMTP_FILES_AND_FOLDERS_ROOT;
    if (!ParseID(pParentID, 's', lStorage)) {
      uint32_t lHandle = 0;
      if (!ParseID(pParentID, 'o', lHandle)) return DeviceResultFromWin32(3);
      std::lock_guard<std::mutex> lLock(fLock);
      auto lKnown = fObjects.find(lHandle);
      if (lKnown == fObjects.end()) return DeviceResultFromWin32(3);
      lStorage = lKnown->second.StorageID;
      lParent = lHandle;
    }
    std::lock_guard<std::mutex> lLock(fLock);
    TLibraryTalk lTalk;
    LIBMTP_Clear_Errorstack(fDevice);
    LIBMTP_file_t* lFiles = LIBMTP_Get_Files_And_Folders(fDevice, lStorage, lParent);
    // No list is also the answer for an empty folder: only an error says more.
    if (!lFiles && LIBMTP_Get_Errorstack(fDevice)) return FailureOf(fDevice);
    // The library leaves out, without a word, every object whose details it
    // could not read, so a device that left part-way gives a short list that
    // looks whole. The device still answering afterwards is what tells a
    // whole list from a cut one: one request per folder, not per object.
    const bool lAnswering = LIBMTP_Get_Storage(fDevice, LIBMTP_STORAGE_SORTBY_NOTSORTED) == 0;
    if (!lAnswering) {
      while (lFiles) {
        LIBMTP_file_t* lNext = lFiles->next;
        LIBMTP_destroy_file_t(lFiles);
        lFiles = lNext;
      }
      return FailureOf(fDevice);
    }
    pIDs.clear();
    while (lFiles) {
      LIBMTP_file_t* lNext = lFiles->next;
      TObject& lObject = fObjects[lFiles->item_id];
      lObject.StorageID = lFiles->storage_id;
      lObject.Name = lFiles->filename ? lFiles->filename : "";
      lObject.Size = lFiles->filesize;
      lObject.Modified = lFiles->modificationdate;
      lObject.Type = lFiles->filetype;
      pIDs.push_back("o" + Hex(lFiles->item_id, 8));
      LIBMTP_destroy_file_t(lFiles);
      lFiles = lNext;
    }
    return DEVICE_S_OK;
  }

  TDeviceResult Values(const std::string& pObjectID, const std::vector<TPropertyKey>& pKeys, TDeviceValues& pValues);
  TDeviceResult ReadPiece(uint32_t pHandle, uint64_t pOffset, std::vector<unsigned char>& pData);
  TDeviceResult ReadWhole(uint32_t pHandle, std::vector<unsigned char>& pData);
  bool HasPartialReads() {
    TLibraryTalk lTalk;
    return LIBMTP_Check_Capability(fDevice, LIBMTP_DEVICECAP_GetPartialObject) != 0;
  }

  // Takes the kind letter followed by hex digits up to the end of the text: "s00010001" with kind
  // 's' gives 0x10001. A lone letter, trailing characters or a value above 32 bits fail, and
  // pValue is then left untouched, which lets callers try one kind after the other.
  static bool ParseID(const std::string& pID, char pKind, uint32_t& pValue) {
    if (pID.size() < 2 || pID[0] != pKind) return false;
    char* lEnd = nullptr;
    unsigned long lValue = std::strtoul(pID.c_str() + 1, &lEnd, 16);
    // unsigned long has 64 bits on many Linux systems, so the range is checked before the value is
    // narrowed.
    if (*lEnd != 0 || lValue > 0xFFFFFFFFul) return false;
    pValue = static_cast<uint32_t>(lValue);
    return true;
  }

 private:
  // What the last listing said about an object. Values answers name, size, type and modification
  // date from here, without asking the device again.
  struct TObject {
    uint32_t StorageID = 0;
    std::string Name;
    uint64_t Size = 0;
    time_t Modified = 0;
    LIBMTP_filetype_t Type = LIBMTP_FILETYPE_UNKNOWN;
  };

  LIBMTP_mtpdevice_t* fDevice;
  // Guards both maps and the calls made on fDevice by the methods that lock it. It is not
  // recursive, so one locking method must not call another while holding it.
  std::mutex fLock;
  std::map<uint32_t, std::string> fStorageNames;
  // Filled by Children, keyed by object handle; std::map keeps the entries in place, so the
  // pointer Values takes stays valid while it holds the lock.
  std::map<uint32_t, TObject> fObjects;
};

TDeviceResult TMtpSession::Values(const std::string& pObjectID, const std::vector<TPropertyKey>& pKeys,
                                  TDeviceValues& pValues) {
  std::lock_guard<std::mutex> lLock(fLock);
    TLibraryTalk lTalk;
  pValues.clear();
  uint32_t lID = 0;
  const bool lStorage = ParseID(pObjectID, 's', lID);
  if (!lStorage && !ParseID(pObjectID, 'o', lID)) return DeviceResultFromWin32(3);
  const TObject* lObject = nullptr;
  if (!lStorage) {
    auto lKnown = fObjects.find(lID);
    if (lKnown == fObjects.end()) return DeviceResultFromWin32(3);
    lObject = &lKnown->second;
  }
  for (const TPropertyKey& lKey : pKeys) {
    TDeviceValue lValue;
    lValue.Key = lKey;
    auto lSet = [&](TDeviceValueKind pKind) {
      lValue.Kind = pKind;
      lValue.Status = DEVICE_S_OK;
    };
    if (lKey.fmtid == FUNCTIONAL_OBJECT_PROPERTIES && lKey.pid == 2) {
      if (lStorage) {
        lValue.Guid = CATEGORY_STORAGE;
        lSet(dvkGuid);
      }
    } else if (lKey.fmtid == OBJECT_PROPERTIES) {
      switch (lKey.pid) {
        case 2: lValue.Text = pObjectID; lSet(dvkString); break;
        case 4:
          lValue.Text = lStorage ? fStorageNames[lID] : lObject->Name;
          lSet(dvkString);
          break;
        case 7:
          lValue.Guid = lStorage ? CONTENT_TYPE_FUNCTIONAL_OBJECT
                        : lObject->Type == LIBMTP_FILETYPE_FOLDER ? CONTENT_TYPE_FOLDER
                                                                  : CONTENT_TYPE_UNSPECIFIED;
          lSet(dvkGuid);
          break;
        case 9:
          if (!lStorage && LIBMTP_Is_Property_Supported(fDevice, LIBMTP_PROPERTY_Hidden, lObject->Type) == 1) {
            lValue.Boolean = LIBMTP_Get_u16_From_Object(fDevice, lID, LIBMTP_PROPERTY_Hidden, 0) != 0;
            lSet(dvkBoolean);
          }
          break;
        case 11:
          if (!lStorage) {
            lValue.Unsigned = lObject->Size;
            lSet(dvkUnsigned);
          }
          break;
        case 12:
          if (!lStorage) {
            lValue.Text = lObject->Name;
            lSet(dvkString);
          }
          break;
        case 18:
          if (!lStorage && LIBMTP_Is_Property_Supported(fDevice, LIBMTP_PROPERTY_DateCreated, lObject->Type) == 1) {
            char* lText = LIBMTP_Get_String_From_Object(fDevice, lID, LIBMTP_PROPERTY_DateCreated);
            time_t lTime = 0;
            if (ParseMtpDate(lText, lTime) && ToAutomationDate(lTime, lValue.Date)) lSet(dvkDate);
            std::free(lText);
          }
          break;
        case 19:
          if (!lStorage && ToAutomationDate(lObject->Modified, lValue.Date)) lSet(dvkDate);
          break;
        default: break;
      }
    }
    LIBMTP_Clear_Errorstack(fDevice);
    pValues.push_back(lValue);
  }
  return DEVICE_S_OK;
}

TDeviceResult TMtpSession::ReadPiece(uint32_t pHandle, uint64_t pOffset, std::vector<unsigned char>& pData) {
  std::lock_guard<std::mutex> lLock(fLock);
    TLibraryTalk lTalk;
  unsigned char* lData = nullptr;
  unsigned int lSize = 0;
  pData.clear();
  if (LIBMTP_GetPartialObject(fDevice, pHandle, pOffset, PIECE_SIZE, &lData, &lSize) != 0) {
    std::free(lData);
    return FailureOf(fDevice);
  }
  pData.assign(lData, lData + lSize);
  std::free(lData);
  return DEVICE_S_OK;
}

// For a device without partial reads: the whole object, through the handler.
TDeviceResult TMtpSession::ReadWhole(uint32_t pHandle, std::vector<unsigned char>& pData) {
  std::lock_guard<std::mutex> lLock(fLock);
    TLibraryTalk lTalk;
  pData.clear();
  auto lSink = [](void*, void* pPrivate, uint32_t pLength, unsigned char* pBytes, uint32_t* pPutLength) -> uint16_t {
    auto* lData = static_cast<std::vector<unsigned char>*>(pPrivate);
    lData->insert(lData->end(), pBytes, pBytes + pLength);
    *pPutLength = pLength;
    return LIBMTP_HANDLER_RETURN_OK;
  };
  if (LIBMTP_Get_File_To_Handler(fDevice, pHandle, lSink, &pData, nullptr, nullptr) != 0) return FailureOf(fDevice);
  return DEVICE_S_OK;
}

// ---- the layer's objects over a session ----

class TMtpObjectIDs : public IDeviceObjectIDs {
 public:
  // Holds a finished copy of the IDs, so paging through them needs no device and isn't disturbed
  // by later listings.
  explicit TMtpObjectIDs(std::vector<std::string> pIDs) : fIDs(std::move(pIDs)) {}
  TDeviceResult Next(uint32_t pCount, std::vector<std::string>& pIDs) override {
    pIDs.clear();
    while (pIDs.size() < pCount && fNext < fIDs.size()) pIDs.push_back(fIDs[fNext++]);
    // DEVICE_S_FALSE says that fewer than pCount were left. Five IDs fetched by twos come as 2, 2
    // and 1 with FALSE on the third call; four IDs need a third call that returns none.
    return pIDs.size() == pCount ? DEVICE_S_OK : DEVICE_S_FALSE;
  }
  TDeviceResult Reset() override {
    fNext = 0;
    return DEVICE_S_OK;
  }

 private:
  std::vector<std::string> fIDs;
  size_t fNext = 0;
};

class TMtpStream : public IDeviceStream {
 public:
  TMtpStream(std::shared_ptr<TMtpSession> pSession, uint32_t pHandle)
      : fSession(std::move(pSession)), fHandle(pHandle), fPartial(fSession->HasPartialReads()) {}
  TDeviceResult Read(void* pBuffer, uint32_t pLength, uint32_t& pRead) override {
    pRead = 0;
    if (fAt == fPiece.size() && !fEnded) {
      TDeviceResult lResult = fPartial ? fSession->ReadPiece(fHandle, fOffset, fPiece)
                                       : fSession->ReadWhole(fHandle, fPiece);
      if (lResult != DEVICE_S_OK) return lResult;
      fOffset += fPiece.size();
      fAt = 0;
      fEnded = !fPartial || fPiece.size() < PIECE_SIZE;
    }
    pRead = static_cast<uint32_t>(std::min<size_t>(pLength, fPiece.size() - fAt));
    // An empty file has no piece to copy from.
    if (pRead > 0) std::memcpy(pBuffer, fPiece.data() + fAt, pRead);
    fAt += pRead;
    return DEVICE_S_OK;
  }

 private:
  // Must stay declared before fPartial: members are initialised in this order, and the initialiser
  // of fPartial uses fSession after pSession has been moved from.
  std::shared_ptr<TMtpSession> fSession;
  uint32_t fHandle;
  bool fPartial;
  std::vector<unsigned char> fPiece;
  size_t fAt = 0;
  // Where the next piece starts in the object, which is ahead of the reader's position while
  // fPiece still holds unread bytes.
  uint64_t fOffset = 0;
  bool fEnded = false;
};

// One object serves as content, properties and resources. Properties and Transfer hand out
// shared_from_this, so it must be owned by a shared_ptr, as TMtpConnection::Content creates it. It
// holds the session itself and keeps working after the connection is closed.
class TMtpContent : public IDeviceContent,
                    public IDeviceProperties,
                    public IDeviceResources,
                    public std::enable_shared_from_this<TMtpContent> {
 public:
  explicit TMtpContent(std::shared_ptr<TMtpSession> pSession) : fSession(std::move(pSession)) {}
  TDeviceResult EnumObjects(const std::string& pParentID, std::unique_ptr<IDeviceObjectIDs>& pIDs) override {
    std::vector<std::string> lIDs;
    TDeviceResult lResult =
        pParentID == "DEVICE" ? fSession->Storages(lIDs) : fSession->Children(pParentID, lIDs);
    if (lResult != DEVICE_S_OK) return lResult;
    pIDs = std::make_unique<TMtpObjectIDs>(std::move(lIDs));
    return DEVICE_S_OK;
  }
  TDeviceResult Properties(std::shared_ptr<IDeviceProperties>& pProperties) override {
    pProperties = shared_from_this();
    return DEVICE_S_OK;
  }
  TDeviceResult Transfer(std::shared_ptr<IDeviceResources>& pResources) override {
    pResources = shared_from_this();
    return DEVICE_S_OK;
  }
  TDeviceResult GetValues(const std::string& pObjectID, const std::vector<TPropertyKey>& pKeys,
                          TDeviceValues& pValues) override {
    return fSession->Values(pObjectID, pKeys, pValues);
  }
  TDeviceResult GetStream(const std::string& pObjectID, std::unique_ptr<IDeviceStream>& pStream) override {
    uint32_t lHandle = 0;
    // Only object IDs can be streamed; "DEVICE" and storage IDs are refused. The handle isn't
    // looked up here, so an object that has gone shows up as a failure of the first Read.
    if (!TMtpSession::ParseID(pObjectID, 'o', lHandle)) return DeviceResultFromWin32(5);
    pStream = std::make_unique<TMtpStream>(fSession, lHandle);
    return DEVICE_S_OK;
  }

 private:
  std::shared_ptr<TMtpSession> fSession;
};

// ---- the devices attached ----

struct TAttached {
  LIBMTP_raw_device_t Raw;
  std::string Identifier;
};

// Every session opened, by USB address, kept for the life of the process.
struct TSessions {
  // Guards both members below. FindAttached and SessionOf each take it, so they are called one
  // after the other and not nested.
  std::mutex Lock;
  // The key is bus and device number. A device that is plugged in again normally gets a new
  // number, and with it a new session.
  std::map<std::pair<uint32_t, uint8_t>, std::shared_ptr<TMtpSession>> Open;
  std::vector<TAttached> Attached;  // from the last refresh
};
TSessions& Sessions() {
  static TSessions sSessions;
  return sSessions;
}

// The session of a device, opened on first use; nullptr when it cannot be
// opened (held by another program, locked, not in file-transfer mode).
std::shared_ptr<TMtpSession> SessionOf(LIBMTP_raw_device_t& pRaw) {
  TSessions& lSessions = Sessions();
  std::lock_guard<std::mutex> lLock(lSessions.Lock);
  auto lKey = std::make_pair(pRaw.bus_location, pRaw.devnum);
  auto lFound = lSessions.Open.find(lKey);
  if (lFound != lSessions.Open.end()) return lFound->second;
  LIBMTP_mtpdevice_t* lDevice = nullptr;
  {
    TLibraryTalk lTalk;
    lDevice = LIBMTP_Open_Raw_Device_Uncached(&pRaw);
  }
  if (!lDevice) return nullptr;
  auto lSession = std::make_shared<TMtpSession>(lDevice);
  lSessions.Open[lKey] = lSession;
  return lSession;
}

// Searches the list of the last successful refresh and copies the entry out, so the caller can use
// it after the lock is released even if a refresh replaces the list.
bool FindAttached(const std::string& pIdentifier, LIBMTP_raw_device_t& pRaw) {
  TSessions& lSessions = Sessions();
  std::lock_guard<std::mutex> lLock(lSessions.Lock);
  for (const TAttached& lDevice : lSessions.Attached)
    if (lDevice.Identifier == pIdentifier) {
      pRaw = lDevice.Raw;
      return true;
    }
  return false;
}

class TMtpConnection : public IDeviceConnection {
 public:
  TDeviceResult Open(const std::string& pIdentifier, const TDeviceClientInformation&) override {
    LIBMTP_raw_device_t lRaw;
    if (!FindAttached(pIdentifier, lRaw)) return DeviceResultFromWin32(1167);
    fSession = SessionOf(lRaw);
    return fSession ? DEVICE_S_OK : DeviceResultFromWin32(1167);
  }
  TDeviceResult Content(std::shared_ptr<IDeviceContent>& pContent) override {
    // Fails before Open has succeeded and after Close.
    if (!fSession) return DeviceResultFromWin32(1167);
    pContent = std::make_shared<TMtpContent>(fSession);
    return DEVICE_S_OK;
  }
  // The session stays open for the next listing.
  TDeviceResult Close() override {
    fSession.reset();
    return DEVICE_S_OK;
  }

 private:
  std::shared_ptr<TMtpSession> fSession;
};

class TMtpManager : public IDeviceManager {
 public:
  TDeviceResult RefreshDeviceList() override {
    LIBMTP_raw_device_t* lRaw = nullptr;
    int lCount = 0;
    LIBMTP_error_number_t lError;
    {
      TLibraryTalk lTalk;
      lError = LIBMTP_Detect_Raw_Devices(&lRaw, &lCount);
    }
    std::vector<TAttached> lAttached;
    if (lError == LIBMTP_ERROR_NONE) {
      for (int i = 0; i < lCount; ++i) lAttached.push_back({lRaw[i], IdentifierOf(lRaw[i])});
    }
    std::free(lRaw);
    if (lError != LIBMTP_ERROR_NONE && lError != LIBMTP_ERROR_NO_DEVICE_ATTACHED) return DEVICE_E_FAIL;
    TSessions& lSessions = Sessions();
    std::lock_guard<std::mutex> lLock(lSessions.Lock);
    lSessions.Attached = std::move(lAttached);
    return DEVICE_S_OK;
  }
  TDeviceResult GetDevices(std::vector<std::string>& pIdentifiers) override {
    TSessions& lSessions = Sessions();
    std::lock_guard<std::mutex> lLock(lSessions.Lock);
    pIdentifiers.clear();
    for (const TAttached& lDevice : lSessions.Attached) pIdentifiers.push_back(lDevice.Identifier);
    return DEVICE_S_OK;
  }
  TDeviceResult GetDeviceFriendlyName(const std::string& pIdentifier, std::string& pName) override {
    return SessionText(pIdentifier, LIBMTP_Get_Friendlyname, pName);
  }
  TDeviceResult GetDeviceDescription(const std::string& pIdentifier, std::string& pDescription) override {
    if (SessionText(pIdentifier, LIBMTP_Get_Modelname, pDescription) == DEVICE_S_OK) return DEVICE_S_OK;
    // The USB product as libmtp's device table knows it.
    LIBMTP_raw_device_t lRaw;
    if (!FindAttached(pIdentifier, lRaw) || !lRaw.device_entry.product) return DEVICE_E_FAIL;
    pDescription = lRaw.device_entry.product;
    return DEVICE_S_OK;
  }
  TDeviceResult CreateDevice(std::shared_ptr<IDeviceConnection>& pDevice) override {
    pDevice = std::make_shared<TMtpConnection>();
    return DEVICE_S_OK;
  }

 private:
  static TDeviceResult SessionText(const std::string& pIdentifier, char* (*pRead)(LIBMTP_mtpdevice_t*),
                                   std::string& pText) {
    LIBMTP_raw_device_t lRaw;
    if (!FindAttached(pIdentifier, lRaw)) return DEVICE_E_FAIL;
    std::shared_ptr<TMtpSession> lSession = SessionOf(lRaw);
    if (!lSession) return DEVICE_E_FAIL;
    char* lText = nullptr;
    {
      TLibraryTalk lTalk;
      lText = pRead(lSession->Device());
      LIBMTP_Clear_Errorstack(lSession->Device());
    }
    if (!lText || !*lText) {
      std::free(lText);
      return DEVICE_E_FAIL;
    }
    pText = lText;
    std::free(lText);
    return DEVICE_S_OK;
  }
};
}  // namespace

TDeviceResult TModuleReaders::CreateDeviceManager(std::shared_ptr<IDeviceManager>& pManager) {
  static std::once_flag sInitialized;
  std::call_once(sInitialized, [] {
    // The library's start-up prints when it finds no home folder (for its
    // MTPZ keys); in debug mode its protocol trace goes to the log as well.
    TLibraryTalk lTalk;
    LIBMTP_Init();
    LIBMTP_Set_Debug(TDebug::IsDebugMode() ? LIBMTP_DEBUG_PTP : LIBMTP_DEBUG_NONE);
  });
  pManager = std::make_shared<TMtpManager>();
  return DEVICE_S_OK;
}
