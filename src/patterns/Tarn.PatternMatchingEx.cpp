/*
 * Decides whether an item of a walk matches user-written patterns, and combines such patterns into
 * one answer. Setting a text or target runs UpdateMembers, which turns the text once into a
 * prepared form (mask, literal, exact text or compiled expression). Matches then reads the value
 * its target names from the enumerator and hands it to the class's own MatchesString. TPatternList
 * parses texts with prefixes into patterns, drops equal ones, and lets an item pass when no
 * applicable exclude matches and each group of targets with includes has a hit. fMatchesAll is its
 * shortcut, recomputed after changes once its lock is free again.
 */
#include "patterns/Tarn.PatternMatchingEx.h"

// Must stand before pcre2.h: it makes the names without a suffix mean the 8-bit functions, which
// read the UTF-8 bytes used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "patterns/Tarn.DateUtils.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.SysUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"

namespace {

// Negative, so it equals no target; the switches over a target kind send it to their default
// branch.
constexpr int NO_PATTERN_TARGET = -1;
// A constant instead of an #ifdef, so both branches of each test on it are compiled in every
// build.
constexpr bool POSIX_PATHS = NATIVE_PATH_STYLE == TPathStyle::psPosix;

// The target table's row of a column: its pattern targets, and the name
// column, which stands for the name of file or folder; -1 for any other.
int PatternTargetKindOf(const TShellColumnId& pColumn) {
  if (pColumn == GetColumnId(vt_Name)) return ptaObjectName;
  // Relies on the enumerators from ptaFileName to ptaFileType having consecutive values; a target
  // outside that range would not be found here.
  for (int i = ptaFileName; i <= ptaFileType; ++i)
    if (PatternTargetToColumnId(static_cast<TPatternTarget>(i)) == pColumn) return i;
  return NO_PATTERN_TARGET;
}

// Without the cast, bytes from 0x80 up could be negative where char is signed, and parts of UTF-8
// letters would be trimmed as blanks.
bool IsBlankOrControl(char pChar) { return static_cast<unsigned char>(pChar) <= ' '; }

// The result is a view into the caller's text, so that text has to outlive it.
std::string_view TrimBlanks(std::string_view pText) {
  while (!pText.empty() && IsBlankOrControl(pText.front())) pText.remove_prefix(1);
  while (!pText.empty() && IsBlankOrControl(pText.back())) pText.remove_suffix(1);
  return pText;
}

bool HasWildcard(std::string_view pText) { return pText.find_first_of("*?") != std::string_view::npos; }

// Both slashes count in every build, because a pattern may have been written for the other system.
bool EndsWithEitherSlash(std::string_view pText) {
  return !pText.empty() && (pText.back() == '/' || pText.back() == '\\');
}

// A path written for Windows works on a POSIX tree: "\" is read as "/".
std::string ToNativeDelimiters(std::string_view pText) {
  std::string lOut(pText);
  if (POSIX_PATHS) std::replace(lOut.begin(), lOut.end(), '\\', '/');
  return lOut;
}

// "%DATE%" as today's date in the short date format, then the environment.
std::string ExpandPatternText(std::string_view pText) {
  std::string lText(pText);
  // "%DATE%" goes first, before the environment could see it as a variable. Both are filled in
  // when UpdateMembers runs, not per match, so a walk that passes midnight keeps the date it began
  // with.
  if (TextContains(lText, "%DATE%", true))
    lText = ReplaceTextAscii(lText, "%DATE%", DateToText(TClock::NowUtc(), dfDate));
  return TSystem::ExpandEnvironmentStrings(lText);
}

// A security identifier in string form: "S-1-" and then numbers joined by "-".
bool IsSidString(std::string_view pText) {
  // The length test keeps substr in range and demands at least one character after "S-1-".
  if (pText.size() < 5 || UpCaseAscii(pText[0]) != 'S' || pText.substr(1, 3) != "-1-") return false;
  // Tells whether the last character was a digit, so a "-" is accepted only after a number.
  // "S-1-5-32" ends on a digit and passes; "S-1-5-" and "S-1--5" do not.
  bool lDigit = false;
  for (char c : pText.substr(4)) {
    if (c >= '0' && c <= '9') {
      lDigit = true;
    } else if (c == '-' && lDigit) {
      lDigit = false;
    } else {
      return false;
    }
  }
  return lDigit;
}

void RaiseEmptyPattern() { throw EInvalidArgumentValue("pString", "Empty patterns are not allowed!", ""); }

}  // namespace

// ---------------------------------------------------------------------------
// TCustomPattern

TShellColumnId TCustomPattern::GuessTarget(std::string_view pPattern) {
  // A delimiter in the text means a path is meant: "docs\a" is compared with the full path,
  // "*.txt" with the name. A slash alone counts only where it is the delimiter of the build.
  bool lPath = pPattern.find('\\') != std::string_view::npos ||
               (POSIX_PATHS && pPattern.find('/') != std::string_view::npos);
  return PatternTargetToColumnId(lPath ? ptaFullPath : ptaObjectName);
}

// The target and the type are set before the text, because SetPattern runs UpdateMembers and that
// reads the target kind. SetPattern is virtual, so Create calls this on the finished object and
// each class's own conversion takes part.
void TCustomPattern::Initialize(const TShellColumnId& pTarget, TPatternType pType, const std::string& pPattern) {
  fPatternTarget = pTarget;
  fTargetKind = PatternTargetKindOf(pTarget);
  fPatternType = pType;
  SetPattern(pPattern);
}

void TCustomPattern::SetPattern(const std::string& pPattern) {
  // Tested before anything is assigned, so a refused text leaves the old pattern and its prepared
  // matcher in use.
  if (pPattern.empty()) RaiseEmptyPattern();
  fPattern = pPattern;
  UpdateMembers();
}

// fTargetKind caches the table search for fPatternTarget, so the two must change together. The
// conversion depends on the target (full paths get their delimiters unified, file types get no
// added stars), hence the renewed UpdateMembers.
void TCustomPattern::SetTarget(const TShellColumnId& pTarget) {
  fPatternTarget = pTarget;
  fTargetKind = PatternTargetKindOf(pTarget);
  UpdateMembers();
}

void TCustomPattern::SetPatternType(TPatternType pType) {
  fPatternType = pType;
  UpdateMembers();
}

TPatternTarget TCustomPattern::PatternTarget() const { return ColumnIdToPatternTarget(fPatternTarget); }

bool TCustomPattern::IsFullPathTarget() const { return fTargetKind == ptaFullPath; }

