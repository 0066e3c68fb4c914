/*
 * Checks how %NAME% references are expanded, at two levels. The first test passes its own lookup
 * over a fixed map and so covers the parsing rules alone; the second goes through the process
 * environment and the built-in names for the documents folder, date and time. The second test pins
 * the variables and the zone it depends on before it expands anything.
 */
#include "patterns/Tarn.SysUtils.h"
#include "platform/Tarn.Platform.System.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/Tarn.LocaleSupport.h"
#include "support/Tarn.TestSupport.h"

namespace {

TEST(SysUtilsTest, ExpandEnvironmentReferences) {
  const std::map<std::string, std::string> lEnvironment = {
      {"HOME", "/home/u"}, {"EMPTY", ""}, {"X", "%HOME%"}};
  // No value means an undefined name, whose reference stays as written; an empty value is a
  // defined one and removes the reference, so "a%EMPTY%b" gives "ab".
  auto lLookup = [&](const std::string& pName) -> std::optional<std::string> {
    auto lFound = lEnvironment.find(pName);
    if (lFound == lEnvironment.end()) return std::nullopt;
    return lFound->second;
  };
  struct TCase {
    std::string Text, Expected;
  };
  const std::vector<TCase> lCases = {
      {"", ""},
      {"no references", "no references"},
      {"%HOME%/docs", "/home/u/docs"},
      {"a%EMPTY%b", "ab"},
      {"%HOME%%HOME%", "/home/u/home/u"},
      {"%UNDEFINED%", "%UNDEFINED%"},
      // The closing "%" of an undefined name may open the next reference.
      {"%UNDEFINED%HOME%", "%UNDEFINED/home/u"},
      {"100%", "100%"},
      {"%%HOME%", "%/home/u"},
      {"%home%", "%home%"},  // names keep their case here
      {"%X%", "%HOME%"},     // values are not expanded again
      {"50% of %HOME%", "50% of /home/u"},
  };
  for (const auto& c : lCases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TSystem::ExpandEnvironmentReferences(c.Text, lLookup), c.Expected);
  }
}

TEST(SysUtilsTest, ExpandEnvironmentStrings) {
  TTempDir lHome;
  TPinnedEnv lHomeEnv("HOME", lHome.Path());
  // The value itself refers to $HOME, so the expected folder is Papers below the pinned home.
  TPinnedEnv lDocuments("XDG_DOCUMENTS_DIR", "$HOME/Papers");
  TPinnedEnv lVariable("DIRTALLY_TEST_VALUE", "value");
  TPinnedZone lZone("UTC0");
  EXPECT_EQ(TSystem::ExpandEnvironmentStrings("x-%DIRTALLY_TEST_VALUE%-y"), "x-value-y");
#ifdef _WIN32
  // The documents folder is the system's known folder there.
  EXPECT_EQ(TSystem::ExpandEnvironmentStrings("%MyDocuments%/list.csv"),
            TUserFolders::GetDocumentsFolder() + "/list.csv");
#else
  EXPECT_EQ(TSystem::ExpandEnvironmentStrings("%MyDocuments%/list.csv"), lHome.Path() + "/Papers/list.csv");
#endif
  // Both variables are unset first, since a real one would win over the built-in date and time.
  TPinnedEnv lNoDate("DATE", std::nullopt);
  TPinnedEnv lNoTime("TIME", std::nullopt);
  const std::string lDated = TSystem::ExpandEnvironmentStrings("list %date% %TIME%.csv");
  // The clock runs on, so the form is checked and not the value.
  EXPECT_TRUE(std::regex_match(lDated, std::regex(R"(list \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.csv)"))) << lDated;
  // A variable named DATE comes first, as the system expands it.
  TPinnedEnv lDate("DATE", "today");
  EXPECT_EQ(TSystem::ExpandEnvironmentStrings("%DATE%"), "today");
}

}  // namespace
