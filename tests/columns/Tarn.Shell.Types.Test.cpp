/*
 * Pins down how columns are identified and described: a TShellColumnId is a format GUID plus a
 * number, and names, titles, widths, shell keys and pattern targets are looked up from that pair.
 * Built-in columns, pattern targets and outside properties differ in their format, so the tests
 * build ids with GetColumnId, PatternColumn or Property and compare what the lookups return. The
 * tests share no data, except that one registers an info provider and has to remove it again. Some
 * title checks depend on whether the system brings its own property system.
 */
#include "columns/Tarn.Shell.Types.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.PropertySystem.h"

namespace {
// The number goes into the key unchecked, so a test can also pass one that means something in
// another format, as the set test does with vt_Name.
TShellColumnId PatternColumn(uint32_t pPid) {
  return TShellColumnId{TPropertyKey{PATTERN_TARGET_COLUMN_FORMAT, pPid}};
}

// Dereferences the parse result directly, so pFormat must be a well-formed GUID; the callers here
// write it in braces.
TShellColumnId Property(const char* pFormat, uint32_t pPid) {
  return TShellColumnId{TPropertyKey{*TGuid::Parse(pFormat), pPid}};
}
}  // namespace

TEST(ColumnNames, ResolveByEnumerationNameTitleAndLongTitle) {
  struct TCase {
    std::string Name;
    // An id that is not valid would mark a name that must not be found, because the loop compares
    // the lookup result with IsValid().
    TShellColumnId Expected;
  };
  // Near-identical names can lead to different columns: "fullpath" gives vt_DisplayPath, while the
  // title with "(encoded)" gives vt_FullPath. Built-in names match in any case and with one or two
  // pairs of quotes around them.
  const TCase CASES[] = {
      {"fullpath", GetColumnId(vt_DisplayPath)},
      {"FULLPATH", GetColumnId(vt_DisplayPath)},
      {"\"Fullpath\"", GetColumnId(vt_DisplayPath)},
      {"Full Path (encoded)", GetColumnId(vt_FullPath)},
      {"size", GetColumnId(vt_Size)},
      {"SIZE", GetColumnId(vt_Size)},
      {"Real Size", GetColumnId(vt_Size)},
      {"real size", GetColumnId(vt_Size)},
      {"Allocated Space", GetColumnId(vt_Allocated)},
      {"PATHWITHOUTNAME", GetColumnId(vt_PathWithoutName)},
      {"Containing Path", GetColumnId(vt_DisplayPathWithoutName)},
      {"path (without name)", GetColumnId(vt_DisplayPathWithoutName)},
      {"Dir Level", GetColumnId(vt_DirLevelAbsolute)},
      {"dirlevel", GetColumnId(vt_DirLevel)},
      {"HardLinks", GetColumnId(vt_Hardlinks)},
      {"frn", GetColumnId(vt_FRN)},
      {"Last Modified Date", GetColumnId(vt_LastChange)},
      {"\"\"Extension\"\"", GetColumnId(vt_Extension)},
      // Refused by the command line, but known to the catalogue.
      {"Percent", GetColumnId(vt_Percent)},
      {"Owner SID", GetColumnId(vt_OwnerSID)},
      // Simple case folding reaches ASCII from KELVIN SIGN and LONG S.
      {"HardLin\xE2\x84\xAAs", GetColumnId(vt_Hardlinks)},
      {"\xC5\xBFize", GetColumnId(vt_Size)},
      // Pattern targets: exact titles only, quotes not removed.
      {"File Name", PatternColumn(54)},
      {"Any Parent Folder Name", PatternColumn(58)},
      {"File Content (Case Insensitive)", PatternColumn(60)},
  };
  for (const TCase& lCase : CASES) {
    TShellColumnId lColumn;
    bool lFound = TryGetColumnIdFromName(lCase.Name, lColumn);
    EXPECT_EQ(lFound, lCase.Expected.IsValid()) << lCase.Name;
    // After a failed lookup there is no id worth comparing, and the check above has already judged
    // the flag.
    if (lFound) {
      EXPECT_EQ(lColumn, lCase.Expected) << lCase.Name;
    }
  }
}

