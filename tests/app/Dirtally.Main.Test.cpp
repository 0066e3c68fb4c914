#include "app/Dirtally.Main.h"
#include "app/Dirtally.RecordWriter.h"
#include "app/Dirtally.Switches.h"

#include <gtest/gtest.h>

#include "cmdline/Tarn.CommandLineParser.h"

namespace {
TShellColumnId ShellColumn(uint32_t pPid) {
  return TShellColumnId{TPropertyKey{*TGuid::Parse("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"), pPid}};
}
}  // namespace

TEST(PrintDirtallyParameters, DefaultColumnsAndTheirTitleLine) {
  TPrintDirtallyParameters lParameters;
  lParameters.Initialize();
  EXPECT_EQ(ColumnTitleLine(lParameters.ActiveColumns, ","),
            "\"Name\",\"Size\",\"Last Modified\",\"Last Accessed\",\"Creation Date\",\"Extension\","
            "\"Containing Path (encoded)\"\r\n");
  EXPECT_EQ(ColumnTitleLine(lParameters.ActiveColumns, "\t"),
            "Name\tSize\tLast Modified\tLast Accessed\tCreation Date\tExtension\tContaining Path (encoded)\r\n");
  EXPECT_EQ(lParameters.EnumeratorOptions.Flags, heoUseBackupPrivilege);
  // The level range starts as the full span of a 32-bit integer, so neither bound shuts out a
  // level.
  EXPECT_EQ(lParameters.MinLevel, INT32_MIN);
  EXPECT_EQ(lParameters.MaxLevel, INT32_MAX);
}

TEST(PrintDirtallyParameters, BuiltInColumnsComeInCatalogueOrderAndShellColumnsAfter) {
  TPrintDirtallyParameters lParameters;
  // Shell columns keep the order in which they were first given, so 6 stays before 4 and the
  // second 6 is dropped.
  lParameters.AssignActiveColumnsSet({ShellColumn(6), GetColumnId(vt_Size), ShellColumn(4), GetColumnId(vt_Name),
                                      ShellColumn(6), GetColumnId(vt_Size)});
  EXPECT_EQ(lParameters.ActiveColumns, (TMetaDataArray{GetColumnId(vt_Name), GetColumnId(vt_Size),
                                                       ShellColumn(6), ShellColumn(4)}));
}

TEST(PrintDirtallyParameters, NinthFilterIsRefused) {
  TPrintDirtallyParameters lParameters;
  lParameters.Initialize();
  for (int i = 0; i < MAX_FILTER_PREDICATES; ++i)
    lParameters.AddPredicate([](IHierarchicalEnumerator&) { return false; });
  try {
    lParameters.AddPredicate([](IHierarchicalEnumerator&) { return true; });
    FAIL();
  } catch (const ECommandLineParserCriticalException& lError) {
    EXPECT_EQ(lError.ExitCode(), 87);
  }
  // The refused filter must leave the count as it was.
  EXPECT_EQ(lParameters.PredicateCount, MAX_FILTER_PREDICATES);
}

TEST(ProgramFields, EachKindWritesAValueSoItsReadersGetItBack) {
  struct TCase {
    TOutputFormat Format;
    TColumnValueKind Kind;
    std::string Text;
    std::string Expected;
  };
  const TCase CASES[] = {
      {ofCSV, cvkText, "plain name.txt", "plain name.txt"},
      {ofCSV, cvkText, " =1+2;x", " =1+2;x"},
      {ofCSV, cvkText, "a,b", "\"a,b\""},
      {ofCSV, cvkText, "say \"hi\"", "\"say \"\"hi\"\"\""},
      {ofCSV, cvkText, "cr\ronly", "\"cr\ronly\""},
      {ofCSV, cvkText, "lf\nonly", "\"lf\nonly\""},
      {ofCSV, cvkText, "", ""},
      {ofTSV, cvkText, "a\tb\\c\r\nd\"e,f", "a\\tb\\\\c\\r\\nd\"e,f"},
      {ofJSON, cvkText, "", "null"},
      {ofJSON, cvkNumber, "", "null"},
      {ofJSON, cvkDate, "", "null"},
      {ofJSON, cvkText, "q\"b\\s/\x01\x1f\x7f\xC3\xA9", "\"q\\\"b\\\\s/\\u0001\\u001f\x7f\xC3\xA9\""},
      {ofJSON, cvkText, "123", "\"123\""},
      {ofJSON, cvkNumber, "123", "123"},
      {ofJSON, cvkNumber, "-0", "-0"},
      {ofJSON, cvkNumber, "1.5E20", "1.5E20"},
      {ofJSON, cvkNumber, "18446744073709551615", "18446744073709551615"},
      // Not JSON numbers: kept as text rather than a broken line.
      {ofJSON, cvkNumber, "007", "\"007\""},
      {ofJSON, cvkNumber, "1,5", "\"1,5\""},
      {ofJSON, cvkNumber, "12 KB", "\"12 KB\""},
      {ofJSON, cvkNumber, "1.", "\"1.\""},
      {ofJSON, cvkNumber, "INF", "\"INF\""},
      {ofJSON, cvkDate, "2023-05-06T07:08:09Z", "\"2023-05-06T07:08:09Z\""},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Text);
    std::string lLine = "x";
    AppendProgramField(lLine, lCase.Text, lCase.Format, lCase.Kind);
    EXPECT_EQ(lLine, "x" + lCase.Expected);
  }
}

TEST(ProgramFields, HeaderLinesAreNotQuotedAndEndAsTheirRecords) {
  const TMetaDataArray lColumns = {GetColumnId(vt_Name), GetColumnId(vt_Size), GetColumnId(vt_Percent)};
  EXPECT_EQ(ColumnTitleLine(lColumns, ";", ofCSV), "Name,Size,% of Parent\r\n");
  EXPECT_EQ(ColumnTitleLine(lColumns, ";", ofTSV), "Name\tSize\t% of Parent\n");
  EXPECT_EQ(ColumnTitleLine(lColumns, ";", ofJSON), "");
}

// What the first argument asks for before the parser reads anything.
TEST(StartRequest, HelpAndVersionAreAskedByTheFirstArgumentOnly) {
  const std::pair<std::vector<std::string>, TStartRequest> CASES[] = {
      {{"dirtally"}, TStartRequest::srHelpAndWait},
      {{"dirtally", "/?"}, TStartRequest::srHelp},
      {{"dirtally", "--help"}, TStartRequest::srHelp},
      {{"dirtally", "-h", "/data"}, TStartRequest::srHelp},
      {{"dirtally", "--version", "/data"}, TStartRequest::srVersion},
      {{"dirtally", "/data", "--help"}, TStartRequest::srList},
      {{"dirtally", "/EXCLUDE", "-h"}, TStartRequest::srList},
      {{"dirtally", "-V"}, TStartRequest::srList},
      {{"dirtally", "-H"}, TStartRequest::srList},
      {{"dirtally", "--HELP"}, TStartRequest::srList},
      {{"dirtally", "-version"}, TStartRequest::srList},
  };
  for (const auto& [lArguments, lRequest] : CASES)
    EXPECT_EQ(StartRequestOf(lArguments), lRequest) << lArguments.back();
  EXPECT_EQ(VersionLine(), std::string("Dirtally ") + DIRTALLY_VERSION);
}
