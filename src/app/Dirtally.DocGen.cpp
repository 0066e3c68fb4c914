// Writes the manual page and the bash completion from their templates at
// build time, filled with what the program itself knows: its help screen,
// its switch names, its column names and date formats.
// Usage: dirtally_docgen man TEMPLATE OUTPUT DATE
//        dirtally_docgen completion TEMPLATE OUTPUT
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/Dirtally.ManPage.h"
#include "app/Dirtally.OutputFormat.h"
#include "app/Dirtally.Switches.h"
#include "cmdline/Tarn.CommandLineParser.h"
#include "platform/Tarn.Platform.System.h"

namespace {
std::string Joined(const std::vector<std::string>& pWords) {
  std::string lText;
  for (const std::string& lWord : pWords) lText += (lText.empty() ? "" : " ") + lWord;
  return lText;
}

// The switches a user types: every registered name but those that only
// the program's own tests use.
std::vector<std::string> UserSwitchNames() {
  TTarnCommandLineParser lParser({""}, false);
  RegisterDirtallySwitches(lParser);
  std::vector<std::string> lNames{"?"};
  for (const std::string& lName : lParser.SwitchNames())
    if (!lName.starts_with("TARN_") && lName != "TESTEXCEPTION") lNames.push_back(lName);
  return lNames;
}

std::string ReadFile(const std::string& pPath) {
  std::ifstream lFile(pPath, std::ios::binary);
  if (!lFile) throw std::runtime_error("cannot read " + pPath);
  std::stringstream lText;
  lText << lFile.rdbuf();
  return lText.str();
}

void WriteFile(const std::string& pPath, const std::string& pText) {
  std::ofstream lFile(pPath, std::ios::binary | std::ios::trunc);
  lFile << pText;
  if (!lFile.flush()) throw std::runtime_error("cannot write " + pPath);
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> lArguments(argv, argv + argc);
  try {
    if (lArguments.size() == 5 && lArguments[1] == "man") {
      WriteFile(lArguments[3], FillTemplate(ReadFile(lArguments[2]),
                                            {{"VERSION", TProcess::ProductVersion()},
                                             {"DATE", lArguments[4]},
                                             {"SWITCHES", HelpSwitchesAsRoff(HelpInLinuxWords(HelpScreenText()))},
                                             {"COLUMNS", ColumnNamesAsRoff(CommandLineColumnNames())}}));
      return 0;
    }
    if (lArguments.size() == 4 && lArguments[1] == "completion") {
      std::vector<std::string> lColumns;
      for (const TColumnName& lName : CommandLineColumnNames()) lColumns.push_back(lName.Name);
      WriteFile(lArguments[3], FillTemplate(ReadFile(lArguments[2]),
                                            {{"SWITCHES", Joined(UserSwitchNames())},
                                             {"COLUMNS", Joined(lColumns)},
                                             {"DATEFORMATS", Joined(DateFormatNames())},
                                             {"FORMATS", Joined(OutputFormatNames())}}));
      return 0;
    }
  } catch (const std::exception& lError) {
    std::cerr << "dirtally_docgen: " << lError.what() << "\n";
    return 1;
  }
  std::cerr << "usage: dirtally_docgen man TEMPLATE OUTPUT DATE | completion TEMPLATE OUTPUT\n";
  return 2;
}
