#include "patterns/Tarn.DateUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/Tarn.Exceptions.h"
#include "support/Tarn.LocaleSupport.h"

namespace {

// Names are stored from index 0, months from January and days from Sunday. Month 3 is therefore
// found at index 2, while DayOfWeek 4 is used as it stands and gives Thursday.
TLocaleSettings EnglishLocale() {
  TLocaleSettings lLocale;
  lLocale.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  lLocale.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
  lLocale.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  lLocale.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  lLocale.TimeAMString = "AM";
  lLocale.TimePMString = "PM";
  return lLocale;
}

// Thursday, 2021-03-04 05:06:07.123.
TLocalDateTime SampleTime() {
  TLocalDateTime lTime;
  lTime.Year = 2021;
  lTime.Month = 3;
  lTime.Day = 4;
  lTime.Hour = 5;
  lTime.Minute = 6;
  lTime.Second = 7;
  lTime.Millisecond = 123;
  // The weekday is a field of its own and has to agree with the date by hand; 0 is Sunday, so 4 is
  // Thursday. The UTC offset keeps its default.
  lTime.DayOfWeek = 4;
  return lTime;
}

// Date, weekday and the 7 seconds stay those of SampleTime, so a case varies only the parts of the
// clock it names.
TLocalDateTime SampleTimeAt(int pHour, int pMinute, int pMillisecond = 123) {
  TLocalDateTime lTime = SampleTime();
  lTime.Hour = pHour;
  lTime.Minute = pMinute;
  lTime.Millisecond = pMillisecond;
  return lTime;
}

// One row of the pattern table: Pattern applied to Time with the English names must give Expected.
struct TPatternCase {
  std::string Pattern;
  TLocalDateTime Time;
  std::string Expected;
};

TEST(DateUtilsTest, DateTimeToString) {
  const TLocalDateTime lSample = SampleTime();
  TLocalDateTime lDecember = SampleTime();
  lDecember.Month = 12;
  lDecember.Day = 31;
  // 2021-12-31 is a Friday. Changing month and day does not move the weekday, and "ddd" would
  // otherwise still expect Thu.
  lDecember.DayOfWeek = 5;
  TLocalDateTime lEarly = SampleTime();
  lEarly.Year = 2005;
  // The letter m is the ambiguous one: "hh:mm" gives minutes, but in "hh:nn dd.mm" the day comes
  // between and mm is the month again, and in "hh mmmm" the four letters remain a month name. AMPM
  // changes the hour wherever it stands, even in front: 17:08 with "AMPM hh:mm" gives "PM 05:08".
  // On that clock hour 0 and hour 12 are both written 12.
  const std::vector<TPatternCase> lCases = {
      {"dd.mm.yyyy", lSample, "04.03.2021"},
      {"dd.mm.yyyy hh:nn", lSample, "04.03.2021 05:06"},
      {"dd.mm.yyyy hh:nn:ss", lSample, "04.03.2021 05:06:07"},
      {"m/d/yyyy h:nn:ss AMPM", lSample, "3/4/2021 5:06:07 AM"},
      {"d.m.yy", lSample, "4.3.21"},
      {"yy", lEarly, "05"},
      {"yyyy-mm-dd", lDecember, "2021-12-31"},
      {"DD.MM.YYYY HH:NN:SS", lSample, "04.03.2021 05:06:07"},
      // "m" right after an hour stands for minutes.
      {"hh:mm", lSample, "05:06"},
      {"h:m", lSample, "5:6"},
      {"hh:mm:ss", lSample, "05:06:07"},
      {"YYYY-MM-DD\"T\"hh:mm:ss", lSample, "2021-03-04T05:06:07"},
      {"hh:nn dd.mm", lSample, "05:06 04.03"},
      // Month and day names.
      {"mmm", lSample, "Mar"},
      {"mmmm", lSample, "March"},
      {"ddd", lSample, "Thu"},
      {"dddd", lSample, "Thursday"},
      {"dddd, d. mmmm yyyy", lSample, "Thursday, 4. March 2021"},
      {"ddd dd mmm", lDecember, "Fri 31 Dec"},
      {"hh mmmm", lSample, "05 March"},
      // Quoted text is copied without its quotes.
      {"\"Day\" d", lSample, "Day 4"},
      {"dd 'de' mmmm", lSample, "04 de March"},
      {"hh\"h\"nn", lSample, "05h06"},
      {"\"yyyy\"", lSample, "yyyy"},
      {"'a \"quoted\" text'", lSample, "a \"quoted\" text"},
      // Milliseconds.
      {"hh:nn:ss.zzz", lSample, "05:06:07.123"},
      {"zzz", SampleTimeAt(5, 6, 7), "007"},
      {"zzz", SampleTimeAt(5, 6, 0), "000"},
      // The 12-hour clock.
      {"h:nn AMPM", SampleTimeAt(0, 0), "12:00 AM"},
      {"h:nn AMPM", SampleTimeAt(0, 30), "12:30 AM"},
      {"h:nn AMPM", SampleTimeAt(11, 59), "11:59 AM"},
      {"h:nn AMPM", SampleTimeAt(12, 0), "12:00 PM"},
      {"h:nn AMPM", SampleTimeAt(13, 5), "1:05 PM"},
      {"hh:nn AMPM", SampleTimeAt(23, 59), "11:59 PM"},
      {"AMPM hh:mm", SampleTimeAt(17, 8), "PM 05:08"},
      {"h:nn ampm", SampleTimeAt(0, 0), "12:00 AM"},
      // Without "AMPM" the clock runs to 23.
      {"hh:nn", SampleTimeAt(0, 0), "00:00"},
      {"hh:nn", SampleTimeAt(23, 59), "23:59"},
  };
  const TLocaleSettings lLocale = EnglishLocale();
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(TDateUtils::DateTimeToString(c.Pattern, c.Time, lLocale), c.Expected);
  }
}

