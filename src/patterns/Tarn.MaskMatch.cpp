/*
 * Matches UTF-8 text against masks and literals without building a folded copy of the text. The
 * constructors fold masks and literals to UTF-32; Matches then decodes and folds the text one code
 * point at a time, forwards with NextFolded or backwards with PreviousFolded, and compares.
 * Folding gives one code point for one, so both sides advance in step.
 */
#include "patterns/Tarn.MaskMatch.h"

#include <array>

#include "platform/Tarn.Platform.CaseFolding.h"

namespace {

// Mask wildcards, outside the range of code points.
constexpr char32_t WILDCARD_RUN = 0x110000;   // "*"
constexpr char32_t WILDCARD_ONE = 0x110001;   // "?"
// A byte that is not part of a valid sequence stands for itself.
constexpr char32_t INVALID_BYTE_BASE = 0xDC00;

using TBytePtr = const unsigned char*;

// Only A to Z move, by 32. The mask signs * and ? come out unchanged, so the TMaskMatcher
// constructor still finds them after folding.
constexpr std::array<char32_t, 128> MakeAsciiFold() {
  std::array<char32_t, 128> lTable{};
  for (char32_t c = 0; c < 128; ++c) lTable[c] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return lTable;
}
constexpr std::array<char32_t, 128> ASCII_FOLD = MakeAsciiFold();

bool IsContinuation(unsigned char pByte) { return (pByte & 0xC0) == 0x80; }

// Decodes the code point at p (moving p past it), not folded. An invalid
// byte gives INVALID_BYTE_BASE + the byte and moves one byte.
char32_t DecodeNext(TBytePtr& p, TBytePtr pEnd) {
  unsigned char c = *p;
  if (c < 0x80) {
    ++p;
    return c;
  }
  size_t lLeft = static_cast<size_t>(pEnd - p);
  // C0 and C1 are left out, as they could only begin overlong forms. C3 A4 gives (3 << 6) | 0x24 =
  // 0xE4.
  if (c >= 0xC2 && c <= 0xDF) {
    if (lLeft >= 2 && IsContinuation(p[1])) {
      char32_t lCode = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
      return lCode;
    }
  } else if (c >= 0xE0 && c <= 0xEF) {
    // The length is tested before p[1] and p[2] are read. E0 with a second byte below A0 would be
    // overlong, ED with one above 9F a surrogate; refusing the latter keeps U+DC80 to U+DCFF free
    // for invalid bytes.
    if (lLeft >= 3 && IsContinuation(p[1]) && IsContinuation(p[2]) && !(c == 0xE0 && p[1] < 0xA0) &&
        !(c == 0xED && p[1] > 0x9F)) {
      char32_t lCode = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
      return lCode;
    }
  } else if (c >= 0xF0 && c <= 0xF4) {
    // F0 with a second byte below 90 would be overlong, F4 with one above 8F would pass U+10FFFF,
    // where the wildcard values lie.
    if (lLeft >= 4 && IsContinuation(p[1]) && IsContinuation(p[2]) && IsContinuation(p[3]) &&
        !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] > 0x8F)) {
      char32_t lCode = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                       (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      p += 4;
      return lCode;
    }
  }
  ++p;
  return INVALID_BYTE_BASE + c;
}

bool IsInvalidByte(char32_t pCode) { return pCode >= INVALID_BYTE_BASE + 0x80 && pCode <= INVALID_BYTE_BASE + 0xFF; }

char32_t FoldDecoded(char32_t pCode) {
  if (pCode < 0x80) return ASCII_FOLD[pCode];
  // The values of invalid bytes bypass FoldCodePoint, so that each still equals only itself.
  if (IsInvalidByte(pCode)) return pCode;
  return FoldCodePoint(pCode);
}

// The folded code point at p; p moves past it. ASCII takes one table look-up.
inline char32_t NextFolded(TBytePtr& p, TBytePtr pEnd) {
  if (*p < 0x80) return ASCII_FOLD[*p++];
  return FoldDecoded(DecodeNext(p, pEnd));
}

// The folded code point that ends at p; p moves to its start. A sequence is
// taken only when it is valid and ends exactly at p, as decoding forward
// would have found it; otherwise the last byte stands alone.
inline char32_t PreviousFolded(TBytePtr pBegin, TBytePtr& p) {
  unsigned char c = p[-1];
  if (c < 0x80) {
    --p;
    return ASCII_FOLD[c];
  }
  TBytePtr lStart = p - 1;
  for (int i = 0; i < 3 && lStart > pBegin && IsContinuation(*lStart); ++i) --lStart;
  if (lStart != p - 1) {
    TBytePtr lProbe = lStart;
    // Decodes with p as the end and accepts the result only if it lands on p. In C3 A4 A4 the
    // sequence from C3 stops one byte early, so the last A4 stands alone as U+DCA4.
    char32_t lCode = DecodeNext(lProbe, p);
    if (lProbe == p && !IsInvalidByte(lCode)) {
      p = lStart;
      return FoldDecoded(lCode);
    }
  }
  --p;
  return INVALID_BYTE_BASE + c;
}

TBytePtr Bytes(std::string_view pText) { return reinterpret_cast<TBytePtr>(pText.data()); }

