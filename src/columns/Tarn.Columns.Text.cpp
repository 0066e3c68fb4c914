#include "columns/Tarn.Columns.Text.h"

#include <cmath>
#include <cstdio>

#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.System.h"

namespace {
struct TAttributeLetter {
  char Letter;
  TAttributes Bit;
};

// Output order. Linux stands in for the newer systems: sparse is Q, P pinned.
constexpr TAttributeLetter ATTRIBUTE_LETTERS[] = {
    {'R', 0x1},    {'H', 0x2},      {'S', 0x4},      {'D', 0x10},     {'A', 0x20},
    {'C', 0x800},  {'Q', 0x200},    {'T', 0x100},    {'O', 0x1000},   {'U', 0x100000},
    {'P', 0x80000}, {'L', 0x400},   {'E', 0x4000},   {'Z', 0x8000},   {'I', 0x2000},
    {'M', 0x400000},
};

constexpr TAttributes ALL_LISTED_ATTRIBUTES = 0xDF37;
}  // namespace

std::string AttributesToText(TAttributes pAttributes) {
  std::string lText;
  for (const auto& lLetter : ATTRIBUTE_LETTERS)
    if (pAttributes & lLetter.Bit) lText += lLetter.Letter;
  return lText;
}

TAttributes TextToAttributes(std::string_view pText) {
  if (pText == "*") return ALL_LISTED_ATTRIBUTES;
  TAttributes lResult = 0;
  for (char c : pText) {
    char u = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    TAttributes lBit = 0;
    // I is written but not read.
    for (const auto& lLetter : ATTRIBUTE_LETTERS)
      if (lLetter.Letter == u && u != 'I') lBit = lLetter.Bit;
    if (lBit == 0)
      throw EConvertError("Unknown File Attribute '" + std::string(1, c) + "' in string '" +
                          std::string(pText) + "'");
    if (lResult & lBit)
      throw EConvertError("File Attribute '" + std::string(1, c) +
                          "' exists more then one time in string '" + std::string(pText) + "'");
    lResult |= lBit;
  }
  return lResult;
}

std::string FormatPercent(double pValue, int pDecimals, bool pIncludeUnit) {
  const TLocaleSettings& lLocale = TLocale::Settings();
  char lDigits[64];
  std::snprintf(lDigits, sizeof lDigits, "%.*f", pDecimals, pValue);
  std::string lNumber = lDigits;
  size_t lPoint = lNumber.find('.');
  std::string lInteger = lNumber.substr(0, lPoint);
  std::string lFraction = lPoint == std::string::npos ? "" : lNumber.substr(lPoint + 1);
  bool lNegative = !lInteger.empty() && lInteger[0] == '-';
  if (lNegative) lInteger.erase(0, 1);
  std::string lGrouped;
  for (size_t i = 0; i < lInteger.size(); ++i) {
    if (i > 0 && (lInteger.size() - i) % 3 == 0) lGrouped += lLocale.ThousandSeparator;
    lGrouped += lInteger[i];
  }
  std::string lText = (lNegative ? "-" : "") + lGrouped;
  if (!lFraction.empty()) lText += lLocale.DecimalSeparator + lFraction;
  if (pIncludeUnit) lText += " %";
  return lText;
}