// Only the entries that the patterns reach are replaced: index 2 for March and index 4 for
// Thursday. The AM and PM texts are free strings of any length, so 15:00 becomes "3 nachm.".
TEST(DateUtilsTest, DateTimeToStringUsesTheLocaleNames) {
  TLocaleSettings lLocale = EnglishLocale();
  lLocale.LongMonthNames[2] = "M\xC3\xA4rz";
  lLocale.ShortDayNames[4] = "Do";
  lLocale.TimeAMString = "vorm.";
  lLocale.TimePMString = "nachm.";
  EXPECT_EQ(TDateUtils::DateTimeToString("ddd, d. mmmm", SampleTime(), lLocale), "Do, 4. M\xC3\xA4rz");
  EXPECT_EQ(TDateUtils::DateTimeToString("h AMPM", SampleTimeAt(5, 0), lLocale), "5 vorm.");
  EXPECT_EQ(TDateUtils::DateTimeToString("h AMPM", SampleTimeAt(15, 0), lLocale), "3 nachm.");
}

TEST(DateUtilsTest, IsoDateText) {
  struct TCase {
    int OffsetMinutes;
    std::string Expected;
  };
  // The offset only describes the time and does not shift it: 05:06:07 stays the same in each row.
  // Sign and size are written apart, so -90 is -01:30, and 765 is 12 * 60 + 45, giving +12:45.
  // Offset 0 is written as Z instead of +00:00.
  const std::vector<TCase> lCases = {
      {0, "2021-03-04T05:06:07.123Z"},
      {60, "2021-03-04T05:06:07.123+01:00"},
      {-300, "2021-03-04T05:06:07.123-05:00"},
      {330, "2021-03-04T05:06:07.123+05:30"},
      {-90, "2021-03-04T05:06:07.123-01:30"},
      {765, "2021-03-04T05:06:07.123+12:45"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.OffsetMinutes);
    TLocalDateTime lTime = SampleTime();
    lTime.UtcOffsetMinutes = c.OffsetMinutes;
    EXPECT_EQ(IsoDateText(lTime), c.Expected);
  }
}

// Year 987 is padded to four digits and 5 milliseconds to three. Hour, minute, second and offset
// are left unset, so the expected text also relies on a new TLocalDateTime having zeros there.
TEST(DateUtilsTest, IsoDateTextPadsSmallValues) {
  TLocalDateTime lTime;
  lTime.Year = 987;
  lTime.Month = 1;
  lTime.Day = 2;
  lTime.Millisecond = 5;
  EXPECT_EQ(IsoDateText(lTime), "0987-01-02T00:00:00.005Z");
}

TEST(DateUtilsTest, GetDateFormatRejectsUnknownFormats) {
  // The cast makes a value that is none of the formats used in these tests; it must raise an
  // exception instead of falling back to some default pattern.
  EXPECT_THROW(TDateUtils::GetDateFormat(static_cast<TDateFormat>(200)), EUnknownEnumException);
}