TEST(ColumnNames, UnknownNamesAreNotFound) {
  // Each entry is a near miss. "file name" has the wrong case for a pattern target title and the
  // quoted form keeps its quotes; "vt_Size" carries the enumeration prefix; "System.Size " ends in
  // a space; the GUID form is what GetColumnTitle prints for an untitled property, but it is not
  // read back as a name; "Name\xFF" ends in a byte that is not valid UTF-8 and must not pass as
  // "Name".
  for (const std::string& lName : std::vector<std::string>{"", "file name", "\"File Name\"", "vt_Size", "Sizes", "System.NoSuchProperty",
                                  "NoSuchProperty", "System.", "System.Size ", "{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD},7",
                                  std::string(253, 'a'), "Name\xFF"}) {
    TShellColumnId lColumn;
    EXPECT_FALSE(TryGetColumnIdFromName(lName, lColumn)) << lName;
  }
}

TEST(ColumnTitles, BuiltInPatternTargetAndUnknownProperty) {
  EXPECT_EQ(GetColumnTitle(GetColumnId(vt_Name)), "Name");
  EXPECT_EQ(GetColumnTitle(GetColumnId(vt_Cost)), "Cost (Allocated)");
  EXPECT_EQ(GetColumnTitle(GetColumnId(vt_PathWithoutName)), "Containing Path (encoded)");
  EXPECT_EQ(GetColumnTitle(PatternColumn(56)), "File Type");
  // A property without a known title falls back to its key as text: the GUID in braces, a comma
  // and the number, here 99.
  EXPECT_EQ(GetColumnTitle(Property("{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD}", 99)),
            "{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD},99");
  // The program's catalogue titles the properties where the system has no
  // property system of its own; elsewhere the system does.
  if (!TPropertySystem::IsPresent()) {
    EXPECT_EQ(GetColumnTitle(Property("{E3E0584C-B788-4A5A-BB20-7F5A44C9ACDD}", 7)), "Path");
    EXPECT_EQ(GetColumnTitle(Property("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", 8)), "Last saved by");
  }
  EXPECT_EQ(GetViewTypeTitle(vt_Size, true), "Real Size");
  EXPECT_EQ(GetViewTypeTitle(vt_Name, true), "Name");
  EXPECT_THROW(GetViewTypeTitle(VIEW_TYPE_COUNT, false), EUnknownEnumException);
  // An unknown number in the built-in format must raise, not fall back to the key text as an
  // unknown outside property does.
  EXPECT_THROW(GetColumnTitle(TShellColumnId{TPropertyKey{BUILT_IN_COLUMN_FORMAT, 62}}),
               EUnknownEnumException);
}

TEST(ColumnInfo, WidthsAndAlignmentOfBuiltInColumns) {
  struct TCase {
    TViewType ViewType;
    int32_t Width;
    TColumnAlignment Alignment;
  };
  const TCase CASES[] = {
      {vt_Name, 150, TColumnAlignment::caLeft},        {vt_DisplayPath, 280, TColumnAlignment::caLeft},
      {vt_Size, 85, TColumnAlignment::caRight},        {vt_Percent, 85, TColumnAlignment::caCenter},
      {vt_Files, 55, TColumnAlignment::caRight},       {vt_LastChange, 96, TColumnAlignment::caLeft},
      {vt_Owner, 125, TColumnAlignment::caLeft},       {vt_Attributes, 70, TColumnAlignment::caLeft},
      {vt_CompressionRate, 60, TColumnAlignment::caCenter}, {vt_Permissions, 500, TColumnAlignment::caLeft},
      {vt_PathLength, 96, TColumnAlignment::caRight},  {vt_OfficeLastSaveDate, 96, TColumnAlignment::caLeft},
      {vt_InheritPermissions, 400, TColumnAlignment::caLeft}, {vt_OwnPermissions, 300, TColumnAlignment::caLeft},
      {vt_SizeChange, 90, TColumnAlignment::caRight},  {vt_ImageIndex, 150, TColumnAlignment::caRight},
  };
  for (const TCase& lCase : CASES) {
    TColumnInfo lInfo = GetColumnInfoOf(GetColumnId(lCase.ViewType));
    // The cast makes a failure print the number of the view type, which identifies the row.
    EXPECT_EQ(lInfo.fWidth, lCase.Width) << int(lCase.ViewType);
    EXPECT_EQ(lInfo.fAlignment, lCase.Alignment) << int(lCase.ViewType);
    EXPECT_EQ(lInfo.fTitle, GetViewTypeTitle(lCase.ViewType, false));
    EXPECT_EQ(lInfo.fShellIndex, -1);
  }
}

