/*
 * Checks how POSIX locale data, clocks and user folders are turned into the program's own
 * settings. strftime formats become date and time patterns, which are then rendered for a fixed
 * time to show that both notations agree. Later tests read whole locales by name or from the
 * environment, convert between file times and local times, and look up folders. Environment
 * variables, the time zone and the current settings belong to the whole process, so these tests
 * pin them in local objects before calling the code that reads them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "patterns/Tarn.DateUtils.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "support/Tarn.LocaleSupport.h"
#include "support/Tarn.TestSupport.h"

namespace {

const std::string TWELVE_HOUR = "%I:%M:%S %p";

// Minutes come out as nn because mm already means the month. The unpadded %e and %k give a single
// letter, while the - flag in %-d is dropped and still gives dd.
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

// %r has no fixed meaning: it is replaced by the locale's own 12-hour format, which is converted
// in turn, so the AM/PM mark may come first and the separators may be dots.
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

// Feeds the converted pattern to the date formatter. In %Hh%M the literal h has to be quoted, or
// it would run together with the hour letters; quoted, 17:08 gives 17h08.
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

// The seconds go together with the separator before them, so hh.nn.ss gives hh.nn without a
// trailing dot, and an AM/PM mark stays on whichever side it was. A pattern without seconds is
// returned as it is.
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

TEST(PosixLocaleTest, ReadSettingsOfNamedLocales) {
  struct TCase {
    std::string Locale;
    std::string ShortDate, ShortTime, LongTime;
    char DateSeparator, ListSeparator;
    std::string Decimal, Thousands, December, Tuesday, Pm;
  };
  const std::vector<TCase> lCases = {
      {"de_DE.UTF-8", "dd.mm.yyyy", "hh:nn", "hh:nn:ss", '.', ';', ",", ".", "Dezember", "Di", "PM"},
      {"en_US.UTF-8", "mm/dd/yyyy", "hh:nn AMPM", "hh:nn:ss AMPM", '/', ',', ".", ",", "December", "Tue", "PM"},
      // The C locales write ISO dates and a 24-hour clock, whatever nl_langinfo says.
      {"C.UTF-8", "yyyy-mm-dd", "hh:nn", "hh:nn:ss", '-', ',', ".", "", "December", "Tue", "PM"},
      {"C", "yyyy-mm-dd", "hh:nn", "hh:nn:ss", '-', ',', ".", "", "December", "Tue", "PM"},
      {"POSIX", "yyyy-mm-dd", "hh:nn", "hh:nn:ss", '-', ',', ".", "", "December", "Tue", "PM"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Locale);
    auto lSettings = TLocale::ReadSettings(c.Locale);
    ASSERT_TRUE(lSettings.has_value()) << "not installed (scripts/install-deps.sh installs locales-all)";
    EXPECT_EQ(lSettings->ShortDatePattern, c.ShortDate);
    EXPECT_EQ(lSettings->ShortTimePattern, c.ShortTime);
    EXPECT_EQ(lSettings->LongTimePattern, c.LongTime);
    EXPECT_EQ(lSettings->DateSeparator, c.DateSeparator);
    EXPECT_EQ(lSettings->ListSeparator, c.ListSeparator);
    EXPECT_EQ(lSettings->DecimalSeparator, c.Decimal);
    EXPECT_EQ(lSettings->ThousandSeparator, c.Thousands);
    // The sizes are asserted first because the indexing below would otherwise run past a short
    // list. Months count from January, so 11 is December; days count from Sunday, so 2 is Tuesday.
    ASSERT_EQ(lSettings->LongMonthNames.size(), 12u);
    ASSERT_EQ(lSettings->ShortDayNames.size(), 7u);
    EXPECT_EQ(lSettings->LongMonthNames[11], c.December);
    EXPECT_EQ(lSettings->ShortDayNames[2], c.Tuesday);
    EXPECT_EQ(lSettings->TimePMString, c.Pm);
  }
  // An unknown locale yields no settings at all, not those of a default locale.
  EXPECT_FALSE(TLocale::ReadSettings("xx_NOWHERE.UTF-8").has_value());
}

TEST(PosixLocaleTest, TheEnvironmentNamesTheUsersLocale) {
  struct TCase {
    std::optional<std::string> LcAll, LcTime, Lang;
    std::string ShortDate;
    std::string Decimal;
  };
  // LC_ALL beats LC_TIME, which beats LANG, and each category is resolved on its own. In the third
  // row the date is German through LC_TIME, while the decimal point follows LANG and stays a dot.
  // With nothing set the C locale's values apply.
  const std::vector<TCase> lCases = {
      {"de_DE.UTF-8", std::nullopt, "en_US.UTF-8", "dd.mm.yyyy", ","},
      {std::nullopt, std::nullopt, "en_US.UTF-8", "mm/dd/yyyy", "."},
      {std::nullopt, "de_DE.UTF-8", "en_US.UTF-8", "dd.mm.yyyy", "."},
      {std::nullopt, "C.UTF-8", "de_DE.UTF-8", "yyyy-mm-dd", ","},
      {std::nullopt, std::nullopt, std::nullopt, "yyyy-mm-dd", "."},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.LcAll.value_or("-") + " " + c.LcTime.value_or("-") + " " + c.Lang.value_or("-"));
    // LC_NUMERIC is unset in each case, since a value from the environment running the tests would
    // outrank LANG and change the decimal separator.
    TPinnedEnv lAll("LC_ALL", c.LcAll), lTime("LC_TIME", c.LcTime), lNumeric("LC_NUMERIC", std::nullopt),
        lLang("LANG", c.Lang);
    auto lSettings = TLocale::ReadSettings("");
    ASSERT_TRUE(lSettings.has_value());
    EXPECT_EQ(lSettings->ShortDatePattern, c.ShortDate);
    EXPECT_EQ(lSettings->DecimalSeparator, c.Decimal);
  }
}

TEST(PosixLocaleTest, SetSettingsReplacesTheProcessSettings) {
  // The generation is taken before the first pin, so that the later comparison shows that
  // replacing the settings raised it.
  const uint64_t lGeneration = TLocale::SettingsGeneration();
  {
    PIN_LOCALE_OR_FAIL(lLocale, "de_DE.UTF-8");
    EXPECT_EQ(TLocale::Settings().ListSeparator, ';');
    EXPECT_GT(TLocale::SettingsGeneration(), lGeneration);
  }
  PIN_LOCALE_OR_FAIL(lLocale, "en_US.UTF-8");
  EXPECT_EQ(TLocale::Settings().ListSeparator, ',');
}

TEST(PosixClockTest, ToLocalRefusesTimesBeyondTheFileTimeRange) {
  // With a zone at offset zero, the limit is tested on the file time itself and no shift can move
  // it across.
  TPinnedZone lZone("UTC0");
  TLocalDateTime lLocal;
  ASSERT_TRUE(TClock::ToLocal(TClock::MAX_CONVERTIBLE_FILE_TIME, lLocal));
  EXPECT_EQ(lLocal.Year, 30828);
  for (TTarnFileTime lTime : std::vector<TTarnFileTime>{TClock::MAX_CONVERTIBLE_FILE_TIME + 1, 0xFFFFFFFFFFFFFFFFULL}) {
    SCOPED_TRACE(lTime);
    EXPECT_FALSE(TClock::ToLocal(lTime, lLocal));
  }
  // The smallest non-zero file time, one tick into 1601, still converts.
  ASSERT_TRUE(TClock::ToLocal(1, lLocal));
  EXPECT_EQ(lLocal.Year, 1601);
}

TEST(PosixClockTest, FromLocalRoundTripsAndRefusesYearsOutsideTheRange) {
  // A POSIX zone rule: CET is one hour ahead of UTC, and CEST, two hours ahead, runs from the last
  // Sunday in March to the last in October. The July date below therefore has an offset of 120
  // minutes.
  TPinnedZone lZone("CET-1CEST,M3.5.0,M10.5.0/3");
  TLocalDateTime lLocal;
  lLocal.Year = 2026;
  lLocal.Month = 7;
  lLocal.Day = 1;
  lLocal.Hour = 14;
  lLocal.Minute = 5;
  lLocal.Millisecond = 250;
  TTarnFileTime lTime = 0;
  ASSERT_TRUE(TClock::FromLocal(lLocal, lTime));
  // 14:05 CEST is 12:05 UTC: 1782907200 is noon UTC on that day, 300 adds the five minutes, and
  // 250 ms are 2500000 ticks.
  EXPECT_EQ(lTime, UNIX_EPOCH_AS_FILETIME + (1782907200ULL + 300) * 10000000 + 250 * 10000);
  TLocalDateTime lBack;
  ASSERT_TRUE(TClock::ToLocal(lTime, lBack));
  EXPECT_EQ(lBack.Hour, 14);
  EXPECT_EQ(lBack.UtcOffsetMinutes, 120);
  // Only the year changes, so it alone causes the refusal. 1600 and 30829 lie just outside the
  // range; the other two are near the limits of int, where year arithmetic could overflow.
  for (int lYear : {1600, 30829, 2147483647, -2147483647}) {
    SCOPED_TRACE(lYear);
    lLocal.Year = lYear;
    EXPECT_FALSE(TClock::FromLocal(lLocal, lTime));
  }
}

TEST(PosixUserFoldersTest, XdgDirectoriesOrTheHomeFolder) {
  TTempDir lHome;
  TPinnedEnv lHomeEnv("HOME", lHome.Path());
  // Unset, so that the configuration is looked for in .config below the temporary home.
  TPinnedEnv lConfig("XDG_CONFIG_HOME", std::nullopt);
  TPinnedEnv lDocuments("XDG_DOCUMENTS_DIR", std::nullopt);
  TPinnedEnv lDesktop("XDG_DESKTOP_DIR", std::nullopt);
  EXPECT_EQ(TUserFolders::GetDocumentsFolder(), lHome.Path() + "/Documents");
  EXPECT_EQ(TUserFolders::GetDesktopFolder(), lHome.Path() + "/Desktop");
  // Written after the first lookups, so the next ones must read the file afresh. $HOME is expanded
  // and the trailing slash of /data/docs/ is dropped.
  WriteFile(lHome / ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n");
  EXPECT_EQ(TUserFolders::GetDocumentsFolder(), "/data/docs");
  EXPECT_EQ(TUserFolders::GetDesktopFolder(), lHome.Path() + "/Schreibtisch");
  // The environment variable outranks the entry in user-dirs.dirs, and $HOME is expanded in it
  // too.
  TPinnedEnv lOverride("XDG_DOCUMENTS_DIR", "$HOME/Papers");
  EXPECT_EQ(TUserFolders::GetDocumentsFolder(), lHome.Path() + "/Papers");
}

}  // namespace
