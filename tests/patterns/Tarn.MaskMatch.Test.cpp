/*
 * Checks wildcard masks and plain literal tests on UTF-8 text with case ignored. Tables of text,
 * pattern and wanted answer run through loops that label each row with SCOPED_TRACE, so a failed
 * expectation names its row and the later rows still run. The first table goes through both
 * TMaskMatcher and MatchesMaskFolded to keep the two in step. Characters beyond ASCII are spelled
 * as byte escapes in shared constants, which keeps the tables independent of the encoding of the
 * source.
 */
#include "patterns/Tarn.MaskMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string A_UMLAUT_UPPER = "\xC3\x84";  // U+00C4
const std::string A_UMLAUT = "\xC3\xA4";        // U+00E4
const std::string KELVIN = "\xE2\x84\xAA";      // U+212A, folds to "k"
const std::string EURO = "\xE2\x82\xAC";        // U+20AC
const std::string GRINNING = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
const std::string SHARP_S = "\xC3\x9F";         // U+00DF, folds to itself (simple folding)
// Greek: upper SIGMA ALPHA SIGMA, and lower sigma alpha final-sigma.
const std::string GREEK_UPPER = "\xCE\xA3\xCE\x91\xCE\xA3";
// The last letter is U+03C2, a different code point from the U+03C3 at the front, yet both must
// match the capital U+03A3.
const std::string GREEK_LOWER = "\xCF\x83\xCE\xB1\xCF\x82";

struct TMaskCase {
  std::string Text;
  // Several masks may stand here, parted by ";", and one that fits is enough.
  std::string Mask;
  bool Expected;
};

TEST(MaskMatchTest, Masks) {
  // Where a hex escape is followed by "b" the literal is split in two, because "\xFFb" would be
  // read as one longer escape. The rows with several stars need retries: "mississippi" fits
  // "m*i*s*p?" only with the last "p", which leaves the final "i" for "?".
  const std::vector<TMaskCase> lCases = {
      // Case folding, ASCII and beyond.
      {"a.txt", "*.TXT", true},
      {"A.TXT", "*.txt", true},
      {A_UMLAUT_UPPER + "RGER.TXT", "*" + A_UMLAUT + "rger*", true},
      {A_UMLAUT + "rger.txt", A_UMLAUT_UPPER + "RGER.TXT", true},
      {KELVIN + "ELVIN", "kelvin", true},
      {GREEK_UPPER, GREEK_LOWER, true},  // final sigma folds like sigma
      {"STRASSE", "stra" + SHARP_S + "e", false},  // simple folding does not expand
      // "?" is one character, however many bytes.
      {"abc", "a?c", true},
      {"a" + A_UMLAUT + "c", "a?c", true},
      {"a" + EURO + "c", "a?c", true},
      {"ac", "a?c", false},
      {"abbc", "a?c", false},
      // "*" runs across dots and delimiters, and may be empty.
      {"", "*", true},
      {"abc", "*", true},
      {"/a/b/KERNEL32.dll", "*/b/*.DLL", true},
      {"/a/c/KERNEL32.dll", "*/b/*.DLL", false},
      {"abcabd", "*abd", true},
      {"mississippi", "*sip*", true},
      {"mississippi", "m*i*s*p?", true},
      {"aaa", "*a*a*a*a", false},
      {"a.txt", "*.tx", false},
      // Alternatives.
      {"a.bak", "*.tmp;*.bak", true},
      {"a.tmp", "*.tmp;*.bak", true},
      {"a.doc", "*.tmp;*.bak", false},
      {"a.tmp", ";;*.tmp;", true},
      {"x", "", false},
      {"", "", false},
      {"", ";", false},
      // A trailing ".*" also matches no extension.
      {"README", "*.*", true},
      {"a.b", "*.*", true},
      {"data", "data*.*", true},
      {"/d/README", "/d/*.*.*", true},
      {"/e/README", "/d/*.*.*", false},
      {"README", "*.", false},
      // Bytes that are not UTF-8 stand for themselves.
      {"a\xFF" "b", "a?b", true},
      {"a\xFF" "b", "a\xFF" "B", true},
      {"a\xFE" "b", "a\xFF" "b", false},
      {"a\xC3" "b", "A?B", true},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("\"" + c.Text + "\" against \"" + c.Mask + "\"");
    // The same row goes to a matcher object and to the single call, and both must give the same
    // answer.
    EXPECT_EQ(TMaskMatcher(c.Mask).Matches(c.Text), c.Expected);
    EXPECT_EQ(MatchesMaskFolded(c.Text, c.Mask), c.Expected);
  }
}

