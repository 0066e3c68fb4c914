// Picture properties on Windows: the shell's property system, whose photo
// handlers read the Exif data of the formats the system has codecs for.
#include "platform/win32/Tarn.Platform.Win32.PropertyStore.h"

#include <cmath>

#include "platform/Tarn.Platform.Images.h"

namespace {
constexpr GUID PHOTO = {0x14B81DA1, 0x0135, 0x4D31, {0x96, 0xD9, 0x6C, 0xBF, 0xC9, 0x67, 0x1A, 0x99}};
constexpr GUID IMAGE = {0x6444048F, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
constexpr GUID LATITUDE = {0x8727CFFF, 0x4868, 0x4EC6, {0xAD, 0x5B, 0x81, 0xB9, 0x85, 0x21, 0xD1, 0xAB}};
constexpr GUID LATITUDE_REF = {0x029C0252, 0x5B86, 0x46C7, {0xAC, 0xA0, 0x27, 0x69, 0xFF, 0xC8, 0xE3, 0xD4}};
constexpr GUID LONGITUDE = {0xC4C4DBB2, 0xB593, 0x466B, {0xBB, 0xDA, 0xD0, 0x3D, 0x27, 0xD5, 0xE4, 0x3A}};
constexpr GUID LONGITUDE_REF = {0x33DCF22B, 0x28D5, 0x464C, {0x80, 0x35, 0x1E, 0xE9, 0xEF, 0xD2, 0x52, 0x78}};

// One value of the item's store, cleared when it goes.
class TValue : public TShellPropertyValue {
 public:
  using TShellPropertyValue::TShellPropertyValue;

  // Only the two single-string types are converted. A number, a list of strings or a property
  // without a value gives an empty string, so the caller can't tell a missing text from an empty
  // one.
  std::string Text() const {
    switch (fValue.vt) {
      case VT_LPWSTR: return fValue.pwszVal ? WideToUtf8(fValue.pwszVal) : std::string();
      case VT_BSTR: return fValue.bstrVal ? WideToUtf8(fValue.bstrVal) : std::string();
      default: return std::string();
    }
  }

  // Widens the integer types to 32 bits. A negative signed value counts as absent, since casting
  // it would wrap: -1 would come out as 4294967295.
  std::optional<uint32_t> Number() const {
    switch (fValue.vt) {
      case VT_UI4: return fValue.ulVal;
      case VT_I4: return fValue.lVal < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(fValue.lVal));
      case VT_UI2: return fValue.uiVal;
      case VT_I2: return fValue.iVal < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(fValue.iVal));
      case VT_UI1: return fValue.bVal;
      default: return std::nullopt;
    }
  }

  // Integer values are not converted, and infinity or NaN counts as absent, so a caller that gets
  // a number can calculate with it.
  std::optional<double> Real() const {
    if (fValue.vt == VT_R8 && std::isfinite(fValue.dblVal)) return fValue.dblVal;
    return std::nullopt;
  }

  // Degrees, minutes and seconds as degrees.
  std::optional<double> Degrees() const {
    // The type must match exactly before the cadbl member of the union may be read, and three
    // elements must be there because the sum reads lParts[2].
    if (fValue.vt != (VT_VECTOR | VT_R8) || fValue.cadbl.cElems < 3) return std::nullopt;
    const double* lParts = fValue.cadbl.pElems;
    // 52 degrees, 30 minutes and 36 seconds give 52 + 0.5 + 0.01 = 52.51.
    double lValue = lParts[0] + lParts[1] / 60 + lParts[2] / 3600;
    // The parts carry no sign, so a negative sum is refused here; the hemisphere is applied
    // afterwards by Coordinate.
    if (!std::isfinite(lValue) || lValue < 0 || lValue > 180) return std::nullopt;
    return lValue;
  }

};

std::optional<double> Coordinate(IPropertyStore* pStore, const GUID& pFormat, const GUID& pRefFormat,
                                 char pNegative) {
  // The temporary value lives until the end of the statement, which is long enough because Degrees
  // returns a copied double and no pointer into the vector.
  std::optional<double> lDegrees = TValue(pStore, pFormat, 100).Degrees();
  if (!lDegrees) return std::nullopt;
  std::string lRef = TValue(pStore, pRefFormat, 100).Text();
  // Only the first letter counts, in either case: with pNegative 'S', both "S" and "s" turn 33.5
  // into -33.5. A missing or different reference leaves the coordinate positive.
  return !lRef.empty() && (lRef[0] == pNegative || lRef[0] == pNegative + ('a' - 'A')) ? -*lDegrees : *lDegrees;
}
}  // namespace

// False means that no store could be opened, and pProperties is then untouched. True says nothing
// about single properties: each one the store lacks is overwritten with an empty or zero value.
bool TImageInfo::Read(const std::string& pPath, TImageProperties& pProperties) {
  IPropertyStore* lStore = OpenShellPropertyStore(pPath);
  if (!lStore) return false;
  pProperties.DateTaken = TValue(lStore, PHOTO, 36867).FileTime();
  pProperties.CameraManufacturer = TValue(lStore, PHOTO, 271).Text();
  pProperties.CameraModel = TValue(lStore, PHOTO, 272).Text();
  pProperties.ExposureTime = TValue(lStore, PHOTO, 33434).Real();
  pProperties.FNumber = TValue(lStore, PHOTO, 33437).Real();
  pProperties.FocalLength = TValue(lStore, PHOTO, 37386).Real();
  pProperties.ISOSpeed = TValue(lStore, PHOTO, 34855).Number();
  pProperties.Orientation = TValue(lStore, PHOTO, 274).Number();
  pProperties.Flash = TValue(lStore, PHOTO, 37385).Number();
  pProperties.Width = TValue(lStore, IMAGE, 3).Number();
  pProperties.Height = TValue(lStore, IMAGE, 4).Number();
  pProperties.BitDepth = TValue(lStore, IMAGE, 7).Number();
  pProperties.Latitude = Coordinate(lStore, LATITUDE, LATITUDE_REF, 'S');
  pProperties.Longitude = Coordinate(lStore, LONGITUDE, LONGITUDE_REF, 'W');
  // The store was handed over by OpenShellPropertyStore and is released once, after the last value
  // has been read from it.
  lStore->Release();
  return true;
}
