// The lists for programs (/FORMAT CSV, TSV, JSON): read back by the readers
// people feed them to, and held against the default list of the same tree.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";
// Central European time: an hour east of UTC in winter, two in summer.
const std::string ZONE = "CET-1CEST,M3.5.0,M10.5.0/3";
const std::string COLUMNS = "NAME,SIZE,LASTCHANGE,EXTENSION,DIRLEVEL,MD5,PATHWITHOUTNAME";
// 2023-05-06T07:08:09Z (summer) and 2023-01-15T10:00:00Z (winter).
constexpr long long SUMMER = 1683356889;
constexpr long long WINTER = 1673776800;

TRunResult Dirtally(const std::vector<std::string>& pArguments, const TRunOptions& pOptions = {}) {
  return TCliTarget::Run(pArguments, pOptions);
}

std::string P(const std::string& pPath) { return TCliTarget::Path(pPath); }

void SetModified(const std::string& pPath, long long pSeconds) {
  struct timespec lTimes[2] = {{static_cast<time_t>(pSeconds), 0}, {static_cast<time_t>(pSeconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, pPath.c_str(), lTimes, AT_SYMLINK_NOFOLLOW), 0) << pPath;
}

TRunOptions InZone() {
  TRunOptions lOptions;
  lOptions.Environment = {{"TZ", ZONE}};
  return lOptions;
}

size_t Count(const std::string& pText, const std::string& pPart) {
  size_t lCount = 0;
  for (size_t i = pText.find(pPart); i != std::string::npos; i = pText.find(pPart, i + pPart.size())) ++lCount;
  return lCount;
}

// A tree of names that break careless writers, the dates in summer and winter.
std::vector<std::string> MakeHostileTree(const std::string& pRoot) {
  std::vector<std::string> lNames = {"a,b.txt", "=SUM(A1)", " leading blank", "caf\xC3\xA9.txt", "007"};
  if (!TCliTarget::IsWindows())
    for (const char* lName : {"q\"uote", "tab\there", "new\nline", "back\\slash", "bad\xFF" "byte", "cr\rname"})
      lNames.push_back(lName);
  for (size_t i = 0; i < lNames.size(); ++i) {
    WriteFile(pRoot + "/" + lNames[i], std::string(i + 1, 'x'));
    SetModified(pRoot + "/" + lNames[i], i % 2 == 0 ? SUMMER : WINTER);
  }
  WriteFile(pRoot + "/sub/deeper.dat", "deep");
  SetModified(pRoot + "/sub/deeper.dat", WINTER);
  return lNames;
}
}  // namespace

TEST(CliFormats, ReadersGetTheValuesOfTheDefaultList) {
  SKIP_ON_WINDOWS_TARGET("the default list's dates under Wine are in another locale's form");
  TTempDir lDir;
  MakeHostileTree(lDir / "tree");
  struct TCase {
    const char* Kind;
    const char* File;
  };
  const TCase CASES[] = {{nullptr, "list"}, {"CSV", "list.csv"}, {"tsv", "list.tsv"}, {"Json", "list.json"}};
  for (const TCase& lCase : CASES) {
    std::vector<std::string> lArguments = {"/USECOLUMNS", COLUMNS, lDir / "tree"};
    // Neither the separator nor the date format reaches a list for programs.
    if (lCase.Kind != nullptr)
      lArguments.insert(lArguments.begin(), {"/FORMAT", lCase.Kind, "/LS", ";", "/DATEFORMAT", "Date"});
    TRunResult lResult = Dirtally(lArguments, InZone());
    ASSERT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    WriteFile(lDir / lCase.File, lResult.Out);
  }
  TRunResult lRead = RunProgram("/usr/bin/python3", {DIRTALLY_TEST_DATA "/../cli/Dirtally.Cli.Formats.readback.py",
                                                     lDir.Path(), ZONE});
  EXPECT_EQ(lRead.Out, "done\n") << lRead.Err;
  EXPECT_EQ(lRead.ExitStatus, 0) << lRead.Err;
}

TEST(CliFormats, EveryKindWritesItsOwnFormOfTheSameLine) {
  TTempDir lDir;
  WriteFile(lDir / "t/a,b.txt", "abc");
  SetModified(lDir / "t/a,b.txt", SUMMER);
  struct TCase {
    const char* Kind;
    std::string Expected;
  };
  const std::string lFolder = P(lDir / "t");
  std::string lJsonFolder;
  for (char c : lFolder) {
    if (c == '\\' || c == '"') lJsonFolder += '\\';
    lJsonFolder += c;
  }
  const TCase CASES[] = {
      {"CSV", "Name,Size,Last Modified,Extension,Containing Path (encoded)\r\n"
              "\"a,b.txt\",3,2023-05-06T07:08:09Z,.txt," + lFolder + "\r\n"},
      {"JSON", "{\"Name\":\"a,b.txt\",\"Size\":3,\"Last Modified\":\"2023-05-06T07:08:09Z\",\"Extension\":\".txt\","
               "\"Containing Path (encoded)\":\"" + lJsonFolder + "\"}\n"},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Kind);
    TRunResult lResult =
        Dirtally({"/FORMAT", lCase.Kind, "/USECOLUMNS", "NAME,SIZE,LASTCHANGE,EXTENSION,PATHWITHOUTNAME", lFolder},
                 InZone());
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_EQ(lResult.Out, lCase.Expected);
  }
  TRunResult lResult = Dirtally({"/FORMAT", "TSV", "/USECOLUMNS", "NAME,SIZE,LASTCHANGE,EXTENSION", lFolder}, InZone());
  EXPECT_EQ(lResult.Out, "Name\tSize\tLast Modified\tExtension\na,b.txt\t3\t2023-05-06T07:08:09Z\t.txt\n");
}