TEST(DateUtilsTest, EmptyDateGivesNoText) {
  for (TDateFormat lFormat :
       {dfDate, dfDateTimeShort, dfDateTimeLong, dfDateTimeISO, dfTimeShort, dfTimeLong, dfDateTimeUTC}) {
    SCOPED_TRACE(static_cast<int>(lFormat));
    EXPECT_EQ(DateToText(0, lFormat), "");
  }
}

// File time ticks: 100 ns since 1601-01-01 UTC.
constexpr TTarnFileTime TICKS_PER_SECOND = 10000000;
constexpr TTarnFileTime TICKS_PER_MILLISECOND = 10000;
// 2021-03-04 05:06:07 UTC.
constexpr TTarnFileTime SAMPLE_FILE_TIME = UNIX_EPOCH_AS_FILETIME + 1614834367ULL * TICKS_PER_SECOND;

// Runs in the C locale's patterns and UTC; zone, settings and the short date
// pattern are restored afterwards.
class DateToTextTest : public ::testing::Test {
 protected:
  // Runs after the two pinned members are constructed. The pattern is set again before each test
  // because UsesTheChangedShortDatePattern alters it for the whole process. If the locale is
  // missing, the fatal failure keeps the test body from running.
  void SetUp() override {
    if (!fLocale.Available()) GTEST_FAIL() << "C.UTF-8 is not installed";
    TDateUtils::SetShortDateFormat("yyyy-mm-dd", '-');
  }

  static void UseZone(const char* pZone) {
    setenv("TZ", pZone, 1);
    tzset();
    TClock::ZoneChanged();
  }

 private:
  // Members are destroyed in reverse order, so the locale pin ends before the zone pin.
  TPinnedZone fZone{"UTC0"};
  TPinnedLocale fLocale{"C.UTF-8"};
};
TEST_F(DateToTextTest, FormatsInTheLocalePatterns) {
  struct TCase {
    TDateFormat Format;
    std::string Expected;
  };
  const std::vector<TCase> lCases = {
      {dfDate, "2021-03-04"},
      {dfDateTimeShort, "2021-03-04 05:06"},
      {dfDateTimeLong, "2021-03-04 05:06:07"},
      {dfDateTimeISO, "2021-03-04T05:06:07.123Z"},
      {dfTimeShort, "05:06"},
      {dfTimeLong, "05:06:07"},
  };
  // Of the six formats only the ISO one shows milliseconds; the others must cut off the 123
  // without a trace.
  const TTarnFileTime lTime = SAMPLE_FILE_TIME + 123 * TICKS_PER_MILLISECOND;
  for (const auto& c : lCases) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    EXPECT_EQ(DateToText(lTime, c.Format), c.Expected);
  }
}

TEST_F(DateToTextTest, AppendDateTextAppends) {
  std::string lOut = "modified ";
  AppendDateText(lOut, SAMPLE_FILE_TIME, dfDateTimeLong);
  EXPECT_EQ(lOut, "modified 2021-03-04 05:06:07");
  // An empty date adds nothing and leaves the text already collected untouched.
  AppendDateText(lOut, 0, dfDateTimeLong);
  EXPECT_EQ(lOut, "modified 2021-03-04 05:06:07");
}

TEST_F(DateToTextTest, UsesTheChangedShortDatePattern) {
  // The slashes in the pattern are placeholders for the separator in the second argument, so
  // "dd/mm/yyyy" with '.' is read back as "dd.mm.yyyy". The date-and-time formats build on the
  // same pattern.
  TDateUtils::SetShortDateFormat("dd/mm/yyyy", '.');
  EXPECT_EQ(TDateUtils::GetShortDateFormat(), "dd.mm.yyyy");
  EXPECT_EQ(DateToText(SAMPLE_FILE_TIME, dfDate), "04.03.2021");
  EXPECT_EQ(DateToText(SAMPLE_FILE_TIME, dfDateTimeLong), "04.03.2021 05:06:07");
}

