/*
 * Checks how pattern texts are parsed, converted and matched against files and folders: wildcard,
 * exact and regular expression patterns on their own, then lists that combine includes with
 * excludes. Most tests walk a table of cases: a text becomes a pattern through Create or a list, a
 * fake item is built from a path, and the answer of Matches is compared with the expected one.
 * NativePath turns the POSIX spelling of the tables into the style of the platform, so one table
 * serves both styles, and #ifdef branches hold the cases where the styles really differ.
 * SCOPED_TRACE names the current case, since a failure inside a loop would otherwise not tell
 * which row broke.
 */
#include "patterns/Tarn.PatternMatchingEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "patterns/Tarn.DateUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.System.h"
#include "support/Tarn.LocaleSupport.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Picks the expected value at compile time where the two path styles read the same text
// differently, as "/data/i" does: a path in one, an expression in the other.
constexpr bool POSIX = NATIVE_PATH_STYLE == TPathStyle::psPosix;


// An enumerator standing on one item. Tests write its path in POSIX form, a
// folder's with a trailing "/"; the item holds the native form, without the
// trailing delimiter, as enumerators give it.
class TOneItemEnumerator : public IHierarchicalBase {
 public:
  // Whether the item is a folder comes from pFolder alone, not from the path, so the two have to
  // agree at the call. One trailing delimiter is dropped, "/x/a.d/" being held as "/x/a.d"; the
  // size test keeps a bare root from becoming empty.
  TOneItemEnumerator(std::string_view pPosixPath, bool pFolder, std::map<int, std::string> pColumns = {})
      : fFullPath(NativePath(pPosixPath)), fFolder(pFolder), fColumns(std::move(pColumns)) {
    if (fFullPath.size() > 1 && TPath::EndsWithPathDelimiter(fFullPath)) fFullPath.pop_back();
  }

  // Columns are keyed by their view type. A column that is not built in, or that the test did not
  // supply, reads as empty text instead of failing, so a case has to pass every column its pattern
  // looks at.
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (!IsBuiltInColumn(pColumn)) return "";
    auto lFound = fColumns.find(GetViewType(pColumn));
    return lFound == fColumns.end() ? "" : lFound->second;
  }
  // Plain values, dates and sizes are fixed at 0, so no expectation can rest on them; patterns on
  // a column see the text of GetFormattedString.
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
  // Taken from the stored path, which has lost its trailing delimiter; with the delimiter still
  // there, a folder such as "/x/a.d/" would have no last part to return.
  std::string GetObjectName() override { return TPath::ExtractFileName(fFullPath); }
  std::string GetFullPath() override { return fFullPath; }
  TAttributes GetAttributes() override { return fFolder ? 0x10 : 0x20; }
  TTarnFileTime GetLastAccessDate() override { return 0; }
  TTarnFileTime GetLastChangeDate() override { return 0; }
  int64_t GetSizeOnStorage() override { return 0; }
  int64_t GetPlainSize() override { return 0; }
  bool IsFolder() override { return fFolder; }
  TMetaDataArray GetAdditionalColumns() override { return {}; }

 private:
  std::string fFullPath;
  bool fFolder;
  std::map<int, std::string> fColumns;
};

TOneItemEnumerator File(const std::string& pPath, std::map<int, std::string> pColumns = {}) {
  return TOneItemEnumerator(pPath, false, std::move(pColumns));
}
// Takes no columns. A folder that needs one is built with the constructor, as
// ExcludesApplyByTarget does for its extension.
TOneItemEnumerator Folder(const std::string& pPath) { return TOneItemEnumerator(pPath, true); }

// Both letters are spelled as UTF-8 bytes, so the tests do not depend on the encoding the compiler
// assumes for the source. They are two bytes each and lie outside ASCII, so folding them needs
// more than an ASCII case rule.
const std::string A_UMLAUT_UPPER = "\xC3\x84";
const std::string A_UMLAUT = "\xC3\xA4";

constexpr TWildcardMatcher MASK = TWildcardMatcher::wmMask;
constexpr TWildcardMatcher CONTAINS = TWildcardMatcher::wmContains;
constexpr TWildcardMatcher BEGINS = TWildcardMatcher::wmBeginsWith;
constexpr TWildcardMatcher ENDS = TWildcardMatcher::wmEndsWith;

// Functions, not constants: the column formats are themselves constants of another unit.
TShellColumnId FullPath() { return PatternTargetToColumnId(ptaFullPath); }
TShellColumnId ObjectName() { return PatternTargetToColumnId(ptaObjectName); }

// ---------------------------------------------------------------------------
// Conversion of wildcard texts

struct TConversionCase {
  std::string Text;
  TShellColumnId Target;  // guessed from the text
  // Expected from ConvertedPattern and from EffectivePattern alike. Outer stars that the matcher
  // already stands for are gone: "*.tmp" leaves ".tmp" with an ends-with test.
  std::string Converted;
  TWildcardMatcher Matcher;
};

