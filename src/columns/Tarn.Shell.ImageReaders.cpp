/*
 * Reads a picture's metadata through TImageInfo and stores it as named property values, partly as
 * numbers and partly as display texts. Read formats exposure, aperture, focal length and
 * coordinates with the text functions further down, which all end in Decimal. Those functions
 * check their ranges first and answer an empty text for a value that makes no sense, so odd
 * metadata does not show up as a strange number.
 */
#include "columns/Tarn.Shell.ImageReaders.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Images.h"

namespace {
// The pictures whose metadata the platform reads: the common formats and
// the camera raw formats.
constexpr std::string_view IMAGE_EXTENSIONS[] = {
    ".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".tif", ".tiff", ".webp", ".heic", ".heif", ".avif", ".gif",
    ".bmp", ".jp2",  ".psd", ".dng",  ".cr2", ".cr3", ".crw",  ".nef",  ".nrw",  ".arw",  ".sr2",  ".srf",
    ".orf", ".rw2",  ".raf", ".pef",  ".srw", ".mrw", ".3fr",  ".erf",  ".kdc",  ".dcr",  ".x3f",
};

// pValue with at most pDecimals decimals, without trailing zeros; the
// decimal separator is always a point.
std::string Decimal(double pValue, int pDecimals) {
  char lBuffer[64];
  auto [lEnd, lError] = std::to_chars(lBuffer, lBuffer + sizeof lBuffer, pValue, std::chars_format::fixed, pDecimals);
  // Reached when the digits do not fit into the buffer.
  if (lError != std::errc()) return std::string();
  std::string lText(lBuffer, lEnd);
  // Zeros are cut only behind a point: "50.0" becomes "50", while "100" written without decimals
  // stays "100".
  if (lText.find('.') != std::string::npos) {
    while (lText.back() == '0') lText.pop_back();
    if (lText.back() == '.') lText.pop_back();
  }
  // A tiny negative value rounds to "-0.000000", which the trimming above leaves as "-0".
  if (lText == "-0") lText = "0";
  return lText;
}

class TImagePropertyReader : public IPropertyReader {
 public:
  bool Accepts(const std::string& pPath) override { return IsPropertyImageName(pPath); }

  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TImageProperties lImage;
    // A damaged picture still gives what could be read before the damage.
    TImageInfo::Read(pPath, lImage);
    if (lImage.DateTaken != 0) SetPropertyNumber(pValues, "System.Photo.DateTaken", lImage.DateTaken);
    SetPropertyText(pValues, "System.Photo.CameraManufacturer", lImage.CameraManufacturer);
    SetPropertyText(pValues, "System.Photo.CameraModel", lImage.CameraModel);
    // These values are optional, and reading an empty one would be undefined, so each is tested
    // before it is formatted.
    if (lImage.ExposureTime)
      SetPropertyText(pValues, "System.Photo.ExposureTime", ExposureTimeText(*lImage.ExposureTime));
    if (lImage.FNumber) SetPropertyText(pValues, "System.Photo.FNumber", FNumberText(*lImage.FNumber));
    if (lImage.FocalLength) SetPropertyText(pValues, "System.Photo.FocalLength", FocalLengthText(*lImage.FocalLength));
    SetPropertyNumber(pValues, "System.Photo.ISOSpeed", lImage.ISOSpeed);
    SetPropertyNumber(pValues, "System.Photo.Orientation", lImage.Orientation);
    SetPropertyNumber(pValues, "System.Photo.Flash", lImage.Flash);
    // The combined text, such as "4000 x 3000", needs both sides; a single known side is still
    // stored by the size properties below.
    if (lImage.Width && lImage.Height)
      SetPropertyText(pValues, "System.Image.Dimensions",
                      std::to_string(*lImage.Width) + " x " + std::to_string(*lImage.Height));
    SetPropertyNumber(pValues, "System.Image.HorizontalSize", lImage.Width);
    SetPropertyNumber(pValues, "System.Image.VerticalSize", lImage.Height);
    SetPropertyNumber(pValues, "System.Image.BitDepth", lImage.BitDepth);
    if (lImage.Latitude) SetPropertyText(pValues, "System.GPS.Latitude", DegreesText(*lImage.Latitude));
    if (lImage.Longitude) SetPropertyText(pValues, "System.GPS.Longitude", DegreesText(*lImage.Longitude));
  }
};
}  // namespace

bool IsPropertyImageName(const std::string& pPath) {
  std::string lExtension = TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), INT_MAX);
  for (std::string_view lKnown : IMAGE_EXTENSIONS)
    if (SameTextAscii(lExtension, lKnown)) return true;
  return false;
}

// For 0.008 the denominator is 125, giving "1/125 sec.". For 0.3 it rounds to 3, but 1/3 is more
// than 5% away from 0.3, so the decimal form "0.3 sec." is used instead.
std::string ExposureTimeText(double pSeconds) {
  if (!std::isfinite(pSeconds) || pSeconds <= 0) return std::string();
  // Short exposures as the fraction of a second cameras are set to.
  if (pSeconds < 1) {
    // At least 1, because pSeconds is below 1, so the division that follows cannot be by zero. For
    // extremely small times the quotient may be infinite, which the next line catches.
    double lDenominator = std::round(1 / pSeconds);
    if (lDenominator > 1e9) return std::string();
    if (std::fabs(1 / lDenominator - pSeconds) <= pSeconds * 0.05)
      return "1/" + Decimal(lDenominator, 0) + " sec.";
  }
  return Decimal(pSeconds, 1) + " sec.";
}

// The finiteness test is needed for NaN, which would pass both comparisons. The upper limit keeps
// the text short enough for Decimal's buffer. 8.0 gives "f/8".
std::string FNumberText(double pFNumber) {
  if (!std::isfinite(pFNumber) || pFNumber <= 0 || pFNumber > 1e6) return std::string();
  return "f/" + Decimal(pFNumber, 1);
}

std::string FocalLengthText(double pMillimetres) {
  if (!std::isfinite(pMillimetres) || pMillimetres <= 0 || pMillimetres > 1e6) return std::string();
  return Decimal(pMillimetres, 1) + " mm";
}

// Six is the most decimals shown, not a fixed number: 12.5 stays "12.5". The sign is kept, and no
// compass letter is added.
std::string DegreesText(double pDegrees) {
  if (!std::isfinite(pDegrees) || std::fabs(pDegrees) > 180) return std::string();
  return Decimal(pDegrees, 6);
}

std::shared_ptr<IPropertyReader> CreateImagePropertyReader() { return std::make_shared<TImagePropertyReader>(); }
