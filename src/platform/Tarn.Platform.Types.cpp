/*
 * Converts GUIDs between their braced text and the fields of TGuid. Parse checks the length,
 * braces and dashes, packs pairs of hexadecimal digits into sixteen bytes and builds the fields
 * from them; ToString prints the same layout, so lower-case input comes back in upper case.
 */
#include "platform/Tarn.Platform.Types.h"

#include <cstdio>

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<TGuid> TGuid::Parse(std::string_view pText) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (pText.size() != 38 || pText[0] != '{' || pText[37] != '}' || pText[9] != '-' ||
      pText[14] != '-' || pText[19] != '-' || pText[24] != '-')
    return std::nullopt;
  std::string lHex;
  for (size_t i = 1; i < 37; ++i)
    if (pText[i] != '-') lHex += pText[i];
  uint8_t lBytes[16];
  for (int i = 0; i < 16; ++i) {
    int lHigh = HexValue(lHex[2 * i]), lLow = HexValue(lHex[2 * i + 1]);
    if (lHigh < 0 || lLow < 0) return std::nullopt;
    lBytes[i] = static_cast<uint8_t>(lHigh * 16 + lLow);
  }
  TGuid lGuid;
  // The text shows each field high digit first: "DE632DE0" becomes the bytes DE 63 2D E0 and Data1
  // 0xDE632DE0. Data4 takes its eight bytes in text order.
  lGuid.Data1 = (uint32_t(lBytes[0]) << 24) | (uint32_t(lBytes[1]) << 16) | (uint32_t(lBytes[2]) << 8) | lBytes[3];
  lGuid.Data2 = static_cast<uint16_t>((lBytes[4] << 8) | lBytes[5]);
  lGuid.Data3 = static_cast<uint16_t>((lBytes[6] << 8) | lBytes[7]);
  for (int i = 0; i < 8; ++i) lGuid.Data4[i] = lBytes[8 + i];
  return lGuid;
}

std::string TGuid::ToString() const {
  // The text takes 38 characters and a terminating zero, 39 in all.
  char lText[40];
  std::snprintf(lText, sizeof lText, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1,
                Data2, Data3, Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6],
                Data4[7]);
  return lText;
}

bool TGuid::IsNull() const { return *this == TGuid{}; }