// Texts and conversions are written in POSIX form and taken in the native
// style (see NativePath): a text without "/" is the same in both.
TEST(WildcardPatternTest, ConvertsTextsOnce) {
  // A text with one simple literal becomes a cheap begins, ends or contains test; the others stay
  // masks. A mask from several pieces gets stars only at its outer ends, "one;two" becoming
  // "*one;two*", and none beside an empty piece, ";abc" becoming ";abc*". A rooted path gets no
  // star in front, and quotes keep a text from getting stars at all.
  const std::vector<TConversionCase> lCases = {
      {"*.tmp", ObjectName(), ".tmp", ENDS},
      {"report", ObjectName(), "report", CONTAINS},
      {"abc*", ObjectName(), "abc", BEGINS},
      {"*abc*", ObjectName(), "abc", CONTAINS},
      {"*.tmp;*.bak", ObjectName(), "*.tmp;*.bak", MASK},
      {"one;two", ObjectName(), "*one;two*", MASK},
      {";abc", ObjectName(), ";abc*", MASK},
      {"abc;", ObjectName(), "*abc;", MASK},
      {"?abc", ObjectName(), "?abc", MASK},
      {"*", ObjectName(), "*", MASK},
      {"*.", ObjectName(), "*.", MASK},
      {"  ", ObjectName(), "  ", CONTAINS},
      {"\"a*b\"", ObjectName(), "a*b", MASK},
      {"\"", ObjectName(), "", MASK},
      // An extension after a star with a dot and star: a contains test for the dot.
      {"*.*", ObjectName(), ".", CONTAINS},
      // Paths; in the POSIX style "\" is read as "/".
      {"*\\System32\\*.DLL", FullPath(), "*/System32/*.DLL", MASK},
      {"*/lib/*.so", FullPath(), "*/lib/*.so", MASK},
      {"Temp\\", FullPath(), "Temp/", CONTAINS},
      {"lib/", FullPath(), "lib/", CONTAINS},
#ifdef _WIN32
      // A drive path is rooted; a path from the root of no drive is not.
      {"C:\\Windows", FullPath(), "C:\\Windows", BEGINS},
      {"\\usr\\lib\\", FullPath(), "\\usr\\lib\\", CONTAINS},
#else
      {"C:\\Windows", FullPath(), "C:/Windows", CONTAINS},
      {"\\usr\\lib\\", FullPath(), "/usr/lib/", BEGINS},
#endif
      {"/usr/lib", FullPath(), "/usr/lib", BEGINS},
      {"/usr/lib/", FullPath(), "/usr/lib/", BEGINS},
      {"/data/2*/*.log", FullPath(), "/data/2*/*.log", MASK},
      {"/data/*.*", FullPath(), "/data/*.*.*", MASK},
      {"x/*.txt;", FullPath(), "*x/*.txt;", MASK},
      {"*\\Temp\\*.", FullPath(), "*/Temp/*.", MASK},
  };
  for (const auto& c : lCases) {
    const std::string lText = NativePath(c.Text);
    const std::string lConverted = NativePath(c.Converted);
    SCOPED_TRACE("\"" + lText + "\"");
    // No column is passed, so the target is guessed from the text; the Target column of the table
    // checks that guess.
    auto lPattern = TWildcardPattern::Create(lText, ptyInclude);
    EXPECT_EQ(lPattern->Target(), c.Target);
    EXPECT_EQ(lPattern->ConvertedPattern(), lConverted);
    EXPECT_EQ(lPattern->EffectivePattern(), lConverted);
    EXPECT_EQ(lPattern->Matcher(), c.Matcher);
    // The expected flag is derived from the text itself: it is true just for the rows that end in
    // "*.", the form that asks for names without an extension.
    EXPECT_EQ(lPattern->EndsWithNoExtensionPattern(), c.Text.ends_with("*."));
    EXPECT_EQ(lPattern->PatternClass(), pcWildcard);
  }
}

TEST(WildcardPatternTest, BlankOnlyTextBecomesAContainsTest) {
  auto lPattern = TWildcardPattern::Create("  ", ptyInclude);
  // Pattern gives the text with stars around the blanks, while the literal tested is the two
  // blanks alone. "a  b" holds two blanks side by side and matches; "a b" holds one and does not.
  EXPECT_EQ(lPattern->Pattern(), "*  *");
  EXPECT_TRUE(lPattern->MatchesString("a  b"));
  EXPECT_FALSE(lPattern->MatchesString("a b"));
}

TEST(WildcardPatternTest, DatesAndEnvironmentAreExpandedInTheText) {
  // Must be in place before the patterns below are created and read, since their expected texts
  // contain its value.
  TPinnedEnv lVariable("DIRTALLY_PATTERN_TEST", "abc");
  const std::string lToday = DateToText(TClock::NowUtc(), dfDate);
  // The expected values below are built from this date, so an empty one would make the comparisons
  // meaningless.
  ASSERT_FALSE(lToday.empty());
  // Expansion and conversion work together here: the outer stars turn into a contains test and
  // only the date is left as literal. This line and the next also show that the case of the name
  // between the percent signs does not matter.
  EXPECT_EQ(TWildcardPattern::Create("*%DATE%*", ptyInclude)->ConvertedPattern(), lToday);
  EXPECT_EQ(TWildcardPattern::Create("log_%date%", ptyInclude)->ConvertedPattern(), "log_" + lToday);
  EXPECT_EQ(TWildcardPattern::Create("*%DIRTALLY_PATTERN_TEST%*", ptyInclude)->ConvertedPattern(), "abc");
  EXPECT_EQ(TWildcardPattern::Create("/x/%DIRTALLY_PATTERN_TEST%", ptyInclude)->ConvertedPattern(), "/x/abc");
  // An unknown name is kept as written.
  EXPECT_EQ(TWildcardPattern::Create("%DIRTALLY_NO_SUCH_NAME%", ptyInclude)->ConvertedPattern(),
            "%DIRTALLY_NO_SUCH_NAME%");
}

// ---------------------------------------------------------------------------
// Matching items

struct TMatchCase {
  std::string Text;  // in POSIX form, as the path
  std::string Path;  // the item's full path; a trailing "/" makes it a folder
  bool Expected;
};

TEST(WildcardPatternTest, MatchesItems) {
  const std::vector<TMatchCase> lCases = {
      {"*.tmp", "/d/A.TMP", true},
      {"*.tmp", "/d/a.tmp.bak", false},
      {"report", "/d/My REPORT.doc", true},
      {"report", "/d/other.doc", false},
      {A_UMLAUT + "rger", "/d/" + A_UMLAUT_UPPER + "RGER.TXT", true},
      {"*" + A_UMLAUT + "rger*", "/d/" + A_UMLAUT_UPPER + "RGER.TXT", true},
      {A_UMLAUT_UPPER + "RGER.TXT", "/d/" + A_UMLAUT + "rger.txt", true},
      {"*.tmp;*.bak", "/d/a.bak", true},
      {"*.tmp;*.bak", "/d/a.doc", false},
      {"one;two", "/d/xone", true},
      {"one;two", "/d/twox", true},
      {"one;two", "/d/xonex", false},
      {"*.", "/d/README", true},
      {"*.", "/d/a.txt", false},
      {"*.", "/d/a.txt/", false},
      {"*.*", "/d/README", false},
      {"*.*", "/d/a.b", true},
      // Full paths; in the POSIX style "\" is read as "/".
      {"Temp\\", "/x/MyTemp/a.txt", true},
      {"Temp\\", "/x/MyTemp/", false},
      {"/usr/lib", "/usr/lib/", true},
      {"/usr/lib", "/usr/lib/x.so", true},
      {"/usr/lib", "/usr/libexec/", true},
      {"/usr/lib/", "/usr/lib/", false},
      {"/usr/lib/", "/usr/lib/x.so", true},
      {"*\\System32\\*.DLL", "/win/System32/KERNEL32.dll", true},
      {"*\\System32\\*.DLL", "/win/System64/KERNEL32.dll", false},
      {"*/lib/*.so", "/usr/lib/x/libz.so", true},
      {"/data/*.*", "/data/README", true},
      {"/data/*.*", "/data/a.b", true},
      {"/data/*.*", "/other/a.b", false},
      {"*\\Temp\\*.", "/x/Temp/README", true},
      {"*\\Temp\\*.", "/x/Temp/a.txt", false},
      {"*\\Temp\\*.", "/x/Other/README", false},
  };
  for (const auto& c : lCases) {
    const std::string lText = NativePath(c.Text);
    // The slash is looked for in the POSIX text of the table, because the item itself no longer
    // has it.
    TOneItemEnumerator lItem(c.Path, c.Path.ends_with('/'));
    SCOPED_TRACE("\"" + lText + "\" on \"" + lItem.GetFullPath() + "\"");
    auto lPattern = TWildcardPattern::Create(lText, ptyInclude);
    EXPECT_EQ(lPattern->Matches(lItem, false), c.Expected);
    // The type alone does not change the answer: with false as second argument an exclude reports
    // whether its text fits, just like an include. With true the answer of an exclude is turned
    // round, so a fitting item gives false.
    auto lExclude = TWildcardPattern::Create(lText, ptyExclude);
    EXPECT_EQ(lExclude->Matches(lItem, false), c.Expected);
    EXPECT_EQ(lExclude->Matches(lItem, true), !c.Expected);
  }
}