// Compares the text as given, not the converted one. The type is part of the comparison, so a list
// can hold the same text once as include and once as exclude. A null pattern equals nothing.
bool TCustomPattern::Equals(const IPatternPtr& pPattern, bool pConsiderActive) const {
  return pPattern && pPattern->PatternClass() == PatternClass() && SameTextFolded(pPattern->Pattern(), fPattern) &&
         pPattern->PatternType() == fPatternType && pPattern->Target() == fPatternTarget &&
         (!pConsiderActive || pPattern->Active() == fActive);
}

bool TCustomPattern::Matches(std::string_view pPath, bool pConsiderPatternType) const {
  bool lMatches = MatchesString(pPath);
  return (pConsiderPatternType && fPatternType == ptyExclude) ? !lMatches : lMatches;
}

// Tests the folder names above the item one at a time. For "/srv/data/a.txt" the parent is
// "/srv/data/", and "srv" and then "data" are tested; the item's own name is not.
bool TCustomPattern::MatchesAnyParentFolder(std::string_view pFullPath) const {
  // GetParentFolder raises an exception for an empty path.
  if (pFullPath.empty()) return false;
  std::string lParent = TPath::GetParentFolder(pFullPath);
  // A view into lParent, which therefore has to stay alive and unchanged during the loop.
  std::string_view lRest = lParent;
  while (!lRest.empty()) {
    size_t lEnd = 0;
    while (lEnd < lRest.size() && !TPath::IsDelimiter(lRest[lEnd])) ++lEnd;
    std::string_view lPiece = lRest.substr(0, lEnd);
    // The last piece may have no delimiter behind it; without the minimum the view would be cut
    // beyond its end, which is undefined.
    lRest.remove_prefix(std::min(lEnd + 1, lRest.size()));
    // A leading or doubled delimiter gives an empty piece, which a mask such as "*" would
    // otherwise match.
    if (lPiece.empty()) continue;
    // A drive ("C:") is no folder; on POSIX a name may hold a colon.
    if (!POSIX_PATHS && lPiece.find(':') != std::string_view::npos) continue;
    if (MatchesString(lPiece)) return true;
  }
  return false;
}

// Picks the value by target and leaves the comparison to MatchesString. Each case only sets
// lMatches, so the negation for excludes stays in one place at the end; there an exclude on a file
// name answers true for a folder, since the case gave false.
bool TCustomPattern::Matches(IHierarchicalBase& pEnumerator, bool pConsiderPatternType) const {
  bool lMatches = false;
  switch (fTargetKind) {
    case ptaObjectName:
      lMatches = MatchesString(pEnumerator.GetObjectName());
      break;
    case ptaFileName:
      lMatches = !pEnumerator.IsFolder() && MatchesString(pEnumerator.GetObjectName());
      break;
    case ptaFolderName:
      lMatches = pEnumerator.IsFolder() && MatchesString(pEnumerator.GetObjectName());
      break;
    case ptaFullPath: {
      std::string lPath = pEnumerator.GetFullPath();
      std::string_view lValue = lPath;
      // A folder's path may end in a delimiter while patterns are compared without it. The length
      // test keeps the root "/" from becoming empty. lValue looks into lPath, which has to live as
      // long.
      if (lValue.size() > 1 && TPath::EndsWithPathDelimiter(lValue)) lValue.remove_suffix(1);
      lMatches = MatchesString(lValue);
      break;
    }
    case ptaOwner:
      // A pattern written as a security identifier is compared with the owner's identifier, any
      // other with the owner's name. Blanks are trimmed for this test only, not for the match.
      lMatches = MatchesString(pEnumerator.GetFormattedString(
          GetColumnId(IsSidString(TrimBlanks(fPattern)) ? vt_OwnerSID : vt_Owner)));
      break;
    case ptaParentFolderName:
      lMatches = MatchesString(TPath::GetParentFolderName(pEnumerator.GetFullPath()));
      break;
    case ptaAnyParentFolderName:
      lMatches = MatchesAnyParentFolder(pEnumerator.GetFullPath());
      break;
    case ptaFileContent:
    case ptaFileContentCaseInsensitive:
      // Folders have no content and simply do not match; for a file the question cannot be
      // answered from the enumerator, so it raises instead of giving a false answer.
      if (pEnumerator.IsFolder()) break;
      throw ENotSupportedException("This scan target is not supported by the content search.");
    case ptaFileType:
      lMatches = MatchesString(pEnumerator.GetFormattedString(GetColumnId(vt_Extension)));
      break;
    default:
      // Any other column is compared as the text the enumerator formats for it, so numbers and
      // dates match by how they are written.
      lMatches = MatchesString(pEnumerator.GetFormattedString(fPatternTarget));
      break;
  }
  return (pConsiderPatternType && fPatternType == ptyExclude) ? !lMatches : lMatches;
}

// Writes the prefixes in the order TPatternList::Add strips them: an inactive exclude "*.tmp"
// gives "<||(-)*.tmp". An include gets no prefix, so reading it back yields the type passed to
// Add.
std::string TCustomPattern::ToString() const {
  std::string lOut = fActive ? "" : "<||";
  if (fPatternType == ptyExclude) lOut += "(-)";
  return lOut + fPattern;
}

// ---------------------------------------------------------------------------
// TWildcardPattern

std::shared_ptr<TWildcardPattern> TWildcardPattern::Create(const std::string& pPattern, TPatternType pType) {
  return Create(pPattern, GuessTarget(pPattern), pType);
}

std::shared_ptr<TWildcardPattern> TWildcardPattern::Create(const std::string& pPattern,
                                                           const TShellColumnId& pTarget, TPatternType pType) {
  std::shared_ptr<TWildcardPattern> lPattern(new TWildcardPattern());
  lPattern->Initialize(pTarget, pType, pPattern);
  return lPattern;
}

void TWildcardPattern::SetPattern(const std::string& pPattern) {
  TCustomPattern::SetPattern(pPattern);
  // "x*.*" also selects names without an extension: see TMaskMatcher.
  if (fConvertedPattern.size() >= 3 && fConvertedPattern.ends_with("*.*")) {
    fConvertedPattern += ".*";
    PrepareMatcher();
  }
}