TEST(ColumnInfo, RegisteredProviderAnswersAndNarrowWidthsBecomeOneHundred) {
  class TNarrowProvider : public IColumnInfoProvider {
   public:
    TColumnInfo GetColumnInfo(const TShellColumnId& pColumn) override {
      TColumnInfo lInfo;
      lInfo.fShellColumn = pColumn;
      lInfo.fTitle = "Provided";
      // 19 counts as too narrow, so GetColumnInfoOf has to replace it with 100 while keeping the
      // provider's title. The exact limit is not pinned down here.
      lInfo.fWidth = 19;
      return lInfo;
    }
  };
  const TShellColumnId lColumn = Property("{11111111-2222-3333-4444-555555555555}", 3);
  // Shows that the property has no title of its own, so "Provided" further down can come from
  // nowhere but the provider.
  EXPECT_EQ(GetColumnTitle(lColumn), "{11111111-2222-3333-4444-555555555555},3");
  // Providers are registered by format GUID alone; the number 3 plays no part in the registration.
  TColumnInfoProviders::Register(lColumn.Column.fmtid, std::make_shared<TNarrowProvider>());
  TColumnInfo lInfo = GetColumnInfoOf(lColumn);
  // The registry is reached through static calls and outlives this test, so the provider is
  // removed before the checks; lInfo already holds the answer.
  TColumnInfoProviders::Unregister(lColumn.Column.fmtid);
  EXPECT_EQ(lInfo.fTitle, "Provided");
  EXPECT_EQ(lInfo.fWidth, 100);
}

TEST(PatternTargets, BothDirectionsAndTheirErrors) {
  // Relies on the targets being numbered without gaps from 0 to ptaFileType.
  for (int i = 0; i <= ptaFileType; ++i) {
    auto lTarget = static_cast<TPatternTarget>(i);
    EXPECT_EQ(ColumnIdToPatternTarget(PatternTargetToColumnId(lTarget)), lTarget) << i;
  }
  // Full path and owner map to built-in columns instead of ids in the pattern format.
  EXPECT_EQ(PatternTargetToColumnId(ptaFullPath), GetColumnId(vt_DisplayPath));
  EXPECT_EQ(PatternTargetToColumnId(ptaOwner), GetColumnId(vt_Owner));
  EXPECT_EQ(ColumnIdToPatternTarget(GetColumnId(vt_Name)), ptaObjectName);
  EXPECT_EQ(GetPatternTargetTitle(ptaObjectName), "File or Folder Name");
  try {
    ColumnIdToPatternTarget(GetColumnId(vt_Size));
    // Reached when nothing was thrown. FAIL records the failure and returns from the test; an
    // exception of another type would leave the try block and fail the test too.
    FAIL();
  } catch (const EUnknownValueException& lError) {
    EXPECT_EQ(lError.Message(), "Given TMetaData cannot be converted to TPatternTarget");
  }
  try {
    PatternTargetToColumnId(static_cast<TPatternTarget>(10));
    FAIL();
  } catch (const EUnknownEnumException& lError) {
    EXPECT_EQ(lError.Message(), "TPatternTarget 10 cannot be converted to TMetaData");
  }
}

TEST(ColumnIds, ShellKeysAndSets) {
  EXPECT_EQ(ToShellPropertyKey(GetColumnId(vt_Size)), Property("{B725F130-47EF-101A-A5F1-02608C9EEBAC}", 12));
  EXPECT_EQ(ToShellPropertyKey(GetColumnId(vt_FullPath)),
            Property("{B725F130-47EF-101A-A5F1-02608C9EEBAC}", 11));
  // A column without a shell counterpart gives an invalid id, not an exception, so callers have to
  // test IsValid().
  EXPECT_FALSE(ToShellPropertyKey(GetColumnId(vt_FRN)).IsValid());
  const TShellColumnId lProperty = Property("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", 4);
  // An id that is already an outside property passes through unchanged.
  EXPECT_EQ(ToShellPropertyKey(lProperty), lProperty);

  const TViewTypeSet lSet = ViewTypeSet({vt_Name, vt_ImageIndex});
  EXPECT_TRUE(IsBuiltInColumnIn(GetColumnId(vt_Name), lSet));
  EXPECT_TRUE(IsBuiltInColumnIn(GetColumnId(vt_ImageIndex), lSet));
  EXPECT_FALSE(IsBuiltInColumnIn(GetColumnId(vt_Size), lSet));
  // A number outside the set's members, even in the built-in format, must answer false and not
  // raise.
  EXPECT_FALSE(IsBuiltInColumnIn(TShellColumnId{TPropertyKey{BUILT_IN_COLUMN_FORMAT, 64}}, lSet));
  // The number equals that of vt_Name, which is in the set, but the format differs: both halves of
  // the key count.
  EXPECT_FALSE(IsBuiltInColumnIn(PatternColumn(vt_Name), lSet));
}
