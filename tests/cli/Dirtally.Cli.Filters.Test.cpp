// The filter switches, folder rows and wildcard root paths, run on small
// fixture trees.
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";
const std::string CRLF = "\r\n";

TRunResult Dirtally(const std::vector<std::string>& pArguments, const TRunOptions& pOptions = {}) {
  return RunProgram(DIRTALLY_BINARY, pArguments, pOptions);
}

// The data lines of a run, sorted, with pPrefix taken off every line.
std::vector<std::string> SortedLines(const TRunResult& pResult, const std::string& pPrefix = "") {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::vector<std::string> lLines = SplitCrLf(lOut);
  for (std::string& lLine : lLines) {
    size_t lAt = lLine.find(pPrefix);
    if (!pPrefix.empty() && lAt != std::string::npos) lLine.erase(lAt, pPrefix.size());
  }
  std::sort(lLines.begin(), lLines.end());
  return lLines;
}

// The relative paths of the files a run lists under pRoot, sorted.
std::vector<std::string> ListedPaths(const std::string& pRoot, const std::vector<std::string>& pSwitches,
                                     const TRunOptions& pOptions = {}) {
  std::vector<std::string> lArguments = {"/NOHEADER", "/LS", "TAB", "/USECOLUMNS", "FULLPATH"};
  lArguments.insert(lArguments.end(), pSwitches.begin(), pSwitches.end());
  lArguments.push_back(pRoot);
  TRunResult lResult = Dirtally(lArguments, pOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  return SortedLines(lResult, pRoot + "/");
}

// A tree with names for every kind of pattern.
void MakePatternTree(const TTempDir& pDir) {
  for (const char* lName : {"a.tmp", "b.bak", "c.txt", "README", "Notes.TXT", "lib/x.so", "lib/y.txt",
                            "src/lib/z.so", "src/libz/w.so", "Temp/t.txt", "keep/inner.tmp", "keep/more/deep.txt",
                            "\xC3\x84RGER.TXT"})
    WriteFile(pDir / lName, "x");
}

// The error line a critical switch error ends the run with.
std::string ErrorMessage(const TRunResult& pResult) {
  const std::string lMark = " -- ERRR [] ";
  size_t lAt = pResult.Err.rfind(lMark);
  if (lAt == std::string::npos) return pResult.Err;
  std::string lMessage = pResult.Err.substr(lAt + lMark.size());
  if (lMessage.ends_with(CRLF)) lMessage.resize(lMessage.size() - CRLF.size());
  return lMessage;
}
}  // namespace

