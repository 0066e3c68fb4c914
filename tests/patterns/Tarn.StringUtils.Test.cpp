/*
 * Runs tables of inputs and expected results through the text helpers: UTF-8 checking and repair,
 * UTF-16 length, comparing, searching, case folding and splitting. One table of broken and sound
 * UTF-8 drives both the validity test and the repair test, and the repair test ties the UTF-16
 * count to the repaired text, so the three functions have to agree on what an invalid byte is.
 * Text beyond ASCII is spelled as byte escapes, which keeps the expected bytes independent of the
 * encoding of the source. Traces name the row that failed, in hex where a text may not be valid
 * UTF-8.
 */
#include "patterns/Tarn.StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// U+FFFD REPLACEMENT CHARACTER.
const std::string REPLACEMENT = "\xEF\xBF\xBD";

const std::string A_UMLAUT = "\xC3\xA4";          // U+00E4, two bytes
const std::string EURO = "\xE2\x82\xAC";          // U+20AC, three bytes
const std::string GRINNING = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

// Gives two capital hex digits and a blank for each byte, so "\xC3\xA4" becomes "C3 A4 ". Broken
// UTF-8 stays readable in a failure message that way.
std::string Hex(const std::string& pText) {
  static const char* DIGITS = "0123456789ABCDEF";
  std::string lOut;
  // The loop variable has to be unsigned: where char is signed, a byte from 0x80 up would be
  // negative, and c >> 4 would index before the start of DIGITS.
  for (unsigned char c : pText) {
    lOut += DIGITS[c >> 4];
    lOut += DIGITS[c & 0xF];
    lOut += ' ';
  }
  return lOut;
}

TEST(StringUtilsTest, Utf16Length) {
  struct TCase {
    std::string Text;
    size_t Expected;
  };
  // Code points beyond U+FFFF count two units and each invalid byte counts one. The mixed row adds
  // up to 1 + 1 + 1 + 2 + 1 = 6. Literals such as "a\x80" "b" are split because a hex escape takes
  // every hex digit that follows, and "b" is one.
  const std::vector<TCase> lCases = {
      {"", 0},
      {"abc", 3},
      {A_UMLAUT, 1},
      {EURO, 1},
      {GRINNING, 2},
      {"a" + A_UMLAUT + EURO + GRINNING + "z", 6},
      {"\xFF", 1},
      {"a\x80" "b", 3},
      {"\xC0\xAF", 2},              // overlong "/"
      {"\xE0\x80\xAF", 3},          // overlong "/" in three bytes
      {"\xF0\x80\x80\xAF", 4},      // overlong "/" in four bytes
      {"\xED\xA0\x80", 3},          // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", 4},      // beyond U+10FFFF
      {"\xE2\x82", 2},              // truncated three-byte sequence
      {"\xF0\x9F\x98", 3},          // truncated four-byte sequence
      {"\xE2\x82" "a", 3},          // sequence cut short by an ASCII letter
      {"\xC3", 1},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(Hex(c.Text));
    EXPECT_EQ(Utf16Length(c.Text), c.Expected);
  }
}

// Each case gives the input and its text after AppendValidUtf8; the input is
// valid exactly when both are the same.
struct TRepairCase {
  std::string Text;
  std::string Repaired;
};

// The table is built on the first call, which comes from a running test, so the namespace strings
// it joins are initialised by then. The reference stays valid because the vector is static.
const std::vector<TRepairCase>& RepairCases() {
  // Rows come in pairs around the limits: U+D7FF is kept while the surrogate next to it turns into
  // three replacements, and U+10FFFF is kept while F4 90 80 80 turns into four. After a sequence
  // cut short, reading resumes at the next byte: E2 82 "a" gives two replacements and the letter.
  static const std::vector<TRepairCase> lCases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {A_UMLAUT + EURO + GRINNING, A_UMLAUT + EURO + GRINNING},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},          // U+FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},          // U+D7FF, just below the surrogates
      {"a\xFF" "b", "a" + REPLACEMENT + "b"},
      {"\x80", REPLACEMENT},
      {"\xC0\xAF", REPLACEMENT + REPLACEMENT},
      {"\xC1\xBF", REPLACEMENT + REPLACEMENT},
      {"\xE0\x80\xAF", REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"\xF0\x80\x80\xAF", REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"\xED\xA0\x80", REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"\xED\xBF\xBF", REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"\xF4\x90\x80\x80", REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"\xF5\x80\x80\x80", REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"x\xE2\x82", "x" + REPLACEMENT + REPLACEMENT},
      {"\xC3", REPLACEMENT},
      {"\xE2\x82" "a" + EURO, REPLACEMENT + REPLACEMENT + "a" + EURO},
      {EURO + "\xF0\x9F\x98", EURO + REPLACEMENT + REPLACEMENT + REPLACEMENT},
  };
  return lCases;
}

