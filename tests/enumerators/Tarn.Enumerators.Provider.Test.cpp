// The variant answers and the fallback texts that every enumerator shares.
#include <algorithm>

#include <gtest/gtest.h>

#include "columns/Tarn.Columns.Text.h"

#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.Shell.FileTypes.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Enumerators.Filter.h"
#include "patterns/Tarn.PatternMatchingEx.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "support/Tarn.TestSupport.h"
#include "platform/Tarn.Exceptions.h"

namespace {
// One item with fixed properties.
class TFixedItemEnumerator : public TBaseHierarchicalEnumerator {
 public:
  // The item takes empty options and never walks: Next() is always false, so the tests read the
  // properties below straight from the object.
  TFixedItemEnumerator() : TBaseHierarchicalEnumerator(THierarchicalEnumeratorOptions::Empty()) {}
  std::string GetEnumeratedPath() override { return NativePath("/data/reports"); }
  bool Next() override { return false; }
  void Reset() override {}
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override { return nullptr; }
  // Two dots in the name tell the last extension from the whole tail: the extension is ".gz" and
  // the name without it keeps ".tar".
  std::string GetObjectName() override { return "Q3 summary.tar.gz"; }
  TAttributes GetAttributes() override { return Attributes; }
  int64_t GetPlainSize() override { return Size; }
  int64_t GetSizeOnStorage() override { return Allocated; }
  TTarnFileTime GetLastChangeDate() override { return Changed; }

  // These fields are public so that a test can change them between two checks; the getters above
  // return their current values.
  TAttributes Attributes = FILE_ATTRIBUTE_READONLY_BIT | FILE_ATTRIBUTE_HIDDEN_BIT;
  int64_t Size = 100000;
  // Smaller than Size, so that the item counts as compressed: 100000 - 40960 = 59040 bytes saved.
  int64_t Allocated = 40960;
  // 2021-03-04 05:06:07 UTC
  TTarnFileTime Changed = UNIX_EPOCH_AS_FILETIME + 1614834367ULL * 10000000ULL;
};

// A provider that answers only plain values, as the nested enumerators do.
class TPlainProvider : public TBaseVariantMetaDataProvider {
 public:
  // The attributes stay at 0x20 whatever Value holds, so the row with Value 0 below still expects
  // "A".
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    return IsBuiltInColumn(pColumn, vt_Attributes) ? 0x20 : Value;
  }
  int64_t Value = 1536;
};
}  // namespace

// Sets Value for each row and asks the base class for the text, which it has to form from
// GetPlainValue() alone. Sizes get a unit (1536 / 1024 = 1.50 KB) and counts are plain digits. A
// negative size, a zero date and columns without a numeric text, such as vt_Name, give an empty
// string.
TEST(VariantMetaDataProvider, FallbackTextsOfBuiltInColumns) {
  TPlainProvider lProvider;
  struct TCase {
    TViewType ViewType;
    int64_t Value;
    std::string Text;
  };
  const TCase CASES[] = {
      {vt_Size, 1536, "1.50 KB"},      {vt_Allocated, 532, "532 bytes"}, {vt_Size, -1, ""},
      {vt_Files, 7, "7"},              {vt_Folders, 3, "3"},             {vt_Hardlinks, 2, "2"},
      {vt_PathLength, 40, "40"},       {vt_DirLevelAbsolute, 4, "4"},    {vt_VersionCount, 1, "1"},
      {vt_Attributes, 0, "A"},         {vt_LastChange, 0, ""},           {vt_Name, 5, ""},
      {vt_DirLevel, 5, ""},            {vt_MD5, 5, ""},
  };
  for (const TCase& lCase : CASES) {
    lProvider.Value = lCase.Value;
    EXPECT_EQ(lProvider.GetFormattedString(GetColumnId(lCase.ViewType)), lCase.Text) << int(lCase.ViewType);
  }
  // Value is still 5 from the last row, so the empty text comes from the column not being a
  // built-in one, not from a zero.
  EXPECT_EQ(lProvider.GetFormattedString(TShellColumnId{TPropertyKey{PATTERN_TARGET_COLUMN_FORMAT, 2}}), "");
}

