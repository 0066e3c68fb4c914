// Wildcard, exact and regular-expression patterns, and pattern lists.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/Tarn.MaskMatch.h"
#include "patterns/Tarn.PatternMatching.Interfaces.h"
#include "platform/Tarn.Exceptions.h"

// A regular expression that could not tell whether it matches a value (the
// matcher ran out of its limits, or failed otherwise): the item it was asked
// about fails, as one whose status cannot be read does.
class ERegExMatchError : public EOSError {
 public:
  ERegExMatchError(const std::string& pExpression, std::string_view pValue, const std::string& pReason);
};

// The base of all patterns: text, target, type and active flag, and reading
// the value of an item through the target.
class TCustomPattern : public IPattern {
 public:
  bool Equals(const IPatternPtr& pPattern, bool pConsiderActive) const override;
  bool Matches(std::string_view pPath, bool pConsiderPatternType) const override;
  bool Matches(IHierarchicalBase& pEnumerator, bool pConsiderPatternType) const override;
  bool MatchesAll() const override { return !fActive; }
  std::string ToString() const override;

  const std::string& Pattern() const override { return fPattern; }
  TShellColumnId Target() const override { return fPatternTarget; }
  TPatternType PatternType() const override { return fPatternType; }
  bool Active() const override { return fActive; }
  // The target as a TPatternTarget. Raises EUnknownValueException when the
  // target is a column that is no pattern target.
  TPatternTarget PatternTarget() const;

  void SetPattern(const std::string& pPattern) override;
  void SetTarget(const TShellColumnId& pTarget) override;
  void SetPatternType(TPatternType pType) override;
  void SetActive(bool pActive) override { fActive = pActive; }
  void SetPatternTarget(TPatternTarget pTarget) { SetTarget(PatternTargetToColumnId(pTarget)); }

  // The text that is actually matched.
  virtual std::string EffectivePattern() const { return fPattern; }
  // Compares one value of an item with the pattern.
  virtual bool MatchesString(std::string_view pString) const = 0;

  // The full-path column for a text with a path delimiter in it, else the
  // name of file or folder. In patterns "\" is a delimiter on every system.
  static TShellColumnId GuessTarget(std::string_view pPattern);

 protected:
  TCustomPattern() = default;
  // Sets target and type, then the text (through the class's SetPattern).
  void Initialize(const TShellColumnId& pTarget, TPatternType pType, const std::string& pPattern);
  // Recomputes what depends on text, target and type.
  virtual void UpdateMembers() = 0;
  // The rule of the any-parent-folder target on a full path.
  virtual bool MatchesAnyParentFolder(std::string_view pFullPath) const;
  bool IsFullPathTarget() const;
  // The target's place in the target table; -1 for any other column.
  int TargetKind() const { return fTargetKind; }

  std::string fPattern;
  TShellColumnId fPatternTarget;
  TPatternType fPatternType = ptyInclude;
  bool fActive = true;

 private:
  int fTargetKind = ptaObjectName;
};

// How a wildcard pattern compares a value, chosen when its text changes.
enum class TWildcardMatcher : uint8_t { wmMask, wmContains, wmBeginsWith, wmEndsWith };

// A DOS-style mask ("*", "?", ";" alternatives). Plain words are sought
// anywhere, common forms become one literal test, "*." selects names without
// an extension, and on a full path "\" is read as the native delimiter.
class TWildcardPattern : public TCustomPattern {
 public:
  // Raise EInvalidArgumentValue for an empty text.
  static std::shared_ptr<TWildcardPattern> Create(const std::string& pPattern, TPatternType pType);
  static std::shared_ptr<TWildcardPattern> Create(const std::string& pPattern, const TShellColumnId& pTarget,
                                                  TPatternType pType);

  TPatternClass PatternClass() const override { return pcWildcard; }
  void SetPattern(const std::string& pPattern) override;
  bool MatchesString(std::string_view pString) const override;
  bool MatchesAll() const override;
  std::string EffectivePattern() const override { return fConvertedPattern; }

  const std::string& ConvertedPattern() const { return fConvertedPattern; }
  TWildcardMatcher Matcher() const { return fMatcher; }
  bool EndsWithNoExtensionPattern() const { return fEndsWithNoExtensionPattern; }

 protected:
  void UpdateMembers() override;

 private:
  // Prepares the matcher of fConvertedPattern.
  void PrepareMatcher();

  std::string fConvertedPattern;
  TWildcardMatcher fMatcher = TWildcardMatcher::wmMask;
  bool fEndsWithNoExtensionPattern = false;
  TMaskMatcher fMask;
  TLiteralMatcher fLiteral;
};

// A text that must equal the value (ASCII letters compared without case).
class TExactPattern : public TCustomPattern {
 public:
  // Any text is taken, an empty one included.
  static std::shared_ptr<TExactPattern> Create(const std::string& pPattern, TPatternType pType);
  static std::shared_ptr<TExactPattern> Create(const std::string& pPattern, const TShellColumnId& pTarget,
                                               TPatternType pType);