TEST(StringUtilsTest, IsValidUtf8) {
  for (const auto& c : RepairCases()) {
    SCOPED_TRACE(Hex(c.Text));
    // The expected answer is derived from the row, so a new row needs no flag of its own.
    EXPECT_EQ(IsValidUtf8(c.Text), c.Text == c.Repaired);
  }
}

TEST(StringUtilsTest, AppendValidUtf8ReplacesEachInvalidByte) {
  for (const auto& c : RepairCases()) {
    SCOPED_TRACE(Hex(c.Text));
    std::string lOut;
    AppendValidUtf8(lOut, c.Text);
    // Comparing the hex forms makes a failure print the bytes instead of broken text.
    EXPECT_EQ(Hex(lOut), Hex(c.Repaired));
    // Repaired text has to pass the check itself, whatever the input was.
    EXPECT_TRUE(IsValidUtf8(lOut));
    // Each invalid byte stands for one U+FFFD in both functions.
    EXPECT_EQ(Utf16Length(lOut), Utf16Length(c.Text));
  }
}

// Two calls in a row show that the target is extended, not replaced, and that an earlier repair is
// left alone by the next call.
TEST(StringUtilsTest, AppendValidUtf8KeepsWhatIsAlreadyThere) {
  std::string lOut = "prefix:";
  AppendValidUtf8(lOut, "a\xFF");
  AppendValidUtf8(lOut, EURO);
  EXPECT_EQ(lOut, "prefix:a" + REPLACEMENT + EURO);
}


TEST(StringUtilsTest, TextContains) {
  struct TCase {
    std::string Text;
    std::string Sought;
    bool IgnoreCase;
    bool Expected;
  };
  // An empty sought text is found in any text here, even in an empty one. "[" and "{" differ by
  // 0x20 just as "A" and "a" do, so a comparison that merely ignores that bit would wrongly match
  // "a[b" with "a{b".
  const std::vector<TCase> lCases = {
      {"Hello World", "World", false, true},
      {"Hello World", "world", false, false},
      {"Hello World", "world", true, true},
      {"Hello World", "HELLO W", true, true},
      {"Hello World", "Worlds", true, false},
      {"Hello", "", false, true},
      {"", "", true, true},
      {"", "a", true, false},
      {"a[b", "a{b", true, false},
      {"Stra" + A_UMLAUT + "e", A_UMLAUT, true, true},
      // Letters beyond ASCII compare without case too: a path with the
      // archive in capitals, "\u00C4RGER.ZIP", holds "\u00e4rger.zip".
      {"/data/\xC3\x84RGER.ZIP/sub/file.txt", "\xC3\xA4rger.zip", true, true},
      {"/data/\xC3\x84RGER.ZIP/sub/file.txt", "\xC3\xA4rger.zip", false, false},
      {"C:\\Backup\\Archive.Zip\\x", ".zip", true, true},
      {"/data/archive.zip", ".zip", true, true},
      {"/data/archive.zi", ".zip", true, false},
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86", true, true},  // Greek
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "\xD0\xBC\xD0\xBE\xD1\x81", true, true},  // Cyrillic
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("\"" + c.Sought + "\" in \"" + c.Text + "\"" + (c.IgnoreCase ? " ignoring case" : ""));
    EXPECT_EQ(TextContains(c.Text, c.Sought, c.IgnoreCase), c.Expected);
  }
}

TEST(StringUtilsTest, SameTextAscii) {
  struct TCase {
    std::string Left, Right;
    bool Expected;
  };
  // "@" and "`" are also 0x20 apart without being letters, like "[" and "{", so the comparison
  // must check for the letter range before it ignores case.
  const std::vector<TCase> lCases = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "ABC", true},
      {"MiXeD", "mIxEd", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"[", "{", false},
      {"@", "`", false},
      {"z", "Z", true},
      {A_UMLAUT, A_UMLAUT, true},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("\"" + c.Left + "\" vs \"" + c.Right + "\"");
    EXPECT_EQ(SameTextAscii(c.Left, c.Right), c.Expected);
    // The swapped call checks that the order of the arguments does not matter, for instance when
    // one text is the beginning of the other.
    EXPECT_EQ(SameTextAscii(c.Right, c.Left), c.Expected);
  }
}

