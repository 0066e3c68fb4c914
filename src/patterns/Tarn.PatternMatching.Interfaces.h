// Patterns that decide whether an item of a walk matches a user's text, and
// lists of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/Tarn.ColumnIds.h"
#include "enumerators/Tarn.Enumerators.Interfaces.h"

enum TPatternType : uint8_t { ptyInclude = 0, ptyExclude = 1 };

// A set of TPatternType: bit 0 include, bit 1 exclude.
using TPatternTypes = uint8_t;
constexpr TPatternTypes PatternTypeBit(TPatternType pType) { return TPatternTypes(1u << pType); }

enum TPatternClass : uint8_t { pcWildcard = 0, pcRegEx = 1, pcExact = 2 };

class IPattern;
using IPatternPtr = std::shared_ptr<IPattern>;
class IPatterns;
using IPatternsPtr = std::shared_ptr<IPatterns>;

class IPattern {
 public:
  virtual ~IPattern() = default;

  // True when pPattern is of the same class, with the same text (letters
  // compared without case), type and target, and, with pConsiderActive, the
  // same active flag.
  virtual bool Equals(const IPatternPtr& pPattern, bool pConsiderActive) const = 0;
  // Whether pPath (or any text) matches. With pConsiderPatternType an
  // exclude pattern answers the negation.
  virtual bool Matches(std::string_view pPath, bool pConsiderPatternType) const = 0;
  // Whether the item the enumerator stands on matches, read through the
  // pattern's target. With pConsiderPatternType an exclude pattern answers
  // the negation. Errors of the enumerator are not caught.
  virtual bool Matches(IHierarchicalBase& pEnumerator, bool pConsiderPatternType) const = 0;
  // True when every item matches, so the pattern need not be asked.
  virtual bool MatchesAll() const = 0;
  virtual std::string ToString() const = 0;

  // The text as given.
  virtual const std::string& Pattern() const = 0;
  virtual TShellColumnId Target() const = 0;
  virtual TPatternType PatternType() const = 0;
  virtual TPatternClass PatternClass() const = 0;
  virtual bool Active() const = 0;

  // Replaces the text. Raises EInvalidArgumentValue for an empty text and
  // then keeps the old one.
  virtual void SetPattern(const std::string& pPattern) = 0;
  virtual void SetTarget(const TShellColumnId& pTarget) = 0;
  virtual void SetPatternType(TPatternType pType) = 0;
  virtual void SetActive(bool pActive) = 0;
};

class IPatterns {
 public:
  virtual ~IPatterns() = default;

  // Whether the item passes the list: no applicable exclude matches it, and
  // each group of targets that holds includes has a matching include.
  virtual bool Matches(IHierarchicalBase& pEnumerator, bool pTraversingFullHierarchy) = 0;
  virtual bool MatchesAll() const = 0;
  // Adds a ready pattern unless an equal one is present (which is made active
  // when the new one is).
  virtual void Add(const IPatternPtr& pPattern) = 0;
  // Adds one pattern text with its prefixes read: "<||" inactive, "(+)" or
  // "(-)" include or exclude, "/expr/" or "/expr/i" a regular expression,
  // double quotes an exact text, anything else a wildcard pattern.
  virtual void Add(const std::string& pPattern, TPatternType pPatternType) = 0;
  // Adds a pattern of the given class and target, the text taken as it is.
  virtual void Add(const std::string& pPattern, const TShellColumnId& pPatternTarget,
                   TPatternClass pPatternClass, TPatternType pPatternType) = 0;
  // Adds every non-empty ";"-separated piece of pStrings.
  virtual void AddStrings(const std::string& pStrings, TPatternType pPatternType) = 0;
  virtual void AddStrings(const std::vector<std::string>& pStrings, TPatternType pPatternType) = 0;
  virtual void Clear() = 0;
  // True when some active pattern has a target in pPatternTargets (empty:
  // any) and a type in pPatternTypes (empty: any).
  virtual bool Contains(const std::vector<TShellColumnId>& pPatternTargets,
                        TPatternTypes pPatternTypes) const = 0;
  virtual int Count(bool pActiveOnly) const = 0;
  // The patterns in list order.
  virtual std::vector<IPatternPtr> Patterns() const = 0;
  virtual std::string ToString() const = 0;
};