struct TLiteralCase {
  std::string Literal;
  TLiteralTest Test;
  std::string Text;
  bool Expected;
};

constexpr TLiteralTest CONTAINS = TLiteralTest::ltContains;
constexpr TLiteralTest BEGINS = TLiteralTest::ltBeginsWith;
constexpr TLiteralTest ENDS = TLiteralTest::ltEndsWith;

TEST(MaskMatchTest, LiteralTests) {
  // Byte lengths decide nothing here: the Kelvin sign takes three bytes and still matches the
  // one-byte "k". In "ababd" the search for "abd" fails at the third character and must start
  // again from there. The cut-off sequence "\xE2\x82" does not swallow the "b" after it.
  const std::vector<TLiteralCase> lCases = {
      {".tmp", ENDS, "A.TMP", true},
      {".tmp", ENDS, "a.tmp.bak", false},
      {".tmp", ENDS, "tmp", false},
      {A_UMLAUT + "rger.txt", ENDS, A_UMLAUT_UPPER + "RGER.TXT", true},
      {EURO, ENDS, "x" + EURO, true},
      {"k", ENDS, "mar" + KELVIN, true},
      {"abc", ENDS, "\xFF" "abc", true},
      {"b", ENDS, "\xE2\x82" "b", true},
      {EURO, ENDS, "\xAC", false},
      {"\xAC", ENDS, EURO, false},  // a lone byte never matches part of a character
      {"\xAC", ENDS, "x\xAC", true},
      {"temp", BEGINS, "TEMPfile", true},
      {A_UMLAUT, BEGINS, A_UMLAUT_UPPER + "x", true},
      {"ab", BEGINS, "a", false},
      {"ab", BEGINS, "xab", false},
      {A_UMLAUT + "rger", CONTAINS, "DER " + A_UMLAUT_UPPER + "RGER.TXT", true},
      {"abd", CONTAINS, "ababd", true},
      {"ss", CONTAINS, "a" + SHARP_S + "b", false},
      {"k", CONTAINS, KELVIN, true},
      {"  ", CONTAINS, "a  b", true},
      {"  ", CONTAINS, "a b", false},
      {"word", CONTAINS, "wor", false},
      {"x", CONTAINS, "", false},
  };
  for (const auto& c : lCases) {
    // The kind of test shows up in the trace as its number in the enum.
    SCOPED_TRACE("\"" + c.Literal + "\" " + std::to_string(int(c.Test)) + " in \"" + c.Text + "\"");
    EXPECT_EQ(TLiteralMatcher(c.Literal, c.Test).Matches(c.Text), c.Expected);
  }
}

TEST(MaskMatchTest, FoldingAndEquality) {
  EXPECT_EQ(FoldCase(U'A'), U'a');
  EXPECT_EQ(FoldCase(0x00C4), char32_t(0x00E4));
  EXPECT_EQ(FoldCase(0x212A), U'k');
  // Simple folding maps one character to one character, so the capital goes to the small letter
  // and not to "ss".
  EXPECT_EQ(FoldCase(0x1E9E), char32_t(0x00DF));  // capital sharp s
  EXPECT_TRUE(SameTextFolded(A_UMLAUT_UPPER + "RGER", A_UMLAUT + "rger"));
  // Tried in both orders, so that a text which is merely the beginning of the other never passes
  // as equal.
  EXPECT_FALSE(SameTextFolded("abc", "abcd"));
  EXPECT_FALSE(SameTextFolded("abcd", "abc"));
}