TEST(CliFormats, SeveralPathsGiveOneHeaderAndAColumnChangeBetweenThemIsRefused) {
  TTempDir lDir;
  WriteFile(lDir / "a/1.txt", "1");
  WriteFile(lDir / "a/2.txt", "22");
  WriteFile(lDir / "b/3.txt", "333");
  const std::string A = P(lDir / "a"), B = P(lDir / "b");
  const std::string HEADER = "Name,Size,Last Modified,Last Accessed,Creation Date,Extension,Containing Path (encoded)";
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitStatus;
    size_t Headers;  // CSV header lines
    size_t Records;  // lines besides them
    std::string Error;
  };
  const TCase CASES[] = {
      {{"/FORMAT", "CSV", A, B}, 0, 1, 3, ""},
      {{"/FORMAT", "CSV", "/NOHEADER", A, B}, 0, 0, 3, ""},
      {{"/FORMAT", "JSON", A, B}, 0, 0, 3, ""},
      // The same columns again change nothing.
      {{"/FORMAT", "CSV", A, "/C", "SIZE", "/USECOLUMNS",
        "NAME,SIZE,LASTCHANGE,LASTACCESS,CREATIONDATE,EXTENSION,PATHWITHOUTNAME", B}, 0, 1, 3, ""},
      {{"/FORMAT", "CSV", A, "/FORMAT", "csv", B}, 0, 1, 3, ""},
      // The list of the first path stands; the second is not listed.
      {{"/FORMAT", "CSV", A, "/MD5", B}, 87, 1, 2, "/MD5 changes the columns after the first path"},
      {{"/FORMAT", "TSV", A, "/USECOLUMNS", "NAME", B}, 87, 1, 2, "/USECOLUMNS changes the columns"},
      {{"/FORMAT", "JSON", A, "/FP", B}, 87, 0, 2, "/FP changes the columns"},
      // A refused column list (the folder taken for one) has emptied the
      // columns all the same, and the folder is a path of its own.
      {{"/FORMAT", "CSV", A, "/USECOLUMNS", B}, 87, 1, 2, "The columns changed after the first path"},
      {{A, "/FORMAT", "CSV", B}, 87, 0, 0, "/FORMAT CSV comes after the list has begun"},
      {{"/FORMAT", "XML", A}, 87, 0, 0, "Unknown list format: XML. /FORMAT takes CSV, TSV or JSON."},
      {{"/FORMAT"}, 160, 0, 0, "Mandatory value missing"},
  };
  for (const TCase& lCase : CASES) {
    std::string lTrace;
    for (const std::string& lArgument : lCase.Arguments) lTrace += lArgument + " ";
    SCOPED_TRACE(lTrace);
    TRunResult lResult = Dirtally(lCase.Arguments);
    EXPECT_EQ(lResult.ExitStatus, TCliTarget::ExitStatus(lCase.ExitStatus)) << lResult.Err;
    EXPECT_NE(lResult.Err.find(lCase.Error), std::string::npos) << lResult.Err;
    // A default list came first, or the command line was refused before any.
    if (lCase.Arguments[0] == A || lCase.Arguments.size() < 4) continue;
    EXPECT_FALSE(lResult.Out.starts_with(BOM));
    const bool lCsv = lCase.Arguments[1] == "CSV";
    const std::string lHeader = lCase.Arguments[1] == "TSV" ? "Name\tSize" : HEADER;
    EXPECT_EQ(Count(lResult.Out, lHeader), lCase.Headers) << lResult.Out;
    EXPECT_EQ(Count(lResult.Out, lCsv ? "\r\n" : "\n"), lCase.Headers + lCase.Records) << lResult.Out;
    if (lCase.Arguments[1] == "JSON") {
      EXPECT_EQ(Count(lResult.Out, "{\"Name\":"), lCase.Records) << lResult.Out;
    }
  }
}

TEST(CliFormats, NoMarkWhereverTheListGoesAndTheDefaultKeepsIt) {
  TTempDir lDir;
  WriteFile(lDir / "t/f.txt", "1");
  const std::string lFolder = P(lDir / "t");
  for (const bool lTerminal : {false, true}) {
    if (lTerminal && TCliTarget::IsWindows()) continue;
    SCOPED_TRACE(lTerminal);
    TRunOptions lOptions;
    lOptions.OutputToTerminal = lTerminal;
    TRunResult lList = Dirtally({lFolder}, lOptions);
    EXPECT_EQ(lList.Out.starts_with(BOM), !lTerminal);
    TRunResult lTsv = Dirtally({"/FORMAT", "TSV", "/NOHEADER", lFolder}, lOptions);
    EXPECT_TRUE(lTsv.Out.starts_with("f.txt\t1\t")) << lTsv.Out;
    // On a terminal, the LF that ends a line is not shown as a control character.
    EXPECT_EQ(lTsv.Out.find("\\x0A"), std::string::npos) << lTsv.Out;
  }
  // "> list 2>&1" with an error before any line: the default list's one
  // mark still comes first, and a list for programs gets none.
  const std::string lMissing = P(lDir / "missing");
  const std::string lCombined = TCliTarget::CombinedListing("", lMissing, lDir / "out");
  EXPECT_TRUE(lCombined.starts_with(BOM + "TIME -- ERRR")) << lCombined;
  EXPECT_EQ(Count(lCombined, BOM), 1u);
  const std::string lJson = TCliTarget::CombinedListing("/FORMAT JSON", lMissing, lDir / "out.json");
  EXPECT_TRUE(lJson.starts_with("TIME -- ERRR")) << lJson;
}
