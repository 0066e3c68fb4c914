/*
 * Checks TPrintDirtallyParameters directly, without a command line: the state that Initialize
 * leaves, the order in which assigned columns are kept, and the limit on filters. Each test builds
 * its own object, so no state passes between them. The column order is read back either from
 * ActiveColumns or through ColumnTitleLine, which turns it into the header text.
 */
#include "app/Dirtally.Main.h"
#include "app/Dirtally.RecordWriter.h"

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
