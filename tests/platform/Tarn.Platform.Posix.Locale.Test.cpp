#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "columns/Tarn.DateUtils.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {

const std::string TWELVE_HOUR = "%I:%M:%S %p";

TEST(PosixLocaleTest, PosixTimeFormatToPattern) {
  struct TCase {
    std::string Format;
    std::string Expected;
  };
  const std::vector<TCase> lCases = {
      {"%d.%m.%Y", "dd.mm.yyyy"},
      {"%m/%d/%y", "mm/dd/yy"},
      {"%Y-%m-%d", "yyyy-mm-dd"},
      {"%F", "yyyy-mm-dd"},
      {"%D", "mm/dd/yy"},
      {"%e.%m.%Y", "d.mm.yyyy"},
      {"%H:%M:%S", "hh:nn:ss"},
      {"%T", "hh:nn:ss"},
      {"%R", "hh:nn"},
      {"%I:%M:%S %p", "hh:nn:ss AMPM"},
      {"%k:%M", "h:nn"},
      {"%a %b %e %H:%M:%S %Y", "ddd mmm d hh:nn:ss yyyy"},
      {"%A, %d. %B %Y", "dddd, dd. mmmm yyyy"},
      // Modifiers and flags change nothing here.
      {"%Ey", "yy"},
      {"%EY", "yyyy"},
      {"%OH:%OM:%OS", "hh:nn:ss"},
      {"%-d.%-m.%Y", "dd.mm.yyyy"},
      // Literal letters are quoted, other literal text is not.
      {"%Hh%M", "hh\"h\"nn"},
      {"%H Uhr %M", "hh\" Uhr \"nn"},
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88" "dd\xE6\x97\xA5"},
      {"%%", "%"},
      {"100%% %H", "100% hh"},
      {"%H%n%M%t%S", "hh nn ss"},
      {"", ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(PosixTimeFormatToPattern(c.Format, TWELVE_HOUR), c.Expected);
  }
}

TEST(PosixLocaleTest, PosixTimeFormatToPatternExpandsR) {
  struct TCase {
    std::string Format;
    std::string TwelveHour;
    std::string Expected;
  };
  const std::vector<TCase> lCases = {
      {"%r", "%I:%M:%S %p", "hh:nn:ss AMPM"},
      {"%r", "%p %I:%M:%S", "AMPM hh:nn:ss"},
      {"%r", "%I.%M.%S %p", "hh.nn.ss AMPM"},
      {"%d.%m.%Y %r", "%I:%M:%S %p", "dd.mm.yyyy hh:nn:ss AMPM"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Format + " with %r = " + c.TwelveHour);
    EXPECT_EQ(PosixTimeFormatToPattern(c.Format, c.TwelveHour), c.Expected);
  }
  // Without a 12-hour format the usual one stands in.
  EXPECT_EQ(PosixTimeFormatToPattern("%r"), "hh:nn:ss AMPM");
}

TEST(PosixLocaleTest, ConvertedPatternsRenderAsTheFormatWould) {
  struct TCase {
    std::string Format;
    std::string Expected;
  };
  const std::vector<TCase> lCases = {
      {"%d.%m.%Y", "04.03.2021"},
      {"%Hh%M", "17h08"},
      {"%H Uhr %M", "17 Uhr 08"},
      {"%r", "05:08:09 PM"},
      {"%e/%m/%y", "4/03/21"},
  };
  TLocalDateTime lTime;
  lTime.Year = 2021;
  lTime.Month = 3;
  lTime.Day = 4;
  lTime.Hour = 17;
  lTime.Minute = 8;
  lTime.Second = 9;
  const TLocaleSettings lLocale;
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(TDateUtils::DateTimeToString(PosixTimeFormatToPattern(c.Format, TWELVE_HOUR), lTime, lLocale),
              c.Expected);
  }
}

TEST(PosixLocaleTest, ShortTimePatternOf) {
  struct TCase {
    std::string LongPattern;
    std::string Expected;
  };
  const std::vector<TCase> lCases = {
      {"hh:nn:ss", "hh:nn"},
      {"hh:nn:ss AMPM", "hh:nn AMPM"},
      {"h:nn:ss", "h:nn"},
      {"hh.nn.ss", "hh.nn"},
      {"AMPM hh:nn:ss", "AMPM hh:nn"},
      {"hh:nn", "hh:nn"},
      {"", ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.LongPattern);
    EXPECT_EQ(ShortTimePatternOf(c.LongPattern), c.Expected);
  }
}

}  // namespace