TEST(CliFilters, IncludeAndExcludePatterns) {
  TTempDir lDir;
  MakePatternTree(lDir);
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Expected;
  };
  const std::string ARGER = "\xC3\x84RGER.TXT";
  const TCase CASES[] = {
      // Case-insensitive ends-with; the exclude keeps the walk out of "keep".
      {{"/EXCLUDE", "*.TMP"},
       {"Notes.TXT", "README", "Temp/t.txt", "b.bak", "c.txt", "keep/more/deep.txt", "lib/x.so", "lib/y.txt",
        "src/lib/z.so", "src/libz/w.so", ARGER}},
      {{"/E", "*.tmp;*.bak;keep"},
       {"Notes.TXT", "README", "Temp/t.txt", "c.txt", "lib/x.so", "lib/y.txt", "src/lib/z.so", "src/libz/w.so", ARGER}},
      // An include never stops the descent: the files below "keep" are reached.
      {{"/INCLUDE", "*.tmp"}, {"a.tmp", "keep/inner.tmp"}},
      {{"/FILTER", "deep"}, {"keep/more/deep.txt"}},
      // Names without an extension.
      {{"/F", "*."}, {"README"}},
      // Path fragments, written for either system.
      {{"/F", "*\\lib\\*.so"}, {"lib/x.so", "src/lib/z.so"}},
      {{"/F", "*/lib/*.so"}, {"lib/x.so", "src/lib/z.so"}},
      // Everything below a folder whose name ends in Temp, not the folder.
      {{"/E", "Temp\\"}, {"Notes.TXT", "README", "a.tmp", "b.bak", "c.txt", "keep/inner.tmp", "keep/more/deep.txt",
                          "lib/x.so", "lib/y.txt", "src/lib/z.so", "src/libz/w.so", ARGER}},
      // Regular expressions, with and without case.
      {{"/F", "re:/^n.*t$/i"}, {"Notes.TXT"}},
      {{"/F", "RE:/^n/"}, {}},
      // Exact names, prefixes, inactive patterns.
      {{"/F", "\"readme\""}, {"README"}},
      {{"/F", "*.txt;(-)c*"}, {"Notes.TXT", "Temp/t.txt", "keep/more/deep.txt", "lib/y.txt", ARGER}},
      {{"/F", "<||*.txt"}, {}},
      {{"/E", "<||*.txt"}, {"Notes.TXT", "README", "Temp/t.txt", "a.tmp", "b.bak", "c.txt", "keep/inner.tmp",
                            "keep/more/deep.txt", "lib/x.so", "lib/y.txt", "src/lib/z.so", "src/libz/w.so", ARGER}},
      // Letters beyond ASCII compare without case too.
      {{"/F", "*\xC3\xA4rger*"}, {ARGER}},
      // Environment variables are expanded.
      {{"/F", "*.%EXT%"}, {"b.bak"}},
      // The last text of a repeated switch is the one in force.
      {{"/F", "*.txt", "/INCLUDE", "*.so"}, {"lib/x.so", "src/lib/z.so", "src/libz/w.so"}},
      {{"/E", "*.txt", "/E", "*.so;*.tmp;keep;*.TXT"}, {"README", "b.bak"}},
  };
  TRunOptions lOptions;
  lOptions.Environment["EXT"] = "bak";
  for (const TCase& lCase : CASES) {
    std::string lWhat;
    for (const auto& lSwitch : lCase.Switches) lWhat += lSwitch + " ";
    SCOPED_TRACE(lWhat);
    EXPECT_EQ(ListedPaths(lDir.Path(), lCase.Switches, lOptions), lCase.Expected);
  }
}

TEST(CliFilters, SizePathLengthAndLevels) {
  TTempDir lDir;
  WriteFile(lDir / "small", "1");
  WriteFile(lDir / "big", std::string(100, 'x'));
  WriteFile(lDir / "d1/mid", std::string(50, 'x'));
  WriteFile(lDir / "d1/d2/deep", "22");
  WriteFile(lDir / "d1/d2/d3/deeper", "333");
  const size_t lRootLength = lDir.Path().size() + 1;
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Expected;
  };
  const TCase CASES[] = {
      {{"/MINSIZE", "50"}, {"big", "d1/mid"}},
      {{"/MS", "+100"}, {"big"}},
      {{"/MS", "-5"}, {"big", "d1/d2/d3/deeper", "d1/d2/deep", "d1/mid", "small"}},
      {{"/MAXLEVEL", "1"}, {"big", "small"}},
      {{"/MAXL", "2"}, {"big", "d1/mid", "small"}},
      {{"/MINLEVEL", "3"}, {"d1/d2/d3/deeper", "d1/d2/deep"}},
      {{"/MINL", "2", "/MAXL", "3"}, {"d1/d2/deep", "d1/mid"}},
      {{"/MAXL", "-1"}, {}},
      // "d1/d2/deep" is exactly ten characters after the root.
      {{"/MINPATHLENGTH", std::to_string(lRootLength + 10)}, {"d1/d2/d3/deeper", "d1/d2/deep"}},
      {{"/MP", std::to_string(lRootLength + 11)}, {"d1/d2/d3/deeper"}},
      // Filters combine: every one must let an item through.
      {{"/MS", "2", "/MAXL", "3", "/E", "mid"}, {"big", "d1/d2/deep"}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Switches[0] + " " + lCase.Switches[1]);
    EXPECT_EQ(ListedPaths(lDir.Path(), lCase.Switches), lCase.Expected);
  }
}