// Turns fPattern into fConvertedPattern and chooses the matcher. The order of the cases matters: a
// text ending in "*." and a quoted text are settled first and return, so they get neither added
// stars nor expanded variables. The rest gets stars by target, and at the end a mask that is only
// a literal with stars around it becomes a literal test.
void TWildcardPattern::UpdateMembers() {
  fMatcher = TWildcardMatcher::wmMask;
  fEndsWithNoExtensionPattern = false;
  const bool lFullPath = IsFullPathTarget();
  auto lNative = [&](std::string_view pText) { return lFullPath ? ToNativeDelimiters(pText) : std::string(pText); };

  // "*." and "data*." keep their final dot in fConvertedPattern; PrepareMatcher cuts it from the
  // mask and MatchesString checks that the name has no extension.
  if (fPattern.ends_with("*.")) {
    fEndsWithNoExtensionPattern = true;
    fConvertedPattern = lNative(fPattern);
    PrepareMatcher();
    return;
  }
  // Quotes anchor the text at both ends, yet wildcards between them still work here. A single
  // quote character is both first and last, so the size is tested before 2 is subtracted from it.
  if (!fPattern.empty() && fPattern.front() == '"' && fPattern.back() == '"') {
    fConvertedPattern = lNative(fPattern.size() >= 2 ? fPattern.substr(1, fPattern.size() - 2) : "");
    PrepareMatcher();
    return;
  }
  // Blanks alone are sought anywhere, as a word would be.
  if (!fPattern.empty() && TrimBlanks(fPattern).empty()) fPattern = "*" + fPattern + "*";

  if (lFullPath) {
    std::string lText = ExpandPatternText(lNative(fPattern));
    // A text that starts with a wildcard is taken literally as a mask and gets no star at either
    // end.
    if (!lText.empty() && lText[0] != '*' && lText[0] != '?') {
      bool lRooted = TPath::IsRooted(lText);
      if (!lText.ends_with(';')) {
        if (lRooted && EndsWithEitherSlash(lText) && lText.find('*') == std::string::npos) {
          lText += '*';
        } else if (EndsWithEitherSlash(lText) || !HasWildcard(TPath::ExtractFileName(lText))) {
          if (!lText.ends_with('*')) lText += '*';
        }
      }
      if (!lRooted && !lText.starts_with(';') && !lText.starts_with('*')) lText.insert(lText.begin(), '*');
    }
    fConvertedPattern = std::move(lText);
  } else if (TargetKind() == ptaFileType) {
    // No stars here: "c" is to match the extension "c" and not "cpp" as well.
    fConvertedPattern = fPattern;
    PrepareMatcher();
    return;
  } else {
    fConvertedPattern = ExpandPatternText(fPattern);
    if (!HasWildcard(fPattern)) {
      // A word without wildcards is sought anywhere: "report" becomes "*report*". A ";" at an end
      // keeps that end anchored: ";report" becomes ";report*", whose empty alternative the mask
      // ignores, so names beginning with "report" match.
      if (!fPattern.starts_with(';')) fConvertedPattern.insert(fConvertedPattern.begin(), '*');
      if (!fPattern.ends_with(';')) fConvertedPattern += '*';
    }
  }

  // One literal test instead of the mask for "*x", "x*" and "*x*".
  if (fConvertedPattern.find(';') == std::string::npos) {
    // "*.txt" leaves ".txt" with only the front star, an ends-with test. "*" leaves nothing, "a*b"
    // still holds a wildcard and "abc" has no star at an end; all three stay masks. With a ";"
    // there are several alternatives, which one literal cannot express.
    std::string_view lLiteral = fConvertedPattern;
    bool lStar = lLiteral.starts_with('*');
    if (lStar) lLiteral.remove_prefix(1);
    bool lEndStar = lLiteral.ends_with('*');
    if (lEndStar) lLiteral.remove_suffix(1);
    if (!lLiteral.empty() && !HasWildcard(lLiteral) && (lStar || lEndStar)) {
      fMatcher = lStar ? (lEndStar ? TWildcardMatcher::wmContains : TWildcardMatcher::wmEndsWith)
                       : TWildcardMatcher::wmBeginsWith;
      // lLiteral is a view into fConvertedPattern, so a separate string is built before the old
      // one is replaced. From here on the text is no mask any more and must be read together with
      // fMatcher.
      fConvertedPattern = std::string(lLiteral);
    }
  }
  PrepareMatcher();
}

// Needs fMatcher, fConvertedPattern and fEndsWithNoExtensionPattern to be final. Both matchers are
// emptied first, so the one not in use holds nothing of an earlier text.
void TWildcardPattern::PrepareMatcher() {
  fMask = TMaskMatcher();
  fLiteral = TLiteralMatcher();
  switch (fMatcher) {
    case TWildcardMatcher::wmMask:
      // The no-extension rule matches against the mask without its final dot.
      fMask = TMaskMatcher(fEndsWithNoExtensionPattern
                               ? std::string_view(fConvertedPattern).substr(0, fConvertedPattern.size() - 1)
                               : std::string_view(fConvertedPattern));
      break;
    case TWildcardMatcher::wmContains:
      fLiteral = TLiteralMatcher(fConvertedPattern, TLiteralTest::ltContains);
      break;
    case TWildcardMatcher::wmBeginsWith:
      fLiteral = TLiteralMatcher(fConvertedPattern, TLiteralTest::ltBeginsWith);
      break;
    case TWildcardMatcher::wmEndsWith:
      fLiteral = TLiteralMatcher(fConvertedPattern, TLiteralTest::ltEndsWith);
      break;
  }
}

// Without the no-extension rule this is one call of the prepared matcher. With it, a value without
// a dot needs only the mask; one with a dot can still pass if the dot lies in a folder above: for
// "*.", "/data.old/readme" matches and "/data/read.me" does not.
bool TWildcardPattern::MatchesString(std::string_view pString) const {
  if (!fEndsWithNoExtensionPattern)
    return fMatcher == TWildcardMatcher::wmMask ? fMask.Matches(pString) : fLiteral.Matches(pString);
  // A mask ending in "*." selects names without an extension.
  if (pString.find('.') == std::string_view::npos) return fMask.Matches(pString);
  auto lIsDelimiter = [](char c) { return TPath::IsDelimiter(c); };
  // A plain name with a dot has an extension, so nothing further needs testing.
  if (std::find_if(pString.begin(), pString.end(), lIsDelimiter) == pString.end()) return false;
  std::string_view lPath = pString;
  if (TPath::EndsWithPathDelimiter(lPath)) lPath.remove_suffix(1);
  size_t lLast = lPath.size();
  while (lLast > 0 && !TPath::IsDelimiter(lPath[lLast - 1])) --lLast;
  if (IsFullPathTarget() && !fMask.Matches(pString)) return false;
  // lLast is the start of the last component. At zero there is no delimiter before it, and the dot
  // found earlier must then lie in that component.
  return lLast > 0 && lPath.substr(lLast - 1).find('.') == std::string_view::npos;
}

bool TWildcardPattern::MatchesAll() const {
  // Compares the user's text, not the mask, so "**" is still asked for each item. An exclude "*"
  // is not counted here, since it has to be asked to leave items out.
  return TCustomPattern::MatchesAll() || (fPatternType == ptyInclude && fPattern == "*");
}

// ---------------------------------------------------------------------------
// TExactPattern

std::shared_ptr<TExactPattern> TExactPattern::Create(const std::string& pPattern, TPatternType pType) {
  return Create(pPattern, GuessTarget(pPattern), pType);
}