// Walks mask and text together and remembers only the latest star, since a longer run for an
// earlier one could not help where the latest fails. "*ab" on "aab" fails at the second a, then
// starts again with the star holding one a and matches.
bool MatchesOneMask(const char32_t* pMask, size_t pMaskLength, TBytePtr pText, TBytePtr pEnd) {
  size_t m = 0;
  TBytePtr t = pText;
  size_t lStarMask = SIZE_MAX;
  TBytePtr lStarText = nullptr;
  while (t < pEnd) {
    if (m < pMaskLength) {
      if (pMask[m] == WILDCARD_RUN) {
        lStarMask = m++;
        lStarText = t;
        continue;
      }
      TBytePtr lNext = t;
      char32_t c = NextFolded(lNext, pEnd);
      if (pMask[m] == WILDCARD_ONE || pMask[m] == c) {
        t = lNext;
        ++m;
        continue;
      }
    }
    if (lStarMask == SIZE_MAX) return false;
    // The last star takes one more character and the rest is tried again.
    NextFolded(lStarText, pEnd);
    t = lStarText;
    m = lStarMask + 1;
  }
  while (m < pMaskLength && pMask[m] == WILDCARD_RUN) ++m;
  // The text is used up here: stars left in the mask stand for empty runs, any other rest is a
  // mismatch.
  return m == pMaskLength;
}

}  // namespace

char32_t FoldCase(char32_t pCodePoint) { return FoldDecoded(pCodePoint); }

std::u32string FoldText(std::string_view pText) {
  std::u32string lOut;
  lOut.reserve(pText.size());
  TBytePtr p = Bytes(pText), lEnd = p + pText.size();
  while (p < lEnd) lOut += NextFolded(p, lEnd);
  return lOut;
}

bool SameTextFolded(std::string_view pLeft, std::string_view pRight) {
  TBytePtr l = Bytes(pLeft), lEnd = l + pLeft.size();
  TBytePtr r = Bytes(pRight), rEnd = r + pRight.size();
  while (l < lEnd && r < rEnd)
    if (NextFolded(l, lEnd) != NextFolded(r, rEnd)) return false;
  return l == lEnd && r == rEnd;
}

TMaskMatcher::TMaskMatcher(std::string_view pMasks) {
  size_t lStart = 0;
  for (;;) {
    size_t lEnd = pMasks.find(';', lStart);
    std::string_view lMask = pMasks.substr(lStart, lEnd == std::string_view::npos ? lEnd : lEnd - lStart);
    if (!lMask.empty()) {
      // Folding comes before the wildcards are put in, so that their values above U+10FFFF are not
      // sent through it.
      std::u32string lFolded = FoldText(lMask);
      for (char32_t& c : lFolded) {
        if (c == U'*') c = WILDCARD_RUN;
        else if (c == U'?') c = WILDCARD_ONE;
      }
      fAlternatives.push_back(std::move(lFolded));
    }
    if (lEnd == std::string_view::npos) break;
    lStart = lEnd + 1;
  }
}

// A matcher without alternatives, default-made or built from ";" alone, matches nothing.
bool TMaskMatcher::Matches(std::string_view pText) const {
  TBytePtr lText = Bytes(pText), lEnd = lText + pText.size();
  for (const std::u32string& lMask : fAlternatives) {
    size_t lLength = lMask.size();
    for (;;) {
      if (MatchesOneMask(lMask.data(), lLength, lText, lEnd)) return true;
      // "x.*" also stands for "x" without an extension.
      if (lLength < 2 || lMask[lLength - 1] != WILDCARD_RUN || lMask[lLength - 2] != U'.') break;
      // Drops the ".*" and tries again, once for each such ending: "*.*" is tried whole and then
      // as "*".
      lLength -= 2;
    }
  }
  return false;
}

bool MatchesMaskFolded(std::string_view pText, std::string_view pMasks) {
  return TMaskMatcher(pMasks).Matches(pText);
}

TLiteralMatcher::TLiteralMatcher(std::string_view pLiteral, TLiteralTest pTest)
    : fLiteral(FoldText(pLiteral)), fTest(pTest) {}

bool TLiteralMatcher::Matches(std::string_view pText) const {
  TBytePtr lBegin = Bytes(pText), lEnd = lBegin + pText.size();
  const char32_t* lLiteral = fLiteral.data();
  const size_t lLength = fLiteral.size();
  if (lLength == 0) return true;
  switch (fTest) {
    case TLiteralTest::ltBeginsWith: {
      TBytePtr p = lBegin;
      for (size_t i = 0; i < lLength; ++i)
        if (p >= lEnd || NextFolded(p, lEnd) != lLiteral[i]) return false;
      return true;
    }
    case TLiteralTest::ltEndsWith: {
      // Reads backwards from the end, so the cost follows the length of the literal and not that
      // of the text.
      TBytePtr p = lEnd;
      for (size_t i = lLength; i > 0; --i)
        if (p <= lBegin || PreviousFolded(lBegin, p) != lLiteral[i - 1]) return false;
      return true;
    }
    case TLiteralTest::ltContains: {
      const char32_t lFirst = lLiteral[0];
      for (TBytePtr lStart = lBegin; lStart < lEnd;) {
        TBytePtr p = lStart;
        char32_t c = NextFolded(p, lEnd);
        // Kept before p runs on: the next try starts one whole code point later, not after the
        // part already compared. "aab" in "aaab" fails at 0 and is found at 1.
        TBytePtr lNextStart = p;
        if (c == lFirst) {
          size_t i = 1;
          while (i < lLength && p < lEnd && NextFolded(p, lEnd) == lLiteral[i]) ++i;
          if (i == lLength) return true;
        }
        lStart = lNextStart;
      }
      return false;
    }
  }
  return false;
}
