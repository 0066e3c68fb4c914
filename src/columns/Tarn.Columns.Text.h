// Texts of column values: attribute letters, sizes, percentages and variants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "columns/Tarn.Variants.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Platform.Types.h"

// Whether the attribute letters are those of newer systems: sparse is "Q" and
// "P" pinned; on older ones sparse is "P". This system counts as newer.
bool AttributeLettersAreNewer();

// The letters of the set bits, in the order R H S D A C Q T O U P L E Z I M
// (with older letters sparse is P as well); other bits are ignored.
std::string AttributesToText(TAttributes pAttributes);
std::string AttributesToText(TAttributes pAttributes, bool pNewerSystem);
// The set of attribute letters, either case; "*" is R H S D A T sparse L C O
// E Z (0xDF37); "" is no attribute. Raises EConvertError for an unknown or a
// repeated letter. I is written but not read.
TAttributes TextToAttributes(std::string_view pText);
TAttributes TextToAttributes(std::string_view pText, bool pNewerSystem);

enum TSizeUnit : uint8_t { suByte, suKilo, suMega, suGiga, suTera, suAuto, suDefault };
enum TIncludeUnit : uint8_t { iuNoUnit, iuSizeValues, iuAlways };

// How a size becomes text.
struct TSizeFormat {
  TSizeUnit SizeUnit = suAuto;
  int32_t Decimals = 0;
  TIncludeUnit IncludeUnit = iuSizeValues;

  // The size unit chosen by magnitude, no decimals, with the unit name.
  static TSizeFormat Default() { return TSizeFormat(); }

  // The marker for "no value": gives the empty text.
  static constexpr int64_t NO_VALUE = INT64_MIN;

  // pSize in this format with the regional separators: "999 Bytes", "1 KB"
  // (1000 bytes), "2 KB" (1536). Raises EInvalidArgumentValue for suDefault and
  // EUnknownEnumException for a unit that is none of the enumeration.
  std::string FormatValue(int64_t pSize) const;
  // pPercentValue with thousands separators and pDecimals decimals, and " %"
  // when pIncludeUnit is set.
  static std::string FormatPercent(double pPercentValue, int pDecimals, bool pIncludeUnit);
  // The short byte-size text of file lists: below 1024 "N bytes", otherwise
  // three significant digits (cut, not rounded) with KB, MB, GB, TB, PB or
  // EB: "1.50 KB", "12.0 KB", "120 KB", "0.97 MB". Empty for a negative size.
  static std::string FormatByteSize(int64_t pSize);
};

// TSizeFormat::FormatPercent.
std::string FormatPercent(double pValue, int pDecimals, bool pIncludeUnit);

// A number written with the regional separators: pValue rounded (halves away
// from zero) to pDecimals decimals, its integer part grouped by threes.
std::string FormatNumber(double pValue, int pDecimals);
// An integer written with the regional thousands separator.
std::string FormatInteger(int64_t pValue);

// The text of a column value: empty for empty and Null; the non-empty texts
// of an array's elements joined by ", " (an empty first element still leaves
// its separator: "", "b" gives ", b"); integers in decimal; doubles in the
// general format with up to 15 significant digits and the regional decimal
// separator; dates as the short date and long time pattern (the time left
// out at midnight); strings unchanged; Booleans "True" and "False". A value
// that has no text (an interface, a date out of range) gives the empty text.
std::string VariantToText(const TVariant& pValue);

// The local date-time of a variant date (days since 1899-12-30, the fraction
// the time of day); false when it lies outside the years 1 to 9999.
bool VariantDateToLocal(double pDays, TLocalDateTime& pLocal);