std::shared_ptr<TExactPattern> TExactPattern::Create(const std::string& pPattern, const TShellColumnId& pTarget,
                                                     TPatternType pType) {
  std::shared_ptr<TExactPattern> lPattern(new TExactPattern());
  lPattern->Initialize(pTarget, pType, pPattern);
  return lPattern;
}

// Takes an empty text, unlike the base: the list's two quotes with nothing between them give a
// pattern that equals only an empty value.
void TExactPattern::SetPattern(const std::string& pPattern) {
  fPattern = pPattern;
  UpdateMembers();
}

void TExactPattern::UpdateMembers() {
  if (TargetKind() == ptaFileContent || TargetKind() == ptaFileContentCaseInsensitive) {
    // A text sought in contents is kept byte for byte; a "%" or a backslash in it is not to be
    // changed.
    fConvertedPattern = fPattern;
    return;
  }
  // Variables are expanded before the delimiters are unified, so that backslashes from a
  // variable's value are converted too.
  fConvertedPattern = TSystem::ExpandEnvironmentStrings(fPattern);
  if (IsFullPathTarget()) {
    fConvertedPattern = ToNativeDelimiters(fConvertedPattern);
    // The counterpart of Matches, which drops the trailing delimiter from the item's path: without
    // this "/srv/data/" could not equal the folder "/srv/data". The root keeps its slash.
    if (fConvertedPattern.size() > 1 && TPath::EndsWithPathDelimiter(fConvertedPattern))
      fConvertedPattern.pop_back();
  }
}

// Compares the whole value; wildcards have no meaning here, so "a*" matches only a value that
// holds the star itself.
bool TExactPattern::MatchesString(std::string_view pString) const {
  return SameTextAscii(pString, fConvertedPattern);
}

// Searches the folder part for the text between two delimiters, so only whole names count: in
// "/srv/data/a.txt" the folder part is "/srv/data/", where "data" is found and "dat" is not. A
// text with a delimiter inside, such as "srv/data", can span several folders, which the piecewise
// test of the base cannot do.
bool TExactPattern::MatchesAnyParentFolder(std::string_view pFullPath) const {
  size_t lEnd = pFullPath.size();
  while (lEnd > 0 && !TPath::IsDelimiter(pFullPath[lEnd - 1])) --lEnd;
  std::string_view lFolder = pFullPath.substr(0, lEnd);
  return TextContains(lFolder, "\\" + fConvertedPattern + "\\", true) ||
         TextContains(lFolder, "/" + fConvertedPattern + "/", true);
}

// The quotes make TPatternList::Add read the text back as an exact pattern.
std::string TExactPattern::ToString() const {
  std::string lOut = fActive ? "" : "<||";
  if (fPatternType == ptyExclude) lOut += "(-)";
  return lOut + "\"" + fPattern + "\"";
}

// ---------------------------------------------------------------------------
// TRegExPattern

struct TRegExPattern::TCompiled {
  pcre2_code* Code = nullptr;
  // Reused by every match of both matchers, which is one reason why matches run under fLock.
  pcre2_match_data* MatchData = nullptr;
  // Where the JIT compiled the expression, a stack larger than the 32 KiB
  // it has by default, so that deeply nested expressions still match.
  pcre2_jit_stack* JitStack = nullptr;
  // Stays null without the JIT; pcre2_match accepts that and uses its defaults.
  pcre2_match_context* MatchContext = nullptr;
  // The same expression for the automaton matcher, compiled when a match
  // first runs out of the backtracking matcher's limits. It has no way to
  // step over bytes that are not UTF-8, so it reads only UTF-8 values.
  pcre2_code* DfaCode = nullptr;
  // Set even when the compilation fails, so a failing expression is not compiled again for each
  // value.
  bool DfaTried = false;
  // The automaton has answered where the backtracking gave up: it is asked
  // first from then on, since the backtracking would spend its whole limit
  // again on every value like that one.
  bool PreferAutomaton = false;
  // Keeps its grown size between matches, so later values do not repeat the growth.
  std::vector<int> DfaWorkspace;
  // What Code was compiled from, and with which options.
  std::string Expression;
  uint32_t Options = 0;

  // Whether the automaton finds a match anywhere in pString: a match count,
  // PCRE2_ERROR_NOMATCH, or another error code.
  int MatchWithAutomaton(std::string_view pString);

  // The PCRE2 free functions ignore null, so a half-built object can be dropped at any early
  // return of UpdateMembers.
  ~TCompiled() {
    pcre2_code_free(DfaCode);
    pcre2_match_context_free(MatchContext);
    pcre2_jit_stack_free(JitStack);
    pcre2_match_data_free(MatchData);
    pcre2_code_free(Code);
  }
};

namespace {
// The most the JIT's stack may grow to, per expression.
constexpr size_t JIT_STACK_SIZE = 1024 * 1024;
// The automaton's workspace, in ints: where it starts and the most it grows to.
constexpr size_t DFA_WORKSPACE_START = 1000;
constexpr size_t DFA_WORKSPACE_MAX = 256 * 1024;

// Where "/" is the delimiter, an escaped backslash in an expression on a full
// path stands for either delimiter, as "\" does in wildcard patterns.
std::string ExpressionForNativePaths(std::string_view pExpression) {
  // Rewrites only escaped backslashes: docs\\a becomes docs[\\/]a, and inside a class [\\x]
  // becomes [\\/x], since a class cannot be nested there.
  std::string lOut;
  bool lInClass = false;
  for (size_t i = 0; i < pExpression.size(); ++i) {
    char c = pExpression[i];
    if (c == '\\' && i + 1 < pExpression.size()) {
      if (pExpression[i + 1] == '\\') {
        lOut += lInClass ? "\\\\/" : "[\\\\/]";
      } else {
        // Other escapes are copied as a pair, so that an escaped "[" or "]" neither opens nor
        // closes a class. A lone backslash at the very end is copied too and left for the compiler
        // to report.
        lOut += c;
        lOut += pExpression[i + 1];
      }
      ++i;
      continue;
    }
    if (!lInClass && c == '[') {
      lInClass = true;
      lOut += c;
      // A "]" right after "[" or "[^" belongs to the class.
      if (i + 1 < pExpression.size() && pExpression[i + 1] == '^') lOut += pExpression[++i];
      // Taken along here, because the loop would otherwise read this "]" as the end of the class.
      if (i + 1 < pExpression.size() && pExpression[i + 1] == ']') lOut += pExpression[++i];
      continue;
    }
    if (lInClass && c == ']') lInClass = false;
    lOut += c;
  }
  return lOut;
}
}  // namespace

ERegExMatchError::ERegExMatchError(const std::string& pExpression, std::string_view pValue,
                                   const std::string& pReason)
    : EOSError(TOwnText{}, ERROR_GEN_FAILURE_CODE,
               "Cannot tell whether the regular expression " + pExpression + " matches \"" + std::string(pValue) +
                   "\": " + pReason) {}

