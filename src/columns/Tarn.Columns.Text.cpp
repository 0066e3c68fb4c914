/*
 * Turns column values into text and reads attribute letters back into bits. VariantToText picks a
 * writer by kind: doubles go to DoubleText, dates through DateText and VariantDateToLocal to
 * CivilFromDays, and arrays call it again for their elements. FormatNumber rounds on decimal text
 * in RoundedDecimal and then groups the digits; FormatValue and FormatPercent build on it, while
 * FormatByteSize does its own integer arithmetic. Digits are first produced with '.' and no
 * grouping, and the separators from TLocale::Settings() go in afterwards.
 */
#include "columns/Tarn.Columns.Text.h"

#include <charconv>
#include <cmath>

#include "patterns/Tarn.DateUtils.h"
#include "platform/Tarn.Exceptions.h"

namespace {
// Used for writing; reading goes through BitOfLetter, so a new letter has to be entered in both
// places.
struct TAttributeLetter {
  char Letter;
  TAttributes Bit;
};

// Output order; the sparse letter depends on the system.
constexpr TAttributeLetter ATTRIBUTE_LETTERS[] = {
    {'R', 0x1},    {'H', 0x2},      {'S', 0x4},      {'D', 0x10},     {'A', 0x20},
    {'C', 0x800},  {'Q', 0x200},    {'T', 0x100},    {'O', 0x1000},   {'U', 0x100000},
    {'P', 0x80000}, {'L', 0x400},   {'E', 0x4000},   {'Z', 0x8000},   {'I', 0x2000},
    {'M', 0x400000},
};

constexpr TAttributes SPARSE_BIT = 0x200;
constexpr TAttributes PINNED_BIT = 0x80000;
// The sum of the bits for R H S D A T Q L C O E Z; I, U, P and M are left out.
constexpr TAttributes ALL_LISTED_ATTRIBUTES = 0xDF37;

// The bit a letter stands for when read; 0 for none.
TAttributes BitOfLetter(char pUpper, bool pNewerSystem) {
  switch (pUpper) {
    case 'A': return 0x20;
    case 'C': return 0x800;
    case 'D': return 0x10;
    case 'E': return 0x4000;
    case 'H': return 0x2;
    case 'L': return 0x400;
    case 'M': return 0x400000;
    case 'O': return 0x1000;
    case 'P': return pNewerSystem ? PINNED_BIT : SPARSE_BIT;
    case 'Q': return SPARSE_BIT;
    case 'R': return 0x1;
    case 'S': return 0x4;
    case 'T': return 0x100;
    case 'U': return 0x100000;
    case 'Z': return 0x8000;
    default: return 0;
  }
}

// The bytes of the UTF-8 character that starts at pText[i].
std::string_view CharacterAt(std::string_view pText, size_t i) {
  // Starting one past i guarantees at least one byte, even on a stray continuation byte, so a
  // caller stepping by the result's size moves on. i must be below pText.size().
  size_t lEnd = i + 1;
  while (lEnd < pText.size() && (static_cast<unsigned char>(pText[lEnd]) & 0xC0) == 0x80) ++lEnd;
  return pText.substr(i, lEnd - i);
}

// The digits of a number as written: sign, integer part, fraction.
struct TDecimalText {
  bool Negative = false;
  std::string Integer, Fraction;
};

// pValue in plain decimal notation, rounded to pDecimals decimals with halves
// away from zero. The rounding works on the shortest text that reads back as
// pValue, so 1.005 rounds as the 1.005 a user sees, not as its binary neighbour.
TDecimalText RoundedDecimal(double pValue, int pDecimals) {
  // Expects a finite value; FormatNumber handles the others first. Fixed notation of a double can
  // run past 300 characters, which is why the buffer is so large.
  TDecimalText lText;
  char lBuffer[400];
  auto lResult = std::to_chars(lBuffer, lBuffer + sizeof lBuffer, pValue, std::chars_format::fixed);
  std::string lDigits(lBuffer, lResult.ptr);
  if (!lDigits.empty() && lDigits[0] == '-') {
    lText.Negative = true;
    lDigits.erase(0, 1);
  }
  size_t lPoint = lDigits.find('.');
  lText.Integer = lDigits.substr(0, lPoint);
  if (lPoint != std::string::npos) lText.Fraction = lDigits.substr(lPoint + 1);
  const size_t lKeep = static_cast<size_t>(pDecimals < 0 ? 0 : pDecimals);
  // The first dropped digit alone decides, and it has to be read before the resize below cuts it
  // off. For 1.005 and two decimals the fraction is "005", its third digit is '5', and "100"
  // becomes "101", giving 1.01.
  bool lRoundUp = lText.Fraction.size() > lKeep && lText.Fraction[lKeep] >= '5';
  // Cuts a long fraction and pads a short one with zeros, so there are exactly lKeep decimals
  // either way.
  lText.Fraction.resize(lKeep, '0');
  if (lRoundUp) {
    std::string lAll = lText.Integer + lText.Fraction;
    size_t i = lAll.size();
    // Carries from the right through the nines. 9.995 to two decimals starts as "999", turns into
    // "000", and gets a leading '1' once the first digit has overflowed: "1000".
    while (i > 0) {
      --i;
      if (lAll[i] != '9') {
        ++lAll[i];
        break;
      }
      lAll[i] = '0';
      if (i == 0) lAll.insert(lAll.begin(), '1');
    }
    // The fraction keeps its length and an extra carried digit falls to the integer part: "1000"
    // splits into "10" and "00".
    lText.Integer = lAll.substr(0, lAll.size() - lKeep);
    lText.Fraction = lAll.substr(lAll.size() - lKeep);
  }
  // No "-0".
  if ((lText.Integer + lText.Fraction).find_first_not_of('0') == std::string::npos) lText.Negative = false;
  return lText;
}

// Expects digits without a sign, because a '-' would be counted as a digit; callers strip it and
// put it back. "1234567" gets separators before indexes 1 and 4, where 6 and 3 digits remain.
std::string Grouped(const std::string& pDigits, const std::string& pSeparator) {
  std::string lOut;
  for (size_t i = 0; i < pDigits.size(); ++i) {
    if (i > 0 && (pDigits.size() - i) % 3 == 0) lOut += pSeparator;
    lOut += pDigits[i];
  }
  return lOut;
}

// Indexed by the power of 1024, in the same order as suByte to suTera.
const char* const UNIT_NAMES[] = {" Bytes", " KB", " MB", " GB", " TB"};

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
void CivilFromDays(int64_t pDays, int& pYear, int& pMonth, int& pDay) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so it doesn't
  // disturb the month arithmetic. Day 0 of 1970 becomes 719468.
  pDays += 719468;
  // Division truncates toward zero, so negative days are shifted first to get the floor. An era is
  // 400 years, or 146097 days.
  const int64_t lEra = (pDays >= 0 ? pDays : pDays - 146096) / 146097;
  const int64_t lDayOfEra = pDays - lEra * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era,
  // 0 to 399.
  const int64_t lYearOfEra = (lDayOfEra - lDayOfEra / 1460 + lDayOfEra / 36524 - lDayOfEra / 146096) / 365;
  const int64_t lDayOfYear = lDayOfEra - (365 * lYearOfEra + lYearOfEra / 4 - lYearOfEra / 100);
  // Month 0 is March; five months from there have 153 days. For 1970-01-01 the day of the year is
  // 306 and the index 10, which is January.
  const int64_t lMonthIndex = (5 * lDayOfYear + 2) / 153;
  pDay = static_cast<int>(lDayOfYear - (153 * lMonthIndex + 2) / 5 + 1);
  pMonth = static_cast<int>(lMonthIndex < 10 ? lMonthIndex + 3 : lMonthIndex - 9);
  // January and February close the March-based year but belong to the next civil one: 369 + 1600 +
  // 1 = 1970.
  pYear = static_cast<int>(lYearOfEra + lEra * 400 + (pMonth <= 2 ? 1 : 0));
}

