// Picture properties on Linux: exiv2 reads the Exif data of JPEG, PNG, TIFF,
// WebP, HEIF and the camera raw formats it knows, and the picture's size.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string_view>

#include "formats/Tarn.Formats.Heif.h"
#include "platform/Tarn.Platform.Images.h"
#include "platform/Tarn.Platform.Types.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
// How much of the start of a picture is searched for its header when the
// Exif data do not tell the bit depth.
constexpr long HEADER_BYTES = 64 * 1024;

// Cheap to call before every read: only the first call does the work, and threads arriving
// meanwhile wait until it is done. The XMP parser's initialization is not thread-safe, so it must
// stay inside the once block.
void SetUpLibrary() {
  static std::once_flag sOnce;
  std::call_once(sOnce, [] {
    // The library writes its warnings to standard error; a listing keeps
    // quiet about the pictures it reads.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
    Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);
#endif
  });
}

// The pointer refers into pData and is good only while that object lives unchanged. Entries
// without components count as missing, so callers may read component 0.
const Exiv2::Exifdatum* Find(const Exiv2::ExifData& pData, const char* pKey) {
  auto lFound = pData.findKey(Exiv2::ExifKey(pKey));
  if (lFound == pData.end() || lFound->count() == 0) return nullptr;
  return &*lFound;
}

std::string Text(const Exiv2::ExifData& pData, const char* pKey) {
  const Exiv2::Exifdatum* lDatum = Find(pData, pKey);
  if (!lDatum) return std::string();
  std::string lText = lDatum->toString();
  // Cameras pad their names with blanks and NULs.
  while (!lText.empty() && (lText.back() == ' ' || lText.back() == '\0')) lText.pop_back();
  // Trailing padding is gone by now, so a text made only of padding is empty here and yields an
  // empty string, the same answer as a missing key.
  size_t lStart = lText.find_first_not_of(' ');
  return lStart == std::string::npos ? std::string() : lText.substr(lStart);
}

std::optional<double> Ratio(const Exiv2::Exifdatum& pDatum, long pIndex) {
  if (pIndex >= pDatum.count()) return std::nullopt;
  Exiv2::Rational lValue = pDatum.toRational(pIndex);
  if (lValue.second == 0) return std::nullopt;
  // The cast comes before the division to keep the fraction: 1/250 gives 0.004, not 0.
  return static_cast<double>(lValue.first) / lValue.second;
}

std::optional<double> Ratio(const Exiv2::ExifData& pData, const char* pKey) {
  const Exiv2::Exifdatum* lDatum = Find(pData, pKey);
  if (!lDatum) return std::nullopt;
  std::optional<double> lValue = Ratio(*lDatum, 0);
  if (!lValue || !std::isfinite(*lValue) || *lValue < 0) return std::nullopt;
  return lValue;
}

std::optional<uint32_t> Unsigned(const Exiv2::ExifData& pData, const char* pKey) {
  const Exiv2::Exifdatum* lDatum = Find(pData, pKey);
  if (!lDatum) return std::nullopt;
  long lValue = lDatum->toLong(0);
  // ok() reports on the latest conversion, so it must be asked after toLong. A negative value is
  // refused because the cast would turn it into a huge number.
  if (lDatum->value().ok() == false || lValue < 0) return std::nullopt;
  return static_cast<uint32_t>(lValue);
}

// Accepts exactly pCount digits; a sign, a blank or a text that ends too early fails. On failure
// pValue may hold a partial number, so callers must check the result before using it.
bool ReadNumber(std::string_view pText, size_t pAt, size_t pCount, int& pValue) {
  if (pAt + pCount > pText.size()) return false;
  pValue = 0;
  for (size_t i = pAt; i < pAt + pCount; ++i) {
    if (pText[i] < '0' || pText[i] > '9') return false;
    pValue = pValue * 10 + (pText[i] - '0');
  }
  return true;
}

// "YYYY:MM:DD HH:MM:SS" on the camera's clock, taken as local time.
uint64_t ExifDate(const std::string& pText) {
  int lYear, lMonth, lDay, lHour, lMinute, lSecond;
  // Only the digit positions are checked, not the separators between them. The chain stops at the
  // first failure and leaves later fields unset, which is why it returns before any of them is
  // used.
  if (!ReadNumber(pText, 0, 4, lYear) || !ReadNumber(pText, 5, 2, lMonth) || !ReadNumber(pText, 8, 2, lDay) ||
      !ReadNumber(pText, 11, 2, lHour) || !ReadNumber(pText, 14, 2, lMinute) || !ReadNumber(pText, 17, 2, lSecond))
    return 0;
  if (lYear < 1601 || lMonth < 1 || lMonth > 12 || lDay < 1 || lDay > 31 || lHour > 23 || lMinute > 59 ||
      lSecond > 60)
    return 0;
  std::tm lTime{};
  // tm counts years from 1900 and months from 0, so 2024:05 becomes 124 and 4.
  lTime.tm_year = lYear - 1900;
  lTime.tm_mon = lMonth - 1;
  lTime.tm_mday = lDay;
  lTime.tm_hour = lHour;
  lTime.tm_min = lMinute;
  lTime.tm_sec = lSecond;
  // A negative value lets mktime work out whether daylight saving time applied on that date.
  lTime.tm_isdst = -1;
  time_t lSeconds = mktime(&lTime);
  if (lSeconds == static_cast<time_t>(-1)) return 0;
  // Seconds become 100-nanosecond ticks, then move from the Unix epoch to the FILETIME one. Zero
  // is the answer for no usable date.
  int64_t lTicks = static_cast<int64_t>(lSeconds) * 10000000 + static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME);
  return lTicks > 0 ? static_cast<uint64_t>(lTicks) : 0;
}