struct TTargetCase {
  TPatternTarget Target;
  std::string Text;
  // Held by value, so each row carries its own path and columns.
  TOneItemEnumerator Item;
  bool Expected;
};

TEST(PatternTargetTest, ValueOfAnItemComesThroughTheTarget) {
  // An owner text of this shape is compared with the SID column instead of the name. In the last
  // row the name equals the text, yet the SID ends in 2000, so a match there would mean that the
  // wrong column was read.
  const std::string lSid = "S-1-22-1-1000";
  // A target that does not apply to an item gives no match, as a file name on a folder does. The
  // parent target sees only the direct parent, "p" for "/src/p/a.c", while the any-parent target
  // tries "src" as well; a folder's own name does not count as its parent. A file type is compared
  // as a whole, so ".txt" does not take ".txt2" although a bare text is elsewhere a contains test.
  const std::vector<TTargetCase> lCases = {
      {ptaFileName, "*.d", File("/x/a.d"), true},
      {ptaFileName, "*.d", Folder("/x/a.d/"), false},
      {ptaFolderName, "*.d", Folder("/x/a.d/"), true},
      {ptaFolderName, "*.d", File("/x/a.d"), false},
      {ptaObjectName, "*.d", Folder("/x/a.d/"), true},
      {ptaParentFolderName, "src", File("/p/src/a.c"), true},
      {ptaParentFolderName, "src", File("/src/p/a.c"), false},
      {ptaAnyParentFolderName, "src", File("/src/p/a.c"), true},
      {ptaAnyParentFolderName, "src", File("/p/a.c"), false},
      {ptaAnyParentFolderName, "src", Folder("/p/src/"), false},
#ifdef _WIN32
      // The drive is no parent folder.
      {ptaAnyParentFolderName, "c:", File("/p/a"), false},
#else
      {ptaAnyParentFolderName, "c:", File("/p/c:/a"), true},
#endif
      {ptaFileType, ".txt", File("/p/a.TXT", {{vt_Extension, ".TXT"}}), true},
      {ptaFileType, ".txt", File("/p/a.txt2", {{vt_Extension, ".txt2"}}), false},
      {ptaOwner, "alice", File("/p/a", {{vt_Owner, "Alice"}, {vt_OwnerSID, lSid}}), true},
      {ptaOwner, lSid, File("/p/a", {{vt_Owner, "alice"}, {vt_OwnerSID, lSid}}), true},
      // A security identifier is looked for in the SID column, not in the owner's name.
      {ptaOwner, "S-1-22-1-1", File("/p/a", {{vt_Owner, "S-1-22-1-1"}, {vt_OwnerSID, "S-1-22-1-2000"}}), false},
  };
  // Copied on purpose: the getters of an item are not const, so Matches could not take an item out
  // of the const table.
  for (auto c : lCases) {
    SCOPED_TRACE(GetPatternTargetTitle(c.Target) + " \"" + c.Text + "\" on \"" + c.Item.GetFullPath() + "\"");
    auto lPattern = TWildcardPattern::Create(c.Text, PatternTargetToColumnId(c.Target), ptyInclude);
    // Checks the way back as well: the column made from a target has to lead to that same target
    // again.
    EXPECT_EQ(lPattern->PatternTarget(), c.Target);
    EXPECT_EQ(lPattern->Matches(c.Item, false), c.Expected);
  }
}

TEST(PatternTargetTest, AnyOtherColumnIsReadAsText) {
  auto lPattern = TWildcardPattern::Create("*draft*", GetColumnId(vt_Description), ptyInclude);
  auto lDraft = File("/p/a", {{vt_Description, "First Draft"}});
  auto lFinal = File("/p/b", {{vt_Description, "Final"}});
  EXPECT_TRUE(lPattern->Matches(lDraft, false));
  EXPECT_FALSE(lPattern->Matches(lFinal, false));
  // A column such as the description has no matching TPatternTarget, so asking for one throws;
  // code that handles arbitrary columns should use Target instead.
  EXPECT_THROW(lPattern->PatternTarget(), ETarnException);
  // The name column stands for the name of file or folder.
  EXPECT_EQ(TWildcardPattern::Create("x", GetColumnId(vt_Name), ptyInclude)->PatternTarget(), ptaObjectName);
}

// ---------------------------------------------------------------------------
// Changing a pattern, errors, equality

TEST(WildcardPatternTest, SetPatternReplacesTheRules) {
  // Starts with "*." because that form sets the no-extension rule. Were the rule to survive
  // SetPattern, "README" would still match and "a.tmp" would still be refused.
  auto lPattern = TWildcardPattern::Create("*.", ptyExclude);
  EXPECT_TRUE(lPattern->MatchesString("README"));
  EXPECT_FALSE(lPattern->MatchesString("a.tmp"));
  lPattern->SetPattern("*.tmp");
  EXPECT_FALSE(lPattern->EndsWithNoExtensionPattern());
  EXPECT_TRUE(lPattern->MatchesString("a.tmp"));
  EXPECT_FALSE(lPattern->MatchesString("README"));
}

