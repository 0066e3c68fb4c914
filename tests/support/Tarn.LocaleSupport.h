// Pins the regional settings and the time zone for the length of a test, so
// that results do not depend on the machine's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/Tarn.Platform.System.h"

// The settings of pLocaleName for the scope, then the previous ones again.
class TPinnedLocale {
 public:
  explicit TPinnedLocale(const std::string& pLocaleName) : fPrevious(TLocale::Settings()) {
    auto lSettings = TLocale::ReadSettings(pLocaleName);
    fAvailable = lSettings.has_value();
    if (fAvailable) TLocale::SetSettings(*lSettings);
  }
  ~TPinnedLocale() { TLocale::SetSettings(fPrevious); }
  TPinnedLocale(const TPinnedLocale&) = delete;
  TPinnedLocale& operator=(const TPinnedLocale&) = delete;
  // False when the locale is not installed (scripts/install-deps.sh installs them).
  bool Available() const { return fAvailable; }

 private:
  TLocaleSettings fPrevious;
  bool fAvailable = false;
};

// An environment variable set for the scope, then restored.
class TPinnedEnv {
 public:
  TPinnedEnv(const std::string& pName, const std::optional<std::string>& pValue) : fName(pName) {
    if (const char* lOld = std::getenv(pName.c_str())) fPrevious = lOld;
    Set(pValue);
  }
  ~TPinnedEnv() { Set(fPrevious); }
  TPinnedEnv(const TPinnedEnv&) = delete;
  TPinnedEnv& operator=(const TPinnedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& pValue) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(fName.c_str(), pValue ? pValue->c_str() : "");
#else
    if (pValue) setenv(fName.c_str(), pValue->c_str(), 1);
    else unsetenv(fName.c_str());
#endif
    tzset();
    TClock::ZoneChanged();
  }
  std::string fName;
  std::optional<std::string> fPrevious;
};

// The time zone (a TZ value) for the scope.
class TPinnedZone : public TPinnedEnv {
 public:
  explicit TPinnedZone(const std::string& pZone) : TPinnedEnv("TZ", pZone) {}
};

#ifdef _WIN32
// The regional formats of a named locale are the system's locale data on
// Windows, not glibc's that the expectations are written in; the C locale
// is the same on both.
#define PIN_LOCALE_OR_FAIL(pVariable, pName)                                                     \
  if (!std::string(pName).starts_with("C")) GTEST_SKIP() << "glibc's formats of " << (pName); \
  TPinnedLocale pVariable(pName);                                                                \
  if (!pVariable.Available()) GTEST_FAIL() << "The locale " << (pName) << " is not available"
#else
#define PIN_LOCALE_OR_FAIL(pVariable, pName)                                              \
  TPinnedLocale pVariable(pName);                                                         \
  if (!pVariable.Available())                                                             \
  GTEST_FAIL() << "The locale " << (pName) << " is not installed (scripts/install-deps.sh " \
                  "installs locales-all)"
#endif