std::string DoubleText(double pValue) {
  if (std::isnan(pValue)) return "NAN";
  if (std::isinf(pValue)) return pValue > 0 ? "INF" : "-INF";
  char lBuffer[64];
  auto lResult =
      std::to_chars(lBuffer, lBuffer + sizeof lBuffer, pValue, std::chars_format::general, 15);
  std::string lText(lBuffer, lResult.ptr);
  // "1.5e+20" is written 1.5E20, "1e-05" 1E-5.
  size_t lExponent = lText.find('e');
  if (lExponent != std::string::npos) {
    std::string lMantissa = lText.substr(0, lExponent);
    std::string lPower = lText.substr(lExponent + 1);
    bool lNegativePower = !lPower.empty() && lPower[0] == '-';
    if (!lPower.empty() && (lPower[0] == '-' || lPower[0] == '+')) lPower.erase(0, 1);
    // Drops the padding zeros of the exponent: "05" becomes "5".
    size_t lFirst = lPower.find_first_not_of('0');
    lPower = lFirst == std::string::npos ? "0" : lPower.substr(lFirst);
    lText = lMantissa + "E" + (lNegativePower ? "-" : "") + lPower;
  }
  size_t lPoint = lText.find('.');
  if (lPoint != std::string::npos) lText.replace(lPoint, 1, TLocale::Settings().DecimalSeparator);
  return lText;
}

