// Shell names on the command line: known folders, the trash, and texts
// that name no shell item.
#include <algorithm>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
// A home, configuration and data folder of the test's own.
struct TUserFolders {
  TTempDir Dir;
  TRunOptions Options;
  // Only the home folder exists from the start. The config and data folders appear when a test
  // writes a file below them, so a test that writes none runs without either.
  TUserFolders() {
    MakeDirs(Dir / "home");
    // These variables reach the program only in a run that is given Options; a run without them
    // would look at the folders of whoever runs the tests.
    Options.Environment = {{"HOME", Dir / "home"},
                           {"XDG_CONFIG_HOME", Dir / "config"},
                           {"XDG_DATA_HOME", Dir / "data"}};
  }
};

// With title and header off, the output is entries alone, so whole lines can be compared: a file
// of 4 bytes gives "got.bin",4,"<folder>", the size unquoted.
const std::vector<std::string> NAME_SIZE_PATH = {"/NOTITLE", "/NOHEADER", "/USECOLUMNS", "NAME,SIZE,PATHWITHOUTNAME"};

// The list is taken by value, so the shared constant stays as it is for the next test.
std::vector<std::string> With(std::vector<std::string> pArguments, const std::string& pPath) {
  pArguments.push_back(pPath);
  return pArguments;
}
}  // namespace

TEST(CliShell, KnownFolderListsTheUserDirectory) {
  SKIP_ON_WINDOWS_TARGET("the XDG user directories are the Linux namespace; Windows has its own known folders");
  TUserFolders lFolders;
  // The folder is called Fetched, not Downloads, so the expected paths can only come from this
  // entry with $HOME replaced by the test's home.
  WriteFile(lFolders.Dir / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  WriteFile(lFolders.Dir / "home/Fetched/got.bin", "1234");
  WriteFile(lFolders.Dir / "home/Fetched/sub/deep.txt", "12");
  TRunResult lResult = TCliTarget::Run(With(NAME_SIZE_PATH, "shell:Downloads"), lFolders.Options);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  const std::string lFolder = lFolders.Dir / "home/Fetched";
  // Sorting removes any dependence on the order of the walk; deep.txt comes first by its name,
  // though it lies one level lower.
  EXPECT_EQ(SortedLines(lResult.Out),
            (std::vector<std::string>{"\"deep.txt\",2,\"" + lFolder + "/sub\"", "\"got.bin\",4,\"" + lFolder + "\""}));
}

TEST(CliShell, TrashListsItsItemsUnderTheirOldNames) {
  SKIP_ON_WINDOWS_TARGET("the freedesktop trash is the Linux namespace; Wine's recycle bin is its own");
  TUserFolders lFolders;
  const std::string lTrash = lFolders.Dir / "data/Trash";
  WriteFile(lTrash + "/files/report.txt", "12345");
  // The info file pairs with the trashed one by name, report.txt plus .trashinfo. The expected
  // name is the last part of Path with %20 decoded, Old Report.txt, while the size 5 is that of
  // files/report.txt.
  WriteFile(lTrash + "/info/report.txt.trashinfo", "[Trash Info]\nPath=/home/ann/Old%20Report.txt\n");
  WriteFile(lTrash + "/files/Folder/inner.txt", "abc");
  WriteFile(lTrash + "/info/Folder.trashinfo", "[Trash Info]\nPath=/home/ann/Old%20Folder\n");
  TRunResult lResult = TCliTarget::Run(With(NAME_SIZE_PATH, "Trash"), lFolders.Options);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = SortedLines(lResult.Out);
  auto lHas = [&](const std::string& pLine) { return std::find(lLines.begin(), lLines.end(), pLine) != lLines.end(); };
  EXPECT_TRUE(lHas("\"Old Report.txt\",5,\"Trash\"")) << lResult.Out;
  // The trashed folder is walked into where the trash keeps it.
  EXPECT_TRUE(lHas("\"inner.txt\",3,\"" + lTrash + "/files/Folder\"")) << lResult.Out;
  // With folders listed, the folder shows under its old name.
  TRunResult lFolderRun = TCliTarget::Run({"/NOTITLE", "/NOHEADER", "/A", "D", "/USECOLUMNS", "NAME", "Trash"}, lFolders.Options);
  EXPECT_NE(lFolderRun.Out.find("\"Old Folder\""), std::string::npos) << lFolderRun.Out;
}

TEST(CliShell, TextsThatNameNoShellItemAreNotFound) {
  TUserFolders lFolders;
  // Three ways to miss: a bare word, an unknown name after the shell: prefix, and an unknown child
  // of a known root.
  for (const std::string lText : {"no-such-shell-item", "shell:NoSuchFolder", "Computer/no-such-folder-here"}) {
    if (TCliTarget::IsWindows() && lText.starts_with("Computer")) continue;  // "Computer" is no name there
    TRunResult lResult = TCliTarget::Run({"/NOTITLE", "/NOHEADER", lText}, lFolders.Options);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(3)) << lText << ": " << lResult.Err;
    // The message has to repeat the text just as it was given.
    EXPECT_NE(lResult.Err.find("Error 3: " + TCliTarget::PathNotFoundText() + ": " + lText), std::string::npos)
        << lText << ": " << lResult.Err;
  }
}

TEST(CliShell, KnownFolderOfTheWindowsShell) {
  if (!TCliTarget::IsWindows()) GTEST_SKIP() << "Windows known folders";
  // What the folder holds depends on the system, so only success is checked.
  TRunResult lResult = TCliTarget::Run({"/NOTITLE", "/NOHEADER", "/A", "D", "shell:Personal"});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
}

TEST(CliShell, ComputerFolderListsTheDrives) {
  if (!TCliTarget::IsWindows()) GTEST_SKIP() << "the computer's parsing name belongs to the Windows shell";
  // The drives as folder lines, their contents left out (one level only);
  // a listing that never ends is cut short.
  TRunOptions lOptions;
  // When the time runs out, timeout ends with a status other than 0, which fails the check below
  // instead of hanging the tests.
  lOptions.Prefix = {"timeout", "60"};
  TRunResult lResult = TCliTarget::Run({"/NOTITLE", "/NOHEADER", "/A", "D", "/EXCLUDE", "?:\\?*", "/USECOLUMNS", "NAME",
                                        "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
                                       lOptions);
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // A drive's label varies, so only the end of its quoted name is compared.
  EXPECT_NE(lResult.Out.find("(C:)\""), std::string::npos) << lResult.Out;
}
