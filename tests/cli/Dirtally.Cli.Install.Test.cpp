// What an installation holds: the manual page (rendered by groff and man as
// a user sees it), the bash completion (driven through bash's completion
// functions) and the tree that the install rules lay out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BUILD_DIR = DIRTALLY_BUILD_DIR;
const std::string MAN_PAGE = BUILD_DIR + "/dirtally.1";
const std::string COMPLETION = BUILD_DIR + "/dirtally.bash";

std::string WithoutBlanks(const std::string& pText) {
  std::string lText;
  for (char lChar : pText)
    if (lChar != ' ' && lChar != '\n' && lChar != '\r' && lChar != '\t') lText += lChar;
  return lText;
}

// The page as `man` shows it on an 80-column terminal, in plain ASCII.
std::string RenderedManPage(const std::string& pPage) {
  TRunOptions lOptions;
  lOptions.Environment = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
  TRunResult lResult = RunProgram("man", {"-l", pPage}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // No overstrike or colour sequences, whatever the formatter's defaults.
  std::string lText = std::regex_replace(lResult.Out, std::regex(".\b|\x1B\\[[0-9;]*m"), "");
  return lText;
}

// The section of a rendered page under the heading pName: the lines up to
// the next heading (a line that starts at the left margin).
std::string Section(const std::string& pPage, const std::string& pName) {
  const size_t lStart = pPage.find("\n" + pName + "\n");
  if (lStart == std::string::npos) return "";
  std::string lSection;
  size_t lPos = pPage.find('\n', lStart + 1) + 1;
  while (lPos < pPage.size()) {
    size_t lEnd = pPage.find('\n', lPos);
    if (lEnd == std::string::npos) lEnd = pPage.size();
    const std::string lLine = pPage.substr(lPos, lEnd - lPos);
    if (!lLine.empty() && lLine[0] != ' ') break;
    lSection += lLine + "\n";
    lPos = lEnd + 1;
  }
  return lSection;
}
}  // namespace

TEST(ManPage, GroffReadsItWithoutAWarning) {
  SKIP_ON_WINDOWS_TARGET("the manual page belongs to the Linux build");
  TRunResult lResult = RunProgram("groff", {"-ww", "-z", "-man", MAN_PAGE});
  EXPECT_EQ(lResult.ExitStatus, 0);
  EXPECT_EQ(lResult.Err, "");
}