TEST_F(DateToTextTest, NothingAtOrBeforeTheLocalEpoch) {
  struct TCase {
    TTarnFileTime Time;
    std::string Expected;
  };
  // The limit itself is excluded: exactly 1970-01-01 00:00:00 gives no text, while one millisecond
  // later gives a date, although the long format shows the same second.
  const std::vector<TCase> lCases = {
      {UNIX_EPOCH_AS_FILETIME, ""},
      {UNIX_EPOCH_AS_FILETIME - TICKS_PER_SECOND, ""},
      {UNIX_EPOCH_AS_FILETIME - 86400 * TICKS_PER_SECOND, ""},
      {UNIX_EPOCH_AS_FILETIME + TICKS_PER_MILLISECOND, "1970-01-01 00:00:00"},
      {UNIX_EPOCH_AS_FILETIME + TICKS_PER_SECOND, "1970-01-01 00:00:01"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Time);
    EXPECT_EQ(DateToText(c.Time, dfDateTimeLong), c.Expected);
  }
}

TEST_F(DateToTextTest, TheEpochIsLocalTime) {
  // One hour east of UTC: local midnight of 1970-01-01 is 1969-12-31 23:00 UTC.
  UseZone("TST-1");
  // 3600 seconds before the Unix epoch it is midnight on this zone's clock. That moment is the
  // limit here, so the Unix epoch itself, empty under UTC, now gives 01:00:00.
  const TTarnFileTime lLocalEpoch = UNIX_EPOCH_AS_FILETIME - 3600 * TICKS_PER_SECOND;
  EXPECT_EQ(DateToText(lLocalEpoch, dfDateTimeLong), "");
  EXPECT_EQ(DateToText(lLocalEpoch + TICKS_PER_MILLISECOND, dfDateTimeLong), "1970-01-01 00:00:00");
  EXPECT_EQ(DateToText(UNIX_EPOCH_AS_FILETIME, dfDateTimeLong), "1970-01-01 01:00:00");
  EXPECT_EQ(DateToText(SAMPLE_FILE_TIME, dfDateTimeLong), "2021-03-04 06:06:07");
  EXPECT_EQ(DateToText(SAMPLE_FILE_TIME, dfDateTimeISO), "2021-03-04T06:06:07.000+01:00");
}

TEST_F(DateToTextTest, UtcTextIgnoresZoneAndLocaleAndKeepsEveryYear) {
  // East of UTC with the summer rule in force and a day-first locale: the
  // UTC text stays the same.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  TDateUtils::SetShortDateFormat("dd/mm/yyyy", '.');
  constexpr TTarnFileTime DAY = 86400 * TICKS_PER_SECOND;
  struct TCase {
    TTarnFileTime Time;
    std::string Expected;
  };
  const std::vector<TCase> lCases = {
      {SAMPLE_FILE_TIME + 999 * TICKS_PER_MILLISECOND, "2021-03-04T05:06:07Z"},  // cut, not rounded
      {UNIX_EPOCH_AS_FILETIME, "1970-01-01T00:00:00Z"},                       // the list leaves it empty
      {UNIX_EPOCH_AS_FILETIME - TICKS_PER_SECOND, "1969-12-31T23:59:59Z"},
      {1, "1601-01-01T00:00:00Z"},
      {UNIX_EPOCH_AS_FILETIME + 11016 * DAY, "2000-02-29T00:00:00Z"},
      {UNIX_EPOCH_AS_FILETIME + 2932897 * DAY - TICKS_PER_SECOND, "9999-12-31T23:59:59Z"},
      {UNIX_EPOCH_AS_FILETIME + 2932897 * DAY, ""},
      {UINT64_MAX, ""},
      {0, ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Time);
    EXPECT_EQ(DateToText(c.Time, dfDateTimeUTC), c.Expected);
  }
  EXPECT_EQ(DateToText(SAMPLE_FILE_TIME, dfDateTimeLong), "04.03.2021 06:06:07");
}

// Five hours behind UTC, 05:06:07 becomes 00:06:07 on the same day. One second after the Unix
// epoch is 19:00:01 on 1969-12-31 here, before the local limit, and so gives no text.
TEST_F(DateToTextTest, WestOfUtc) {
  UseZone("TST+5");
  EXPECT_EQ(DateToText(SAMPLE_FILE_TIME, dfDateTimeLong), "2021-03-04 00:06:07");
  EXPECT_EQ(DateToText(SAMPLE_FILE_TIME, dfDateTimeISO), "2021-03-04T00:06:07.000-05:00");
  // The Unix epoch is still 1969 here.
  EXPECT_EQ(DateToText(UNIX_EPOCH_AS_FILETIME + TICKS_PER_SECOND, dfDateTimeLong), "");
}

