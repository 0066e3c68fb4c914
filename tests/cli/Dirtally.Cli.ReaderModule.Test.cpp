// The readers' module: a listing that needs none of its columns does not
// load it or its libraries; one that cannot be loaded when it is needed is
// one error, and the list is still written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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