// Constructor and destructor are defined here because fRegEx owns a TCompiled, which is a complete
// type only in this source file.
TRegExPattern::TRegExPattern() = default;
TRegExPattern::~TRegExPattern() = default;

TShellColumnId TRegExPattern::GuessTarget(std::string_view pPattern) {
  // Only a doubled backslash stands for a delimiter; a single one begins an escape such as \d or
  // \. and says nothing about paths.
  bool lPath = pPattern.find("\\\\") != std::string_view::npos ||
               (POSIX_PATHS && pPattern.find('/') != std::string_view::npos);
  return PatternTargetToColumnId(lPath ? ptaFullPath : ptaObjectName);
}

std::shared_ptr<TRegExPattern> TRegExPattern::Create(const std::string& pPattern, TPatternType pType,
                                                     bool pCaseSensitive) {
  return Create(pPattern, GuessTarget(pPattern), pType, pCaseSensitive);
}

std::shared_ptr<TRegExPattern> TRegExPattern::Create(const std::string& pPattern, const TShellColumnId& pTarget,
                                                     TPatternType pType, bool pCaseSensitive) {
  std::shared_ptr<TRegExPattern> lPattern(new TRegExPattern());
  // Set before Initialize, which already compiles the expression with these options.
  if (pCaseSensitive) lPattern->fOptions &= ~IGNORE_CASE;
  lPattern->Initialize(pTarget, pType, pPattern);
  return lPattern;
}

// Compiles the expression anew. A bad one raises nothing: fIsValid stays false, the reason is kept
// as a message and MatchesString then finds no match. The old expression is discarded first, so a
// failure cannot leave it answering for the new text.
void TRegExPattern::UpdateMembers() {
  std::lock_guard lGuard(fLock);
  fRegEx.reset();
  fIsValid = false;
  fLastValidationErrorMessage.clear();
  // Without COMPILE the pattern stays invalid with no message; Validate turns the option on and
  // comes back here.
  if ((fOptions & COMPILE) == 0 || fPattern.empty()) return;
  std::string lExpression = (POSIX_PATHS && IsFullPathTarget()) ? ExpressionForNativePaths(fPattern) : fPattern;
  // File names need not be valid UTF-8. PCRE2_MATCH_INVALID_UTF lets a match go on around such
  // bytes instead of failing with an error.
  uint32_t lOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | ((fOptions & IGNORE_CASE) ? PCRE2_CASELESS : 0);
  int lErrorCode = 0;
  PCRE2_SIZE lErrorOffset = 0;
  auto lCompiled = std::make_unique<TCompiled>();
  lCompiled->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(lExpression.data()), lExpression.size(), lOptions,
                                  &lErrorCode, &lErrorOffset, nullptr);
  if (!lCompiled->Code) {
    PCRE2_UCHAR lBuffer[256];
    pcre2_get_error_message(lErrorCode, lBuffer, sizeof lBuffer);
    fLastValidationErrorMessage = reinterpret_cast<const char*>(lBuffer);
    fLastValidationErrorMessage += " at offset " + std::to_string(lErrorOffset);
    return;
  }
  // Where the JIT is there it matches much longer values within the match
  // limit; without it the interpreter does the same work.
  if (pcre2_jit_compile(lCompiled->Code, PCRE2_JIT_COMPLETE) == 0) {
    lCompiled->JitStack = pcre2_jit_stack_create(32 * 1024, JIT_STACK_SIZE, nullptr);
    lCompiled->MatchContext = pcre2_match_context_create(nullptr);
    if (lCompiled->JitStack && lCompiled->MatchContext)
      pcre2_jit_stack_assign(lCompiled->MatchContext, nullptr, lCompiled->JitStack);
  }
  lCompiled->MatchData = pcre2_match_data_create_from_pattern(lCompiled->Code, nullptr);
  if (!lCompiled->MatchData) {
    fLastValidationErrorMessage = "Out of memory";
    return;
  }
  lCompiled->Expression = std::move(lExpression);
  lCompiled->Options = lOptions;
  // Published only when complete, and before fIsValid, which the other methods take as the sign
  // that fRegEx may be used.
  fRegEx = std::move(lCompiled);
  fIsValid = true;
}

int TRegExPattern::TCompiled::MatchWithAutomaton(std::string_view pString) {
  if (!DfaTried) {
    DfaTried = true;
    int lErrorCode = 0;
    PCRE2_SIZE lErrorOffset = 0;
    // The automaton matcher does not support PCRE2_MATCH_INVALID_UTF, so that option is removed
    // for its copy of the expression.
    DfaCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Expression.data()), Expression.size(),
                            Options & ~PCRE2_MATCH_INVALID_UTF, &lErrorCode, &lErrorOffset, nullptr);
  }
  // An error code rather than "no match", so that the caller knows the question is still open.
  if (!DfaCode) return PCRE2_ERROR_NOMEMORY;
  // Each state of the automaton that is alive at once takes a few entries.
  if (DfaWorkspace.empty()) DfaWorkspace.resize(DFA_WORKSPACE_START);
  for (;;) {
    // PCRE2_DFA_SHORTEST stops at the shortest match, which is enough to learn whether there is
    // one.
    int lResult = pcre2_dfa_match(DfaCode, reinterpret_cast<PCRE2_SPTR>(pString.data()), pString.size(), 0,
                                  PCRE2_DFA_SHORTEST, MatchData, nullptr, DfaWorkspace.data(), DfaWorkspace.size());
    if (lResult != PCRE2_ERROR_DFA_WSSIZE || DfaWorkspace.size() >= DFA_WORKSPACE_MAX) return lResult;
    // A workspace that is too small gives no answer, so the search starts over with twice the
    // room.
    DfaWorkspace.resize(DfaWorkspace.size() * 2);
  }
}