TEST(CliFilters, DatesIncludeTheirWholeLocalDay) {
  TTempDir lDir;
  // 2020-05-31 23:59:59 and 2020-06-01 00:00:00 at UTC+1, 2020-05-30 23:59:59.
  WriteFile(lDir / "may31");
  SetTimes(lDir / "may31", 1590965999, 1590965999);
  WriteFile(lDir / "june1");
  SetTimes(lDir / "june1", 1590966000, 1590966000);
  WriteFile(lDir / "may30");
  SetTimes(lDir / "may30", 1590879599, 1590879599);
  TRunOptions lOptions;
  lOptions.Environment["TZ"] = "CET-1";
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Expected;
  };
  const TCase CASES[] = {
      {{"/MAXDATE", "2020-05-31"}, {"may30", "may31"}},
      {{"/MAXDATE", "2020-05-30"}, {"may30"}},
      {{"/MINDATE", "2020-05-31"}, {"june1", "may31"}},
      {{"/MD", "2020-06-01"}, {"june1"}},
      {{"/MD", "2020-05-31 23:59:59"}, {"june1", "may31"}},
      {{"/MD", "2020-05-31 23:59:59", "/MAXDATE", "2020-05-31"}, {"may31"}},
      {{"/MAXDATE", "2020-5-31"}, {"may30", "may31"}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Switches[0] + " " + lCase.Switches[1]);
    EXPECT_EQ(ListedPaths(lDir.Path(), lCase.Switches, lOptions), lCase.Expected);
  }
}

TEST(CliFilters, AttributeFilter) {
  TTempDir lDir;
  WriteFile(lDir / "plain.txt");
  WriteFile(lDir / ".hidden");
  WriteFile(lDir / ".both");
  WriteFile(lDir / "readonly");
  WriteFile(lDir / "sub/.inner");
  chmod((lDir / ".both").c_str(), 0444);
  chmod((lDir / "readonly").c_str(), 0444);
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Expected;
  };
  const TCase CASES[] = {
      {{"/ATTRIBUTEFILTER", "RH"}, {".both"}},
      {{"/A", "h"}, {".both", ".hidden", "sub/.inner"}},
      {{"/A", "R"}, {".both", "readonly"}},
      // Folders only, the root among them.
      {{"/A", "D"}, {"", "sub"}},
      // Everything, folders as rows of their own.
      {{"/A", "*"}, {"", ".both", ".hidden", "plain.txt", "readonly", "sub", "sub/.inner"}},
      // A later /A without D switches folder rows off again.
      {{"/A", "D", "/A", "H"}, {}},
      {{"/A", "*", "/MINLEVEL", "1"}, {".both", ".hidden", "plain.txt", "readonly", "sub", "sub/.inner"}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Switches[0] + " " + lCase.Switches[1]);
    std::vector<std::string> lPaths = ListedPaths(lDir.Path(), lCase.Switches);
    // The root row's full path is the root itself.
    for (auto& lPath : lPaths)
      if (lPath == lDir.Path()) lPath.clear();
    std::sort(lPaths.begin(), lPaths.end());
    EXPECT_EQ(lPaths, lCase.Expected);
  }
}

