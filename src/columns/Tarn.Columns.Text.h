// Texts of column values: attribute letters and percentages.
#pragma once

#include <string>
#include <string_view>

#include "platform/Tarn.Platform.Types.h"

// The letters of the set bits, in the order R H S D A C Q T O U P L E Z I M
// (sparse is Q, pinned P).
std::string AttributesToText(TAttributes pAttributes);
// The set of attribute letters, either case; "*" is every listed attribute.
// Raises EConvertError for an unknown or repeated letter.
TAttributes TextToAttributes(std::string_view pText);
// pValue with the regional separators and pDecimals decimals, and " %" when
// pIncludeUnit is set.
std::string FormatPercent(double pValue, int pDecimals, bool pIncludeUnit);