std::string DateText(double pDays) {
  TLocalDateTime lLocal;
  if (!VariantDateToLocal(pDays, lLocal)) return "";
  // Milliseconds count too, so a moment just after midnight still shows its time.
  const bool lMidnight = lLocal.Hour == 0 && lLocal.Minute == 0 && lLocal.Second == 0 &&
                         lLocal.Millisecond == 0;
  return TDateUtils::DateTimeToString(TDateUtils::GetDateFormat(lMidnight ? dfDate : dfDateTimeLong),
                                      lLocal, TLocale::Settings());
}
}  // namespace

bool AttributeLettersAreNewer() { return true; }

std::string AttributesToText(TAttributes pAttributes) {
  return AttributesToText(pAttributes, AttributeLettersAreNewer());
}

std::string AttributesToText(TAttributes pAttributes, bool pNewerSystem) {
  std::string lText;
  for (const auto& lLetter : ATTRIBUTE_LETTERS)
    if (pAttributes & lLetter.Bit)
      lText += (lLetter.Bit == SPARSE_BIT && !pNewerSystem) ? 'P' : lLetter.Letter;
  return lText;
}

TAttributes TextToAttributes(std::string_view pText) {
  return TextToAttributes(pText, AttributeLettersAreNewer());
}

TAttributes TextToAttributes(std::string_view pText, bool pNewerSystem) {
  // The star works only as the whole text; inside a longer one it raises as an unknown letter.
  if (pText == "*") return ALL_LISTED_ATTRIBUTES;
  TAttributes lResult = 0;
  for (size_t i = 0; i < pText.size();) {
    const std::string_view lCharacter = CharacterAt(pText, i);
    i += lCharacter.size();
    char c = lCharacter[0];
    char u = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    // Multi-byte characters never reach the letter table, and the error then quotes the character
    // whole.
    TAttributes lBit = lCharacter.size() == 1 ? BitOfLetter(u, pNewerSystem) : 0;
    if (lBit == 0)
      throw EConvertError("Unknown File Attribute '" + std::string(lCharacter) + "' in string '" +
                          std::string(pText) + "'");
    // Compares bits, not letters: "rR" is a repeat, and so is "PQ" with the older letters, where
    // both mean sparse.
    if (lResult & lBit)
      throw EConvertError("File Attribute '" + std::string(lCharacter) +
                          "' exists more then one time in string '" + std::string(pText) + "'");
    lResult |= lBit;
  }
  return lResult;
}

std::string FormatNumber(double pValue, int pDecimals) {
  if (!std::isfinite(pValue)) return DoubleText(pValue);
  const TLocaleSettings& lLocale = TLocale::Settings();
  TDecimalText lText = RoundedDecimal(pValue, pDecimals);
  std::string lOut = lText.Negative ? "-" : "";
  lOut += Grouped(lText.Integer, lLocale.ThousandSeparator);
  if (!lText.Fraction.empty()) lOut += lLocale.DecimalSeparator + lText.Fraction;
  return lOut;
}

