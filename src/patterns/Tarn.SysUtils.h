// System helpers for user texts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class TSystem {
 public:
  // pString with, in this order: every %NAME% of a defined environment
  // variable replaced by its value (an undefined one is kept as written); every
  // "%DATE%" replaced by the local date yyyy-mm-dd and every "%TIME%" by the
  // local time hh-nn-ss; every "%MYDOCUMENTS%" by the documents folder. The
  // last three ignore case.
  static std::string ExpandEnvironmentStrings(std::string_view pString);
  // The %NAME% step alone, with pLookup answering a variable's value.
  static std::string ExpandEnvironmentReferences(
      std::string_view pString,
      const std::function<std::optional<std::string>(const std::string&)>& pLookup);
};