TEST(WildcardPatternTest, EmptyTextIsRefusedAndTheOldTextStays) {
  const std::string lMessage = "The parameter pString was invalid: \"\"     (Empty patterns are not allowed!)";
  // The message is part of what is checked, so the exception is caught here instead of using
  // EXPECT_THROW. FAIL returns from the test if Create lets the empty text pass.
  try {
    TWildcardPattern::Create("", ptyInclude);
    FAIL() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), lMessage);
  }
  auto lPattern = TWildcardPattern::Create("*.tmp", ptyInclude);
  try {
    lPattern->SetPattern("");
    FAIL() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), lMessage);
  }
  // A refused SetPattern has to leave the pattern usable: both the old text and the rules made
  // from it are checked.
  EXPECT_EQ(lPattern->Pattern(), "*.tmp");
  EXPECT_TRUE(lPattern->MatchesString("a.TMP"));
  EXPECT_THROW(TRegExPattern::Create("", ptyInclude), EInvalidArgumentValue);
}

TEST(PatternTest, MatchesAll) {
  // A wildcard "*" matches everything only as an include, whereas the expression ".*?" does so
  // even as an exclude. "*.*" and ".+" each demand at least one character and do not count. An
  // inactive pattern reports true whatever its text is.
  EXPECT_TRUE(TWildcardPattern::Create("*", ptyInclude)->MatchesAll());
  EXPECT_FALSE(TWildcardPattern::Create("*", ptyExclude)->MatchesAll());
  EXPECT_FALSE(TWildcardPattern::Create("*.*", ptyInclude)->MatchesAll());
  EXPECT_TRUE(TRegExPattern::Create(".*", ptyInclude)->MatchesAll());
  EXPECT_TRUE(TRegExPattern::Create(".*?", ptyExclude)->MatchesAll());
  EXPECT_FALSE(TRegExPattern::Create(".+", ptyInclude)->MatchesAll());
  auto lInactive = TWildcardPattern::Create("a", ptyInclude);
  lInactive->SetActive(false);
  EXPECT_TRUE(lInactive->MatchesAll());
}

TEST(PatternTest, Equals) {
  auto lPattern = TWildcardPattern::Create("*.TMP", ptyExclude);
  // The second argument decides whether the active state is compared too, as the last two checks
  // show. Type, class and target have to agree in either case, while the case of the text is
  // ignored.
  EXPECT_TRUE(lPattern->Equals(TWildcardPattern::Create("*.tmp", ptyExclude), true));
  EXPECT_TRUE(lPattern->Equals(TWildcardPattern::Create("*.Tmp", ptyExclude), false));
  EXPECT_FALSE(lPattern->Equals(TWildcardPattern::Create("*.tmp", ptyInclude), false));
  // The text is the same as above, but the column is given as the full path and not guessed as the
  // name, which makes it another pattern.
  EXPECT_FALSE(lPattern->Equals(TWildcardPattern::Create("*.tmp", FullPath(), ptyExclude), false));
  EXPECT_FALSE(lPattern->Equals(TExactPattern::Create("*.tmp", ptyExclude), false));
  EXPECT_FALSE(lPattern->Equals(nullptr, false));
  // ".tmp" and "*.tmp" convert to the same literal but test it differently.
  EXPECT_FALSE(lPattern->Equals(TWildcardPattern::Create(".tmp", ptyExclude), false));
  auto lInactive = TWildcardPattern::Create("*.tmp", ptyExclude);
  lInactive->SetActive(false);
  EXPECT_TRUE(lPattern->Equals(lInactive, false));
  EXPECT_FALSE(lPattern->Equals(lInactive, true));
}

// ---------------------------------------------------------------------------
// Exact patterns

TEST(ExactPatternTest, MatchesTheWholeValue) {
  // An exact text is compared from end to end without regard to ASCII case, so extra characters
  // before or behind it are enough to refuse a value.
  auto lPattern = TExactPattern::Create("ReadMe", ptyInclude);
  EXPECT_TRUE(lPattern->MatchesString("README"));
  EXPECT_FALSE(lPattern->MatchesString("README.txt"));
  EXPECT_FALSE(lPattern->MatchesString("xReadMe"));
  // Only ASCII letters fold.
  EXPECT_FALSE(TExactPattern::Create(A_UMLAUT, ptyInclude)->MatchesString(A_UMLAUT_UPPER));
  // The text is taken as it is, an empty one included.
  EXPECT_TRUE(TExactPattern::Create("", ptyInclude)->MatchesString(""));
  // A star has no special meaning here: it matches a value that is itself one star and nothing
  // else.
  EXPECT_TRUE(TExactPattern::Create("*", ptyInclude)->MatchesString("*"));
  EXPECT_FALSE(TExactPattern::Create("*", ptyInclude)->MatchesString("a"));
}

TEST(ExactPatternTest, FullPathsAndParentFolders) {
#ifdef _WIN32
  auto lPath = TExactPattern::Create("C:\\data\\x\\", ptyInclude);
#else
  auto lPath = TExactPattern::Create("\\data\\x\\", ptyInclude);
#endif
  EXPECT_EQ(lPath->Target(), FullPath());
  // Delimiters are brought to the native form and the trailing one is dropped. Without that the
  // text could not equal the path of the folder, which enumerators give without a delimiter at its
  // end.
  EXPECT_EQ(lPath->EffectivePattern(), NativePath("/data/x"));
  auto lFolder = Folder("/data/x/");
  auto lBelow = File("/data/x/a");
  EXPECT_TRUE(lPath->Matches(lFolder, false));
  EXPECT_FALSE(lPath->Matches(lBelow, false));

  // Each folder above the item is compared as a whole name. "SRC" in "/p/SRC/q/a.c" fits although
  // it is not the direct parent, "src2" does not, and the folder "/p/src" is not its own parent.
  auto lParent = TExactPattern::Create("src", PatternTargetToColumnId(ptaAnyParentFolderName), ptyInclude);
  auto lInSrc = File("/p/SRC/q/a.c");
  auto lInSrc2 = File("/p/src2/a.c");
  auto lSrcItself = Folder("/p/src/");
  EXPECT_TRUE(lParent->Matches(lInSrc, false));
  EXPECT_FALSE(lParent->Matches(lInSrc2, false));
  EXPECT_FALSE(lParent->Matches(lSrcItself, false));
}

