// File masks and literal tests on UTF-8 text that compare letters without
// case, by Unicode simple case folding (the same for every locale). Masks and
// literals are prepared once; matching allocates nothing, since it runs once
// per item of walks over millions of files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The simple case folding of one code point (U+00C4 and U+00E4 both give
// U+00E4; the Kelvin sign gives "k").
char32_t FoldCase(char32_t pCodePoint);

// The code points of pText, case-folded. A byte that is not part of a valid
// UTF-8 sequence stands for itself: it gives a code point of its own
// (U+DC80..U+DCFF) that only the same byte matches.
std::u32string FoldText(std::string_view pText);

// Whether the two texts are equal when folded.
bool SameTextFolded(std::string_view pLeft, std::string_view pRight);

// A file mask: "*" matches any run of characters (also none, also across
// delimiters and dots), "?" exactly one character; several masks separated
// by ";" are alternatives and empty alternatives are ignored. A mask that
// ends in ".*" also matches what the mask without it matches, so "*.*"
// matches every text and "data*.*" also matches "data" without an extension.
class TMaskMatcher {
 public:
  TMaskMatcher() = default;
  explicit TMaskMatcher(std::string_view pMasks);
  bool Matches(std::string_view pText) const;

 private:
  // Folded code points; the wildcards are values no text can give.
  std::vector<std::u32string> fAlternatives;
};

// Whether pText matches one of the ";"-separated masks in pMasks. Prepares
// the mask on every call: for one-off tests only.
bool MatchesMaskFolded(std::string_view pText, std::string_view pMasks);

enum class TLiteralTest : uint8_t { ltContains, ltBeginsWith, ltEndsWith };

// A case-insensitive contains, begins-with or ends-with test for one literal.
class TLiteralMatcher {
 public:
  TLiteralMatcher() = default;
  TLiteralMatcher(std::string_view pLiteral, TLiteralTest pTest);
  bool Matches(std::string_view pText) const;
  TLiteralTest Test() const { return fTest; }

 private:
  std::u32string fLiteral;
  TLiteralTest fTest = TLiteralTest::ltContains;
};
