// Column names from the command line and the quoting of the record writer.
#include <gtest/gtest.h>

#include "app/Dirtally.Main.h"
#include "app/Dirtally.RecordWriter.h"
#include "cmdline/Tarn.CommandLineParser.h"

// Aliases match in any letter case ("au", "v", "owner"), and a column's title is taken as well.
// The two can differ: "DIRLEVEL" gives vt_DirLevel but "Dir Level" gives vt_DirLevelAbsolute, and
// "FULLPATH" gives vt_DisplayPath but "Full Path (encoded)" gives vt_FullPath.
TEST(ParseColumnName, AliasesNamesAndTitles) {
  struct TCase {
    std::string Name;
    TViewType Expected;
  };
  const TCase CASES[] = {
      {"AUTHORS", vt_OfficeAuthor},   {"au", vt_OfficeAuthor},        {"LastSaveDate", vt_OfficeLastSaveDate},
      {"OWNERS", vt_Owner},           {"owner", vt_Owner},            {"VERSIONS", vt_Version},
      {"v", vt_Version},              {"VERSION", vt_Version},        {"DL", vt_DirLevel},
      {"DIRLEVEL", vt_DirLevel},      {"Dir Level", vt_DirLevelAbsolute}, {"ATTRIBUTES", vt_Attributes},
      {"MD5", vt_MD5},                {"FRN", vt_FRN},                {"SHA256", vt_SHA256},
      {"PATHLENGTH", vt_PathLength},  {"FULLPATH", vt_DisplayPath},   {"Full Path (encoded)", vt_FullPath},
      {"PATHWITHOUTNAME", vt_PathWithoutName}, {"Real Size", vt_Size}, {"CDSIZE", vt_CDSize},
      {"LinkTarget", vt_LinkTarget},  {"Effective Full Path", vt_EffectiveFullPath},
      {"Protocol prefix", vt_ProtocolPrefix}, {"nameWithoutExtension", vt_NameWithoutExtension},
  };
  for (const TCase& lCase : CASES) {
    // The try block stands inside the loop so that one refused name is reported by itself and the
    // remaining cases still run.
    try {
      EXPECT_EQ(ParseColumnName(lCase.Name), GetColumnId(lCase.Expected)) << lCase.Name;
    } catch (const ECommandLineParserException& lError) {
      ADD_FAILURE() << lCase.Name << ": " << lError.Message();
    }
  }
  // This title leads to a shell property key instead of a built-in column. Its case counts: "file
  // name" is among the refused names of the next test.
  EXPECT_EQ(ParseColumnName("File Name"), (TShellColumnId{TPropertyKey{PATTERN_TARGET_COLUMN_FORMAT, 54}}));
}

TEST(ParseColumnName, RefusalsNameTheColumnAsGiven) {
  for (const std::string lName :
       {"Percent", "Folders", "Owner SID", "% of Parent", "wasted space", "Error", "Annotation", "Title",
        "CurrentDate", "Growth", "SizeChangePercent", "Growth last Week", "SizeChangeLastMonth",
        "Files Increase", "UserQuotaUsage", "Quota Limit", "Long Hint", "Cost (Allocated)", "", "file name",
        "Unknown", "AUTHORSS", "vt_Name"}) {
    try {
      ParseColumnName(lName);
      ADD_FAILURE() << lName << " was accepted";
    } catch (const ECommandLineParserCriticalException&) {
      // C++ takes the first handler that fits, so the critical type stands before the general one.
      // A critical refusal would end the parsing of the whole command line, and an unknown column
      // must not.
      ADD_FAILURE() << lName << ": the refusal must not end parsing";
    } catch (const ECommandLineParserException& lError) {
      // The name comes back unchanged between the fixed words, so the empty name gives "Unknown
      // Column: .".
      EXPECT_EQ(lError.Message(), "Unknown Column: " + lName + ".");
    }
  }
}

TEST(AssignActiveColumnsSet, RepeatedAndUnorderedColumnsComeOutOnceInCatalogueOrder) {
  TPrintDirtallyParameters lParameters;
  // Five ids go in and four come out: the second vt_FRN is dropped, and vt_ImageIndex moves from
  // first to last place.
  lParameters.AssignActiveColumnsSet({GetColumnId(vt_ImageIndex), GetColumnId(vt_FRN), GetColumnId(vt_Name),
                                      GetColumnId(vt_FRN), GetColumnId(vt_DisplayPath)});
  EXPECT_EQ(lParameters.ActiveColumns, (TMetaDataArray{GetColumnId(vt_Name), GetColumnId(vt_DisplayPath),
                                                       GetColumnId(vt_FRN), GetColumnId(vt_ImageIndex)}));
  // A second call replaces the earlier set instead of adding to it, and an empty set does not
  // bring back default columns.
  lParameters.AssignActiveColumnsSet({});
  EXPECT_TRUE(lParameters.ActiveColumns.empty());
}

TEST(RecordWriter, ValuesThatWouldBreakTheRecordNeedQuotes) {
  struct TCase {
    std::string Value, Separator;
    bool Expected;
  };
  // A quote counts only at the start of a value, while a line break or carriage return counts
  // wherever it stands. The literals are split before "b" because a hex escape would otherwise
  // take that letter as another digit.
  const TCase CASES[] = {
      {"plain", ",", false},     {"a,b", ",", true},         {"a;b", ",", false},
      {"a;b", ";", true},        {"a\tb", "\t", true},       {"a b", "\t", false},
      {"line\nbreak", ",", true}, {"cr\r", "\t", true},      {"\"quoted", "\t", true},
      {"in\"side", "\t", false}, {"", ",", false},          {"a\xC2\xA7" "b", "\xC2\xA7", true},
      // Only the whole character counts, not one of its bytes.
      {"a\xC2\xA8" "b", "\xC2\xA7", false},
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(NeedsQuotes(lCase.Value, lCase.Separator), lCase.Expected) << lCase.Value;
}

TEST(RecordWriter, TitleLineWithASeparatorOfSeveralBytes) {
  const TMetaDataArray lColumns = {GetColumnId(vt_Name), GetColumnId(vt_Size)};
  // The separator goes in as whole text, both bytes of it, and only between titles. With no
  // columns just the line end remains.
  EXPECT_EQ(ColumnTitleLine(lColumns, "\xC2\xA7"), "\"Name\"\xC2\xA7\"Size\"\r\n");
  EXPECT_EQ(ColumnTitleLine({}, ","), "\r\n");
}