TEST(CliFilters, FolderRowsCarryTheTotalsOfTheirSubtree) {
  TTempDir lDir;
  WriteFile(lDir / "data/a", std::string(100, 'a'));
  WriteFile(lDir / "data/b", std::string(200, 'b'));
  WriteFile(lDir / "data/sub/c", std::string(50, 'c'));
  MakeDirs(lDir / "data/empty");
  SetTimes(lDir / "data/a", 1600000000, 1500000000);
  SetTimes(lDir / "data/sub/c", 1500000000, 1590966000);  // 2020-06-01 00:00:00 at UTC+1
  SetTimes(lDir / "data/b", 1500000000, 1500000000);
  TRunOptions lOptions;
  lOptions.Environment["TZ"] = "CET-1";
  TRunResult lResult = Dirtally({"/NOHEADER", "/LS", ";", "/USECOLUMNS", "NAME,SIZE,LASTCHANGE,FILES", "/ISO", "/A",
                                 "D", lDir / "data"},
                                lOptions);
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(SortedLines(lResult), (std::vector<std::string>{
                                      "\"data\";350;2020-06-01T00:00:00.000+01:00;3",
                                      // A folder without files keeps its own date.
                                      "\"empty\";0;" + SortedLines(Dirtally({"/NOHEADER", "/USECOLUMNS", "LASTCHANGE",
                                                                             "/ISO", "/A", "D", "/MINL", "1", "/F",
                                                                             "empty", lDir / "data"},
                                                                            lOptions))[0] +
                                          ";0",
                                      "\"sub\";50;2020-06-01T00:00:00.000+01:00;1",
                                  }));
  // File rows keep one file each.
  lResult = Dirtally({"/NOHEADER", "/LS", ";", "/USECOLUMNS", "NAME,FILES", "/A", "*", "/MINL", "1", "/F", "a",
                      lDir / "data"});
  EXPECT_EQ(SortedLines(lResult), (std::vector<std::string>{"\"a\";1"}));
  // A size filter sees the folder totals.
  EXPECT_EQ(ListedPaths(lDir / "data", {"/A", "D", "/MINSIZE", "300"}), (std::vector<std::string>{lDir / "data"}));
}