  TPatternClass PatternClass() const override { return pcExact; }
  void SetPattern(const std::string& pPattern) override;
  bool MatchesString(std::string_view pString) const override;
  std::string EffectivePattern() const override { return fConvertedPattern; }
  std::string ToString() const override;

 protected:
  void UpdateMembers() override;
  bool MatchesAnyParentFolder(std::string_view pFullPath) const override;

 private:
  std::string fConvertedPattern;
};

// A regular expression (PCRE2, UTF-8) found anywhere in the value. A text
// with a syntax error gives an invalid pattern that never matches. A match
// that cannot be decided raises ERegExMatchError, never a plain "no".
class TRegExPattern : public TCustomPattern {
 public:
  // Option bits.
  static constexpr unsigned IGNORE_CASE = 1u << 1;
  static constexpr unsigned COMPILE = 1u << 4;

  // Raise EInvalidArgumentValue for an empty text. The first two guess the
  // target from the text.
  static std::shared_ptr<TRegExPattern> Create(const std::string& pPattern, TPatternType pType,
                                               bool pCaseSensitive = false);
  static std::shared_ptr<TRegExPattern> Create(const std::string& pPattern, const TShellColumnId& pTarget,
                                               TPatternType pType, bool pCaseSensitive = false);
  ~TRegExPattern() override;

  TPatternClass PatternClass() const override { return pcRegEx; }
  bool MatchesString(std::string_view pString) const override;
  bool MatchesAll() const override;
  std::string ToString() const override;

  bool CaseSensitive() const { return (fOptions & IGNORE_CASE) == 0; }
  // Compiles the expression again with the new case rule.
  void SetCaseSensitive(bool pCaseSensitive);
  bool IsValid() const { return fIsValid; }
  // The compiler's text for an expression that did not compile.
  const std::string& LastValidationErrorMessage() const { return fLastValidationErrorMessage; }
  // Compiles when needed and tries the expression once; false (with the
  // error text kept) when either step fails.
  bool Validate();
  // Copies text, target, type, active flag and case rule.
  void Assign(const TRegExPattern& pSource);

  // The full-path column for an expression with an escaped backslash in it
  // (or, where "/" is the delimiter, a "/"), else the name of file or folder.
  static TShellColumnId GuessTarget(std::string_view pPattern);

 protected:
  void UpdateMembers() override;

 private:
  struct TCompiled;
  TRegExPattern();

  mutable std::mutex fLock;
  std::string fLastValidationErrorMessage;
  std::unique_ptr<TCompiled> fRegEx;
  unsigned fOptions = IGNORE_CASE | COMPILE;
  bool fIsValid = false;
};

// Several patterns that an item passes together: includes are alternatives
// within a group of targets (all name and path targets form one group),
// excludes veto.
class TPatternList : public IPatterns {
 public:
  TPatternList(bool pEmptyPatternListMatchesAll, TPatternType pDefaultPatternType, bool pAutoSort);

  // A list of the ";"-separated include texts and, when given, exclude texts.
  static IPatternsPtr CreateFor(const std::string& pIncludePattern, const std::string& pExcludePattern);

  bool Matches(IHierarchicalBase& pEnumerator, bool pTraversingFullHierarchy) override;
  bool MatchesAll() const override;
  void Add(const IPatternPtr& pPattern) override;
  void Add(const std::string& pPattern, TPatternType pPatternType) override;
  // Whether pText is the text form of a regular expression: "re:/expr/" or
  // "re:/expr/i" (ignoring case), and on Windows also "/expr/" and "/expr/i".
  // pExpression and pIgnoreCase then hold what it says.
  static bool IsRegExText(std::string_view pText, std::string& pExpression, bool& pIgnoreCase);
  void Add(const std::string& pPattern, const TShellColumnId& pPatternTarget, TPatternClass pPatternClass,
           TPatternType pPatternType) override;
  void AddStrings(const std::string& pStrings, TPatternType pPatternType) override;
  void AddStrings(const std::vector<std::string>& pStrings, TPatternType pPatternType) override;
  void Clear() override;
  bool Contains(const std::vector<TShellColumnId>& pPatternTargets, TPatternTypes pPatternTypes) const override;
  int Count(bool pActiveOnly) const override;
  std::vector<IPatternPtr> Patterns() const override;
  std::string ToString() const override;

  TPatternType DefaultPatternType() const { return fDefaultPatternType; }
  bool AutoSort() const;
  // Switching it on sorts at once.
  void SetAutoSort(bool pAutoSort);
  // Update brackets nest; whether the list matches everything is worked out
  // again when the outermost one closes.
  void BeginUpdate();
  void EndUpdate();

  // The sort cost of a pattern: target, class and type; cheap tests first.
  static int PatternCost(const IPattern& pPattern);

 private:
  void Sort();
  void UpdateMatchesAll();
  void Changed();

  std::atomic<bool> fMatchesAll;
  bool fEmptyPatternListMatchesAll;
  TPatternType fDefaultPatternType;
  int fUpdateCount = 0;
  mutable std::shared_mutex fLock;
  std::vector<IPatternPtr> fList;
  bool fAutoSort;
};
