/*
 * These helpers test, split, measure and repair text held as UTF-8 bytes, and keep no state
 * between calls. The ASCII tests compare slices of equal size, while the Unicode ones fold both
 * sides before they search. SplitDelimited makes one pass with an index and leaves each quoted
 * stretch to QuotedPart, which tells it where to resume. The UTF-8 functions step through the text
 * by Utf8SequenceLength, whose 0 marks a byte that belongs to no valid sequence.
 */
#include "patterns/Tarn.StringUtils.h"

#include <cstring>
#include <vector>


std::string UpperCaseAscii(std::string_view pText) {
  std::string lOut(pText);
  for (char& c : lOut) c = UpCaseAscii(c);
  return lOut;
}

bool StartsWithTextAscii(std::string_view pText, std::string_view pPrefix) {
  return pText.size() >= pPrefix.size() && SameTextAscii(pText.substr(0, pPrefix.size()), pPrefix);
}

bool EndsWithTextAscii(std::string_view pText, std::string_view pSuffix) {
  // The size test has to come first: the subtraction is unsigned, so a longer suffix would wrap to
  // a huge offset, on which substr throws.
  return pText.size() >= pSuffix.size() &&
         SameTextAscii(pText.substr(pText.size() - pSuffix.size()), pSuffix);
}

bool StartsWithText(std::string_view pText, std::string_view pPrefix) {
  // Sizes are not compared before folding, because folding can change the byte count: the Kelvin
  // sign takes three bytes, its folded "k" one.
  return FoldCase(pText).starts_with(FoldCase(pPrefix));
}

bool TextContains(std::string_view pText, std::string_view pSought, bool pIgnoreCase) {
  if (!pIgnoreCase) return pText.find(pSought) != std::string_view::npos;
  return FoldCase(pText).find(FoldCase(pSought)) != std::string::npos;
}

namespace {
// Without the cast, a signed char would make bytes from 0x80 up negative, and parts of UTF-8
// characters would be trimmed as blanks.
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
      // A doubled quote must be recognised before a closing one: "a""b",c gives a"b and pEnd 6,
      // the position of the comma.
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
          // Only the end position matters here; jumping to it keeps a delimiter inside the quotes
          // from ending the item, so x"a,b",c splits into x"a,b" and c.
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
        // Text behind the closing quote stays in the item: a blank followed by "a,b"x is trimmed,
        // lEnd becomes 5, and the result is a,bx.
        lItem = lContent + lItem.substr(lEnd);
      }
    }
    if (!lItem.empty() || !(pFlags & sfDropEmpty)) pList.push_back(std::move(lItem));
    if (i < pText.size() && pText[i] == pDelimiter) {
      // The loop ends once the last delimiter is passed, so the empty item behind it is added
      // here: "a," gives "a" and "", while an empty text gives no item.
      if (i + 1 == pText.size() && !(pFlags & sfDropEmpty)) pList.emplace_back();
      ++i;
    }
  }
}


size_t Utf16Length(std::string_view pText) {
  size_t lUnits = 0;
  for (size_t i = 0; i < pText.size();) {
    size_t lLength = Utf8SequenceLength(pText, i);
    if (lLength == 0) {
      ++lUnits;
      ++i;
    } else {
      // A four-byte sequence encodes a code point above U+FFFF, which UTF-16 writes as a surrogate
      // pair.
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
    size_t lLength = Utf8SequenceLength(pText, i);
    if (lLength == 0) return false;
    i += lLength;
  }
  return true;
}

void AppendValidUtf8(std::string& pOut, std::string_view pText) {
  // Start of the stretch not yet copied; valid text is appended in whole runs, not byte by byte.
  size_t lRunStart = 0;
  for (size_t i = 0; i < pText.size();) {
    // Every line of a list passes here: ASCII is passed over eight bytes at a time.
    uint64_t lEight;
    if (i + sizeof lEight <= pText.size()) {
      // memcpy allows the read at an address that is not aligned for a 64-bit integer.
      std::memcpy(&lEight, pText.data() + i, sizeof lEight);
      if ((lEight & 0x8080808080808080ULL) == 0) {
        i += sizeof lEight;
        continue;
      }
    }
    if (static_cast<unsigned char>(pText[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t lLength = Utf8SequenceLength(pText, i);
    if (lLength != 0) {
      i += lLength;
      continue;
    }
    pOut.append(pText.data() + lRunStart, i - lRunStart);
    pOut += "\xEF\xBF\xBD";
    // Just the one bad byte is skipped, so each gets its own U+FFFD, matching the count of
    // Utf16Length.
    lRunStart = ++i;
  }
  pOut.append(pText.data() + lRunStart, pText.size() - lRunStart);
}

std::string ReplaceTextAscii(std::string_view pText, std::string_view pSought, std::string_view pBy) {
  std::string lOut;
  size_t i = 0;
  while (i < pText.size()) {
    // An empty pSought would match everywhere without advancing i, and the loop would never end.
    // Inserted text is not searched again: "aa" replaced by "a" turns "aaa" into "aa".
    if (!pSought.empty() && StartsWithTextAscii(pText.substr(i), pSought)) {
      lOut += pBy;
      i += pSought.size();
    } else {
      lOut += pText[i++];
    }
  }
  return lOut;
}