TEST(CliFilters, WildcardRootPaths) {
  TTempDir lDir;
  for (const char* lName : {"a.log", "b.txt", "2020/x.log", "2020/y.txt", "2020/sub/z.log", "2021/w.log",
                            "other/o.log", "2021.log", "c1.log", "c22.log"})
    WriteFile(lDir / lName, "x");
  struct TCase {
    std::string Root;
    std::vector<std::string> Expected;
  };
  const TCase CASES[] = {
      {"*.log", {"2021.log", "a.log", "c1.log", "c22.log"}},
      {"c?.log", {"c1.log"}},
      // One level per component: the folders "2*", and in them "*.log".
      {"2*/*.log", {"2020/x.log", "2021/w.log"}},
      {"2*\\*.log", {"2020/x.log", "2021/w.log"}},
      // The children of an accepted folder are all listed.
      {"20?0", {"2020/sub/z.log", "2020/x.log", "2020/y.txt"}},
      {"*", {"2020/sub/z.log", "2020/x.log", "2020/y.txt", "2021.log", "2021/w.log", "a.log", "b.txt", "c1.log",
             "c22.log", "other/o.log"}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Root);
    TRunResult lResult = Dirtally({"/NOHEADER", "/USECOLUMNS", "FULLPATH", "/LS", "TAB", lDir / lCase.Root});
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_EQ(SortedLines(lResult, lDir.Path() + "/"), lCase.Expected);
  }
  // Relative to the current folder, and with a title that names the pattern.
  TRunOptions lOptions;
  lOptions.WorkingDirectory = lDir.Path();
  TRunResult lResult = Dirtally({"/USECOLUMNS", "NAME", "c*.log"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(SortedLines(lResult), (std::vector<std::string>{"", "\"Name\"", "\"c1.log\"", "\"c22.log\"",
                                                             "Dirtally of " + lDir / "c*.log"}));
  // A wildcard below a folder that does not exist is a missing root.
  lResult = Dirtally({lDir / "missing/*.log"});
  EXPECT_EQ(lResult.ExitStatus, 3);
}

TEST(CliFilters, SwitchErrorsAndExitCodes) {
  TTempDir lDir;
  WriteFile(lDir / "f.txt");
  const std::string ATTRIBUTE_HELP =
      CRLF + "For /ATTRIBUTEFILTER please only insert one of the following Parameters: " + CRLF +
      "readonly (R), hidden  (H), system (S), folder (D), archive (A)," + CRLF +
      "compressed (C), sparse (P), temporary (T), offline (O)," + CRLF +
      "reparse point (L) and encrypted (E) or use asterisk to output all files" + CRLF + "and folders (*)." + CRLF;
  struct TCase {
    std::vector<std::string> Switches;
    int Status;
    std::string Message;
  };
  const TCase CASES[] = {
      {{"/ATTRIBUTEFILTER", "X"}, 87, ATTRIBUTE_HELP},
      {{"/A", "RR"}, 87, ATTRIBUTE_HELP},
      {{"/A", "R*"}, 87, ATTRIBUTE_HELP},
      {{"/MINSIZE", "12kb"}, 95, "Invalid minimum size: 12kb"},
      {{"/MS", "99999999999999999999"}, 95, "Invalid minimum size: 99999999999999999999"},
      {{"/MINPATHLENGTH", "x"}, 87, "Invalid minimum path length: x"},
      {{"/MAXLEVEL", "1.5"}, 87, "Invalid value for maximum level: 1.5"},
      {{"/MINL", "three"}, 87, "Invalid value for minimum level: three"},
      {{"/MINLEVEL", "3", "/MAXLEVEL", "2"}, 87,
       "Error 87: Invalid argument: MaxLevel (2) is not allowed to be smaller than MinLevel (3)."},
      {{"/MAXL", "-1", "/MINL", "0"}, 87,
       "Error 87: Invalid argument: MaxLevel (-1) is not allowed to be smaller than MinLevel (0)."},
      {{"/MINDATE", "2020-13-01"}, 109, CRLF + "For /MINDATE please use time format \"yyyy-mm-dd\"" + CRLF},
      {{"/MD", "2021-02-29"}, 109, CRLF + "For /MINDATE please use time format \"yyyy-mm-dd\"" + CRLF},
      {{"/MAXDATE", "31.05.2020"}, 109, CRLF + "For /MAXDATE please use time format \"yyyy-mm-dd\"" + CRLF},
      {{"/MAXDATE", "2020-05-31 25:00"}, 109,
       CRLF + "For /MAXDATE please use time format \"yyyy-mm-dd\"" + CRLF},
      {{"/INCLUDE", ""}, 87, "The parameter pString was invalid: \"\"     (Empty patterns are not allowed!)"},
      // Filters that could match nothing, or leave nothing out.
      {{"/INCLUDE", "re:/^re(al/"}, 87,
       "Invalid filter: the regular expression ^re(al does not compile: missing closing parenthesis at offset 6."},
      {{"/EXCLUDE", "*.tmp;re:/a[/i"}, 87,
       "Invalid filter: the regular expression a[ does not compile: missing terminating ] for character class at "
       "offset 2."},
      {{"/INCLUDE", "\"abc"}, 87, "Invalid filter: the quote of \"abc is not closed."},
      {{"/E", "*.tmp;(-)\""}, 87, "Invalid filter: the quote of (-)\" is not closed."},
      {{"/INCLUDE", ";"}, 87, "Invalid filter: \";\" holds no pattern."},
      // A separator that would break every line.
      {{"/LS", "\n"}, 87,
       "Invalid list separator: the first character of the value of LS must be a character other than a line "
       "break."},
      {{"/LISTSEPARATOR", "\r;"}, 87,
       "Invalid list separator: the first character of the value of LISTSEPARATOR must be a character other than "
       "a line break."},
      {{"/LS", "\xFF"}, 87,
       "Invalid list separator: the first character of the value of LS must be a character other than a line "
       "break."},
      {{"/MS", "1", "/MS", "1", "/MS", "1", "/MS", "1", "/MS", "1", "/MS", "1", "/MS", "1", "/MS", "1", "/MS", "1"}, 87,
       "Too many filters: at most 8 filter switches can be given."},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Switches[0] + " " + lCase.Switches[1]);
    std::vector<std::string> lArguments = lCase.Switches;
    lArguments.push_back(lDir.Path());
    TRunResult lResult = Dirtally(lArguments);
    EXPECT_EQ(lResult.ExitStatus, lCase.Status) << lResult.Err;
    EXPECT_EQ(ErrorMessage(lResult), lCase.Message);
    // Parsing stopped at the switch: the folder after it was not listed.
    EXPECT_EQ(lResult.Out.find("f.txt"), std::string::npos);
  }
}

TEST(CliFilters, PathsAndBlanksInPatternsAreTakenAsWritten) {
  // Folder names that mean something in an expression; "i" makes a path end
  // in "/i".
  TTempDir lDir;
  const std::vector<std::string> FOLDERS = {"i", "lib(old)", "a+b", "v1.2", "[x]"};
  std::vector<std::string> lAll;
  for (const std::string& lFolder : FOLDERS) {
    WriteFile(lDir / (lFolder + "/f.txt"), "x");
    lAll.push_back(lFolder + "/f.txt");
  }
  for (const char* lName : {" one.txt", "one.txt", "two  blanks.txt"}) {
    WriteFile(lDir / lName, "x");
    lAll.push_back(lName);
  }
  std::sort(lAll.begin(), lAll.end());
  for (const std::string& lFolder : FOLDERS) {
    SCOPED_TRACE(lFolder);
    std::vector<std::string> lOthers;
    std::copy_if(lAll.begin(), lAll.end(), std::back_inserter(lOthers),
                 [&](const std::string& pPath) { return !pPath.starts_with(lFolder + "/"); });
    // With and without the final delimiter, the path is a path.
    EXPECT_EQ(ListedPaths(lDir.Path(), {"/EXCLUDE", lDir / lFolder + "/"}), lOthers);
    EXPECT_EQ(ListedPaths(lDir.Path(), {"/INCLUDE", lDir / lFolder + "/"}), std::vector{lFolder + "/f.txt"});
  }
  EXPECT_EQ(ListedPaths(lDir.Path(), {"/EXCLUDE", lDir / "i"}).size(), lAll.size() - 1);
  // Blanks belong to the pattern.
  EXPECT_EQ(ListedPaths(lDir.Path(), {"/INCLUDE", " one.txt"}), std::vector<std::string>{" one.txt"});
  EXPECT_EQ(ListedPaths(lDir.Path(), {"/INCLUDE", "  "}), std::vector<std::string>{"two  blanks.txt"});
  EXPECT_EQ(ListedPaths(lDir.Path(), {"/INCLUDE", "*.none; "}),
            (std::vector<std::string>{" one.txt", "two  blanks.txt"}));
  // The expression form has its own prefix.
  EXPECT_EQ(ListedPaths(lDir.Path(), {"/INCLUDE", "re:/^ONE/i"}), std::vector<std::string>{"one.txt"});
  EXPECT_EQ(ListedPaths(lDir.Path(), {"/INCLUDE", "re:/lib\\(old\\)/f/"}), std::vector<std::string>{"lib(old)/f.txt"});
}

TEST(CliFilters, QuotedNamesAreExactNames) {
  // The quotes reach the program as a shell hands them over ('"aa"'): they
  // are the user's, not the shell's.
  TTempDir lDir;
  for (const char* lName : {"aa", "aax", "xaa", "bb", "bbb", "sub/aa"}) WriteFile(lDir / lName, "x");
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Expected;
  };
  const TCase CASES[] = {
      {{"/INCLUDE", "\"aa\""}, {"aa", "sub/aa"}},
      {{"/INCLUDE", "\"AA\""}, {"aa", "sub/aa"}},
      {{"/INCLUDE", "\"aa\";\"bb\""}, {"aa", "bb", "sub/aa"}},
      {{"/INCLUDE", "\"aa\";b*"}, {"aa", "bb", "bbb", "sub/aa"}},
      {{"/EXCLUDE", "\"aa\";\"bbb\""}, {"aax", "bb", "xaa"}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Switches[0] + " " + lCase.Switches[1]);
    EXPECT_EQ(ListedPaths(lDir.Path(), lCase.Switches), lCase.Expected);
  }
}