TEST(ManPage, HasTheSectionsOfAManualPageAndTheVersion) {
  SKIP_ON_WINDOWS_TARGET("the manual page belongs to the Linux build");
  const std::string lPage = RenderedManPage(MAN_PAGE);
  for (const char* lSection : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COLUMNS", "ENVIRONMENT",
                               "EXIT STATUS", "FILES", "CAPABILITIES", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(Section(lPage, lSection), "") << lSection;
  EXPECT_NE(lPage.find("Dirtally " DIRTALLY_VERSION), std::string::npos) << lPage.substr(lPage.rfind('\n', lPage.size() - 2));
  // Every column name the command line takes, the aliases too.
  const std::string lColumns = Section(lPage, "COLUMNS");
  for (const char* lName : {"NAME", "PATHWITHOUTNAME", "SHA256", "DIRLEVELABSOLUTE", "AU", "DL"})
    EXPECT_TRUE(std::regex_search(lColumns, std::regex("\n {7}" + std::string(lName) + " "))) << lName;
}

// The switch entries are the help screen's text, word for word, so that the
// page cannot tell of switches the program no longer has; only what the help
// says of Windows is said for Linux.
TEST(ManPage, OptionsAreTheHelpScreensSwitchText) {
  SKIP_ON_WINDOWS_TARGET("the manual page belongs to the Linux build");
  std::string lHelp = WithoutBlanks(ReadText(DIRTALLY_TEST_DATA "/help.txt"));
  const size_t lFirstSwitch = lHelp.find("/ADDITIONALCOLUMNS");
  ASSERT_NE(lFirstSwitch, std::string::npos);
  lHelp.erase(0, lFirstSwitch);
  const std::pair<std::string, std::string> LINUX_WORDS[] = {
      {"*\\System32\\*.DLL", "*/lib/*.so"},
      {"listseparatorfromthe\"RegionalSettings\"oftheWindowsControlPanelisused.",
       "listseparatorofthelocaleisused:asemicolonwherethedecimalseparatorisacomma,elseacomma."},
      {"MSOfficedocuments.", "officedocuments(Word,Excel,PowerPoint,OpenDocument)."},
      {"theuniqueNTFSfilereferencenumber.", "theinodenumberofeachfile."},
  };
  for (const auto& [lWindows, lLinux] : LINUX_WORDS) {
    ASSERT_NE(lHelp.find(lWindows), std::string::npos) << lWindows;
    for (size_t lAt = lHelp.find(lWindows); lAt != std::string::npos; lAt = lHelp.find(lWindows, lAt))
      lHelp.replace(lAt, lWindows.size(), lLinux);
  }
  const std::string lOptions = Section(RenderedManPage(MAN_PAGE), "OPTIONS");
  EXPECT_EQ(WithoutBlanks(lOptions), lHelp) << lOptions;
  // Long lines are filled to the page's width, and the tables keep their columns.
  std::istringstream lLines(lOptions);
  for (std::string lLine; std::getline(lLines, lLine);) EXPECT_LE(lLine.size(), 80u) << lLine;
  EXPECT_NE(lOptions.find("\n              R               Readonly files\n"), std::string::npos) << lOptions;
  EXPECT_NE(lOptions.find("\n              Dirtally /ATTRIBUTEFILTER RH\n              Accepted filters are:\n"), std::string::npos) << lOptions;
}

namespace {
// What bash's completion offers for a command line whose last word is
// being typed, with bash-completion's functions loaded as a shell has them.
std::vector<std::string> Completions(const std::string& pLine, const std::string& pFolder) {
  const std::string lScript =
      "source /usr/share/bash-completion/bash_completion\n"
      "source '" + COMPLETION + "'\n"
      "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}\n"
      "read -r -a COMP_WORDS <<< \"$COMP_LINE\"\n"
      "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
      "_dirtally dirtally \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
  TRunOptions lOptions;
  lOptions.WorkingDirectory = pFolder;
  TRunResult lResult = RunProgram("bash", {"-c", lScript, "bash", pLine}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(lResult.Err, "");
  std::vector<std::string> lWords;
  std::istringstream lLines(lResult.Out);
  for (std::string lLine; std::getline(lLines, lLine);)
    if (!lLine.empty()) lWords.push_back(lLine);
  return lWords;
}
}  // namespace

TEST(Completion, OffersSwitchesColumnsDateFormatsListKindsAndFiles) {
  SKIP_ON_WINDOWS_TARGET("the completion belongs to the Linux build");
  TTempDir lDir;
  MakeDirs(lDir / "reports");
  WriteFile(lDir / "readme.txt");
  WriteFile(lDir / "notes.txt");
  using TWords = std::vector<std::string>;
  struct TCase {
    std::string Line;
    TWords Expected;
  };
  const TCase CASES[] = {
      // Switches in either spelling, matched in any case, lower case kept.
      {"dirtally /USEC", {"/USECOLUMNS"}},
      {"dirtally -usec", {"-usecolumns"}},
      {"dirtally /UseC", {"/USECOLUMNS"}},
      {"dirtally /MINL", {"/MINL", "/MINLEVEL"}},
      {"dirtally /fu", {"/fullpath"}},
      {"dirtally /NOH", {"/NOHEADER"}},
      // Built-in column names after the column switches, after a comma too.
      {"dirtally /C NA", {"NAME", "NAMEWITHOUTEXTENSION"}},
      {"dirtally /c sha", {"sha256"}},
      {"dirtally /USECOLUMNS NAME,SI", {"NAME,SIZE"}},
      {"dirtally -ADDITIONALCOLUMNS MD5,sha", {"MD5,sha256"}},
      {"dirtally /COLUMNS LASTCH", {"LASTCHANGE"}},
      // Date formats.
      {"dirtally /DATEFORMAT DateTime", {"DateTimeISO", "DateTimeLong", "DateTimeShort"}},
      {"dirtally /dateformat time", {"timelong", "timeshort"}},
      // List kinds.
      {"dirtally /FORMAT ", {"CSV", "JSON", "TSV"}},
      {"dirtally -format js", {"json"}},
      // File and folder names elsewhere, also after a switch that takes no value.
      {"dirtally re", {"readme.txt", "reports"}},
      {"dirtally /NOHEADER no", {"notes.txt"}},
      {"dirtally /C NAME r", {"readme.txt", "reports"}},
  };
  for (const TCase& lCase : CASES) EXPECT_EQ(Completions(lCase.Line, lDir.Path()), lCase.Expected) << lCase.Line;
  // An absolute path is completed although it starts like a switch.
  const TWords lPaths = Completions("dirtally " + lDir.Path() + "/rep", "/");
  EXPECT_EQ(lPaths, TWords{lDir.Path() + "/reports"});
}

TEST(Completion, OffersEverySwitchOfTheHelpScreen) {
  SKIP_ON_WINDOWS_TARGET("the completion belongs to the Linux build");
  TTempDir lDir;
  const std::vector<std::string> lSwitches = Completions("dirtally /", lDir.Path());
  const std::string lHelp = ReadText(DIRTALLY_TEST_DATA "/help.txt");
  std::smatch lMatch;
  std::string::const_iterator lFrom = lHelp.begin();
  int lCount = 0;
  for (; std::regex_search(lFrom, lHelp.end(), lMatch, std::regex("\n(/[A-Z]+) ")); lFrom = lMatch[0].second) {
    ++lCount;
    std::string lSwitch = lMatch[1].str();
    EXPECT_TRUE(std::any_of(lSwitches.begin(), lSwitches.end(),
                            [&](const std::string& pWord) { return strcasecmp(pWord.c_str(), lSwitch.c_str()) == 0; }))
        << lSwitch;
  }
  EXPECT_GT(lCount, 10);
  EXPECT_NE(std::find(lSwitches.begin(), lSwitches.end(), "/?"), lSwitches.end());
}

TEST(Install, LaysOutTheTreeUnderThePrefix) {
  SKIP_ON_WINDOWS_TARGET("the install rules belong to the Linux build");
  TTempDir lDestDir;
  TRunOptions lOptions;
  lOptions.Environment = {{"DESTDIR", lDestDir.Path()}};
  TRunResult lResult = RunProgram(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", "/opt/tally"}, lOptions);
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Out << lResult.Err;
  struct TCase {
    std::string Path;
    mode_t Mode;
  };
  const TCase CASES[] = {
      {"/opt/tally/bin/dirtally", 0755},
      {"/opt/tally/" DIRTALLY_MODULE_INSTALL_DIR "/dirtally-readers.so", 0644},
      {"/opt/tally/share/man/man1/dirtally.1.gz", 0644},
      {"/opt/tally/share/bash-completion/completions/dirtally", 0644},
      {"/opt/tally/share/doc/dirtally/README.md", 0644},
      {"/opt/tally/share/doc/dirtally/LICENSE", 0644},
      {"/opt/tally/share/doc/dirtally/NOTICES", 0644},
      {"/opt/tally/share/doc/dirtally/copyright", 0644},
      {"/opt/tally/share/doc/dirtally/changelog.gz", 0644},
  };
  for (const TCase& lCase : CASES) {
    struct stat lStatus;
    ASSERT_EQ(lstat((lDestDir.Path() + lCase.Path).c_str(), &lStatus), 0) << lCase.Path;
    EXPECT_TRUE(S_ISREG(lStatus.st_mode)) << lCase.Path;
    EXPECT_EQ(lStatus.st_mode & 07777, lCase.Mode) << lCase.Path;
  }
  // The installed program runs, and installing granted it no capability.
  TRunResult lHelp = RunProgram(lDestDir.Path() + "/opt/tally/bin/dirtally", {"/?"});
  EXPECT_EQ(lHelp.ExitStatus, 0);
  EXPECT_EQ(lHelp.Out.substr(0, lHelp.Out.find('\r')), "\xEF\xBB\xBF" "Dirtally V" DIRTALLY_VERSION);
  // It finds its readers' module in its own library folder.
  TTempDir lTree;
  WriteFile(lTree / "notes.txt", "text");
  TRunOptions lTypeOptions;
  lTypeOptions.Environment = {{"LD_DEBUG", "files"}};
  TRunResult lTypes =
      RunProgram(lDestDir.Path() + "/opt/tally/bin/dirtally", {"/USECOLUMNS", "NAME,ItemTypeText", lTree.Path()},
                 lTypeOptions);
  EXPECT_EQ(lTypes.ExitStatus, 0) << lTypes.Err;
  EXPECT_NE(lTypes.Err.find(lDestDir.Path() + "/opt/tally/bin/../" DIRTALLY_MODULE_INSTALL_DIR "/dirtally-readers.so"),
            std::string::npos)
      << lTypes.Err;
  char lCapability[64];
  EXPECT_EQ(getxattr((lDestDir.Path() + "/opt/tally/bin/dirtally").c_str(), "security.capability", lCapability,
                     sizeof lCapability),
            -1);
  // The page that man finds there is the one built.
  TRunOptions lManOptions;
  lManOptions.Environment = {{"MANPATH", lDestDir.Path() + "/opt/tally/share/man"}};
  TRunResult lPage = RunProgram("man", {"-w", "dirtally"}, lManOptions);
  EXPECT_EQ(lPage.Out, lDestDir.Path() + "/opt/tally/share/man/man1/dirtally.1.gz\n") << lPage.Err;
}