// Asks the backtracking matcher and, when that hits one of its limits, the automaton. Once the
// automaton has helped, the order is reversed for this expression; where it cannot answer, the
// backtracking still gets its turn. An invalid expression matches nothing.
bool TRegExPattern::MatchesString(std::string_view pString) const {
  if (!fIsValid) return false;
  // One compiled expression and its match data serve one thread at a time.
  std::lock_guard lGuard(fLock);
  TCompiled& lRegEx = *fRegEx;
  if (lRegEx.PreferAutomaton) {
    const int lResult = lRegEx.MatchWithAutomaton(pString);
    // Zero is a match as well: it only says that the match data had no room for all the groups.
    if (lResult >= 0) return true;
    if (lResult == PCRE2_ERROR_NOMATCH) return false;
  }
  int lResult = pcre2_match(lRegEx.Code, reinterpret_cast<PCRE2_SPTR>(pString.data()), pString.size(), 0, 0,
                            lRegEx.MatchData, lRegEx.MatchContext);
  // A backtracking matcher that gave up has not answered: the automaton
  // follows every way at once and needs no backtracking, but knows no back
  // references and no values that are not UTF-8.
  if (lResult == PCRE2_ERROR_MATCHLIMIT || lResult == PCRE2_ERROR_DEPTHLIMIT || lResult == PCRE2_ERROR_HEAPLIMIT ||
      lResult == PCRE2_ERROR_JIT_STACKLIMIT) {
    // With PreferAutomaton set the automaton has already failed on this very value, so it is not
    // asked twice and the limit error stands.
    const int lAutomatonResult = lRegEx.PreferAutomaton ? lResult : lRegEx.MatchWithAutomaton(pString);
    // Any other code means that the automaton has not answered either; lResult then keeps the
    // backtracking error for the message.
    if (lAutomatonResult >= 0 || lAutomatonResult == PCRE2_ERROR_NOMATCH) {
      lRegEx.PreferAutomaton = true;
      lResult = lAutomatonResult;
    }
  }
  if (lResult >= 0) return true;
  if (lResult == PCRE2_ERROR_NOMATCH) return false;
  PCRE2_UCHAR lBuffer[256];
  pcre2_get_error_message(lResult, lBuffer, sizeof lBuffer);
  // Raised because false would be a wrong answer: an exclude that could not be evaluated would let
  // the item through.
  throw ERegExMatchError(fPattern, pString, reinterpret_cast<const char*>(lBuffer));
}

bool TRegExPattern::MatchesAll() const {
  return TCustomPattern::MatchesAll() || fPattern == ".*" || fPattern == ".*?";
}

void TRegExPattern::SetCaseSensitive(bool pCaseSensitive) {
  if (pCaseSensitive) fOptions &= ~IGNORE_CASE;
  else fOptions |= IGNORE_CASE;
  // The option takes effect only in pcre2_compile, so the expression has to be compiled again.
  UpdateMembers();
}

bool TRegExPattern::Validate() {
  if (!fIsValid) {
    // The option stays set, so later changes of the text are compiled as well.
    fOptions |= COMPILE;
    // UpdateMembers takes fLock itself, so it has to run before this method takes it.
    UpdateMembers();
    if (!fIsValid) return false;
  }
  std::lock_guard lGuard(fLock);
  static const std::string_view TEST = "test";
  // A trial match shows errors that appear only when the expression runs. Whether "test" matches
  // is of no interest, so "no match" counts as success.
  int lResult = pcre2_match(fRegEx->Code, reinterpret_cast<PCRE2_SPTR>(TEST.data()), TEST.size(), 0, 0,
                            fRegEx->MatchData, fRegEx->MatchContext);
  if (lResult < 0 && lResult != PCRE2_ERROR_NOMATCH) {
    PCRE2_UCHAR lBuffer[256];
    pcre2_get_error_message(lResult, lBuffer, sizeof lBuffer);
    fLastValidationErrorMessage = reinterpret_cast<const char*>(lBuffer);
    return false;
  }
  fLastValidationErrorMessage.clear();
  return true;
}

void TRegExPattern::Assign(const TRegExPattern& pSource) {
  fActive = pSource.fActive;
  // Only the case option is taken over; whether this pattern compiles stays its own choice. It
  // comes before Initialize, which compiles with it.
  fOptions = (fOptions & ~IGNORE_CASE) | (pSource.fOptions & IGNORE_CASE);
  Initialize(pSource.fPatternTarget, pSource.fPatternType, pSource.fPattern);
}

// For the expression "ab+" without case this gives "re:/ab+/i" on POSIX and "/ab+/i" on Windows,
// the forms IsRegExText recognises.
std::string TRegExPattern::ToString() const {
  std::string lOut = fActive ? "" : "<||";
  if (fPatternType == ptyExclude) lOut += "(-)";
  // The form the list reads back; where "/" starts a path it needs its prefix.
  return lOut + (POSIX_PATHS ? "re:/" : "/") + fPattern + (CaseSensitive() ? "/" : "/i");
}

// ---------------------------------------------------------------------------
// TPatternList

namespace {

// The groups of targets an item's includes are counted by, for one match.
// Lists hold few groups; more than fit here spill to the heap.
class TGroupSet {
 public:
  bool Contains(const TShellColumnId& pGroup) const {
    for (size_t i = 0; i < fCount; ++i)
      if (fFixed[i] == pGroup) return true;
    return std::find(fMore.begin(), fMore.end(), pGroup) != fMore.end();
  }
  void Add(const TShellColumnId& pGroup) {
    if (Contains(pGroup)) return;
    if (fCount < fFixed.size()) fFixed[fCount++] = pGroup;
    else fMore.push_back(pGroup);
  }
  // The fixed part fills first, so when it is empty fMore is empty too.
  bool Empty() const { return fCount == 0; }
  // Whether every group of this set is in pOther.
  bool IsSubsetOf(const TGroupSet& pOther) const {
    for (size_t i = 0; i < fCount; ++i)
      if (!pOther.Contains(fFixed[i])) return false;
    for (const auto& lGroup : fMore)
      if (!pOther.Contains(lGroup)) return false;
    return true;
  }

 private:
  std::array<TShellColumnId, 8> fFixed{};
  size_t fCount = 0;
  std::vector<TShellColumnId> fMore;
};

bool IsNameOrPathTarget(int pKind) {
  return pKind == ptaFileName || pKind == ptaFullPath || pKind == ptaParentFolderName ||
         pKind == ptaAnyParentFolderName || pKind == ptaFolderName || pKind == ptaObjectName;
}

// All name and path targets are one group, keyed by the file-name column.
TShellColumnId GroupOf(const TShellColumnId& pTarget) {
  // Patterns of one group are alternatives: an include on the name and one on the path need only
  // one hit between them, while an include on the owner forms a group of its own and has to match
  // in addition.
  static const TShellColumnId NAME_GROUP = PatternTargetToColumnId(ptaFileName);
  return IsNameOrPathTarget(PatternTargetKindOf(pTarget)) ? NAME_GROUP : pTarget;
}

// Whether a matching exclude pattern leaves the item out.
bool ExcludeApplies(const TShellColumnId& pTarget, bool pFolder) {
  // Excludes on a name, a path or the owner hold for files and folders, one on the folder name
  // only for folders. All others, such as file type or size, leave folders in, so that a walk can
  // still enter them.
  switch (PatternTargetKindOf(pTarget)) {
    case ptaObjectName:
    case ptaFullPath:
    case ptaOwner:
    case ptaParentFolderName:
    case ptaAnyParentFolderName:
      return true;
    case ptaFolderName:
      return pFolder;
    default:
      return !pFolder;
  }
}

bool StartsWithAndStrip(std::string& pText, std::string_view pPrefix) {
  if (!StartsWithTextAscii(pText, pPrefix)) return false;
  pText.erase(0, pPrefix.size());
  return true;
}

}  // namespace