TEST(ExactPatternTest, ExpandsEnvironmentReferences) {
#ifdef _WIN32
  // The documents folder is a known folder of the user; no variable moves it.
  const std::string lDocuments = TUserFolders::GetDocumentsFolder();
#else
  // Pinned to a fixed value so that the expected path does not depend on the account that runs the
  // tests.
  TPinnedEnv lDocumentsDir("XDG_DOCUMENTS_DIR", "/home/u/Docs");
  const std::string lDocuments = "/home/u/Docs";
#endif
  // The expected date is put together by hand from the local time, and not with DateToText, so the
  // format and the use of the local day are checked independently.
  TLocalDateTime lNow;
  ASSERT_TRUE(TClock::ToLocal(TClock::NowUtc(), lNow));
  // Ten characters, such as "2024-05-01", and the terminator fit with room to spare.
  char lToday[16];
  std::snprintf(lToday, sizeof lToday, "%04d-%02d-%02d", lNow.Year, lNow.Month, lNow.Day);
  EXPECT_EQ(TExactPattern::Create("log_%date%.txt", ptyInclude)->EffectivePattern(),
            std::string("log_") + lToday + ".txt");
  // The backslash behind the reference comes out as the native delimiter, so the result is a
  // usable path in either style.
  EXPECT_EQ(TExactPattern::Create("%MYDOCUMENTS%\\x", ptyInclude)->EffectivePattern(),
            lDocuments + TPath::Delimiter() + "x");
}

// ---------------------------------------------------------------------------
// Regular expressions

TEST(RegExPatternTest, GuessesTheTarget) {
  // Only an escaped backslash or, in the POSIX style, a slash makes an expression one on paths. In
  // "\\.txt$" the C++ literal stands for \.txt$, where the backslash merely escapes the dot, so
  // the name is the target.
  EXPECT_EQ(TRegExPattern::GuessTarget("^ab"), ObjectName());
  EXPECT_EQ(TRegExPattern::GuessTarget("\\.txt$"), ObjectName());
  EXPECT_EQ(TRegExPattern::GuessTarget("\\\\lib\\\\"), FullPath());
#ifdef _WIN32
  // No Windows name or path holds "/": the expression is on the name.
  EXPECT_EQ(TRegExPattern::GuessTarget("/lib/"), ObjectName());
#else
  EXPECT_EQ(TRegExPattern::GuessTarget("/lib/"), FullPath());
#endif
}

struct TRegExCase {
  std::string Expression;
  bool CaseSensitive;
  std::string Text;
  bool Expected;
};

TEST(RegExPatternTest, MatchesAnywhere) {
  // An umlaut is two bytes in UTF-8, so "^.rger$" fits only if the dot takes both. The literal
  // "a\xFF" "b" is written in two parts because a hex escape would otherwise swallow the "b" as a
  // further digit.
  const std::vector<TRegExCase> lCases = {
      {"^ab", true, "abc", true},
      {"^ab", true, "ABc", false},
      {"^ab", false, "ABc", true},
      {"b", true, "abc", true},
      {"^b", true, "abc", false},
      {A_UMLAUT + "rger", false, A_UMLAUT_UPPER + "RGER.TXT", true},
      {A_UMLAUT + "rger", true, A_UMLAUT_UPPER + "RGER.TXT", false},
      {"^.rger$", true, A_UMLAUT + "rger", true},  // "." is one character
      {"b$", true, "a\xFF" "b", true},             // a name that is not UTF-8
      {"\\d{4}-\\d{2}", true, "log 2024-05.txt", true},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("/" + c.Expression + "/ " + (c.CaseSensitive ? "" : "i ") + "on \"" + c.Text + "\"");
    auto lPattern = TRegExPattern::Create(c.Expression, ptyInclude, c.CaseSensitive);
    EXPECT_TRUE(lPattern->IsValid());
    EXPECT_EQ(lPattern->CaseSensitive(), c.CaseSensitive);
    EXPECT_EQ(lPattern->MatchesString(c.Text), c.Expected);
  }
}

TEST(RegExPatternTest, InvalidExpressionNeverMatches) {
  // Create does not throw for a broken expression. The pattern remembers the error, and callers
  // have to ask IsValid to tell this from an ordinary mismatch.
  auto lPattern = TRegExPattern::Create("^ab(", ptyInclude);
  EXPECT_FALSE(lPattern->IsValid());
  EXPECT_FALSE(lPattern->LastValidationErrorMessage().empty());
  // The value even contains the letters of the expression, yet an invalid pattern answers no and
  // does not fall back to comparing text.
  EXPECT_FALSE(lPattern->MatchesString("ab("));
  EXPECT_FALSE(lPattern->Validate());
  // A new text is judged afresh, and the old error message has to vanish with the old expression.
  lPattern->SetPattern("^ab");
  EXPECT_TRUE(lPattern->Validate());
  EXPECT_TRUE(lPattern->LastValidationErrorMessage().empty());
  EXPECT_TRUE(lPattern->MatchesString("abc"));
}

// The backtracking matcher gives up on some expressions long before the
// value ends; its "no" then is no answer.
enum class TAnswer { aMatch, aNoMatch, aFails };

TEST(RegExPatternTest, AMatchThatCannotBeDecidedFails) {
  // A run of 40 letters can be split into "a" and "aa" in 165,580,141 ways, which a backtracking
  // matcher may try one after another. In A40 + "1!" the "1" spoils each attempt that starts in
  // the run; the match lies at the "!" with no repetition at all, so giving up early must not be
  // taken for a no.
  const std::string A40 = std::string(40, 'a'), A200 = std::string(200, 'a');
  struct TCase {
    std::string Expression;
    std::string Text;
    TAnswer Expected;
  };
  const std::vector<TCase> lCases = {
      {"(a|aa)*!$", A40 + "1!", TAnswer::aMatch},
      {"(a|aa)*!$", A200 + "1!", TAnswer::aMatch},
      {"(a|aa)*!$", A200 + "1", TAnswer::aNoMatch},
      {"^(a|aa)*$", A200, TAnswer::aMatch},
      {"^(a|aa)*$", A200 + "b", TAnswer::aNoMatch},
      // What no matcher here can decide: a back reference, or a value that
      // is not UTF-8, once the backtracking gave up.
      {"(a|aa)*\\1!$", A40 + "1!", TAnswer::aFails},
      {"(a|aa)*!$", A40 + "\xFF" + "1!", TAnswer::aFails},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("/" + c.Expression + "/ on \"" + c.Text + "\"");
    auto lPattern = TRegExPattern::Create(c.Expression, ptyInclude, true);
    // An invalid expression would answer no to everything and so pass the aNoMatch rows for the
    // wrong reason.
    ASSERT_TRUE(lPattern->IsValid()) << lPattern->LastValidationErrorMessage();
    if (c.Expected == TAnswer::aFails) {
      try {
        lPattern->MatchesString(c.Text);
        // Records the failure without leaving the test, unlike FAIL, so the remaining rows still
        // run.
        ADD_FAILURE() << "no error";
      } catch (const ERegExMatchError& lError) {
        // The line names the expression and the value, and why.
        EXPECT_NE(lError.Message().find(c.Expression), std::string::npos) << lError.Message();
        EXPECT_NE(lError.Message().find("\"" + c.Text + "\""), std::string::npos) << lError.Message();
        EXPECT_NE(lError.Message().find("limit"), std::string::npos) << lError.Message();
      }
    } else {
      EXPECT_EQ(lPattern->MatchesString(c.Text), c.Expected == TAnswer::aMatch);
    }
  }
}

