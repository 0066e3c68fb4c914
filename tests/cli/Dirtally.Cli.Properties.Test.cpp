// Shell property columns, type names and file versions, run on small fixtures.
#include <gio/gio.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.PEFixture.h"
#include "support/Tarn.TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// GIO keeps the shared MIME database loaded for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\n"; }
#endif

namespace {
const std::string BOM = "\xEF\xBB\xBF";

std::vector<std::string> OutputLines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  return SplitCrLf(lOut);
}

// The description the shared MIME database gives the name itself.
std::string MimeDescription(const std::string& pName) {
  gboolean lUncertain = FALSE;
  gchar* lType = g_content_type_guess(pName.c_str(), nullptr, 0, &lUncertain);
  gchar* lDescription = g_content_type_get_description(lType);
  std::string lText = lDescription;
  g_free(lDescription);
  g_free(lType);
  return lText;
}
}  // namespace

TEST(CliProperties, PropertyListNamesEveryPropertyWithItsTitle) {
  TRunResult lResult = TCliTarget::Run({"/PrintShellColumnList"});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = OutputLines(lResult);
  // The system's list may be empty (Wine's is); the program's is not.
  ASSERT_GE(lLines.size(), TCliTarget::IsWindows() ? 2u : 3u);
  EXPECT_EQ(lLines[0], "List of available properties");
  EXPECT_EQ(lLines[1], "Canonic name;Title");
  if (TCliTarget::IsWindows()) {
    // The list is the system's: a name it lists is a column, a name it
    // lacks is refused (Wine's property system lists none).
    bool lListed = std::any_of(lLines.begin(), lLines.end(),
                               [](const std::string& pLine) { return pLine.starts_with("System.Title;"); });
    TTempDir lDir;
    TRunResult lTitle = TCliTarget::Run({"/C", "System.Title", TCliTarget::Path(lDir.Path())});
    EXPECT_EQ(lTitle.Err.find("Unknown Column: System.Title.") == std::string::npos, lListed) << lTitle.Err;
  } else {
    for (const char* lLine : {"System.Title;Title", "System.Document.LastAuthor;Last saved by", "System.Size;Size",
                              "System.FileVersion;File version", "System.Software.ProductName;Product name"})
      EXPECT_NE(std::find(lLines.begin(), lLines.end(), lLine), lLines.end()) << lLine;
  }
  // One line per property, and nothing else: no header, no title, no walk.
  for (size_t i = 2; i < lLines.size(); ++i) {
    EXPECT_TRUE(lLines[i].starts_with("System.")) << lLines[i];
    EXPECT_EQ(std::count(lLines[i].begin(), lLines[i].end(), ';'), 1) << lLines[i];
  }
  // The list separator does not change the list.
  TRunResult lTab = TCliTarget::Run({"/LS", "TAB", "/PrintShellColumnList"});
  EXPECT_EQ(lTab.Out, lResult.Out);
}

TEST(CliProperties, CanonicalNamesWithAndWithoutPrefixAddTitledColumns) {
  TTempDir lDir;
  WriteFile(lDir / "plain.txt", std::string(1500, 'x'));
  if (TCliTarget::IsWindows() &&
      TCliTarget::Run({"/PrintShellColumnList"}).Out.find("\r\nSystem.Title;") == std::string::npos) {
    // The system knows no such names (Wine): each is refused, with and
    // without its prefix, and the listing goes on with the columns it has.
    for (const char* lName : {"System.Title", "Document.LastAuthor"}) {
      TRunResult lRefused = TCliTarget::Run({"/NOTITLE", "/USECOLUMNS", std::string("NAME,") + lName,
                                             TCliTarget::Path(lDir.Path())});
      EXPECT_NE(lRefused.Err.find(std::string("Unknown Column: ") + lName + "."), std::string::npos) << lRefused.Err;
    }
    return;
  }
  TRunResult lResult = TCliTarget::Run(
      {"/NOTITLE", "/USECOLUMNS", "NAME,System.Title,Author,System.Document.LastAuthor,FileName,system.size,ItemTypeText",
       TCliTarget::Path(lDir.Path())});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = OutputLines(lResult);
  ASSERT_EQ(lLines.size(), 2u) << lResult.Out;
  // Author is the built-in column; the others are properties with their titles.
  EXPECT_EQ(lLines[0], "\"Name\",\"Title\",\"Author\",\"Last saved by\",\"Filename\",\"Size\",\"Type\"");
  const std::string lStart = "\"plain.txt\",\"\",\"\",\"\",\"plain.txt\",\"2 KB\",";
  EXPECT_TRUE(lLines[1].starts_with(lStart)) << lLines[1];
  // The type name is the system's (Wine's registry names few types).
  if (!TCliTarget::IsWindows()) {
    EXPECT_EQ(lLines[1], lStart + "\"" + MimeDescription("plain.txt") + "\"");
  }
  TRunResult lUnknown = TCliTarget::Run({"/C", "System.NoSuchProperty", TCliTarget::Path(lDir.Path())});
  EXPECT_NE(lUnknown.Err.find("Unknown Column: System.NoSuchProperty."), std::string::npos) << lUnknown.Err;
}

