// The readers' module: a listing that needs none of its columns does not
// load it or its libraries; one that cannot be loaded when it is needed is
// one error, and the list is still written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
// What the module loads, as the dynamic loader names the files.
const std::vector<std::string> READER_LIBRARIES = {"dirtally-readers.so", "libexiv2", "libpoppler", "libtag",
                                                   "libgsf",              "libgio",   "libglib",    "libmtp",
                                                   "libavahi",            "libxml2"};

// The libraries of READER_LIBRARIES the loader's log (LD_DEBUG=files) shows loaded.
std::vector<std::string> LoadedReaderLibraries(const std::string& pLog) {
  std::vector<std::string> lLoaded;
  for (size_t lStart = 0; lStart < pLog.size();) {
    size_t lEnd = pLog.find('\n', lStart);
    if (lEnd == std::string::npos) lEnd = pLog.size();
    const std::string lLine = pLog.substr(lStart, lEnd - lStart);
    lStart = lEnd + 1;
    if (lLine.find("file=") == std::string::npos) continue;
    for (const std::string& lLibrary : READER_LIBRARIES)
      if (lLine.find("file=" + lLibrary) != std::string::npos || lLine.find("/" + lLibrary) != std::string::npos)
        if (std::find(lLoaded.begin(), lLoaded.end(), lLibrary) == lLoaded.end()) lLoaded.push_back(lLibrary);
  }
  return lLoaded;
}

size_t CountOf(const std::string& pText, const std::string& pPart) {
  size_t lCount = 0;
  for (size_t lAt = pText.find(pPart); lAt != std::string::npos; lAt = pText.find(pPart, lAt + 1)) ++lCount;
  return lCount;
}
}  // namespace

