/*
 * Folds case one code point at a time and rebuilds the text as UTF-8. FoldCase takes ASCII on a
 * short path, and sends other characters through Utf8SequenceLength, DecodeValidSequence,
 * FoldCodePoint and AppendCodePoint in that order. The decoder does no checks of its own and
 * relies on the length test before it.
 */
#include "platform/Tarn.Platform.CaseFolding.h"

#include <utf8proc.h>

char32_t FoldCodePoint(char32_t pCode) {
  if (pCode < 0x80) return (pCode >= 'A' && pCode <= 'Z') ? pCode + 32 : pCode;
  if (pCode > 0x10FFFF) return pCode;
  // utf8proc folds fully (C and F). A single code point is the simple folding
  // as well; where the full folding is longer ("ss" for U+1E9E), the simple
  // one is the lower case, except for U+0130, which has no simple folding.
  utf8proc_int32_t lFolded[4];
  int lBoundClass = 0;
  utf8proc_ssize_t lCount = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(pCode), lFolded, 4,
                                                    UTF8PROC_CASEFOLD, &lBoundClass);
  // A count other than 1 means the full folding is no single code point. U+1E9E gives two and
  // falls through to its lower case U+00DF; U+0130 has to leave before that, since its lower case
  // is a plain "i".
  if (lCount == 1) return static_cast<char32_t>(lFolded[0]);
  if (pCode == 0x130) return pCode;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(pCode)));
}

char UpCaseAscii(char pChar) { return (pChar >= 'a' && pChar <= 'z') ? char(pChar - 32) : pChar; }

bool SameTextAscii(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i)
    if (UpCaseAscii(pLeft[i]) != UpCaseAscii(pRight[i])) return false;
  return true;
}

// The caller must pass an i inside the text, as s[i] is read unchecked. A sequence cut off by the
// end of the text gives 0.
size_t Utf8SequenceLength(std::string_view pText, size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(pText.data());
  size_t n = pText.size();
  unsigned char c = s[i];
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII. Continuation
  // bytes 80 to BF match no branch and end at the last return.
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
    // F0 followed by less than 90 would be an overlong form of a code point below U+10000; F4
    // followed by more than 8F would exceed U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

namespace {

// Joins the payload bits, with pLength being 2, 3 or 4. C3 89 gives (3 << 6) | 9 = C9, which folds
// to E9 and is written back as C3 A9.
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

// The result may be shorter or longer than pText, so byte positions in one do not apply to the
// other: U+023A takes two bytes and its folding U+2C65 three.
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
    const size_t lLength = Utf8SequenceLength(pText, i);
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
  // Spares the two folded copies when the texts differ only in ASCII case. Different sizes prove
  // nothing here, so they go on to the full comparison.
  if (pLeft.size() == pRight.size() && SameTextAscii(pLeft, pRight)) return true;
  return FoldCase(pLeft) == FoldCase(pRight);
}