TEST(CliFilters, AnExpressionThatCannotDecideFailsTheItem) {
  // The backtracking matcher gives up on 40 "a"s: the name is matched all
  // the same, or, where no matcher can tell, the item fails with a line that
  // says why; it is never listed or left out on a guess.
  TTempDir lDir;
  const std::string lLong = std::string(40, 'a') + "1!";
  for (const std::string& lName : {lLong, std::string("b1!"), std::string("c.txt")}) WriteFile(lDir / lName, "x");
  const std::string lUndecided = "Caught Error EOSError: Cannot tell whether the regular expression (a|aa)*\\1!$ "
                                 "matches \"" + lLong + "\": match limit exceeded at path " + lDir.Path();
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Expected;
    int Status;
    std::string Error;
  };
  const TCase CASES[] = {
      {{"/INCLUDE", "re:/(a|aa)*!$/"}, {lLong, "b1!"}, 0, ""},
      {{"/EXCLUDE", "re:/(a|aa)*!$/"}, {"c.txt"}, 0, ""},
      // A failed item: 1 (31, the error's number, on Windows).
      {{"/INCLUDE", "re:/(a|aa)*\\1!$/"}, {}, 1, lUndecided},
      {{"/EXCLUDE", "re:/(a|aa)*\\1!$/"}, {"b1!", "c.txt"}, 1, lUndecided},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Switches.back());
    std::vector<std::string> lArguments = {"/NOHEADER", "/LS", "TAB", "/USECOLUMNS", "NAME"};
    lArguments.insert(lArguments.end(), lCase.Switches.begin(), lCase.Switches.end());
    lArguments.push_back(lDir.Path());
    TRunResult lResult = Dirtally(lArguments);
    EXPECT_EQ(lResult.ExitStatus, lCase.Status) << lResult.Err;
    EXPECT_EQ(SortedLines(lResult), lCase.Expected);
    if (lCase.Error.empty()) EXPECT_EQ(lResult.Err, "");
    else EXPECT_EQ(ErrorMessage(lResult), lCase.Error);
  }
}