// Degrees, minutes and seconds with the hemisphere's letter as signed degrees.
std::optional<double> Coordinate(const Exiv2::ExifData& pData, const char* pKey, const char* pRefKey,
                                 char pNegative) {
  const Exiv2::Exifdatum* lDatum = Find(pData, pKey);
  if (!lDatum || lDatum->count() < 3) return std::nullopt;
  std::optional<double> lDegrees = Ratio(*lDatum, 0), lMinutes = Ratio(*lDatum, 1), lSeconds = Ratio(*lDatum, 2);
  if (!lDegrees || !lMinutes || !lSeconds) return std::nullopt;
  // For example 48, 51 and 30 give 48 + 0.85 + 0.00833, about 48.8583; with the negative
  // hemisphere's letter the result is -48.8583.
  double lValue = *lDegrees + *lMinutes / 60 + *lSeconds / 3600;
  if (!std::isfinite(lValue) || lValue < 0 || lValue > 180) return std::nullopt;
  std::string lRef = Text(pData, pRefKey);
  // The letter matches in either case; a missing reference leaves the value positive.
  return !lRef.empty() && (lRef[0] == pNegative || lRef[0] == pNegative + ('a' - 'A')) ? -lValue : lValue;
}

// The bits per pixel of a JPEG (its frame header) or PNG (its IHDR chunk).
std::optional<uint32_t> HeaderBitDepth(Exiv2::BasicIo& pIo) {
  if (pIo.open() != 0) return std::nullopt;
  if (pIo.size() <= 0) {
    pIo.close();
    return std::nullopt;
  }
  // The library refuses to read past the end of the file.
  Exiv2::DataBuf lBuffer = pIo.read(std::min<long>(HEADER_BYTES, static_cast<long>(pIo.size())));
  pIo.close();
  const Exiv2::byte* lData = lBuffer.pData_;
  const long lSize = lBuffer.size_;
  constexpr Exiv2::byte PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The 8-byte signature, chunk length, chunk type, width and height fill bytes 0 to 23; depth and
  // colour type follow at 24 and 25, hence at least 26 bytes.
  if (lSize >= 26 && std::equal(PNG_SIGNATURE, PNG_SIGNATURE + sizeof PNG_SIGNATURE, lData)) {
    const uint32_t lDepth = lData[24];
    // PNG states the depth per sample, so it is multiplied by the samples per pixel: 8-bit RGBA
    // gives 32. A palette image (3) stores one index per pixel.
    switch (lData[25]) {
      case 0: return lDepth;
      case 2: return lDepth * 3;
      case 3: return lDepth;
      case 4: return lDepth * 2;
      case 6: return lDepth * 4;
      default: return std::nullopt;
    }
  }
  if (lSize < 4 || lData[0] != 0xFF || lData[1] != 0xD8) return std::nullopt;
  long lAt = 2;
  while (lAt + 4 <= lSize) {
    if (lData[lAt] != 0xFF) return std::nullopt;
    const Exiv2::byte lMarker = lData[lAt + 1];
    // A marker may be preceded by extra 0xFF fill bytes; step over one and look again.
    if (lMarker == 0xFF) {
      ++lAt;
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker's two. A segment at 2 with
    // length 16 therefore ends at 20, where the next marker is expected.
    const long lLength = (long(lData[lAt + 2]) << 8) | lData[lAt + 3];
    // Start of frame: every SOFn but the DHT, JPG and DAC markers.
    if (lMarker >= 0xC0 && lMarker <= 0xCF && lMarker != 0xC4 && lMarker != 0xC8 && lMarker != 0xCC) {
      if (lAt + 10 > lSize) return std::nullopt;
      // Sample precision times the number of components: 8 bits and 3 components give 24.
      return uint32_t(lData[lAt + 4]) * lData[lAt + 9];
    }
    // Compressed data starts after the scan header, so the walk by segment lengths cannot go on
    // past it.
    if (lMarker == 0xDA || lLength < 2) return std::nullopt;
    lAt += 2 + lLength;
  }
  return std::nullopt;
}

void ReadExif(const Exiv2::ExifData& pData, TImageProperties& pProperties) {
  pProperties.DateTaken = ExifDate(Text(pData, "Exif.Photo.DateTimeOriginal"));
  pProperties.CameraManufacturer = Text(pData, "Exif.Image.Make");
  pProperties.CameraModel = Text(pData, "Exif.Image.Model");
  pProperties.ExposureTime = Ratio(pData, "Exif.Photo.ExposureTime");
  pProperties.FNumber = Ratio(pData, "Exif.Photo.FNumber");
  pProperties.FocalLength = Ratio(pData, "Exif.Photo.FocalLength");
  pProperties.ISOSpeed = Unsigned(pData, "Exif.Photo.ISOSpeedRatings");
  pProperties.Orientation = Unsigned(pData, "Exif.Image.Orientation");
  pProperties.Flash = Unsigned(pData, "Exif.Photo.Flash");
  pProperties.Latitude = Coordinate(pData, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S');
  pProperties.Longitude = Coordinate(pData, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W');
  if (const Exiv2::Exifdatum* lBits = Find(pData, "Exif.Image.BitsPerSample")) {
    uint32_t lSum = 0;
    for (long i = 0; i < lBits->count() && i < 16; ++i) {
      long lValue = lBits->toLong(i);
      if (lValue > 0 && lValue <= 64) lSum += static_cast<uint32_t>(lValue);
    }
    if (lSum > 0) pProperties.BitDepth = lSum;
  }
}
// The Exif data of a HEIF picture, which this system's Exiv2 opens but
// finds none in: the program finds the Exif item itself and hands its
// bytes to Exiv2's Exif parser. False when pPath is no HEIF picture or
// holds no Exif data.
bool ReadHeifExifData(const std::string& pPath, Exiv2::ExifData& pData) {
  int64_t lSize = 0;
  TOSError lError;
  const int lFd = OpenRegularFileForReading(pPath, lSize, lError);
  if (lFd < 0) return false;
  TDescriptorByteSource lSource(lFd, static_cast<uint64_t>(lSize), true);
  std::vector<uint8_t> lExif = ReadHeifExif(lSource);
  if (lExif.empty()) return false;
  Exiv2::ExifParser::decode(pData, lExif.data(), static_cast<uint32_t>(lExif.size()));
  return !pData.empty();
}
std::optional<THeifSize> ReadHeifSizeOf(const std::string& pPath) {
  int64_t lSize = 0;
  TOSError lError;
  const int lFd = OpenRegularFileForReading(pPath, lSize, lError);
  if (lFd < 0) return std::nullopt;
  TDescriptorByteSource lSource(lFd, static_cast<uint64_t>(lSize), true);
  return ReadHeifSize(lSource);
}
}  // namespace

bool TModuleReaders::ReadImage(const std::string& pPath, TImageProperties& pProperties) {
  TPathAt lAt(pPath);
  struct stat lStatus;
  if (!lAt.IsOpen() || fstatat(lAt.DirFd(), lAt.Name(), &lStatus, 0) != 0 || !S_ISREG(lStatus.st_mode))
    return false;
  SetUpLibrary();
  try {
    // A type Exiv2 does not know may be HEIF, which it reads only when
    // built for it.
    Exiv2::ExifData lHeifData;
    if (Exiv2::ImageFactory::getType(lAt.Path()) == Exiv2::ImageType::none) {
      if (!ReadHeifExifData(lAt.Path(), lHeifData)) return false;
      ReadExif(lHeifData, pProperties);
      return true;
    }
    Exiv2::Image::AutoPtr lImage = Exiv2::ImageFactory::open(lAt.Path());
    if (!lImage.get()) return false;
    lImage->readMetadata();
    const Exiv2::ExifData* lExif = &lImage->exifData();
    if (lExif->empty() && ReadHeifExifData(lAt.Path(), lHeifData)) lExif = &lHeifData;
    ReadExif(*lExif, pProperties);
    uint32_t lWidth = lImage->pixelWidth(), lHeight = lImage->pixelHeight();
    // Exiv2 takes the first spatial extent of a HEIF file, which may be that
    // of a tile of the picture rather than of the picture.
    const std::string lMime = lImage->mimeType();
    if (lMime == "image/heif" || lMime == "image/heic" || lMime == "image/avif")
      if (auto lSize = ReadHeifSizeOf(lAt.Path())) {
        lWidth = lSize->Width;
        lHeight = lSize->Height;
      }
    if (lWidth > 0 && lHeight > 0) {
      pProperties.Width = lWidth;
      pProperties.Height = lHeight;
    } else {
      pProperties.Width = Unsigned(*lExif, "Exif.Photo.PixelXDimension");
      pProperties.Height = Unsigned(*lExif, "Exif.Photo.PixelYDimension");
      if (!pProperties.Width || !pProperties.Height || !*pProperties.Width || !*pProperties.Height)
        pProperties.Width = pProperties.Height = std::nullopt;
    }
    if (!pProperties.BitDepth) pProperties.BitDepth = HeaderBitDepth(lImage->io());
    return true;
  } catch (...) {
    // Damaged or unknown: what was read before the damage stays.
    return false;
  }
}