TEST(StringUtilsTest, FoldCase) {
  struct TCase {
    std::string Text, Expected;
  };
  // Folding can change the length in bytes: capital sharp s takes three bytes and its folded form
  // two, so an offset into the folded text need not fit the original. In the row with invalid
  // bytes, the stray C3 must not swallow the "B" after it, which still folds.
  const std::vector<TCase> lCases = {
      {"", ""},
      {"ABC xyz 09", "abc xyz 09"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // \u00C4\u00D6\u00DC
      {"\xC3\x9F", "\xC3\x9F"},                                  // sharp s folds simply to itself
      {"\xCE\xA3", "\xCF\x83"},                                  // capital sigma
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s
      {"A\xFF\xC3" "B", "a\xFF\xC3" "b"},                               // invalid bytes stay
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, four bytes
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FoldCase(c.Text), c.Expected);
  }
  // Both the umlaut and the ASCII letters differ in case here; the next check makes sure that the
  // umlaut is not taken for a plain "A".
  EXPECT_TRUE(SameText("\xC3\x84rger", "\xC3\xA4RGER"));
  EXPECT_FALSE(SameText("\xC3\x84rger", "Arger"));
  EXPECT_TRUE(StartsWithText("\xC3\x84rger/x", "\xC3\xA4RGER"));
}

TEST(StringUtilsTest, SplitDelimited) {
  struct TCase {
    std::string Text;
    char Delimiter;
    uint32_t Flags;
    // '\0' turns quoting off, so that quotes are ordinary text.
    char Quote;
    std::vector<std::string> Expected;
  };
  using V = std::vector<std::string>;
  // Empty text gives no items, but a lone delimiter gives two empty ones. A quote in the middle of
  // an item is plain text, so x"a,b"y stays unquoted and keeps its quotes, though its comma does
  // not split it. Without sfTrim a closing quote ends the item, and "a"x gives "a" and "x". sfTrim
  // also removes control characters such as \x01 and leaves empty items in place; sfDropEmpty
  // removes those.
  const std::vector<TCase> lCases = {
      // Column lists: delimiter ",", the double quote, no flags.
      {"", ',', 0, '"', V{}},
      {"NAME", ',', 0, '"', V{"NAME"}},
      {"NAME,SIZE,EXTENSION", ',', 0, '"', V{"NAME", "SIZE", "EXTENSION"}},
      {"NAME,\"Size, on disk\",MD5", ',', 0, '"', V{"NAME", "Size, on disk", "MD5"}},
      {"NAME,", ',', 0, '"', V{"NAME", ""}},
      {"NAME, SIZE", ',', 0, '"', V{"NAME", " SIZE"}},
      {"a,,b", ',', 0, '"', V{"a", "", "b"}},
      {",", ',', 0, '"', V{"", ""}},
      {",,", ',', 0, '"', V{"", "", ""}},
      {"\"say \"\"hi\"\"\",b", ',', 0, '"', V{"say \"hi\"", "b"}},
      {"\"open,end", ',', 0, '"', V{"open,end"}},
      {"\"a\"x,b", ',', 0, '"', V{"a", "x", "b"}},
      {"x\"a,b\"y,z", ',', 0, '"', V{"x\"a,b\"y", "z"}},
      // Flags: keep quotes, trim, drop empty items.
      {"\"a,b\",c", ',', sfKeepQuotes, '"', V{"\"a,b\"", "c"}},
      {" a , b ,", ',', sfTrim, '"', V{"a", "b", ""}},
      {" a , b ,", ',', sfTrim | sfDropEmpty, '"', V{"a", "b"}},
      {"a,,b,", ',', sfDropEmpty, '"', V{"a", "b"}},
      {"  \"x y\"z , w", ',', sfTrim, '"', V{"x yz", "w"}},
      {"\tname\x01", ',', sfTrim, '"', V{"name"}},
      // The raw command line: blank, the double quote, keep quotes and trim.
      {"/C \"NAME, SIZE\"  C:\\Data", ' ', sfKeepQuotes | sfTrim, '"',
       V{"/C", "\"NAME, SIZE\"", "", "C:\\Data"}},
      // No quote character: quotes are text.
      {"C:\\a \"b\\c", '\\', 0, '\0', V{"C:", "a \"b", "c"}},
      {"\\\\server\\share", '\\', 0, '\0', V{"", "", "server", "share"}},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("\"" + c.Text + "\" flags " + std::to_string(c.Flags));
    // The list starts with an entry so that the row with empty text fails if SplitDelimited
    // appends instead of replacing the contents.
    std::vector<std::string> lList = {"left over"};
    SplitDelimited(c.Text, lList, c.Delimiter, c.Flags, c.Quote);
    EXPECT_EQ(lList, c.Expected);
  }
}

}  // namespace