// Texts with a unit keep three digits and drop the rest. 2047 / 1024 = 1.999 gives "1.99 KB",
// 10000 / 1024 = 9.765 gives "9.76 KB" and 1000000 / 1024 = 976.56 gives "976 KB". INT64_MAX is
// one byte short of 8 EB, so it must not show as 8.00.
TEST(VariantMetaDataProvider, ShortByteSizeTextsAreCutNotRounded) {
  const std::pair<int64_t, std::string> CASES[] = {
      {0, "0 bytes"},          {1023, "1023 bytes"},   {1024, "1.00 KB"},
      {2047, "1.99 KB"},       {10000, "9.76 KB"},     {1000000, "976 KB"},
      {1048576, "1.00 MB"},    {1073741824, "1.00 GB"}, {INT64_MAX, "7.99 EB"},
  };
  for (const auto& [lSize, lText] : CASES) EXPECT_EQ(TSizeFormat::FormatByteSize(lSize), lText) << lSize;
}

// The column decides the kind of the variant: numbers become Int64, names become strings and dates
// become vkDate. Where there is no value, the answer is either Null or an empty string, and the
// two are not interchangeable here.
TEST(VariantMetaDataProvider, VariantKindsFollowTheColumn) {
  TFixedItemEnumerator lItem;
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_Size)), TVariant::FromInt64(100000));
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_Allocated)), TVariant::FromInt64(40960));
  // Read-only (1) and hidden (2) together make 3.
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_Attributes)), TVariant::FromInt64(3));
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_Files)), TVariant::FromInt64(1));
  // The length covers the folder, the delimiter and the name, not the name alone.
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_PathLength)),
            TVariant::FromInt64(NativePath("/data/reports/Q3 summary.tar.gz").size()));
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_Name)), TVariant::FromString("Q3 summary.tar.gz"));
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_Extension)), TVariant::FromString(".gz"));
  // The empty date has no value.
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_LastAccess)), TVariant::Null());
  TVariant lChanged = lItem.GetVariantValue(GetColumnId(vt_LastChange));
  ASSERT_EQ(lChanged.Kind(), TVariant::vkDate);
  TLocalDateTime lLocal;
  // The variant holds local time, so the expected value is built from the local parts and the test
  // passes in any time zone. West of UTC the local day can be the 3rd, which makes lLocal.Day - 4
  // equal to -1. In UTC the fraction is 18367 / 86400, about 0.2126.
  ASSERT_TRUE(TClock::ToLocal(lItem.Changed, lLocal));
  // 2021-03-04 is day 44259 after 1899-12-30.
  double lExpected = 44259 + (lLocal.Day - 4) +
                     ((lLocal.Hour * 60.0 + lLocal.Minute) * 60.0 + lLocal.Second) / 86400.0;
  // The tolerance is in days: 1e-9 of a day is less than a tenth of a millisecond.
  EXPECT_NEAR(lChanged.AsDate(), lExpected, 1e-9);
  // A column the enumerator has no text for is an empty string, not an error.
  EXPECT_EQ(lItem.GetVariantValue(GetColumnId(vt_MD5)), TVariant::FromString(""));
  const TShellColumnId lItemInterface{
      TPropertyKey{*TGuid::Parse("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}"), 0x7FFFFFF3}};
  // Unlike vt_MD5 above, this key answers Null and not an empty string.
  EXPECT_EQ(lItem.GetVariantValue(lItemInterface), TVariant::Null());
}