TEST(CliProperties, TypeColumnNamesTheExtensionAndFolders) {
  TTempDir lDir;
  const char* NAMES[] = {"a.pdf", "b.txt", "c.PNG", "d.html", "e.qqqzz", "noextension"};
  for (const char* lName : NAMES) WriteFile(lDir / lName, "x");
  WriteFile(lDir / "Sub/f.txt", "x");
  TRunResult lResult = TCliTarget::Run({"/NOHEADER", "/LS", "TAB", "/MAXLEVEL", "1", "/ATTRIBUTEFILTER", "*", "/USECOLUMNS",
                                        "NAME,Type", TCliTarget::Path(lDir.Path())});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = OutputLines(lResult);
  auto lTypeOf = [&](const std::string& pName) {
    for (const std::string& lLine : lLines)
      if (lLine.starts_with(pName + "\t")) return lLine.substr(pName.size() + 1);
    return std::string("(missing)");
  };
  EXPECT_EQ(lTypeOf("Sub"), "Folder");
  if (TCliTarget::IsWindows()) {
    // Wine's registry knows few types; an unknown one is still named after
    // its extension, in Wine's own words.
    EXPECT_NE(lTypeOf("e.qqqzz").find("QQQZZ"), std::string::npos) << lTypeOf("e.qqqzz");
    EXPECT_NE(lTypeOf("b.txt"), "");
    return;
  }
  for (const char* lName : {"a.pdf", "b.txt", "c.PNG", "d.html"}) {
    EXPECT_EQ(lTypeOf(lName), MimeDescription(lName)) << lName;
    EXPECT_NE(lTypeOf(lName), "") << lName;
  }
  EXPECT_EQ(lTypeOf("e.qqqzz"), "QQQZZ File");
  EXPECT_EQ(lTypeOf("noextension"), "File");
}

TEST(CliProperties, VersionsOfExecutablesAndTheirVersionTexts) {
  TTempDir lDir;
  const std::string lSample = PEFixture::AsString(PEFixture::SampleExecutable());
  std::string lDamaged = lSample;
  // The resource's size now claims more than the file holds.
  lDamaged[PEFixture::TLayout::DATA_ENTRY + 6] = '\x7F';
  WriteFile(lDir / "tool.exe", lSample);
  WriteFile(lDir / "tool", lSample);
  WriteFile(lDir / "readme.txt", lSample);
  WriteFile(lDir / "damaged.exe", lDamaged);
  WriteFile(lDir / "setup.exe", "MZ and nothing else");
  if (TCliTarget::IsWindows()) {
    // The property names are the system's, which Wine does not have: the
    // version and description columns read the version resource.
    TRunResult lResult = TCliTarget::Run({"/NOHEADER", "/LS", "TAB", "/USECOLUMNS", "NAME,VERSIONS,Description",
                                          TCliTarget::Path(lDir.Path())});
    ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    std::vector<std::string> lLines = OutputLines(lResult);
    std::sort(lLines.begin(), lLines.end());
    EXPECT_EQ(lLines, (std::vector<std::string>{"damaged.exe\t\t", "readme.txt\t\tSample tool", "setup.exe\t\t",
                                                "tool\t1.2.3.4\tSample tool", "tool.exe\t1.2.3.4\tSample tool"}));
    return;
  }
  TRunResult lResult = TCliTarget::Run(
      {"/NOHEADER", "/LS", "TAB", "/USECOLUMNS",
       "NAME,VERSIONS,System.Software.ProductName,System.Company,System.Copyright,Description",
       TCliTarget::Path(lDir.Path())});
  ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  std::vector<std::string> lLines = OutputLines(lResult);
  std::sort(lLines.begin(), lLines.end());
  const std::string lFull = "1.2.3.4\tDirtally Samples\tTarn Tests\t(c) Tarn\tSample tool";
  EXPECT_EQ(lLines, (std::vector<std::string>{
                        "damaged.exe\t\t\t\t\t",
                        // Not an executable by name: no file version, though its
                        // properties are those of the resource inside.
                        "readme.txt\t\tDirtally Samples\tTarn Tests\t(c) Tarn\tSample tool",
                        "setup.exe\t\t\t\t\t",
                        "tool\t" + lFull,
                        "tool.exe\t" + lFull,
                    }));
}