TEST(CliFilters, SwitchesAffectOnlyThePathsAfterThem) {
  TTempDir lDir;
  WriteFile(lDir / "one/a.txt");
  WriteFile(lDir / "one/b.tmp");
  WriteFile(lDir / "two/c.txt");
  WriteFile(lDir / "two/d.tmp");
  TRunResult lResult =
      Dirtally({"/NOHEADER", "/USECOLUMNS", "NAME", lDir / "one", "/E", "*.tmp", lDir / "two"});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(SortedLines(lResult), (std::vector<std::string>{"\"a.txt\"", "\"b.tmp\"", "\"c.txt\""}));
}

TEST(CliFilters, SwitchesOfOtherAreasAreAccepted) {
  TTempDir lDir;
  WriteFile(lDir / "f.txt");
  TRunOptions lOptions;
  lOptions.WorkingDirectory = lDir.Path();
  // The optional value of /UseLegacyEnumerator takes the path after it.
  TRunResult lResult = Dirtally({"/NOHEADER", "/USECOLUMNS", "NAME", "/uselegacyenumerator", "False", lDir.Path()},
                                lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(SortedLines(lResult), (std::vector<std::string>{"\"f.txt\""}));
  // The property list instead of the walk.
  lResult = Dirtally({"/PrintShellColumnList", lDir.Path()});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_TRUE(lResult.Out.substr(lResult.Out.find("List")).starts_with("List of available properties\r\nCanonic name;Title\r\n"))
      << lResult.Out;
  // No path given: the current folder is not listed after the device list.
  lResult = Dirtally({"/SHOWDEVICES"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(lResult.Out, BOM + "No available device found.\r\n");
  // Every message also goes to the debug log in the current folder.
  lResult = Dirtally({"/DEBUG", "/MS", "x"}, lOptions);
  EXPECT_EQ(lResult.ExitStatus, 95);
  TRunResult lLog = RunProgram("/bin/cat", {lDir / "Dirtally_debug.log"});
  EXPECT_NE(lLog.Out.find("Invalid minimum size: x"), std::string::npos) << lLog.Out;
}