// Checks the answers of the base class while the item changes step by step: first a compressed
// file, then one that saves nothing, then a folder. The order matters, as each change stays in
// force for the checks after it.
TEST(HierarchicalEnumerator, BaseAnswersOfTheColumnDispatch) {
  auto lShared = std::make_shared<TFixedItemEnumerator>();
  TFixedItemEnumerator& lItem = *lShared;
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_Size)), "97.6 KB");
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_Attributes)), "RH");
  // The system's type name of the extension; the file is not opened.
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_FileType)), TFileTypeNames::GetTypeName(".gz"));
  // Without this check the comparison above would also pass if both sides were empty.
  EXPECT_NE(lItem.GetFormattedString(GetColumnId(vt_FileType)), "");
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_NameWithoutExtension)), "Q3 summary.tar");
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_PathWithoutName)), NativePath("/data/reports"));
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_FullPath)), NativePath("/data/reports/Q3 summary.tar.gz"));
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_LastChange)), DateToText(lItem.Changed, dfDate));
  // The rate is the saved share in millionths: 59040 / 100000 = 0.5904, thus 590400.
  EXPECT_EQ(lItem.GetPlainValue(GetColumnId(vt_CompressionRate)), 590400);
  EXPECT_EQ(lItem.GetPlainValue(GetColumnId(vt_DirLevel)), 1);
  // The absolute level counts the names in the full path: data, reports and the file.
  EXPECT_EQ(lItem.GetPlainValue(GetColumnId(vt_DirLevelAbsolute)), 3);
  lItem.Allocated = lItem.Size;
  // With equal sizes nothing is saved. INT64_MIN marks "no value", which the text below turns into
  // an empty string.
  EXPECT_EQ(lItem.GetPlainValue(GetColumnId(vt_CompressionRate)), INT64_MIN);
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_CompressionRate)), "");
  lItem.Attributes = FILE_ATTRIBUTE_DIRECTORY_BIT;
  // The directory attribute wins over the name, which still ends in ".gz".
  EXPECT_EQ(lItem.GetFormattedString(GetColumnId(vt_FileType)), "Folder");
  EXPECT_EQ(lItem.GetPlainValue(GetColumnId(vt_Files)), 0);
  // The item overrides none of the next three getters, so these are the defaults of the base
  // class.
  EXPECT_EQ(lItem.GetParent(), nullptr);
  EXPECT_EQ(lItem.GetOwner(), "");
  EXPECT_EQ(lItem.GetCreationDate(), 0u);
  EXPECT_EQ(lItem.AddPathDelimiter(NativePath("/data")), NativePath("/data/"));
  // A path that already ends in a delimiter gets no second one.
  EXPECT_EQ(lItem.AddPathDelimiter("C:\\data\\"), "C:\\data\\");
  try {
    lItem.GetPlainValue(GetColumnId(vt_Owner));
    // Reached only if no exception came; FAIL() then ends the test.
    FAIL();
  } catch (const EInvalidArgumentValue& lError) {
    EXPECT_EQ(lError.Message(), "The parameter pViewType was invalid: \"Owner\"");
  }
  try {
    TBaseHierarchicalEnumerator::CreateForPath(NativePath("/data"), THierarchicalEnumeratorOptions::Empty());
    FAIL();
  } catch (const ENotImplemented& lError) {
    EXPECT_EQ(lError.Message(),
              "TBaseHierarchicalEnumerator does not have an implementation for the factory method "
              "CreateForPath().");
  }
  // A column without an implementation throws here instead of giving an empty text.
  EXPECT_THROW(lItem.GetFormattedString(GetColumnId(vt_ProtocolPrefix)), ENotImplemented);
}

// Code that holds only the enumerator interface can ask for variants through Supports(). The
// filter has to pass that query on to the enumerator it wraps.
TEST(HierarchicalEnumerator, VariantProviderIsReachedThroughTheInterface) {
  IHierarchicalEnumeratorPtr lEnumerator = std::make_shared<TFixedItemEnumerator>();
  auto lProvider = Supports<IVariantMetaDataProvider>(lEnumerator);
  ASSERT_NE(lProvider, nullptr);
  EXPECT_EQ(lProvider->GetVariantValue(GetColumnId(vt_Size)), TVariant::FromInt64(100000));
  // Through a wrapper that forwards the query to what it wraps.
  IHierarchicalEnumeratorPtr lFilter = std::make_shared<TFileFilterEnumerator>(lEnumerator, TPatternList::CreateFor("*.gz", ""));
  auto lWrapped = Supports<IVariantMetaDataProvider>(lFilter);
  ASSERT_NE(lWrapped, nullptr);
  // Next() was called on neither enumerator, so the value is that of the wrapped item as it
  // stands.
  EXPECT_EQ(lWrapped->GetVariantValue(GetColumnId(vt_Extension)), TVariant::FromString(".gz"));
}

TEST(HierarchicalEnumerator, StringsEnumeratorYieldsFullPaths) {
  TTempDir lDir;
  WriteFile(lDir / "one");
  WriteFile(lDir / "two");
  auto lEnumerator = std::make_shared<TCustomNTApiEnumerator>(lDir.Path(), THierarchicalEnumeratorOptions::Empty());
  TStringsHierarchicalObjectEnumerator lPaths = lEnumerator->GetEnumerator();
  std::vector<std::string> lFound;
  while (lPaths.MoveNext()) lFound.push_back(lPaths.GetCurrent());
  // A folder lists its files in no fixed order, so the paths are sorted before they are compared.
  std::sort(lFound.begin(), lFound.end());
  EXPECT_EQ(lFound, (std::vector<std::string>{lDir / "one", lDir / "two"}));
}