TEST(MaskMatchTest, MatchesMaskFoldedTable) {
  struct TCase {
    std::string Text;
    std::string Masks;
    bool Expected;
  };
  // With "*?b" on "a", euro sign, "b" the star takes "a" and "?" takes the three euro bytes as
  // one. An empty text is matched by "*" but not by "?", which needs a character.
  const std::vector<TCase> lCases = {
      {"file.txt", "*", true},
      {"", "*", true},
      {"file.txt", "*.txt", true},
      {"file.txt", "*.doc", false},
      {"file.txt", "file.txt", true},
      {"file.txt", "file", false},
      {"file", "file.txt", false},
      {"file.txt", "f*", true},
      {"file.txt", "*e*", true},
      {"file.txt", "f*.t?t", true},
      {"abcabd", "*abd", true},
      {"aXbYc", "a*b*c", true},
      {"abc", "a*d", false},
      {"abc", "abc*", true},
      {"abc", "abc**", true},
      {"a.txt", "?.txt", true},
      {"ab.txt", "?.txt", false},
      {".txt", "?.txt", false},
      {"", "?", false},
      {"ab", "??", true},
      {"ab", "???", false},
      // Without case for ASCII letters.
      {"FILE.TXT", "*.txt", true},
      {"file.txt", "*.TXT", true},
      {"File.Txt", "fILE.tXT", true},
      // Letters only: '[' and '{' differ by the same bit as 'A' and 'a'.
      {"[", "{", false},
      {"@", "`", false},
      // "?" is one character, however many bytes it takes.
      {A_UMLAUT + ".txt", "?.txt", true},
      {EURO + ".txt", "?.txt", true},
      {GRINNING + ".txt", "?.txt", true},
      {A_UMLAUT + "b.txt", "?.txt", false},
      {EURO, "??", false},
      {EURO + "x", "??", true},
      {"x" + EURO, "x?", true},
      {A_UMLAUT + EURO + GRINNING, "???", true},
      {A_UMLAUT + EURO + GRINNING, "????", false},
      {"a" + EURO + "b", "*?b", true},
      {"a" + EURO + "b", "a?*", true},
      // Several masks.
      {"file.doc", "*.txt;*.doc", true},
      {"file.txt", "*.txt;*.doc", true},
      {"file.pdf", "*.txt;*.doc", false},
      {"readme", "*.txt;readme", true},
      // Empty masks match nothing, not even an empty name.
      {"file.txt", "", false},
      {"", "", false},
      {"file.txt", ";", false},
      {"file.txt", "*.doc;;", false},
      {"", ";;", false},
      {"file.txt", ";*.txt", true},
      {"file.txt", "*.doc;;*.txt", true},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("\"" + c.Text + "\" against \"" + c.Masks + "\"");
    EXPECT_EQ(MatchesMaskFolded(c.Text, c.Masks), c.Expected);
  }
}

TEST(MaskMatchTest, QuestionMarkAfterStarCountsCharacters) {
  // "*??.txt" asks for two characters before ".txt"; "€.txt" has one.
  EXPECT_FALSE(MatchesMaskFolded(EURO + ".txt", "*??.txt"));
  // Counting bytes would go wrong here: the star could take the first of the four bytes and the
  // three "?" the other three.
  EXPECT_FALSE(MatchesMaskFolded(GRINNING + ".txt", "*???.txt"));
  // The same trap before a literal inside the mask: one euro sign cannot fill two places in front
  // of "c".
  EXPECT_FALSE(MatchesMaskFolded(EURO + "ca", "*??c*"));
}

}  // namespace