// 2026-12-15 12:34:56.789 UTC, a Tuesday.
constexpr TTarnFileTime DECEMBER_FILE_TIME =
    UNIX_EPOCH_AS_FILETIME + 1797338096ULL * TICKS_PER_SECOND + 789 * TICKS_PER_MILLISECOND;
// 2026-07-01 09:05:00 UTC.
constexpr TTarnFileTime JULY_MORNING_FILE_TIME = UNIX_EPOCH_AS_FILETIME + (1782907200ULL - 3 * 3600 + 300) * TICKS_PER_SECOND;

TEST(DateToTextLocaleTest, EveryFormatInTheRegionalSettings) {
  struct TCase {
    std::string Locale;
    std::string Zone;
    TTarnFileTime Time;
    TDateFormat Format;
    std::string Expected;
  };
  // The zone strings carry their own daylight saving rules, so the results do not hang on an
  // installed zone database. CET runs on summer time from the last Sunday in March to the last in
  // October, EST from the second Sunday in March to the first in November.
  const std::string CET = "CET-1CEST,M3.5.0,M10.5.0/3";
  const std::string EST = "EST5EDT,M3.2.0,M11.1.0";
  // December and July fall on either side of the clock change: 09:05 UTC in July is 11:05 at
  // +02:00 and 05:05 at -04:00, while December has +01:00 and -05:00. The American rows also show
  // that AM or PM follows the local hour: 12:34 PM in UTC is 07:34 AM in EST. ISO text looks the
  // same in every locale.
  const std::vector<TCase> lCases = {
      {"de_DE.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDate, "15.12.2026"},
      {"de_DE.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeShort, "15.12.2026 12:34"},
      {"de_DE.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeLong, "15.12.2026 12:34:56"},
      {"de_DE.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeISO, "2026-12-15T12:34:56.789Z"},
      {"de_DE.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfTimeShort, "12:34"},
      {"de_DE.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfTimeLong, "12:34:56"},
      {"de_DE.UTF-8", CET, DECEMBER_FILE_TIME, dfDateTimeLong, "15.12.2026 13:34:56"},
      {"de_DE.UTF-8", CET, DECEMBER_FILE_TIME, dfDateTimeISO, "2026-12-15T13:34:56.789+01:00"},
      {"de_DE.UTF-8", CET, JULY_MORNING_FILE_TIME, dfDateTimeLong, "01.07.2026 11:05:00"},
      {"de_DE.UTF-8", CET, JULY_MORNING_FILE_TIME, dfDateTimeISO, "2026-07-01T11:05:00.000+02:00"},
      {"en_US.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDate, "12/15/2026"},
      {"en_US.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeShort, "12/15/2026 12:34 PM"},
      {"en_US.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeLong, "12/15/2026 12:34:56 PM"},
      {"en_US.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfTimeShort, "12:34 PM"},
      {"en_US.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfTimeLong, "12:34:56 PM"},
      {"en_US.UTF-8", "UTC0", JULY_MORNING_FILE_TIME, dfDateTimeLong, "07/01/2026 09:05:00 AM"},
      {"en_US.UTF-8", EST, DECEMBER_FILE_TIME, dfDateTimeLong, "12/15/2026 07:34:56 AM"},
      {"en_US.UTF-8", EST, DECEMBER_FILE_TIME, dfDateTimeISO, "2026-12-15T07:34:56.789-05:00"},
      {"en_US.UTF-8", EST, JULY_MORNING_FILE_TIME, dfDateTimeISO, "2026-07-01T05:05:00.000-04:00"},
      {"C.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDate, "2026-12-15"},
      {"C.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeShort, "2026-12-15 12:34"},
      {"C.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeLong, "2026-12-15 12:34:56"},
      {"C.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfDateTimeISO, "2026-12-15T12:34:56.789Z"},
      {"C.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfTimeShort, "12:34"},
      {"C.UTF-8", "UTC0", DECEMBER_FILE_TIME, dfTimeLong, "12:34:56"},
      {"C.UTF-8", "UTC0", JULY_MORNING_FILE_TIME, dfDateTimeLong, "2026-07-01 09:05:00"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Locale + " " + c.Zone + " format " + std::to_string(static_cast<int>(c.Format)));
    // Locale and zone are pinned inside the loop body, so each row gets its own pair, which ends
    // with the iteration.
    PIN_LOCALE_OR_FAIL(lLocale, c.Locale);
    TPinnedZone lZone(c.Zone);
    EXPECT_EQ(DateToText(c.Time, c.Format), c.Expected);
  }
}

TEST(DateToTextLocaleTest, NamesComeFromTheLocale) {
  TPinnedZone lZone("UTC0");
  struct TCase {
    std::string Locale;
    std::string Expected;
  };
  const std::vector<TCase> lCases = {
      {"de_DE.UTF-8", "Di, 15. Dezember 2026 (Dez)"},
      {"en_US.UTF-8", "Tue, 15. December 2026 (Dec)"},
  };
  // One broken-down time serves both locales. ToLocal reads the current zone, so the UTC pin above
  // has to come first.
  TLocalDateTime lLocal;
  ASSERT_TRUE(TClock::ToLocal(DECEMBER_FILE_TIME, lLocal));
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Locale);
    // The settings are read by name and handed to DateTimeToString directly; the locale of the
    // process is not switched. An empty result means that the locale could not be read.
    auto lSettings = TLocale::ReadSettings(c.Locale);
    ASSERT_TRUE(lSettings.has_value()) << c.Locale << " is not installed";
    EXPECT_EQ(TDateUtils::DateTimeToString("ddd, d. mmmm yyyy (mmm)", lLocal, *lSettings), c.Expected);
  }
}

TEST(DateToTextLocaleTest, AChangedShortDatePatternLastsUntilTheSettingsChange) {
  TPinnedZone lZone("UTC0");
  PIN_LOCALE_OR_FAIL(lGerman, "de_DE.UTF-8");
  // Overrides only the date half of the German settings; the time half still comes from the
  // locale. Pinning en_US afterwards changes the settings and discards the override, so the date
  // is back in the locale's own order.
  TDateUtils::SetShortDateFormat("yyyy/mm/dd", '-');
  EXPECT_EQ(DateToText(DECEMBER_FILE_TIME, dfDateTimeShort), "2026-12-15 12:34");
  PIN_LOCALE_OR_FAIL(lAmerican, "en_US.UTF-8");
  EXPECT_EQ(DateToText(DECEMBER_FILE_TIME, dfDateTimeShort), "12/15/2026 12:34 PM");
}

TEST_F(DateToTextTest, FarFutureTimesGiveNoText) {
  // The last millisecond of the year 9999 is still a date; everything after
  // it, up to the largest 64-bit value, is none (and must not overflow).
  const TTarnFileTime lLastOf9999 =
      UNIX_EPOCH_AS_FILETIME + 253402300799ULL * TICKS_PER_SECOND + 999 * TICKS_PER_MILLISECOND;
  struct TCase {
    TTarnFileTime Time;
    std::string Expected;
  };
  // The values around 0x8000000000000000 are those where a signed 64-bit reading would turn
  // negative and might pass for an early date.
  const std::vector<TCase> lCases = {
      {lLastOf9999, "9999-12-31T23:59:59.999Z"},
      {lLastOf9999 + TICKS_PER_MILLISECOND, ""},
      {0x7FFFFFFFFFFFFFFFULL, ""},
      {0x8000000000000000ULL, ""},
      {0x8000000000000001ULL, ""},
      {0xFFFFFFFFFFFFFFFFULL, ""},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Time);
    for (TDateFormat lFormat : {dfDate, dfDateTimeLong, dfDateTimeISO, dfTimeLong}) {
      std::string lText = DateToText(c.Time, lFormat);
      // No text is expected in any of the four formats once the time is out of range. For the
      // valid time the exact comparison is made on ISO text, the form in which Expected is
      // written.
      if (c.Expected.empty()) {
        EXPECT_EQ(lText, "") << "format " << static_cast<int>(lFormat);
      } else if (lFormat == dfDateTimeISO) {
        EXPECT_EQ(lText, c.Expected);
      }
    }
  }
  // East of UTC the last UTC hours of 9999 are already the year 10000.
  UseZone("TST-1");
  // In this zone the moment is already 10000-01-01 00:59:59.999, so the upper limit follows the
  // local year, as the lower one does. One hour earlier is the last millisecond that still gives a
  // date.
  EXPECT_EQ(DateToText(lLastOf9999, dfDateTimeISO), "");
  EXPECT_EQ(DateToText(lLastOf9999 - 3600 * TICKS_PER_SECOND, dfDateTimeISO),
            "9999-12-31T23:59:59.999+01:00");
}

}  // namespace