std::string FormatInteger(int64_t pValue) {
  // The sign is removed from the text rather than by negating, which would overflow for the
  // smallest int64_t.
  std::string lDigits = std::to_string(pValue);
  bool lNegative = lDigits[0] == '-';
  if (lNegative) lDigits.erase(0, 1);
  return (lNegative ? "-" : "") + Grouped(lDigits, TLocale::Settings().ThousandSeparator);
}

std::string TSizeFormat::FormatValue(int64_t pSize) const {
  if (pSize == NO_VALUE) return "";
  const bool lWithUnit = IncludeUnit != iuNoUnit;
  double lValue = static_cast<double>(pSize);
  int lUnit = 0;
  int lDecimals = Decimals;
  switch (SizeUnit) {
    case suByte:
      // Written from the integer itself, so large sizes keep every digit. Without a unit the
      // digits are not grouped.
      return lWithUnit ? FormatInteger(pSize) + UNIT_NAMES[0] : std::to_string(pSize);
    case suAuto:
      // Moves on at 1000 although the divisor is 1024, so 1000 bytes become 0.98 KB, shown as "1
      // KB" without decimals. Stops at TB, the last name.
      while (std::fabs(lValue) >= 1000 && lUnit < 4) {
        lValue /= 1024;
        ++lUnit;
      }
      if (lUnit == 0) lDecimals = 0;
      break;
    case suKilo:
    case suMega:
    case suGiga:
    case suTera:
      // Relies on the enumerators from suByte to suTera staying in order of size.
      lUnit = static_cast<int>(SizeUnit) - static_cast<int>(suByte);
      lValue = std::ldexp(lValue, -10 * lUnit);
      break;
    case suDefault:
      throw EInvalidArgumentValue("SizeUnit",
                                  "TSizeUnit.suDefault cannot be used to actually format a size value.",
                                  "suDefault");
    default:
      throw EUnknownEnumException("Unexpected flag found for enum type TSizeUnit: " +
                                  std::to_string(static_cast<int>(SizeUnit)));
  }
  std::string lText = FormatNumber(lValue, lDecimals);
  if (lWithUnit) lText += UNIT_NAMES[lUnit];
  return lText;
}

std::string TSizeFormat::FormatPercent(double pPercentValue, int pDecimals, bool pIncludeUnit) {
  // The value is already a percentage and is not multiplied by 100.
  std::string lText = FormatNumber(pPercentValue, pDecimals);
  if (pIncludeUnit) lText += " %";
  return lText;
}

std::string TSizeFormat::FormatByteSize(int64_t pSize) {
  if (pSize < 0) return "";
  if (pSize < 1024) return std::to_string(pSize) + " bytes";
  static const char* const lUnits[] = {" KB", " MB", " GB", " TB", " PB", " EB"};
  // Each unit is shown with 2, 1 or 0 decimals below 10, 100 and 1000 of it;
  // from 1000 on the next unit takes over ("0.97 MB"). Digits are cut.
  for (int lUnit = 0; lUnit < 6; ++lUnit) {
    // 128 bits are needed because 1000 times the EB divisor exceeds 64 bits.
    const unsigned __int128 lDivisor = static_cast<unsigned __int128>(1) << (10 * (lUnit + 1));
    const unsigned __int128 lSize = static_cast<unsigned __int128>(pSize);
    int lDecimals = -1;
    if (lSize < 10 * lDivisor) lDecimals = 2;
    else if (lSize < 100 * lDivisor) lDecimals = 1;
    else if (lSize < 1000 * lDivisor || lUnit == 5) lDecimals = 0;
    if (lDecimals < 0) continue;
    unsigned __int128 lScale = lDecimals == 2 ? 100 : lDecimals == 1 ? 10 : 1;
    // Integer division does the cutting. 1024000 bytes are 1000 KB, so MB takes over: 102400000 /
    // 1048576 gives 97, shown as 0.97.
    unsigned __int128 lScaled = lSize * lScale / lDivisor;
    std::string lText = std::to_string(static_cast<uint64_t>(lScaled / lScale));
    if (lDecimals > 0) {
      std::string lFraction = std::to_string(static_cast<uint64_t>(lScaled % lScale));
      // Restores lost leading zeros: 1080 bytes scale to 105, whose remainder 5 has to read "05"
      // in "1.05 KB".
      lFraction.insert(0, static_cast<size_t>(lDecimals) - lFraction.size(), '0');
      lText += TLocale::Settings().DecimalSeparator + lFraction;
    }
    return lText + lUnits[lUnit];
  }
  return "";
}

