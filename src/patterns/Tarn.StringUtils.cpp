#include "patterns/Tarn.StringUtils.h"

#include <vector>

#include "patterns/Tarn.CaseFolding.h"

char UpCaseAscii(char pChar) { return (pChar >= 'a' && pChar <= 'z') ? char(pChar - 32) : pChar; }

std::string UpperCaseAscii(std::string_view pText) {
  std::string lOut(pText);
  for (char& c : lOut) c = UpCaseAscii(c);
  return lOut;
}

bool SameTextAscii(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i)
    if (UpCaseAscii(pLeft[i]) != UpCaseAscii(pRight[i])) return false;
  return true;
}

bool StartsWithTextAscii(std::string_view pText, std::string_view pPrefix) {
  return pText.size() >= pPrefix.size() && SameTextAscii(pText.substr(0, pPrefix.size()), pPrefix);
}

bool EndsWithTextAscii(std::string_view pText, std::string_view pSuffix) {
  return pText.size() >= pSuffix.size() &&
         SameTextAscii(pText.substr(pText.size() - pSuffix.size()), pSuffix);
}

namespace {
size_t ValidSequenceLength(std::string_view pText, size_t i);

char32_t DecodeValidSequence(const unsigned char* p, size_t pLength) {
  switch (pLength) {
    case 2: return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3: return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

void AppendCodePoint(std::string& pOut, char32_t pCode) {
  if (pCode < 0x80) {
    pOut += static_cast<char>(pCode);
  } else if (pCode < 0x800) {
    pOut += static_cast<char>(0xC0 | (pCode >> 6));
    pOut += static_cast<char>(0x80 | (pCode & 0x3F));
  } else if (pCode < 0x10000) {
    pOut += static_cast<char>(0xE0 | (pCode >> 12));
    pOut += static_cast<char>(0x80 | ((pCode >> 6) & 0x3F));
    pOut += static_cast<char>(0x80 | (pCode & 0x3F));
  } else {
    pOut += static_cast<char>(0xF0 | (pCode >> 18));
    pOut += static_cast<char>(0x80 | ((pCode >> 12) & 0x3F));
    pOut += static_cast<char>(0x80 | ((pCode >> 6) & 0x3F));
    pOut += static_cast<char>(0x80 | (pCode & 0x3F));
  }
}
}  // namespace

std::string FoldCase(std::string_view pText) {
  std::string lOut;
  lOut.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    if (c < 0x80) {
      lOut += (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
      ++i;
      continue;
    }
    // A byte that is no part of a valid sequence is kept as it is.
    const size_t lLength = ValidSequenceLength(pText, i);
    if (lLength == 0) {
      lOut += pText[i++];
      continue;
    }
    AppendCodePoint(lOut, FoldCodePoint(DecodeValidSequence(reinterpret_cast<const unsigned char*>(pText.data() + i), lLength)));
    i += lLength;
  }
  return lOut;
}

bool SameText(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() == pRight.size() && SameTextAscii(pLeft, pRight)) return true;
  return FoldCase(pLeft) == FoldCase(pRight);
}

bool StartsWithText(std::string_view pText, std::string_view pPrefix) {
  return FoldCase(pText).starts_with(FoldCase(pPrefix));
}

bool TextContains(std::string_view pText, std::string_view pSought, bool pIgnoreCase) {
  if (!pIgnoreCase) return pText.find(pSought) != std::string_view::npos;
  return FoldCase(pText).find(FoldCase(pSought)) != std::string::npos;
}

namespace {
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

std::string Trimmed(std::string_view pText) {
  size_t lStart = 0, lEnd = pText.size();
  while (lStart < lEnd && IsBlankOrControl(pText[lStart])) ++lStart;
  while (lEnd > lStart && IsBlankOrControl(pText[lEnd - 1])) --lEnd;
  return std::string(pText.substr(lStart, lEnd - lStart));
}

// The quoted part that starts at pText[pStart] (a quote): its content with
// doubled quotes made single, and in pEnd the position after the closing
// quote (the end of the text when there is none).
std::string QuotedPart(std::string_view pText, size_t pStart, char pQuote, size_t& pEnd) {
  std::string lContent;
  size_t i = pStart + 1;
  while (i < pText.size()) {
    if (pText[i] == pQuote) {
      if (i + 1 < pText.size() && pText[i + 1] == pQuote) {
        lContent += pQuote;
        i += 2;
        continue;
      }
      pEnd = i + 1;
      return lContent;
    }
    lContent += pText[i++];
  }
  pEnd = pText.size();
  return lContent;
}
}  // namespace

void SplitDelimited(std::string_view pText, std::vector<std::string>& pList, char pDelimiter,
                    uint32_t pFlags, char pQuoteChar) {
  pList.clear();
  const bool lHasQuote = pQuoteChar != '\0';
  size_t i = 0;
  while (i < pText.size()) {
    std::string lItem;
    if (lHasQuote && pText[i] == pQuoteChar) {
      size_t lEnd;
      lItem = QuotedPart(pText, i, pQuoteChar, lEnd);
      if (pFlags & sfKeepQuotes) lItem = pQuoteChar + lItem + pQuoteChar;
      i = lEnd;
    } else {
      // Up to the next delimiter outside quotes; quoted parts stay as written.
      size_t lStart = i;
      while (i < pText.size() && pText[i] != pDelimiter) {
        if (lHasQuote && pText[i] == pQuoteChar) {
          size_t lEnd;
          QuotedPart(pText, i, pQuoteChar, lEnd);
          i = lEnd;
        } else {
          ++i;
        }
      }
      lItem = std::string(pText.substr(lStart, i - lStart));
    }
    if (pFlags & sfTrim) {
      lItem = Trimmed(lItem);
      // Trimming may bring a quoted part to the front: it loses its quotes.
      if (!(pFlags & sfKeepQuotes) && lHasQuote && !lItem.empty() && lItem[0] == pQuoteChar) {
        size_t lEnd;
        std::string lContent = QuotedPart(lItem, 0, pQuoteChar, lEnd);
        lItem = lContent + lItem.substr(lEnd);
      }
    }
    if (!lItem.empty() || !(pFlags & sfDropEmpty)) pList.push_back(std::move(lItem));
    if (i < pText.size() && pText[i] == pDelimiter) {
      if (i + 1 == pText.size() && !(pFlags & sfDropEmpty)) pList.emplace_back();
      ++i;
    }
  }
}

namespace {
// Length of the valid UTF-8 sequence at pText[i], or 0 when it is not one.
size_t ValidSequenceLength(std::string_view pText, size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(pText.data());
  size_t n = pText.size();
  unsigned char c = s[i];
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return (i + 1 < n && (s[i + 1] & 0xC0) == 0x80) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 >= n) return 0;
    unsigned char c1 = s[i + 1];
    if ((c1 & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 3 >= n) return 0;
    unsigned char c1 = s[i + 1];
    if ((c1 & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80 || (s[i + 3] & 0xC0) != 0x80) return 0;
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}
}  // namespace

size_t Utf16Length(std::string_view pText) {
  size_t lUnits = 0;
  for (size_t i = 0; i < pText.size();) {
    size_t lLength = ValidSequenceLength(pText, i);
    if (lLength == 0) {
      ++lUnits;
      ++i;
    } else {
      lUnits += lLength == 4 ? 2 : 1;
      i += lLength;
    }
  }
  return lUnits;
}

bool IsValidUtf8(std::string_view pText) {
  for (size_t i = 0; i < pText.size();) {
    if (static_cast<unsigned char>(pText[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t lLength = ValidSequenceLength(pText, i);
    if (lLength == 0) return false;
    i += lLength;
  }
  return true;
}

void AppendValidUtf8(std::string& pOut, std::string_view pText) {
  size_t lRunStart = 0;
  for (size_t i = 0; i < pText.size();) {
    if (static_cast<unsigned char>(pText[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t lLength = ValidSequenceLength(pText, i);
    if (lLength != 0) {
      i += lLength;
      continue;
    }
    pOut.append(pText.data() + lRunStart, i - lRunStart);
    pOut += "\xEF\xBF\xBD";
    lRunStart = ++i;
  }
  pOut.append(pText.data() + lRunStart, pText.size() - lRunStart);
}

std::string ReplaceTextAscii(std::string_view pText, std::string_view pSought, std::string_view pBy) {
  std::string lOut;
  size_t i = 0;
  while (i < pText.size()) {
    if (!pSought.empty() && StartsWithTextAscii(pText.substr(i), pSought)) {
      lOut += pBy;
      i += pSought.size();
    } else {
      lOut += pText[i++];
    }
  }
  return lOut;
}