TEST(RegExPatternTest, ThreadsShareOneExpression) {
  auto lPattern = TRegExPattern::Create("(a|aa)*!$", ptyInclude, true);
  // lLong has a longer run than the 40 letters at which the same expression is expected to exhaust
  // the backtracking in the test above, while lShort is decided quickly. Mixing them makes the
  // threads use the shared pattern in both ways; lNone has no "!" and must not match.
  const std::string lLong = std::string(60, 'a') + "1!", lShort = "ab!", lNone = std::string(60, 'a');
  // The threads only count wrong answers; the single expectation is checked on the main thread
  // after they have ended.
  std::atomic<int> lWrong{0};
  std::vector<std::thread> lThreads;
  for (int t = 0; t < 4; ++t)
    lThreads.emplace_back([&] {
      for (int i = 0; i < 300; ++i)
        if (!lPattern->MatchesString(lLong) || !lPattern->MatchesString(lShort) || lPattern->MatchesString(lNone))
          ++lWrong;
    });
  // Joining has to come before lWrong is read and before the pattern and the strings go away,
  // since the threads hold them by reference. Destroying a thread that was not joined would also
  // end the program.
  for (auto& lThread : lThreads) lThread.join();
  EXPECT_EQ(lWrong, 0);
}

TEST(RegExPatternTest, CaseRuleCanChange) {
  auto lPattern = TRegExPattern::Create("^ab", ptyInclude);
  EXPECT_FALSE(lPattern->CaseSensitive());  // the default ignores case
  EXPECT_TRUE(lPattern->MatchesString("ABc"));
  // The same text has to be matched by the new rule from here on, so a form prepared for the old
  // rule may not be kept.
  lPattern->SetCaseSensitive(true);
  EXPECT_FALSE(lPattern->MatchesString("ABc"));
  auto lCopy = TRegExPattern::Create("x", ptyExclude);
  // The copy starts with another text, another type and the default case rule, so each check below
  // would fail if Assign left that part out.
  lCopy->Assign(*lPattern);
  EXPECT_EQ(lCopy->Pattern(), "^ab");
  EXPECT_EQ(lCopy->PatternType(), ptyInclude);
  EXPECT_TRUE(lCopy->CaseSensitive());
  EXPECT_FALSE(lCopy->MatchesString("ABc"));
}

TEST(RegExPatternTest, EscapedBackslashOnAFullPathIsADelimiter) {
  // As an expression this reads \\lib\\[^\\]+\.so$. On a full path the escaped backslash means the
  // delimiter inside the brackets too, so the part behind "lib" cannot cross into a subfolder:
  // "libz.so" fits, "x/libz.so" does not.
  auto lPattern = TRegExPattern::Create("\\\\lib\\\\[^\\\\]+\\.so$", ptyInclude);
  ASSERT_TRUE(lPattern->IsValid()) << lPattern->LastValidationErrorMessage();
  auto lLibrary = File("/usr/lib/libz.so");
  auto lDeeper = File("/usr/lib/x/libz.so");
  EXPECT_TRUE(lPattern->Matches(lLibrary, false));
  EXPECT_FALSE(lPattern->Matches(lDeeper, false));
  // A value with real backslashes has to match as well, also where the native delimiter is "/".
  EXPECT_TRUE(lPattern->MatchesString("C:\\lib\\z.so"));
}

// ---------------------------------------------------------------------------
// Pattern lists

struct TParseCase {
  std::string Text;
  TPatternClass Class;
  TPatternType Type;
  bool Active;
  // The text left over once the markers are taken off, as Pattern returns it.
  std::string Pattern;
};

