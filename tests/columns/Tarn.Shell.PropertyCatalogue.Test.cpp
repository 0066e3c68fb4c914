/*
 * Checks that property keys, canonical names and column titles lead to each other without loss,
 * and that values become the texts a file manager shows. The tests of names go from a key through
 * TShellColumnId to its name and back through FromString, first for fixed keys, then for the whole
 * catalogue, and then try loosely written names. They are skipped where the system supplies the
 * names, while the test of display texts runs everywhere under a pinned locale.
 */
#include "columns/Tarn.Shell.PropertyCatalogue.h"

#include <set>

#include <gtest/gtest.h>

#include "columns/Tarn.Shell.PropertyStore.h"
#include "platform/Tarn.Platform.PropertySystem.h"
#include "support/Tarn.LocaleSupport.h"

namespace {
// Precondition: pFormat must be a well-formed GUID, since the parse result is dereferenced at
// once.
TPropertyKey Key(const char* pFormat, uint32_t pId) { return TPropertyKey{*TGuid::Parse(pFormat), pId}; }

// The catalogue names the properties only where the system has no property
// system of its own (Linux).
#define SKIP_WHERE_THE_SYSTEM_NAMES_PROPERTIES()                                   \
  if (TPropertySystem::IsPresent())                                                \
  GTEST_SKIP() << "the system's property system names the properties here"

// Folds A to Z alone and by arithmetic, so the result does not depend on the locale.
std::string Folded(std::string pText) {
  for (char& c : pText)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return pText;
}
}  // namespace

TEST(PropertyCatalogue, KeysAreThoseWindowsUsesForTheNames) {
  // GTEST_SKIP returns from the function it stands in, which is why this is a macro used in the
  // test body and not a helper function.
  SKIP_WHERE_THE_SYSTEM_NAMES_PROPERTIES();
  struct TCase {
    const char* Name;
    TPropertyKey Key;
    const char* Title;
  };
  const TCase CASES[] = {
      {"System.Title", Key("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", 2), "Title"},
      {"System.Author", Key("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", 4), "Authors"},
      {"System.Document.LastAuthor", Key("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", 8), "Last saved by"},
      {"System.Document.DateSaved", Key("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", 13), "Date last saved"},
      {"System.Category", Key("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}", 2), "Categories"},
      {"System.Company", Key("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}", 15), "Company"},
      {"System.Document.Version", Key("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}", 29), "Version number"},
      {"System.FileVersion", Key("{0CEF7D53-FA64-11D1-A203-0000F81FEDEE}", 4), "File version"},
      {"System.Copyright", Key("{64440492-4C8B-11D1-8B70-080036B11A03}", 11), "Copyright"},
      {"System.FileOwner", Key("{9B174B34-40FF-11D2-A27E-00C04FC30871}", 4), "Owner"},
      {"System.FileName", Key("{41CF5AE0-F75A-4806-BD87-59C7D9248EB9}", 100), "Filename"},
      {"System.FreeSpace", Key("{9B174B35-40FF-11D2-A27E-00C04FC30871}", 2), "Space free"},
      {"System.Capacity", Key("{9B174B35-40FF-11D2-A27E-00C04FC30871}", 3), "Total size"},
  };
  for (const TCase& lCase : CASES) {
    const TShellColumnId lColumn{lCase.Key};
    EXPECT_EQ(TShellColumnId::FromString(lCase.Name), lColumn) << lCase.Name;
    EXPECT_EQ(lColumn.ToString(), lCase.Name);
    EXPECT_EQ(GetColumnTitle(lColumn), lCase.Title) << lCase.Name;
  }
  // The built-in columns that stand for a property name the same key.
  const std::pair<TViewType, const char*> BUILT_IN[] = {
      {vt_Name, "System.ItemNameDisplay"}, {vt_Size, "System.Size"},
      {vt_LastChange, "System.DateModified"}, {vt_Attributes, "System.FileAttributes"},
      {vt_FileType, "System.ItemType"},    {vt_Extension, "System.FileExtension"},
      {vt_Version, "System.FileVersion"},  {vt_OfficeAuthor, "System.Author"},
      {vt_OfficeLastSaveDate, "System.Document.DateSaved"}, {vt_LinkTarget, "System.Link.TargetParsingPath"},
      {vt_Description, "System.Title"},
  };
  // ToShellPropertyKey turns the built-in column's id into that of the property it stands for,
  // whose name is then compared.
  for (const auto& [lViewType, lName] : BUILT_IN)
    EXPECT_EQ(ToShellPropertyKey(GetColumnId(lViewType)).ToString(), lName) << int(lViewType);
}

TEST(PropertyCatalogue, EveryNameRoundTripsInAnyCaseAndNamesAreUnique) {
  SKIP_WHERE_THE_SYSTEM_NAMES_PROPERTIES();
  std::set<std::string> lNames;
  std::set<std::string> lKeys;
  for (const TPropertyDescription& lProperty : TPropertyCatalogue::All()) {
    const TShellColumnId lColumn{lProperty.Key};
    EXPECT_TRUE(lColumn.IsValid()) << lProperty.CanonicalName;
    EXPECT_TRUE(lProperty.CanonicalName.starts_with("System.")) << lProperty.CanonicalName;
    EXPECT_FALSE(lProperty.Title.empty()) << lProperty.CanonicalName;
    EXPECT_EQ(lColumn.ToString(), lProperty.CanonicalName);
    EXPECT_EQ(TShellColumnId::FromString(lProperty.CanonicalName), lColumn);
    EXPECT_EQ(TShellColumnId::FromString(Folded(lProperty.CanonicalName)), lColumn) << lProperty.CanonicalName;
    // Two properties under one key or one folded name would hide each other.
    EXPECT_TRUE(lNames.insert(Folded(lProperty.CanonicalName)).second) << lProperty.CanonicalName;
    EXPECT_TRUE(lKeys.insert(lProperty.Key.fmtid.ToString() + "," + std::to_string(lProperty.Key.pid)).second)
        << lProperty.CanonicalName;
  }
  // The column provider has to offer as many properties as the catalogue holds, so one that is
  // added to the catalogue must reach the provider too.
  EXPECT_EQ(TTarnShellColumnProvider::GetProperties().size(), TPropertyCatalogue::All().size());
}