TPatternList::TPatternList(bool pEmptyPatternListMatchesAll, TPatternType pDefaultPatternType, bool pAutoSort)
    : fMatchesAll(pEmptyPatternListMatchesAll),
      fEmptyPatternListMatchesAll(pEmptyPatternListMatchesAll),
      fDefaultPatternType(pDefaultPatternType),
      fAutoSort(pAutoSort) {}

// Two empty texts give a list that matches no item, because an empty list is told not to match
// all. With excludes alone, every item passes that no exclude leaves out.
IPatternsPtr TPatternList::CreateFor(const std::string& pIncludePattern, const std::string& pExcludePattern) {
  auto lList = std::make_shared<TPatternList>(false, ptyInclude, false);
  lList->AddStrings(pIncludePattern, ptyInclude);
  if (!pExcludePattern.empty()) lList->AddStrings(pExcludePattern, ptyExclude);
  return lList;
}

// The estimated cost of asking a pattern, summed from target, class and type. At a target cost of
// 12, a wildcard include has 12 + 4 + 2 = 18, a regular expression include 20 and a wildcard
// exclude 22. Only the order of the sums counts, never their size.
int TPatternList::PatternCost(const IPattern& pPattern) {
  int lTargetCost = 36;
  const TShellColumnId lTarget = pPattern.Target();
  if (IsBuiltInColumn(lTarget)) {
    switch (lTarget.Column.pid) {
      case 0: lTargetCost = 12; break;
      case 1: case 16: case 57: case 58: lTargetCost = 16; break;
      case 12: lTargetCost = 30; break;
      default: lTargetCost = 36; break;
    }
  } else {
    switch (PatternTargetKindOf(lTarget)) {
      case ptaFileName: case ptaFolderName: case ptaObjectName: case ptaFileType: lTargetCost = 12; break;
      case ptaParentFolderName: case ptaAnyParentFolderName: lTargetCost = 14; break;
      case ptaFileContent: lTargetCost = 46; break;
      case ptaFileContentCaseInsensitive: lTargetCost = 50; break;
      default: lTargetCost = 36; break;
    }
  }
  int lClassCost = pPattern.PatternClass() == pcWildcard ? 4 : pPattern.PatternClass() == pcRegEx ? 6 : 2;
  int lTypeCost = pPattern.PatternType() == ptyInclude ? 2 : 6;
  return lTargetCost + lClassCost + lTypeCost;
}

void TPatternList::Sort() {
  // Cheap patterns come first, so an item can be decided before costly columns are read. The
  // stable sort keeps patterns of equal cost in the order they were added.
  std::stable_sort(fList.begin(), fList.end(), [](const IPatternPtr& pLeft, const IPatternPtr& pRight) {
    return PatternCost(*pLeft) < PatternCost(*pRight);
  });
}

bool TPatternList::AutoSort() const {
  std::shared_lock lGuard(fLock);
  return fAutoSort;
}

void TPatternList::SetAutoSort(bool pAutoSort) {
  std::unique_lock lGuard(fLock);
  fAutoSort = pAutoSort;
  // Turning sorting off leaves the list in its present order; the order of adding is not restored.
  if (fAutoSort) Sort();
}

// Calls may nest, as the two AddStrings do; only the outermost EndUpdate recomputes fMatchesAll.
// Each call needs its EndUpdate, also when an exception passes, or the flag is no longer renewed.
void TPatternList::BeginUpdate() { ++fUpdateCount; }

void TPatternList::EndUpdate() {
  if (fUpdateCount > 0 && --fUpdateCount == 0) UpdateMatchesAll();
}

void TPatternList::Changed() {
  if (fUpdateCount == 0) UpdateMatchesAll();
}

// Takes the lock itself, so callers must have released it. Without active patterns the answer is
// the one for an empty list. Otherwise the first active pattern that matches all decides: "x" with
// "*" gives true, "*" with an active exclude gives false. If there is no such pattern, the items
// have to be tested.
void TPatternList::UpdateMatchesAll() {
  std::shared_lock lGuard(fLock);
  bool lMatchesAll = fEmptyPatternListMatchesAll;
  for (const auto& lPattern : fList) {
    if (!lPattern->Active()) continue;
    if (lPattern->MatchesAll()) {
      lMatchesAll = std::none_of(fList.begin(), fList.end(), [](const IPatternPtr& p) {
        return p->Active() && p->PatternType() == ptyExclude;
      });
      break;
    }
    lMatchesAll = false;
  }
  fMatchesAll = lMatchesAll;
}

bool TPatternList::MatchesAll() const { return fMatchesAll; }

// Adds the object itself, not a copy. If an equal pattern is there, that one stays and the new one
// only passes on its active state, so duplicates cost nothing per item. Null is ignored.
void TPatternList::Add(const IPatternPtr& pPattern) {
  if (!pPattern) return;
  {
    std::unique_lock lGuard(fLock);
    auto lFound = std::find_if(fList.begin(), fList.end(),
                               [&](const IPatternPtr& p) { return p->Equals(pPattern, false); });
    if (lFound != fList.end()) {
      if (pPattern->Active() && !(*lFound)->Active()) (*lFound)->SetActive(true);
    } else {
      fList.push_back(pPattern);
      if (fAutoSort) Sort();
    }
  }
  // Called after the lock's block has ended, because UpdateMatchesAll locks again and a thread
  // must not take the same lock twice.
  Changed();
}

// Reads "re:/ab+/i": without the prefix "/ab+/i" has 6 characters, and the 3 from the second on
// are the expression "ab+". The outputs mean something only when the result is true.
bool TPatternList::IsRegExText(std::string_view pText, std::string& pExpression, bool& pIgnoreCase) {
  std::string_view lText = pText;
  // An absolute POSIX path may end in "/" or "/i": there the expression
  // needs its prefix, so that a path stays a path. Where paths use "\\" the
  // bare slashes are the expression's too.
  if (lText.size() >= 3 && SameText(lText.substr(0, 3), "re:")) lText.remove_prefix(3);
  else if (POSIX_PATHS) return false;
  if (!lText.starts_with('/') || lText.size() < 2) return false;
  // The length test keeps "/i" alone from being read as an expression with an option; it stays a
  // wildcard pattern.
  pIgnoreCase = EndsWithTextAscii(lText, "/i") && lText.size() >= 3;
  if (!pIgnoreCase && !lText.ends_with('/')) return false;
  pExpression = std::string(lText.substr(1, lText.size() - (pIgnoreCase ? 3 : 2)));
  return true;
}

