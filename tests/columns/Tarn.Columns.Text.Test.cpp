/*
 * Table-driven tests for the conversions that turn column values into text: attribute bits to
 * letters and back, sizes and percentages, and variants. The table tests loop over rows of input
 * and expected output, and SCOPED_TRACE labels the current row so that a failure can be traced to
 * it. Where separators, decimal marks or date patterns matter, a locale has to be pinned before
 * the formatter runs. The attribute tests pass a newer or older flag instead, since one bit can
 * have a different letter under each.
 */
#include "columns/Tarn.Columns.Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/Tarn.Exceptions.h"
#include "support/Tarn.LocaleSupport.h"

namespace {

// Names for the second argument of both attribute conversions. It decides whether 0x200 is written
// Q or P, and whether P is read as 0x80000 or 0x200.
constexpr bool NEWER = true;
constexpr bool OLDER = false;

TEST(AttributeTextTest, Letters) {
  struct TCase {
    TAttributes Attributes;
    bool Newer;
    std::string Expected;
  };
  // Letters come out in a fixed order that is not the numeric order of the bits: C (0x800) stands
  // before Q (0x200), and D (0x10) before L (0x400). Bits without a letter are dropped silently.
  // With the older letters a full mask shows P twice, once for 0x200 and once for 0x80000.
  const std::vector<TCase> lCases = {
      {0, NEWER, ""},
      {0x2 | 0x20 | 0x800, NEWER, "HAC"},     // a compressed, hidden archive file
      {0x10 | 0x8000, NEWER, "DZ"},           // a folder with alternate data streams
      {0x200, NEWER, "Q"},                    // sparse
      {0x200, OLDER, "P"},
      {0x80000, NEWER, "P"},                  // pinned
      {0x40 | 0x80 | 0x10000, NEWER, ""},     // bits without a letter
      {0xFFFFFFFF, NEWER, "RHSDACQTOUPLEZIM"},
      {0xFFFFFFFF, OLDER, "RHSDACPTOUPLEZIM"},
      {0x400 | 0x10, NEWER, "DL"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(AttributesToText(c.Attributes, c.Newer), c.Expected);
  }
  // Leaving out the flag must equal passing AttributeLettersAreNewer(). The bit 0x200 suits this
  // check because its letter depends on the flag.
  EXPECT_EQ(AttributesToText(0x200), AttributesToText(0x200, AttributeLettersAreNewer()));
}

TEST(AttributeTextTest, EveryLetterReadsBackAsItsBit) {
  // I is written but never read; on older systems pinned and sparse share "P".
  const TAttributes lBits[] = {0x1,    0x2,    0x4,      0x10,    0x20,   0x800, 0x200, 0x100,
                               0x1000, 0x100000, 0x80000, 0x400,  0x4000, 0x8000, 0x400000};
  for (bool lNewer : {NEWER, OLDER}) {
    for (TAttributes lBit : lBits) {
      // With the older letters 0x80000 is written P, but P reads back as 0x200, so this one pair
      // cannot make the round trip.
      if (!lNewer && lBit == 0x80000) continue;
      SCOPED_TRACE(std::to_string(lBit) + (lNewer ? " newer" : " older"));
      const std::string lText = AttributesToText(lBit, lNewer);
      // An ASSERT, because the comparisons below index lText[0] and need exactly one letter.
      ASSERT_EQ(lText.size(), 1u);
      EXPECT_EQ(TextToAttributes(lText, lNewer), lBit);
      // Adding 32 turns an ASCII capital into its small letter, R (82) into r (114), which shows
      // that reading ignores case.
      EXPECT_EQ(TextToAttributes(std::string(1, char(lText[0] + 32)), lNewer), lBit);
    }
  }
}

TEST(AttributeTextTest, TextToAttributes) {
  struct TCase {
    std::string Text;
    bool Newer;
    TAttributes Expected;
  };
  // The order of the letters does not matter: rh and HR both give 0x3. A lone star stands for a
  // fixed mask that is the same under both flags; 0xDF37 contains 0x200 but not 0x80000, 0x100000
  // or 0x400000, so it is not the sum of all lettered bits. With the newer letters PQ joins two
  // bits, 0x80000 | 0x200 = 0x80200.
  const std::vector<TCase> lCases = {
      {"", NEWER, 0},
      {"rh", NEWER, 0x3},
      {"HR", NEWER, 0x3},
      {"*", NEWER, 0xDF37},
      {"*", OLDER, 0xDF37},
      {"P", NEWER, 0x80000},
      {"P", OLDER, 0x200},
      {"PQ", NEWER, 0x80200},
      {"hacdz", NEWER, 0x2 | 0x20 | 0x800 | 0x10 | 0x8000},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Text + (c.Newer ? " newer" : " older"));
    EXPECT_EQ(TextToAttributes(c.Text, c.Newer), c.Expected);
  }
}

TEST(AttributeTextTest, UnknownAndRepeatedLettersRaise) {
  struct TCase {
    std::string Text;
    bool Newer;
    std::string Message;
  };
  // The message names the offending character in upper case but quotes the whole string as it was
  // given, as rhR shows. A character outside ASCII is quoted with all its UTF-8 bytes, not just
  // the first. The star is accepted only when it stands alone. PQ counts as a repetition with the
  // older letters because both name 0x200.
  const std::vector<TCase> lCases = {
      {"X", NEWER, "Unknown File Attribute 'X' in string 'X'"},
      {"RI", NEWER, "Unknown File Attribute 'I' in string 'RI'"},
      {"A\xC3\xA4", NEWER, "Unknown File Attribute '\xC3\xA4' in string 'A\xC3\xA4'"},
      {"R*", NEWER, "Unknown File Attribute '*' in string 'R*'"},
      {"RR", NEWER, "File Attribute 'R' exists more then one time in string 'RR'"},
      {"rhR", NEWER, "File Attribute 'R' exists more then one time in string 'rhR'"},
      {"PQ", OLDER, "File Attribute 'Q' exists more then one time in string 'PQ'"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Text);
    // Caught by hand instead of with EXPECT_THROW, since the exact message is compared too.
    try {
      TextToAttributes(c.Text, c.Newer);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TSizeFormat Format(TSizeUnit pUnit, int pDecimals, TIncludeUnit pIncludeUnit) {
  TSizeFormat lFormat;
  lFormat.SizeUnit = pUnit;
  lFormat.Decimals = pDecimals;
  lFormat.IncludeUnit = pIncludeUnit;
  return lFormat;
}

TEST(SizeFormatTest, FormatValue) {
  struct TCase {
    std::string Locale;
    TSizeFormat Format;
    int64_t Size;
    std::string Expected;
  };
  const TSizeFormat lDefault = TSizeFormat::Default();
  // Declared as int64_t so that the products are computed in 64 bits; TB is 2^40 and would not fit
  // a 32-bit int.
  const int64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
  // In automatic mode the unit steps up at 1000, not at 1024: 999 stays in bytes, while 1000 /
  // 1024 = 0.98 rounds to 1 KB. TB is the largest unit, so INT64_MAX gives about 2^63 / 2^40 =
  // 8,388,608 TB. Bytes take no decimals even when two are asked for. NO_VALUE gives an empty
  // text, unlike -1, which is formatted as a size.
  const std::vector<TCase> lCases = {
      {"en_US.UTF-8", lDefault, 0, "0 Bytes"},
      {"en_US.UTF-8", lDefault, 999, "999 Bytes"},
      {"en_US.UTF-8", lDefault, 1000, "1 KB"},
      {"en_US.UTF-8", lDefault, 1536, "2 KB"},
      {"en_US.UTF-8", lDefault, 2560, "3 KB"},  // halves round away from zero
      {"en_US.UTF-8", lDefault, MB, "1 MB"},
      {"en_US.UTF-8", lDefault, -1, "-1 Bytes"},
      {"en_US.UTF-8", lDefault, -2048, "-2 KB"},
      {"en_US.UTF-8", lDefault, 1000 * TB, "1,000 TB"},
      {"en_US.UTF-8", lDefault, INT64_MAX, "8,388,608 TB"},
      {"de_DE.UTF-8", lDefault, INT64_MAX, "8.388.608 TB"},
      {"C.UTF-8", lDefault, INT64_MAX, "8388608 TB"},
      {"en_US.UTF-8", lDefault, TSizeFormat::NO_VALUE, ""},
      {"en_US.UTF-8", Format(suAuto, 2, iuSizeValues), 1536, "1.50 KB"},
      {"de_DE.UTF-8", Format(suAuto, 2, iuSizeValues), 1536, "1,50 KB"},
      {"en_US.UTF-8", Format(suAuto, 2, iuSizeValues), 999, "999 Bytes"},
      {"en_US.UTF-8", Format(suAuto, 1, iuNoUnit), 1536, "1.5"},
      {"en_US.UTF-8", Format(suByte, 2, iuSizeValues), 1234567, "1,234,567 Bytes"},
      {"de_DE.UTF-8", Format(suByte, 0, iuAlways), 1234567, "1.234.567 Bytes"},
      {"de_DE.UTF-8", Format(suByte, 0, iuNoUnit), 1234567, "1234567"},
      {"en_US.UTF-8", Format(suKilo, 1, iuSizeValues), 1536, "1.5 KB"},
      {"en_US.UTF-8", Format(suKilo, 0, iuSizeValues), 5 * MB, "5,120 KB"},
      {"en_US.UTF-8", Format(suMega, 2, iuSizeValues), 1572864, "1.50 MB"},
      {"en_US.UTF-8", Format(suGiga, 0, iuNoUnit), 3 * GB, "3"},
      {"de_DE.UTF-8", Format(suTera, 2, iuSizeValues), 2 * TB + TB / 4, "2,25 TB"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Locale + " " + std::to_string(c.Size) + " unit " +
                 std::to_string(static_cast<int>(c.Format.SizeUnit)));
    PIN_LOCALE_OR_FAIL(lLocale, c.Locale);
    EXPECT_EQ(c.Format.FormatValue(c.Size), c.Expected);
  }
}

TEST(SizeFormatTest, UnitsThatCannotFormatRaise) {
  try {
    // suDefault is only a placeholder for a unit chosen elsewhere, so formatting with it raises; a
    // number outside the enum raises a different exception type, checked below.
    Format(suDefault, 0, iuSizeValues).FormatValue(1);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_NE(e.Message().find("TSizeUnit.suDefault cannot be used to actually format a size value."),
              std::string::npos)
        << e.Message();
  }
  EXPECT_THROW(Format(static_cast<TSizeUnit>(9), 0, iuSizeValues).FormatValue(1), EUnknownEnumException);
}

TEST(SizeFormatTest, FormatPercent) {
  struct TCase {
    std::string Locale;
    double Value;
    int Decimals;
    bool IncludeUnit;
    std::string Expected;
  };
  // Halves round away from zero: 1234.5 gives 1,235 and -12.5 gives -13. The double nearest to
  // 1.005 lies slightly below it, yet two decimals must give 1.01, so plain rounding of the binary
  // value is not enough. A result that rounds to zero loses its minus sign, as -0.04 shows.
  const std::vector<TCase> lCases = {
      {"en_US.UTF-8", 12.345, 1, true, "12.3 %"},
      {"de_DE.UTF-8", 12.345, 1, true, "12,3 %"},
      {"en_US.UTF-8", 1234.5, 0, false, "1,235"},
      {"de_DE.UTF-8", 1234.5, 2, false, "1.234,50"},
      {"C.UTF-8", 1234.5, 1, true, "1234.5 %"},
      {"en_US.UTF-8", 99.95, 1, true, "100.0 %"},
      {"en_US.UTF-8", 1.005, 2, false, "1.01"},
      {"en_US.UTF-8", -0.04, 1, true, "0.0 %"},
      {"en_US.UTF-8", -12.5, 0, true, "-13 %"},
      {"en_US.UTF-8", 0, 0, true, "0 %"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Locale + " " + std::to_string(c.Value));
    PIN_LOCALE_OR_FAIL(lLocale, c.Locale);
    EXPECT_EQ(TSizeFormat::FormatPercent(c.Value, c.Decimals, c.IncludeUnit), c.Expected);
    // The free function must agree with the static method for the same arguments.
    EXPECT_EQ(FormatPercent(c.Value, c.Decimals, c.IncludeUnit), c.Expected);
  }
}

TEST(SizeFormatTest, FormatByteSize) {
  struct TCase {
    int64_t Size;
    std::string Expected;
  };
  const int64_t KB = 1024, MB = KB * KB, GB = MB * KB;
  // This format keeps about three significant digits and cuts the rest: 12345 / 1024 = 12.05 gives
  // 12.0 KB, and 123456 / 1024 = 120.56 gives 120 KB. Bytes last up to 1023, but from KB on the
  // next unit starts at 1000, so 1000 KB becomes 1000 / 1024 = 0.97 MB. Negative sizes give an
  // empty text.
  const std::vector<TCase> lCases = {
      {-1, ""},
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {2047, "1.99 KB"},  // cut, not rounded
      {10 * KB - 1, "9.99 KB"},
      {10 * KB, "10.0 KB"},
      {12345, "12.0 KB"},
      {123456, "120 KB"},
      {1000 * KB - 1, "999 KB"},
      {1000 * KB, "0.97 MB"},
      {MB, "1.00 MB"},
      {5 * GB, "5.00 GB"},
      {1000 * 1000 * GB, "976 TB"},
      {INT64_MAX, "7.99 EB"},
  };
  PIN_LOCALE_OR_FAIL(lLocale, "en_US.UTF-8");
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Size);
    EXPECT_EQ(TSizeFormat::FormatByteSize(c.Size), c.Expected);
  }
  PIN_LOCALE_OR_FAIL(lGerman, "de_DE.UTF-8");
  EXPECT_EQ(TSizeFormat::FormatByteSize(1536), "1,50 KB");
}

TEST(VariantToTextTest, Scalars) {
  struct TCase {
    std::string Locale;
    TVariant Value;
    std::string Expected;
  };
  // Integers must not pass through a double: -9007199254740993 is -(2^53 + 1), which a double
  // cannot hold. Doubles are limited to 15 significant digits and switch to an exponent when very
  // large or small. For a negative date the fraction still counts forward from midnight: -1.25 is
  // day -1 at 06:00, not 18:00. Dates outside the years 1 to 9999 give an empty text.
  const std::vector<TCase> lCases = {
      {"en_US.UTF-8", TVariant(), ""},
      {"en_US.UTF-8", TVariant::Null(), ""},
      {"en_US.UTF-8", TVariant::FromInt32(-5), "-5"},
      {"en_US.UTF-8", TVariant::FromInt32(123456), "123456"},
      {"en_US.UTF-8", TVariant::FromInt64(-9007199254740993LL), "-9007199254740993"},
      {"en_US.UTF-8", TVariant::FromUInt64(UINT64_MAX), "18446744073709551615"},
      {"en_US.UTF-8", TVariant::FromDouble(1.5), "1.5"},
      {"de_DE.UTF-8", TVariant::FromDouble(1.5), "1,5"},
      {"en_US.UTF-8", TVariant::FromDouble(0.1), "0.1"},
      {"en_US.UTF-8", TVariant::FromDouble(1234567.0), "1234567"},
      {"en_US.UTF-8", TVariant::FromDouble(1.0 / 3), "0.333333333333333"},
      {"en_US.UTF-8", TVariant::FromDouble(0.0001), "0.0001"},
      {"en_US.UTF-8", TVariant::FromDouble(1e20), "1E20"},
      {"en_US.UTF-8", TVariant::FromDouble(1.5e-7), "1.5E-7"},
      {"de_DE.UTF-8", TVariant::FromDouble(123456789012345678.0), "1,23456789012346E17"},
      {"en_US.UTF-8", TVariant::FromDouble(std::numeric_limits<double>::quiet_NaN()), "NAN"},
      {"en_US.UTF-8", TVariant::FromString("a \"text\""), "a \"text\""},
      {"en_US.UTF-8", TVariant::FromBoolean(true), "True"},
      {"en_US.UTF-8", TVariant::FromBoolean(false), "False"},
      {"en_US.UTF-8", TVariant::FromInterface(std::make_shared<int>(1)), ""},
      // Dates: days since 1899-12-30; the time is left out at midnight.
      {"de_DE.UTF-8", TVariant::FromDate(46000.5), "09.12.2025 12:00:00"},
      {"de_DE.UTF-8", TVariant::FromDate(46000.0), "09.12.2025"},
      {"en_US.UTF-8", TVariant::FromDate(46000.75), "12/09/2025 06:00:00 PM"},
      {"C.UTF-8", TVariant::FromDate(0.0), "1899-12-30"},
      {"C.UTF-8", TVariant::FromDate(-1.25), "1899-12-29 06:00:00"},
      {"C.UTF-8", TVariant::FromDate(2958465.0), "9999-12-31"},
      {"C.UTF-8", TVariant::FromDate(-693593.0), "0001-01-01"},
      {"C.UTF-8", TVariant::FromDate(2958466.0), ""},
      {"C.UTF-8", TVariant::FromDate(-693594.0), ""},
      {"C.UTF-8", TVariant::FromDate(1e300), ""},
      {"C.UTF-8", TVariant::FromDate(std::numeric_limits<double>::infinity()), ""},
  };
  for (size_t i = 0; i < lCases.size(); ++i) {
    const auto& c = lCases[i];
    // The index is part of the label because several rows expect the same text, or none.
    SCOPED_TRACE("case " + std::to_string(i) + " " + c.Locale + " " + c.Expected);
    PIN_LOCALE_OR_FAIL(lLocale, c.Locale);
    EXPECT_EQ(VariantToText(c.Value), c.Expected);
  }
}

TEST(VariantToTextTest, Arrays) {
  auto S = TVariant::FromString;
  struct TCase {
    std::vector<TVariant> Elements;
    std::string Expected;
  };
  // The first element is written even if empty; a later one adds the separator and its text only
  // if it has text. So a, empty, c gives "a, c", while empty, b keeps the leading separator in ",
  // b". A nested array is flattened into the same list.
  const std::vector<TCase> lCases = {
      {{}, ""},
      {{S("a"), S(""), S("c")}, "a, c"},
      {{S(""), S("b")}, ", b"},
      {{S("a")}, "a"},
      {{TVariant::FromInt32(1), TVariant::Null(), TVariant::FromDouble(2.5)}, "1, 2.5"},
      {{TVariant::FromArray({S("a"), S("b")}), S("c")}, "a, b, c"},
      {{TVariant(), TVariant::Null()}, ""},
  };
  PIN_LOCALE_OR_FAIL(lLocale, "en_US.UTF-8");
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(VariantToText(TVariant::FromArray(c.Elements)), c.Expected);
  }
}

}  // namespace
