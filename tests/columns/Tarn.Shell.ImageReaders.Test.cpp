/*
 * Pins the texts made from photo values such as exposure time and focal length, where values
 * without meaning give an empty text, and the extensions by which a picture is recognised.
 */
#include "columns/Tarn.Shell.ImageReaders.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(ImageReaders, PhotoValuesAsAFileManagerShowsThem) {
  const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    std::string (*Format)(double);
    double Value;
    const char* Expected;
  };
  // 4.25 is exact in binary, so 4.2 shows that a tie goes to the even digit and not upwards. 181
  // degrees is out of range and gives nothing, while zero is a real position, unlike an exposure
  // time of zero.
  const TCase CASES[] = {
      {ExposureTimeText, 1.0 / 250, "1/250 sec."},
      {ExposureTimeText, 0.004, "1/250 sec."},
      // Not near a fraction of a second: the decimal.
      {ExposureTimeText, 0.3, "0.3 sec."},
      {ExposureTimeText, 2, "2 sec."},
      {ExposureTimeText, 1.5, "1.5 sec."},
      {ExposureTimeText, 0, ""},
      {ExposureTimeText, NOT_A_NUMBER, ""},
      {FNumberText, 2.8, "f/2.8"},
      {FNumberText, 8, "f/8"},
      {FNumberText, -1, ""},
      {FocalLengthText, 50, "50 mm"},
      {FocalLengthText, 4.25, "4.2 mm"},
      {DegreesText, -33.8567833, "-33.856783"},
      {DegreesText, 151.2154444, "151.215444"},
      {DegreesText, 0, "0"},
      {DegreesText, 181, ""},
      {DegreesText, NOT_A_NUMBER, ""},
  };
  for (const TCase& lCase : CASES) EXPECT_EQ(lCase.Format(lCase.Value), lCase.Expected) << lCase.Value;
}

TEST(ImageReaders, PicturesAreKnownByTheirExtensionInAnyCase) {
  for (const char* lName : {"a.jpg", "dir/b.JPEG", "c.png", "d.Tiff", "e.webp", "f.heic", "g.CR2", "h.nef", "i.dng"})
    EXPECT_TRUE(IsPropertyImageName(lName)) << lName;
  // What counts is the part after the last dot, and a name without a dot has no extension.
  for (const char* lName : {"a.txt", "jpg", "b.jpg.txt", "c.pdf", "d."})
    EXPECT_FALSE(IsPropertyImageName(lName)) << lName;
}