void TPatternList::Add(const std::string& pPattern, TPatternType pPatternType) {
  if (pPattern.empty()) throw EInvalidArgumentValue("pPattern", "", "");
  // Blanks are part of a pattern: " one.txt" is not "one.txt".
  std::string lText(pPattern);
  // The inactive mark stands before the type, as ToString writes it. If nothing remains after the
  // prefixes, the wildcard pattern refuses the empty text with an exception.
  bool lInactive = StartsWithAndStrip(lText, "<||");
  TPatternType lType = pPatternType;
  if (StartsWithAndStrip(lText, "(+)")) lType = ptyInclude;
  else if (StartsWithAndStrip(lText, "(-)")) lType = ptyExclude;

  IPatternPtr lPattern;
  std::string lExpression;
  bool lIgnoreCase = false;
  if (IsRegExText(lText, lExpression, lIgnoreCase)) {
    lPattern = TRegExPattern::Create(lExpression, lType, !lIgnoreCase);
  } else if (!lText.empty() && lText.front() == '"' && lText.back() == '"') {
    lPattern = TExactPattern::Create(lText.size() >= 2 ? lText.substr(1, lText.size() - 2) : "", lType);
  } else {
    lPattern = TWildcardPattern::Create(lText, lType);
  }
  // Set before the pattern is added, because Add reads the active state when it meets an equal
  // pattern.
  lPattern->SetActive(!lInactive);
  Add(lPattern);
}

void TPatternList::Add(const std::string& pPattern, const TShellColumnId& pPatternTarget,
                       TPatternClass pPatternClass, TPatternType pPatternType) {
  switch (pPatternClass) {
    case pcRegEx:
      Add(TRegExPattern::Create(pPattern, pPatternTarget, pPatternType));
      break;
    case pcExact:
      Add(TExactPattern::Create(pPattern, pPatternTarget, pPatternType));
      break;
    default:
      Add(TWildcardPattern::Create(pPattern, pPatternTarget, pPatternType));
      break;
  }
}

// Splits at every ";", so "*.txt;;*.doc" gives two patterns. Quotes and slashes do not protect a
// ";": a pattern that contains one has to go through Add.
void TPatternList::AddStrings(const std::string& pStrings, TPatternType pPatternType) {
  BeginUpdate();
  try {
    size_t lStart = 0;
    for (;;) {
      size_t lEnd = pStrings.find(';', lStart);
      std::string lPiece = pStrings.substr(lStart, lEnd == std::string::npos ? lEnd : lEnd - lStart);
      if (!lPiece.empty()) Add(lPiece, pPatternType);
      if (lEnd == std::string::npos) break;
      lStart = lEnd + 1;
    }
  } catch (...) {
    // Patterns added before the failing piece stay in the list, so the update has to end here too
    // for fMatchesAll to take them into account.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TPatternList::AddStrings(const std::vector<std::string>& pStrings, TPatternType pPatternType) {
  BeginUpdate();
  try {
    for (const auto& lStrings : pStrings) AddStrings(lStrings, pPatternType);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TPatternList::Clear() {
  {
    std::unique_lock lGuard(fLock);
    fList.clear();
  }
  Changed();
}

bool TPatternList::Contains(const std::vector<TShellColumnId>& pPatternTargets, TPatternTypes pPatternTypes) const {
  std::shared_lock lGuard(fLock);
  return std::any_of(fList.begin(), fList.end(), [&](const IPatternPtr& p) {
    return p->Active() && (pPatternTargets.empty() || ContainsColumn(pPatternTargets, p->Target())) &&
           (pPatternTypes == 0 || (pPatternTypes & PatternTypeBit(p->PatternType())) != 0);
  });
}

int TPatternList::Count(bool pActiveOnly) const {
  std::shared_lock lGuard(fLock);
  if (!pActiveOnly) return static_cast<int>(fList.size());
  return static_cast<int>(std::count_if(fList.begin(), fList.end(), [](const IPatternPtr& p) { return p->Active(); }));
}

std::vector<IPatternPtr> TPatternList::Patterns() const {
  std::shared_lock lGuard(fLock);
  // The vector is a copy, but it points to the list's own patterns; a change to one of them
  // changes what the list matches.
  return fList;
}

std::string TPatternList::ToString() const {
  std::shared_lock lGuard(fLock);
  std::string lOut;
  for (const auto& lPattern : fList) {
    if (!lOut.empty()) lOut += ';';
    lOut += lPattern->ToString();
  }
  return lOut;
}

// Includes are counted by group. With "*.txt" and "*.doc" on the name and an include for one
// owner, a.txt of that owner satisfies both groups and passes; of another owner it fails, since
// the owner group is seen but not satisfied. A matching exclude that applies ends the test at
// once.
bool TPatternList::Matches(IHierarchicalBase& pEnumerator, bool pTraversingFullHierarchy) {
  (void)pTraversingFullHierarchy;  // walking a whole hierarchy is not asked of a list here
  // Answers before the item is read at all, the cheapest case for long walks.
  if (fMatchesAll) return true;
  std::shared_lock lGuard(fLock);
  if (!fEmptyPatternListMatchesAll &&
      std::none_of(fList.begin(), fList.end(), [](const IPatternPtr& p) { return p->Active(); }))
    return false;
  const bool lFolder = pEnumerator.IsFolder();
  TGroupSet lSeen, lSatisfied;
  TShellColumnId lCurrent = GroupOf(PatternTargetToColumnId(ptaFileName));
  for (const auto& lPattern : fList) {
    if (!lPattern->Active()) continue;
    const bool lInclude = lPattern->PatternType() == ptyInclude;
    const TShellColumnId lTarget = lPattern->Target();
    const TShellColumnId lGroup = GroupOf(lTarget);
    // Sorted, the includes of a group stand together: a group left without
    // a matching include decides at once.
    if (fAutoSort && lInclude && !lSeen.Empty() && !(lGroup == lCurrent) && !lSatisfied.Contains(lCurrent))
      return false;
    lCurrent = lGroup;
    // One matching include is enough for its group, so the others are skipped without reading
    // their columns.
    if (lInclude && lSeen.Contains(lCurrent) && lSatisfied.Contains(lCurrent)) continue;
    // The plain match is wanted, without the negation for excludes, because the type is handled
    // below.
    const bool lMatches = lPattern->Matches(pEnumerator, false);
    if (lInclude) {
      if (lMatches) lSatisfied.Add(lCurrent);
      lSeen.Add(lCurrent);
    } else if (lMatches && ExcludeApplies(lTarget, lFolder)) {
      return false;
    }
  }
  // A list with only excludes has seen no group; the empty set is a subset of any other, so an
  // item not left out passes.
  return lSeen.IsSubsetOf(lSatisfied);
}