TEST(PatternListTest, ReadsPatternTexts) {
  // The markers come in a fixed order: "<||" makes the pattern inactive, "(+)" or "(-)" sets its
  // type, then quotes mark an exact text and "re:/.../" an expression with an optional "i". The
  // last slash ends the expression, so "re:/a/b/" gives "a/b"; with no closing slash, as in
  // "re:/ab", the whole text stays a wildcard.
  const std::vector<TParseCase> lCases = {
      {"*.log", pcWildcard, ptyExclude, true, "*.log"},
      {"  *.log ", pcWildcard, ptyExclude, true, "  *.log "},
      {"(+)debug*", pcWildcard, ptyInclude, true, "debug*"},
      {"(-)debug*", pcWildcard, ptyExclude, true, "debug*"},
      {"<||*.log", pcWildcard, ptyExclude, false, "*.log"},
      {"<||(+)x", pcWildcard, ptyInclude, false, "x"},
      {"re:/^ab/", pcRegEx, ptyExclude, true, "^ab"},
      {"RE:/^ab/I", pcRegEx, ptyExclude, true, "^ab"},
      {"(+)re:/a/b/", pcRegEx, ptyInclude, true, "a/b"},
      {"\"a b\"", pcExact, ptyExclude, true, "a b"},
      {"<||(+)\"x\"", pcExact, ptyInclude, false, "x"},
      {"/ab", pcWildcard, ptyExclude, true, "/ab"},
      {"re:/ab", pcWildcard, ptyExclude, true, "re:/ab"},
      // Only an empty text is empty: blanks are a pattern of their own.
      {"  ", pcWildcard, ptyExclude, true, "*  *"},
      // Where paths start with "/", a path that ends in "/" or "/i" stays a
      // path; where they use "\\", the bare slashes mark an expression.
      {"/data/i", POSIX ? pcWildcard : pcRegEx, ptyExclude, true, POSIX ? "/data/i" : "data"},
      {"/data/lib(old)/", POSIX ? pcWildcard : pcRegEx, ptyExclude, true, POSIX ? "/data/lib(old)/" : "data/lib(old)"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE("\"" + c.Text + "\"");
    // A new list for each row, so a pattern from an earlier one cannot take part in the count.
    TPatternList lList(false, ptyExclude, false);
    // Exclude is the default handed in, so the rows with "(+)" show that a marker in the text
    // overrides it.
    lList.Add(c.Text, ptyExclude);
    auto lPatterns = lList.Patterns();
    ASSERT_EQ(lPatterns.size(), 1u);
    EXPECT_EQ(lPatterns[0]->PatternClass(), c.Class);
    EXPECT_EQ(lPatterns[0]->PatternType(), c.Type);
    EXPECT_EQ(lPatterns[0]->Active(), c.Active);
    EXPECT_EQ(lPatterns[0]->Pattern(), c.Pattern);
  }
  // The case rule of an expression comes from its "/i".
  TPatternList lList(false, ptyInclude, false);
  // Without the "i" an expression in a list respects case, which is the opposite of the default of
  // TRegExPattern::Create.
  lList.AddStrings("re:/^ab/;re:/^cd/i", ptyInclude);
  auto lPatterns = lList.Patterns();
  ASSERT_EQ(lPatterns.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TRegExPattern>(lPatterns[0])->CaseSensitive());
  EXPECT_FALSE(std::dynamic_pointer_cast<TRegExPattern>(lPatterns[1])->CaseSensitive());
}

TEST(PatternListTest, EmptyTextsAreRefused) {
  TPatternList lList(false, ptyInclude, false);
  try {
    lList.Add("", ptyInclude);
    FAIL() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The parameter pPattern must not be empty.");
  }
  // The split skips empty pieces; a blank piece is a pattern of blanks.
  lList.AddStrings(";a;;b;", ptyInclude);
  // Of the five pieces of ";a;;b;" only "a" and "b" are kept. The next text adds "c", the two
  // blanks and "d", which makes five patterns.
  EXPECT_EQ(lList.Count(false), 2);
  lList.AddStrings("c;  ;d", ptyInclude);
  EXPECT_EQ(lList.Count(false), 5);
  auto lItem = File("/x/b.txt");
  EXPECT_TRUE(lList.Matches(lItem, false));
}

struct TListCase {
  std::string Include;  // a text that is a path goes through NativePath
  std::string Exclude;
  std::string Path;  // a trailing "/" makes it a folder
  bool Expected;
};

TEST(PatternListTest, MatchesItems) {
  const std::vector<TListCase> lCases = {
      {"*.log;*.txt", "", "/d/a.log", true},
      {"*.log;*.txt", "", "/d/a.TXT", true},
      {"*.log;*.txt", "", "/d/a.doc", false},
      {"*.log;(-)debug*", "", "/d/a.log", true},
      {"*.log;(-)debug*", "", "/d/debug.log", false},
      {"*.log;(-)debug*", "", "/d/a.txt", false},
      {"<||*.log", "", "/d/a.log", false},
      {"<||*.log", "", "/d/a.txt", false},
      {"*", "", "/d/anything", true},
      {"*", "*.tmp", "/d/a.tmp", false},
      {"*", "*.tmp", "/d/a.doc", true},
      {"re:/^ab/", "", "/d/ABc", false},
      {"re:/^ab/i", "", "/d/ABc", true},
      {"\"a.txt\"", "", "/d/A.TXT", true},
      {"\"a.txt\"", "", "/d/xa.txt", false},
      {NativePath("2*/*.log"), "", "/data/2024/a.log", true},
      {"2*\\*.log", "", "/data/2024/a.log", true},
      {NativePath("2*/*.log"), "", "/data/1999/a.log", false},
      {"*.log", NativePath("*/old/*"), "/data/old/a.log", false},
      {"*.log", NativePath("*/old/*"), "/data/new/a.log", true},
  };
  for (const auto& c : lCases) {
    TOneItemEnumerator lItem(c.Path, c.Path.ends_with('/'));
    SCOPED_TRACE("\"" + c.Include + "\" without \"" + c.Exclude + "\" on \"" + lItem.GetFullPath() + "\"");
    auto lList = TPatternList::CreateFor(c.Include, c.Exclude);
    EXPECT_EQ(lList->Matches(lItem, false), c.Expected);
  }
}

TEST(PatternListTest, MatchesAllIsKeptUpToDate) {
  EXPECT_TRUE(TPatternList::CreateFor("*", "")->MatchesAll());
  EXPECT_FALSE(TPatternList::CreateFor("*", "*.tmp")->MatchesAll());
  EXPECT_FALSE(TPatternList::CreateFor("*.log", "")->MatchesAll());
  EXPECT_FALSE(TPatternList::CreateFor("<||*.log", "")->MatchesAll());
  // An empty list matches everything only when made so.
  TPatternList lOpen(true, ptyInclude, false);
  auto lItem = File("/d/a.txt");
  EXPECT_TRUE(lOpen.MatchesAll());
  EXPECT_TRUE(lOpen.Matches(lItem, false));
  lOpen.AddStrings("*.log", ptyInclude);
  EXPECT_FALSE(lOpen.MatchesAll());
  EXPECT_FALSE(lOpen.Matches(lItem, false));
  lOpen.Clear();
  EXPECT_TRUE(lOpen.MatchesAll());
  // Inside an update bracket the answer waits for the bracket to close.
  TPatternList lList(false, ptyInclude, false);
  lList.BeginUpdate();
  lList.Add("*", ptyInclude);
  // The "*" is already in the list, but the answer is still the false of the empty list, because
  // it is only worked out again when the bracket closes.
  EXPECT_FALSE(lList.MatchesAll());
  lList.EndUpdate();
  EXPECT_TRUE(lList.MatchesAll());
}

TEST(PatternListTest, ExcludesApplyByTarget) {
  TPatternList lFolders(false, ptyInclude, false);
  lFolders.AddStrings("*", ptyInclude);
  // The exclude applies to folder names only, so of two items with the same path the folder is
  // dropped and the file stays.
  lFolders.Add("x*", PatternTargetToColumnId(ptaFolderName), pcWildcard, ptyExclude);
  auto lFolder = Folder("/d/xa/");
  auto lFile = File("/d/xa");
  EXPECT_FALSE(lFolders.Matches(lFolder, false));
  EXPECT_TRUE(lFolders.Matches(lFile, false));

  TPatternList lTypes(false, ptyInclude, false);
  lTypes.AddStrings("*", ptyInclude);
  lTypes.Add(".tmp", PatternTargetToColumnId(ptaFileType), pcWildcard, ptyExclude);
  // Has the same extension text as the file below, so what keeps it in the list is being a folder
  // and not a missing column.
  TOneItemEnumerator lTmpFolder("/d/a.tmp/", true, {{vt_Extension, ".tmp"}});
  auto lTmpFile = File("/d/a.tmp", {{vt_Extension, ".tmp"}});
  EXPECT_TRUE(lTypes.Matches(lTmpFolder, false));
  EXPECT_FALSE(lTypes.Matches(lTmpFile, false));
}

TEST(PatternListTest, IncludesOfEachGroupMustMatch) {
  // Name and path targets are one group; the owner is a group of its own.
  for (bool lSorted : {false, true}) {
    SCOPED_TRACE(lSorted ? "sorted" : "in insertion order");
    // Both orders have to give the same answers: sorting may change when a pattern is tested but
    // not the result.
    TPatternList lList(false, ptyInclude, lSorted);
    lList.Add("root", PatternTargetToColumnId(ptaOwner), pcWildcard, ptyInclude);
    // Within a group one fitting include is enough: "b.txt" does not begin with "a" but lies below
    // "keep". Across groups each has to be met, so bob's "a.txt" fails on the owner and root's
    // "/d/b.txt" on name and path.
    lList.AddStrings(NativePath("a*;*/keep/*"), ptyInclude);
    auto lRootA = File("/d/a.txt", {{vt_Owner, "root"}});
    auto lRootKept = File("/d/keep/b.txt", {{vt_Owner, "root"}});
    auto lBobA = File("/d/a.txt", {{vt_Owner, "bob"}});
    auto lRootB = File("/d/b.txt", {{vt_Owner, "root"}});
    EXPECT_TRUE(lList.Matches(lRootA, false));
    EXPECT_TRUE(lList.Matches(lRootKept, false));
    EXPECT_FALSE(lList.Matches(lBobA, false));
    EXPECT_FALSE(lList.Matches(lRootB, false));
  }
}

TEST(PatternListTest, EqualPatternsAreAddedOnce) {
  TPatternList lList(false, ptyInclude, false);
  // "*.LOG" equals "*.log" because case is ignored, while "(-)*.log" differs in type and is kept,
  // so three texts leave two patterns.
  lList.AddStrings("*.log;*.LOG;(-)*.log", ptyInclude);
  EXPECT_EQ(lList.Count(false), 2);
  // An inactive copy adds nothing; an active copy wakes the inactive one.
  lList.AddStrings("<||a", ptyInclude);
  EXPECT_EQ(lList.Count(false), 3);
  EXPECT_EQ(lList.Count(true), 2);
  // The total stays at three and the active count rises from two to three: the pattern already in
  // the list is switched on, and no second one is added. The inactive text after it does not
  // switch it off again.
  lList.AddStrings("a", ptyInclude);
  EXPECT_EQ(lList.Count(false), 3);
  EXPECT_EQ(lList.Count(true), 3);
  lList.AddStrings("<||a", ptyInclude);
  EXPECT_EQ(lList.Count(true), 3);
}

TEST(PatternListTest, Contains) {
  TPatternList lList(false, ptyInclude, false);
  lList.AddStrings("*.log;<||(-)x;(-)" + NativePath("/usr/lib"), ptyInclude);
  // No columns and no type bits mean no restriction. Otherwise an active pattern has to fit both
  // the columns and the types asked for.
  EXPECT_TRUE(lList.Contains({}, 0));
  EXPECT_TRUE(lList.Contains({ObjectName()}, PatternTypeBit(ptyInclude)));
  EXPECT_FALSE(lList.Contains({ObjectName()}, PatternTypeBit(ptyExclude)));  // that one is inactive
  EXPECT_TRUE(lList.Contains({FullPath()}, PatternTypeBit(ptyExclude)));
  EXPECT_FALSE(lList.Contains({PatternTargetToColumnId(ptaOwner)}, 0));
}

TEST(PatternListTest, SortsCheapTestsFirst) {
  // "re:/x/" is an expression on the name in both styles; "*/a/*" is a path.
  const std::string lBelowA = NativePath("*/a/*");
  TPatternList lList(false, ptyInclude, true);
  lList.AddStrings("(-)*.tmp;" + lBelowA + ";re:/x/;\"e\";*.log", ptyInclude);
  // Patterns come out in order of rising cost, whatever order they went in. The "re:" is written
  // only in the POSIX style, where bare slashes would be read back as a path; in the other style
  // they are enough to mark an expression.
  EXPECT_EQ(lList.ToString(), std::string("\"e\";*.log;") + (POSIX ? "re:" : "") + "/x/;(-)*.tmp;" + lBelowA);
  // The exact numbers are pinned, so a change to any weight shows up here even if it leaves the
  // order above as it was.
  EXPECT_EQ(TPatternList::PatternCost(*TExactPattern::Create("e", ptyInclude)), 16);
  EXPECT_EQ(TPatternList::PatternCost(*TWildcardPattern::Create(lBelowA, ptyInclude)), 22);
  EXPECT_EQ(TPatternList::PatternCost(*TRegExPattern::Create("x", GetColumnId(vt_Owner), ptyExclude)), 42);
  EXPECT_EQ(TPatternList::PatternCost(
                *TWildcardPattern::Create("x", PatternTargetToColumnId(ptaParentFolderName), ptyInclude)),
            20);
  // The column can weigh more than the kind of test: the same text "x" costs 20 on the parent
  // folder and 42 on the size, as much as an expression that excludes by owner.
  EXPECT_EQ(TPatternList::PatternCost(*TWildcardPattern::Create("x", GetColumnId(vt_Size), ptyInclude)), 42);
  // A list that does not sort keeps the order of its texts.
  auto lUnsorted = TPatternList::CreateFor("(-)*.tmp;\"e\"", "");
  EXPECT_EQ(lUnsorted->ToString(), "(-)*.tmp;\"e\"");
}

}  // namespace
