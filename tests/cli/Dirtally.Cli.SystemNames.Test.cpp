// Paths and names as the system writes them: command lines from batch files,
// files named like devices or ending in a dot or a blank, drive paths, and
// folder names that hold wildcard characters.
#include <algorithm>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";

std::string P(const std::string& pPath) { return TCliTarget::Path(pPath); }

// The lines of a listing, its byte-order mark dropped, in their order.
std::vector<std::string> Lines(const std::string& pOut) {
  return SplitCrLf(pOut.starts_with(BOM) ? pOut.substr(BOM.size()) : pOut);
}

// The first word of what a checksum tool prints for pPath.
std::string ToolDigest(const std::string& pTool, const std::string& pPath) {
  TRunResult lResult = RunProgram(pTool, {pPath});
  EXPECT_EQ(lResult.ExitStatus, 0) << pTool << " " << pPath;
  return lResult.Out.substr(0, lResult.Out.find(' '));
}
}  // namespace

TEST(CliSystemNames, BatchFileArgumentsAreSplitAsTheProgramTakesThem) {
  if (!TCliTarget::IsWindows()) GTEST_SKIP() << "batch files are the Windows command interpreter's";
  TTempDir lDir;
  WriteFile(lDir / "data/f.txt", "x");
  WriteFile(lDir / "data/g h.txt", "yy");
  WriteFile(lDir / "data/h i/j.txt", "zzz");
  // %~dp0 is the batch file's own folder, ending in a backslash.
  const std::vector<std::string> ALL = {"\"Name\"", "\"f.txt\"", "\"g h.txt\"", "\"j.txt\""};
  const std::vector<std::string> INNER = {"\"Name\"", "\"j.txt\""};
  struct TCase {
    std::string Arguments;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> CASES = {
      // A quoted folder that ends in its delimiter; the switch after it is a
      // switch (for the paths after it), not a part of the path.
      {"/NOTITLE /USECOLUMNS NAME \"%~dp0data\\\" /NOHEADER", ALL},
      {"/NOTITLE /USECOLUMNS \"NAME\" \"%~dp0data\\h i\\\"", INNER},
      // Quotes in the middle of an argument group and are dropped.
      {"/NOTITLE /USECOLUMNS NA\"ME,SI\"ZE \"%~dp0data\\\"",
       {"\"Name\",\"Size\"", "\"f.txt\",1", "\"g h.txt\",2", "\"j.txt\",3"}},
      {"/NOTITLE /USECOLUMNS NAME %~dp0data\\\"h i\"", INNER},
      // Empty quotes are no argument at all; inside a word they are nothing.
      {"\"\" /NOTITLE \"\" /USECOLUMNS NAME\"\" \"%~dp0data\\\" \"\"", ALL},
  };
  for (const TCase& lCase : CASES) {
    WriteFile(lDir / "run.cmd",
              "@echo off\r\n\"" + TCliTarget::WindowsProgramPath() + "\" " + lCase.Arguments + "\r\n");
    TRunResult lResult = TCliTarget::RunBatchFile(lDir / "run.cmd");
    EXPECT_EQ(lResult.ExitStatus, 0) << lCase.Arguments << "\n" << lResult.Err;
    std::vector<std::string> lLines = Lines(lResult.Out);
    if (!lLines.empty()) std::sort(lLines.begin() + 1, lLines.end());
    EXPECT_EQ(lLines, lCase.Lines) << lCase.Arguments;
  }
}

// Every column that opens the file again reads the file itself, whatever
// the classic path rules would make of its name.
TEST(CliSystemNames, FilesNamedLikeDevicesOrEndingInADotOrABlankAreReadAsThemselves) {
  TTempDir lDir;
  const std::vector<std::string> NAMES = {"CON", "PRN", "AUX", "NUL", "COM1", "nul.txt", "name.", "name "};
  for (const std::string& lName : NAMES) WriteFile(lDir / ("data/" + lName), "content of " + lName);
  WriteFile(lDir / "data/tdir./inside.txt", "inside");
  TRunResult lResult = TCliTarget::Run(
      {"/NOTITLE", "/NOHEADER", "/LS", "TAB", "/USECOLUMNS", "FULLPATH,SIZE,MD5,SHA256,HARDLINKS,OWNER",
       P(lDir / "data")});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(lResult.Err, "");
  std::vector<std::string> lExpected;
  for (const std::string& lName : NAMES) {
    const std::string lPath = lDir / ("data/" + lName);
    lExpected.push_back(P(lPath) + "\t" + std::to_string(11 + lName.size()) + "\t" + ToolDigest("md5sum", lPath) +
                        "\t" + ToolDigest("sha256sum", lPath) + "\t1\t" + TCliTarget::CurrentUserName());
  }
  const std::string lInside = lDir / "data/tdir./inside.txt";
  lExpected.push_back(P(lInside) + "\t6\t" + ToolDigest("md5sum", lInside) + "\t" +
                      ToolDigest("sha256sum", lInside) + "\t1\t" + TCliTarget::CurrentUserName());
  std::sort(lExpected.begin(), lExpected.end());
  EXPECT_EQ(SortedLines(lResult.Out), lExpected);

  // The file reference number is the file's own, one per file.
  TRunResult lNumbers =
      TCliTarget::Run({"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "FRN", P(lDir / "data")});
  EXPECT_EQ(lNumbers.ExitStatus, 0) << lNumbers.Err;
  std::vector<std::string> lFrns = SortedLines(lNumbers.Out);
  ASSERT_EQ(lFrns.size(), NAMES.size() + 1) << lNumbers.Out;
  for (const std::string& lFrn : lFrns) EXPECT_FALSE(lFrn.empty() || lFrn == "0") << lNumbers.Out;
  EXPECT_EQ(std::unique(lFrns.begin(), lFrns.end()), lFrns.end()) << lNumbers.Out;
}

TEST(CliSystemNames, DrivePathsAreMadeFullBeforeTheyAreListed) {
  if (!TCliTarget::IsWindows()) GTEST_SKIP() << "drive letters are Windows's";
  TTempDir lDir;
  WriteFile(lDir / "data/sub/a.txt", "a");
  const std::string lSub = P(lDir / "data/sub");
  TRunOptions lInData;
  lInData.WorkingDirectory = lDir / "data";
  struct TCase {
    std::string Argument;
    TRunOptions Options;
  };
  // "Z:/..." with forward slashes, and "Z:sub" from drive Z:'s current
  // folder, which is the folder the program starts in.
  const std::vector<TCase> CASES = {
      {"Z:" + lDir.Path() + "/data/sub", {}},
      {"Z:" + lDir.Path() + "/data/sub/", {}},
      {"Z:sub", lInData},
      {"z:./sub/../sub", lInData},
  };
  for (const TCase& lCase : CASES) {
    TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "FULLPATH,PATHWITHOUTNAME", lCase.Argument}, lCase.Options);
    EXPECT_EQ(lResult.ExitStatus, 0) << lCase.Argument << "\n" << lResult.Err;
    EXPECT_EQ(Lines(lResult.Out), (std::vector<std::string>{"Dirtally of " + lSub, "",
                                                             "\"Full Path\",\"Containing Path (encoded)\"",
                                                             "\"" + lSub + "\\a.txt\",\"" + lSub + "\""}))
        << lCase.Argument;
  }
}

// The classic enumerator searches a folder for all it holds: its own name
// is no mask, though it may hold "?" or "*" (Linux allows them, and Wine
// shows such Linux names), and a name ending in a dot is entered too.
TEST(CliSystemNames, ClassicEnumeratorEntersFoldersWhoseNamesHoldWildcardsOrEndInADot) {
  TTempDir lDir;
  WriteFile(lDir / "q?dir/in/a.txt", "a");
  WriteFile(lDir / "s*dir/b.txt", "bb");
  WriteFile(lDir / "qxdir/c.txt", "ccc");
  WriteFile(lDir / "tdir./d.txt", "dddd");
  TRunOptions lOptions;
  // Before, the walk went on into the same folder without end.
  lOptions.Prefix = {"timeout", "-s", "KILL", "120"};
  const std::vector<std::string> lArguments = {"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "FULLPATH,SIZE",
                                               P(lDir.Path())};
  std::vector<std::string> lClassicArguments = {"/UseLegacyEnumerator", "True"};
  lClassicArguments.insert(lClassicArguments.end(), lArguments.begin(), lArguments.end());
  TRunResult lNative = TCliTarget::Run(lArguments, lOptions);
  TRunResult lClassic = TCliTarget::Run(lClassicArguments, lOptions);
  EXPECT_EQ(lClassic.ExitStatus, lNative.ExitStatus)
      << "classic:\n" << lClassic.Err.substr(0, 500) << "\nnative:\n" << lNative.Err.substr(0, 500);
  EXPECT_EQ(SortedLines(lClassic.Out), SortedLines(lNative.Out));
  std::vector<std::string> lExpected = {"\"" + P(lDir / "qxdir/c.txt") + "\",3",
                                        "\"" + P(lDir / "tdir./d.txt") + "\",4"};
  if (!TCliTarget::IsWindows()) {
    EXPECT_EQ(lClassic.ExitStatus, 0) << lClassic.Err;
    lExpected.push_back("\"" + P(lDir / "q?dir/in/a.txt") + "\",1");
    lExpected.push_back("\"" + P(lDir / "s*dir/b.txt") + "\",2");
  } else {
    // Wine shows such names but cannot open them: one error each.
    EXPECT_EQ(std::count(lClassic.Err.begin(), lClassic.Err.end(), '\n'), 2) << lClassic.Err;
  }
  std::sort(lExpected.begin(), lExpected.end());
  EXPECT_EQ(SortedLines(lClassic.Out), lExpected);
}