TEST(CliReaderModule, ListingsThatNeedNoReaderLoadNoneOfItsLibraries) {
  SKIP_ON_WINDOWS_TARGET("the module is the Linux program's");
  TTempDir lDir;
  WriteFile(lDir / "notes.txt", "text");
  WriteFile(lDir / "report.docx", "no package");
  const struct {
    const char* Name;
    std::vector<std::string> Switches;
    bool ReadersLoaded;
  } CASES[] = {
      {"default columns", {}, false},
      {"names, sizes and digests", {"/USECOLUMNS", "NAME,SIZE,MD5,SHA256"}, false},
      {"owners and attributes", {"/USECOLUMNS", "NAME,OWNER,ATTRIBUTES"}, false},
      // The control: a type name is asked from the module.
      {"type names", {"/USECOLUMNS", "NAME,ItemTypeText"}, true},
  };
  for (const auto& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    std::vector<std::string> lArguments = lCase.Switches;
    lArguments.push_back(lDir.Path());
    TRunOptions lOptions;
    lOptions.Environment["LD_DEBUG"] = "files";
    const TRunResult lResult = TCliTarget::Run(lArguments, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_NE(lResult.Out.find("notes.txt"), std::string::npos);
    const std::vector<std::string> lLoaded = LoadedReaderLibraries(lResult.Err);
    if (lCase.ReadersLoaded) {
      EXPECT_NE(std::find(lLoaded.begin(), lLoaded.end(), "dirtally-readers.so"), lLoaded.end()) << lResult.Err;
      EXPECT_NE(std::find(lLoaded.begin(), lLoaded.end(), "libgio"), lLoaded.end()) << lResult.Err;
    } else {
      EXPECT_EQ(lLoaded, std::vector<std::string>());
    }
  }
}

TEST(CliReaderModule, AModuleThatCannotBeLoadedIsOneErrorAndItsColumnsStayEmpty) {
  SKIP_ON_WINDOWS_TARGET("the module is the Linux program's");
  TTempDir lDir;
  const std::string lTree = lDir / "tree";
  mkdir(lTree.c_str(), 0755);
  WriteFile(lTree + "/notes.txt", "text");
  WriteFile(lTree + "/photo.jpg", "no picture");
  WriteFile(lTree + "/report.docx", "no package");
  // A folder without the module, and one whose module is no library.
  const std::string lEmpty = lDir / "empty";
  mkdir(lEmpty.c_str(), 0755);
  const std::string lBroken = lDir / "broken";
  mkdir(lBroken.c_str(), 0755);
  WriteFile(lBroken + "/dirtally-readers.so", "not a library");
  const struct {
    const char* Name;
    std::string Folder;
    std::string Why;
  } CASES[] = {
      {"no module", lEmpty, "no dirtally-readers.so in " + lEmpty},
      {"no library", lBroken, lBroken + "/dirtally-readers.so"},
  };
  for (const auto& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TRunOptions lOptions;
    lOptions.Environment["DIRTALLY_MODULE_DIR"] = lCase.Folder;
    const TRunResult lResult = TCliTarget::Run(
        {"/NOTITLE", "/USECOLUMNS", "NAME,ItemTypeText,System.Title,System.Photo.CameraModel", lTree}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(126)) << lResult.Err;
    std::vector<std::string> lLines = SplitCrLf(lResult.Out);
    ASSERT_EQ(lLines.size(), 4u) << lResult.Out;
    std::sort(lLines.begin() + 1, lLines.end());
    EXPECT_EQ(lLines[1], "\"notes.txt\",\"\",\"\",\"\"");
    EXPECT_EQ(lLines[2], "\"photo.jpg\",\"\",\"\",\"\"");
    EXPECT_EQ(lLines[3], "\"report.docx\",\"\",\"\",\"\"");
    // Once, however many files asked for it.
    EXPECT_EQ(CountOf(lResult.Err, "Error 126: The specified module could not be found: "), 1u) << lResult.Err;
    EXPECT_NE(lResult.Err.find(lCase.Why), std::string::npos) << lResult.Err;
    // A listing that needs no reader does not miss the module.
    const TRunResult lPlain = TCliTarget::Run({"/NOTITLE", lTree}, lOptions);
    EXPECT_EQ(lPlain.ExitStatus, 0) << lPlain.Err;
    EXPECT_EQ(lPlain.Err, "");
    EXPECT_EQ(SplitCrLf(lPlain.Out).size(), 4u);
  }
}

namespace {
// A folder below the build folder for the installed tree of a test: the
// module of a program with raised rights must lie in folders that only root
// can change, which the shared temporary folder is not. Empty when the build
// folder itself does not lie in such folders.
std::string RootOnlyFolder() {
  for (std::string lPath = DIRTALLY_BUILD_DIR; !lPath.empty(); lPath = lPath.substr(0, lPath.rfind('/'))) {
    struct stat lStatus;
    if (lstat(lPath.c_str(), &lStatus) != 0 || !S_ISDIR(lStatus.st_mode) || lStatus.st_uid != 0 ||
        (lStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return "";
  }
  std::string lTemplate = DIRTALLY_BUILD_DIR "/raised-rights-XXXXXX";
  if (mkdtemp(lTemplate.data()) == nullptr || chmod(lTemplate.c_str(), 0755) != 0) return "";
  return lTemplate;
}

bool Shell(const std::string& pCommand) { return std::system(pCommand.c_str()) == 0; }
}  // namespace

// The setup that lets a group read every file: the program file belongs to
// root and the group, mode 0750, with the read capability as permitted. A
// member of the group must not make it run code of her choosing: it takes
// no module folder from the environment and loads its module only from its
// installed place, and only when no one but root can change that. The
// control is the same program without the capability, which loads the
// planted module (it then refuses it as no module of its own).
TEST(CliReaderModule, AProgramWithRaisedRightsLoadsOnlyTheInstalledModuleThatOnlyRootCanChange) {
  SKIP_ON_WINDOWS_TARGET("file capabilities belong to the Linux program");
  if (getuid() != 0 || !Shell("command -v setcap >/dev/null 2>&1")) GTEST_SKIP() << "needs root and setcap";
  const std::string lBase = RootOnlyFolder();
  if (lBase.empty()) GTEST_SKIP() << "the build folder lies in a folder that others than root may change";
  struct TRemove {
    std::string Path;
    ~TRemove() { std::system(("rm -rf '" + Path + "'").c_str()); }
  } lRemove{lBase};
  const uid_t NOBODY = 65534;
  const gid_t READERS = 4242;  // the group of the setup, a number without a name
  const std::string lModuleFolder = lBase + "/" DIRTALLY_MODULE_INSTALL_DIR;
  const std::string lInstalled = lModuleFolder + "/dirtally-readers.so";
  const std::string lProgram = lBase + "/bin/dirtally";
  const std::string lPlain = lBase + "/plain/dirtally";
  const std::string lUsers = lBase + "/users-own";
  ASSERT_TRUE(Shell("mkdir -p '" + lModuleFolder + "' '" + lBase + "/bin' '" + lBase + "/plain' '" + lUsers +
                    "' && cp '" DIRTALLY_BINARY "' '" + lProgram + "' && cp '" DIRTALLY_BINARY "' '" + lPlain +
                    "' && chown root:" + std::to_string(READERS) + " '" + lProgram + "' && chmod 0750 '" +
                    lProgram + "' && setcap cap_dac_read_search+p '" + lProgram + "'"));
  WriteFile(lBase + "/tree/notes.txt", "text");
  ASSERT_TRUE(Shell("chmod -R a+rX '" + lBase + "/tree'"));
  ASSERT_EQ(chown(lUsers.c_str(), NOBODY, NOBODY), 0);
  struct TCase {
    std::string What;
    bool Raised;
    std::string Planted;        // where the planted module lies, as dirtally-readers.so
    std::string ModuleFolder;   // DIRTALLY_MODULE_DIR
    std::string Prepare;        // a shell command run after the tree is laid out
    int ExitStatus;
    bool TypeNames;             // the installed module served the type name column
    bool MarkLeft;
  };
  const TCase CASES[] = {
      {"the environment names the user's folder", true, lUsers, lUsers, "", 0, true, false},
      {"the installed module's folder is the user's", true, lModuleFolder, "",
       "chown " + std::to_string(NOBODY) + " '" + lModuleFolder + "'", 126, false, false},
      {"a folder on the way is writable by its group", true, lUsers, lUsers, "chmod g+w '" + lBase + "/lib'", 126,
       false, false},
      {"the installed module is writable by others", true, lUsers, lUsers, "chmod o+w '" + lInstalled + "'", 126,
       false, false},
      {"the installed module is a link to the user's", true, lUsers, "",
       "rm '" + lInstalled + "' && ln -s '" + lUsers + "/dirtally-readers.so' '" + lInstalled + "'", 126, false,
       false},
      // The control: the mark shows a load.
      {"the same program without the capability", false, lUsers, lUsers, "", 126, false, true},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.What);
    ASSERT_TRUE(Shell("rm -f '" + lUsers + "'/* '" + lModuleFolder + "'/* && chown root '" + lModuleFolder +
                      "' && chmod 0755 '" + lBase + "/lib' && cp '" DIRTALLY_READERS_MODULE "' '" + lInstalled +
                      "' && chmod 0644 '" + lInstalled + "' && cp '" DIRTALLY_PLANTED_MODULE "' '" + lCase.Planted +
                      "/dirtally-readers.so' && chown " + std::to_string(NOBODY) + " '" + lCase.Planted +
                      "/dirtally-readers.so'"));
    if (!lCase.Prepare.empty()) {
      ASSERT_TRUE(Shell(lCase.Prepare));
    }
    TRunOptions lOptions;
    lOptions.Prefix = {"setpriv", "--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY),
                       "--groups=" + std::to_string(READERS), "--"};
    if (!lCase.ModuleFolder.empty()) lOptions.Environment["DIRTALLY_MODULE_DIR"] = lCase.ModuleFolder;
    const TRunResult lResult = RunProgram(lCase.Raised ? lProgram : lPlain,
                                          {"/NOTITLE", "/USECOLUMNS", "NAME,ItemTypeText", lBase + "/tree"}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(lCase.ExitStatus)) << lResult.Err;
    const std::vector<std::string> lLines = SplitCrLf(lResult.Out);
    ASSERT_EQ(lLines.size(), 2u) << lResult.Out;
    EXPECT_EQ(lLines[1] != "\"notes.txt\",\"\"", lCase.TypeNames) << lLines[1];
    struct stat lStatus;
    EXPECT_EQ(lstat((lCase.Planted + "/dirtally-readers.so.ran").c_str(), &lStatus) == 0, lCase.MarkLeft);
    if (lCase.Raised && lCase.ExitStatus == 126) {
      EXPECT_NE(lResult.Err.find(lInstalled + ": not loaded by a program that runs with more rights than its user"),
                std::string::npos)
          << lResult.Err;
    }
  }
}

// The rest of the environment names no path for a program with raised
// rights either: its debug log goes to the desktop of the home folder that
// the user database gives, not to the one HOME or XDG_DESKTOP_DIR names.
TEST(CliReaderModule, AProgramWithRaisedRightsTakesNoFolderFromTheEnvironment) {
  SKIP_ON_WINDOWS_TARGET("file capabilities belong to the Linux program");
  if (getuid() != 0 || !Shell("command -v setcap >/dev/null 2>&1")) GTEST_SKIP() << "needs root and setcap";
  TTempDir lDir;
  chmod(lDir.Path().c_str(), 0755);
  const std::string lProgram = lDir / "dirtally";
  ASSERT_TRUE(Shell("cp '" DIRTALLY_BINARY "' '" + lProgram + "' && chmod 0755 '" + lProgram + "'"));
  WriteFile(lDir / "tree/notes.txt", "text");
  ASSERT_TRUE(Shell("chmod -R a+rX '" + lDir / "tree" + "'"));
  const std::string lHome = lDir / "home";
  MakeDirs(lHome);
  ASSERT_EQ(chown(lHome.c_str(), 65534, 65534), 0);
  for (const bool lRaised : {false, true}) {
    SCOPED_TRACE(lRaised ? "with the capability" : "without it");
    if (lRaised) {
      ASSERT_TRUE(Shell("setcap cap_dac_read_search+p '" + lProgram + "'"));
    }
    TRunOptions lOptions;
    lOptions.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    lOptions.Environment = {{"HOME", lHome}, {"XDG_DESKTOP_DIR", lHome + "/Schreibtisch"}};
    const TRunResult lResult = RunProgram(lProgram, {"/DEBUGLOG", "/NOTITLE", lDir / "tree"}, lOptions);
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_NE(lResult.Out.find("\"notes.txt\""), std::string::npos) << lResult.Out;
    struct stat lStatus;
    EXPECT_EQ(lstat((lHome + "/Schreibtisch/Dirtally Debug Logs").c_str(), &lStatus) == 0, !lRaised);
    Shell("rm -rf '" + lHome + "/Schreibtisch'");
  }
}