std::string FormatPercent(double pValue, int pDecimals, bool pIncludeUnit) {
  return TSizeFormat::FormatPercent(pValue, pDecimals, pIncludeUnit);
}

bool VariantDateToLocal(double pDays, TLocalDateTime& pLocal) {
  // 0001-01-01 and 9999-12-31 counted from 1899-12-30.
  constexpr double FIRST_DAY = -693593.0, LAST_DAY_END = 2958466.0;
  // The lower limit lies a day below FIRST_DAY because a negative fraction still belongs to the
  // day it is cut to: -693593.75 is 18:00 on 0001-01-01. pLocal is left untouched on failure.
  if (!std::isfinite(pDays) || pDays <= FIRST_DAY - 1 || pDays >= LAST_DAY_END) return false;
  // The whole days count from 1899-12-30; the fraction is the time of day in
  // both directions (-1.25 is 1899-12-29 06:00).
  const double lWholeDays = std::trunc(pDays);
  if (lWholeDays < FIRST_DAY) return false;
  int64_t lMilliseconds = std::llround(std::fabs(pDays - lWholeDays) * 86400000.0);
  // A fraction just short of a full day can round up to 24:00; holding it at 23:59:59.999 keeps
  // the hour valid and the date unchanged.
  if (lMilliseconds >= 86400000) lMilliseconds = 86399999;
  // 1970-01-01 is day 25569 counted from 1899-12-30.
  const int64_t lDaysSince1970 = static_cast<int64_t>(lWholeDays) - 25569;
  CivilFromDays(lDaysSince1970, pLocal.Year, pLocal.Month, pLocal.Day);
  // 1970-01-01 was a Thursday, 4 when Sunday is 0. The second remainder lifts negative results:
  // day -5 gives -1, then 6, a Saturday.
  pLocal.DayOfWeek = static_cast<int>(((lDaysSince1970 + 4) % 7 + 7) % 7);
  pLocal.Hour = static_cast<int>(lMilliseconds / 3600000);
  pLocal.Minute = static_cast<int>(lMilliseconds / 60000 % 60);
  pLocal.Second = static_cast<int>(lMilliseconds / 1000 % 60);
  pLocal.Millisecond = static_cast<int>(lMilliseconds % 1000);
  pLocal.UtcOffsetMinutes = 0;
  return true;
}

std::string VariantToText(const TVariant& pValue) {
  switch (pValue.Kind()) {
    case TVariant::vkEmpty:
    case TVariant::vkNull:
    case TVariant::vkInterface: return "";
    case TVariant::vkInt32: return std::to_string(pValue.AsInt32());
    case TVariant::vkInt64: return std::to_string(pValue.AsInt64());
    case TVariant::vkUInt64: return std::to_string(pValue.AsUInt64());
    case TVariant::vkDouble: return DoubleText(pValue.AsDouble());
    case TVariant::vkDate: return DateText(pValue.AsDate());
    case TVariant::vkString: return pValue.AsString();
    case TVariant::vkBoolean: return pValue.AsBoolean() ? "True" : "False";
    case TVariant::vkArray: {
      std::string lText;
      const auto& lElements = pValue.AsArray();
      for (size_t i = 0; i < lElements.size(); ++i) {
        // Nested arrays are flattened into the same comma-separated list.
        std::string lElement = VariantToText(lElements[i]);
        if (lElement.empty()) continue;
        // Tests the index, not the text so far: "a", "", "b" gives "a, b".
        if (i > 0) lText += ", ";
        lText += lElement;
      }
      return lText;
    }
  }
  return "";
}