TEST(PropertyCatalogue, NamesResolveWithAndWithoutSystemPrefix) {
  SKIP_WHERE_THE_SYSTEM_NAMES_PROPERTIES();
  struct TCase {
    const char* Name;
    TShellColumnId Expected;  // invalid: not found
  };
  const TShellColumnId TITLE = TShellColumnId::FromString("System.Title");
  const TShellColumnId LAST_AUTHOR = TShellColumnId::FromString("System.Document.LastAuthor");
  // Names match in any case, and a missing System prefix is supplied: document.lastauthor finds
  // System.Document.LastAuthor, but System.System.Title finds nothing. A short name that a
  // built-in column also has goes to that column, so Title gives vt_Title while System.Title gives
  // the property. A list of names is not split at the comma.
  const TCase CASES[] = {
      {"System.Title", TITLE},
      {"SYSTEM.TITLE", TITLE},
      {"Document.LastAuthor", LAST_AUTHOR},
      {"document.lastauthor", LAST_AUTHOR},
      {"System.Software.ProductName", TShellColumnId::FromString("System.Software.ProductName")},
      {"MIMEType", TShellColumnId::FromString("System.MIMEType")},
      // Built-in names and titles come first.
      {"Author", GetColumnId(vt_OfficeAuthor)},
      {"Size", GetColumnId(vt_Size)},
      {"Title", GetColumnId(vt_Title)},
      {"System.NoSuchThing", TShellColumnId{}},
      {"System.System.Title", TShellColumnId{}},
      {"System.Title,System.Author", TShellColumnId{}},
  };
  for (const TCase& lCase : CASES) {
    TShellColumnId lColumn;
    EXPECT_EQ(TryGetColumnIdFromName(lCase.Name, lColumn), lCase.Expected.IsValid()) << lCase.Name;
    // After a miss the content of lColumn is left open, so it is compared on a hit alone.
    if (lCase.Expected.IsValid()) {
      EXPECT_EQ(lColumn, lCase.Expected) << lCase.Name;
    }
  }
  // Had FromString missed these two names, the ids would be invalid and their rows above would
  // expect a miss; these checks rule that out.
  EXPECT_TRUE(TITLE.IsValid());
  EXPECT_TRUE(LAST_AUTHOR.IsValid());
  EXPECT_EQ(TShellColumnId::FromString(""), TShellColumnId{});
}

TEST(PropertyDisplayText, ValuesAsAFileManagerShowsThem) {
  // The thousands separator in 4,883 KB comes from the locale, so it has to be pinned before the
  // texts are made.
  PIN_LOCALE_OR_FAIL(lLocale, "en_US.UTF-8");
  struct TCase {
    TPropertyType Type;
    TVariant Value;
    std::string Expected;
  };
  using T = TPropertyType;
  // Sizes are rounded up to whole units of 1024 bytes: 1025 gives 2 KB, and 5000000 / 1024 =
  // 4882.8 gives 4,883 KB. Attributes 0x23 are 0x1, 0x2 and 0x20, written R, H and A. A duration
  // of 2050000000 ticks is 205 seconds, or 0:03:25, and hours are not folded into days, so 108000
  // seconds give 30:00:00. An empty string in a list is left out together with its separator.
  const TCase CASES[] = {
      {T::ptString, TVariant::FromString("Report"), "Report"},
      {T::ptString, TVariant(), ""},
      {T::ptString, TVariant::Null(), ""},
      {T::ptStrings, TVariant::FromArray({TVariant::FromString("Ann"), TVariant::FromString(""),
                                          TVariant::FromString("Bo")}),
       "Ann; Bo"},
      {T::ptStrings, TVariant::FromArray({}), ""},
      {T::ptUInt32, TVariant::FromUInt64(12345), "12345"},
      {T::ptSize, TVariant::FromUInt64(0), "0 KB"},
      {T::ptSize, TVariant::FromUInt64(1), "1 KB"},
      {T::ptSize, TVariant::FromUInt64(1024), "1 KB"},
      {T::ptSize, TVariant::FromUInt64(1025), "2 KB"},
      {T::ptSize, TVariant::FromUInt64(5000000), "4,883 KB"},
      {T::ptAttributes, TVariant::FromUInt64(0x23), "RHA"},
      {T::ptDate, TVariant::FromUInt64(0), ""},
      // Lengths in 100-ns ticks; part of a second is dropped.
      {T::ptDuration, TVariant::FromUInt64(0), "0:00:00"},
      {T::ptDuration, TVariant::FromUInt64(9999999), "0:00:00"},
      {T::ptDuration, TVariant::FromUInt64(2050000000), "0:03:25"},
      {T::ptDuration, TVariant::FromUInt64(36610000000), "1:01:01"},
      {T::ptDuration, TVariant::FromUInt64(1080000000000), "30:00:00"},
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(PropertyDisplayText(lCase.Type, lCase.Value), lCase.Expected) << lCase.Expected;
}
