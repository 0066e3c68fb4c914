/*
 * Checks the values and texts of columns through two routes: straight from a path, and from an
 * enumerator item that answers through its path. The path tests build real files, links and
 * extended attributes in a temporary folder and compare each value with what the system itself
 * reports. The item tests add the error route: an operating-system error becomes an empty text,
 * and the exception is kept aside until it is taken. The last test needs no files and covers how
 * variants turn into text and how direction marks are trimmed.
 */
#include "columns/Tarn.Columns.Values.h"
#include "columns/Tarn.Columns.Text.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>

#include <gtest/gtest.h>

#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "platform/Tarn.Exceptions.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Takes the path route only: no enumerator is involved, so an operating-system error reaches the
// caller as an exception.
TVariant PathValue(const std::string& pPath, TViewType pViewType) {
  return GetPathColumnValue(pPath, GetColumnId(pViewType));
}

// Uses lstat, not stat, so a symbolic link reports its own inode and link count. A failure is
// recorded without stopping the test, and the zeroed struct is returned.
struct stat LinkStatus(const std::string& pPath) {
  struct stat lStatus {};
  EXPECT_EQ(lstat(pPath.c_str(), &lStatus), 0) << pPath;
  return lStatus;
}

// An item without a scheme of its own, such as an archive entry.
class TSchemelessItem : public TBaseHierarchicalEnumerator {
 public:
  // Its path and name are fixed and Next always fails, so a test can ask for values without
  // positioning it first.
  TSchemelessItem() : TBaseHierarchicalEnumerator(THierarchicalEnumeratorOptions::Empty()) {}
  std::string GetEnumeratedPath() override { return "/x"; }
  bool Next() override { return false; }
  void Reset() override {}
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override { return nullptr; }
  std::string GetObjectName() override { return "y"; }
  TAttributes GetAttributes() override { return 0; }
};
}  // namespace

TEST(PathColumnValues, TextsOfThePathItself) {
  // The two dots matter: the extension is only what follows the last one, ".gz", and ".tar" stays
  // with the name. The blank checks that names are not cut at spaces.
  const std::string lPath = "/data/reports/Q3 summary.tar.gz";
  struct TCase {
    TViewType ViewType;
    TVariant Expected;
  };
  const TCase CASES[] = {
      {vt_Name, TVariant::FromString("Q3 summary.tar.gz")},
      {vt_DisplayPath, TVariant::FromString(lPath)},
      {vt_FullPath, TVariant::FromString(lPath)},
      {vt_PathWithoutName, TVariant::FromString("/data/reports/")},
      {vt_DisplayPathWithoutName, TVariant::FromString("/data/reports/")},
      {vt_Extension, TVariant::FromString(".gz")},
      // The whole path without the extension, as the path route has it.
      {vt_NameWithoutExtension, TVariant::FromString("/data/reports/Q3 summary.tar")},
      {vt_PathLength, TVariant::FromInt32(31)},
      {vt_DirLevelAbsolute, TVariant::FromInt64(3)},
      {vt_Files, TVariant::FromInt32(1)},
      {vt_Error, TVariant::Null()},
      {vt_ErrorCode, TVariant::Null()},
      {vt_MatchReason, TVariant::Null()},
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(PathValue(lPath, lCase.ViewType), lCase.Expected) << int(lCase.ViewType);
  // Path length counts UTF-16 code units: "é" is one, "😀" two.
  EXPECT_EQ(PathValue("/x/\xC3\xA9\xF0\x9F\x98\x80", vt_PathLength), TVariant::FromInt32(6));
  // With no name to find, the result is Null, not an empty text.
  EXPECT_EQ(PathValue("", vt_Name), TVariant::Null());
  EXPECT_EQ(PathValue("\\", vt_Name), TVariant::Null());
  // A property the item does not have is an empty text.
  const TShellColumnId lProperty{TPropertyKey{*TGuid::Parse("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"), 4}};
  // Unlike the Null expected for the error columns above, an absent property still yields a string
  // variant.
  EXPECT_EQ(GetPathColumnValue(lPath, lProperty), TVariant::FromString(""));
}

TEST(PathColumnValues, FileSystemValuesMatchTheStatus) {
  TTempDir lDir;
  const std::string lFile = lDir / "data.bin";
  // 5000 is a multiple of neither 512 nor 2048, so the exact size, the allocated size and the CD
  // size cannot be mistaken for one another.
  WriteFile(lFile, std::string(5000, 'x'));
  // The second hard link must exist before the status is read and the link count of 2 is checked.
  ASSERT_EQ(link(lFile.c_str(), (lDir / "second name").c_str()), 0);
  // The target is relative on purpose: the link columns must return the stored text, not a path
  // joined with the folder.
  ASSERT_EQ(symlink("data.bin", (lDir / "alias").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (lDir / "dangling").c_str()), 0);
  struct stat lStatus = LinkStatus(lFile);

  EXPECT_EQ(PathValue(lFile, vt_Size), TVariant::FromInt64(5000));
  // st_blocks counts units of 512 bytes, whatever the block size of the file system.
  EXPECT_EQ(PathValue(lFile, vt_Allocated), TVariant::FromInt64(int64_t(lStatus.st_blocks) * 512));
  // 5000 bytes need three sectors of 2048, which makes 6144.
  EXPECT_EQ(PathValue(lFile, vt_CDSize), TVariant::FromInt64(6144));
  EXPECT_EQ(PathValue(lFile, vt_Hardlinks), TVariant::FromInt32(2));
  EXPECT_EQ(PathValue(lFile, vt_FRN), TVariant::FromUInt64(lStatus.st_ino));
  EXPECT_EQ(PathValue(lFile, vt_LinkTarget), TVariant::FromString(""));
  EXPECT_EQ(PathValue(lFile, vt_EffectiveFullPath), TVariant::FromString(lFile));
  // The rate is the share of the size saved on disk, so it depends on the file system. With 8
  // blocks, 4096 of 5000 bytes are 81.92 percent, giving 18.08 and then 18. With 16 blocks the
  // result is negative and is held at 0.
  double lRate = 100.0 - double(lStatus.st_blocks) * 512 / 5000 * 100;
  EXPECT_EQ(PathValue(lFile, vt_CompressionRate), TVariant::FromInt64(lRate < 0 ? 0 : static_cast<int64_t>(std::nearbyint(lRate))));

  // A link answers for itself, not for its target.
  const std::string lAlias = lDir / "alias";
  EXPECT_EQ(PathValue(lAlias, vt_FRN), TVariant::FromUInt64(LinkStatus(lAlias).st_ino));
  // The target has two hard links at this point, so a value of 2 would mean the link had been
  // followed.
  EXPECT_EQ(PathValue(lAlias, vt_Hardlinks), TVariant::FromInt32(1));
  EXPECT_EQ(PathValue(lAlias, vt_LinkTarget), TVariant::FromString("data.bin"));
  EXPECT_EQ(PathValue(lAlias, vt_EffectiveFullPath), TVariant::FromString("data.bin"));
  // Reading a link's text does not need the target to exist.
  EXPECT_EQ(PathValue(lDir / "dangling", vt_LinkTarget), TVariant::FromString("nowhere"));

  // Missing objects: the size-like columns have no value.
  const std::string lMissing = lDir / "missing";
  EXPECT_EQ(PathValue(lMissing, vt_Size), TVariant::Null());
  EXPECT_EQ(PathValue(lMissing, vt_Hardlinks), TVariant::Null());
  EXPECT_EQ(PathValue(lMissing, vt_FRN), TVariant::Null());
  // This column differs from its neighbours: a missing file gives the lowest 64-bit number instead
  // of Null.
  EXPECT_EQ(PathValue(lMissing, vt_CDSize), TVariant::FromInt64(INT64_MIN));
  // On the path route the error is thrown. The item route, tested further down, turns it into an
  // empty text and a kept exception.
  EXPECT_THROW(PathValue(lMissing, vt_CompressionRate), EOSError);
}

TEST(PathColumnValues, CdSizeRoundsUpToWholeSectors) {
  TTempDir lDir;
  // The sizes sit on both sides of a sector boundary: 2048 still fits one sector, 2049 starts a
  // second, and an empty file takes none.
  const std::pair<size_t, int64_t> CASES[] = {{0, 0}, {1, 2048}, {2048, 2048}, {2049, 4096}};
  for (const auto& [lSize, lExpected] : CASES) {
    WriteFile(lDir / "f", std::string(lSize, 'a'));
    EXPECT_EQ(PathValue(lDir / "f", vt_CDSize), TVariant::FromInt64(lExpected)) << lSize;
  }
}

TEST(PathColumnValues, NamedStreamsAreExtendedAttributes) {
  TTempDir lDir;
  const std::string lFile = lDir / "f";
  WriteFile(lFile, "x");
  EXPECT_EQ(PathValue(lFile, vt_ADS), TVariant::FromInt64(0));
  // Support depends on the file system behind the temporary folder, so a refusal here skips the
  // rest instead of failing.
  if (setxattr(lFile.c_str(), "user.first", "12345", 5, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on this file system";
  ASSERT_EQ(setxattr(lFile.c_str(), "user.second", "abc", 3, 0), 0);
  // The value is the sum of the attribute values' lengths, 5 + 3, not the number of attributes.
  EXPECT_EQ(PathValue(lFile, vt_ADS), TVariant::FromInt64(8));
}

TEST(ColumnValueRoute, FileItemsAnswerThroughTheirPath) {
  TTempDir lDir;
  WriteFile(lDir / "only.txt", "abc");
  TCustomNTApiEnumerator lEnumerator(lDir.Path(), THierarchicalEnumeratorOptions::Empty());
  ASSERT_TRUE(lEnumerator.Next());
  EXPECT_EQ(GetColumnValue(lEnumerator, GetColumnId(vt_FRN)),
            TVariant::FromUInt64(LinkStatus(lDir / "only.txt").st_ino));
  EXPECT_EQ(GetColumnValue(lEnumerator, GetColumnId(vt_ProtocolPrefix)), TVariant::FromString("file:"));
  EXPECT_EQ(GetColumnValueText(lEnumerator, GetColumnId(vt_PathLength), dfDateTimeLong),
            std::to_string((lDir / "only.txt").size()));
  // An operating-system error leaves the value empty, never its text in it,
  // and is kept for the line's failure, which names the file.
  ASSERT_EQ(unlink((lDir / "only.txt").c_str()), 0);
  // Called only to discard an error left by earlier reads, so the loop sees just the errors it
  // causes.
  TakeColumnValueError();
  for (TViewType lColumn : {vt_CompressionRate, vt_Owner, vt_UserFullName, vt_UserComment, vt_Permissions,
                            vt_InheritPermissions, vt_OwnPermissions, vt_ADS}) {
    SCOPED_TRACE(GetColumnTitle(GetColumnId(lColumn)));
    EXPECT_EQ(GetColumnValueText(lEnumerator, GetColumnId(lColumn), dfDateTimeLong), "");
    // Taken after every column, so each one has to record its own failure and cannot pass on the
    // previous one's.
    std::exception_ptr lError = TakeColumnValueError();
    ASSERT_TRUE(lError);
    try {
      std::rethrow_exception(lError);
    } catch (const EOSError& lOSError) {
      EXPECT_EQ(lOSError.Code(), 2u);
      EXPECT_NE(lOSError.Message().find(lDir / "only.txt"), std::string::npos) << lOSError.Message();
    }
  }

  TSchemelessItem lOther;
  EXPECT_EQ(GetColumnValue(lOther, GetColumnId(vt_FRN)), TVariant::Null());
  EXPECT_EQ(GetColumnValue(lOther, GetColumnId(vt_ProtocolPrefix)), TVariant::FromString(""));
}

TEST(ColumnValueText, VariantsAndDirectionMarks) {
  // In arrays the first element is written even when empty, and later empty ones are skipped with
  // their separator: "a", "", "c" gives "a, c", but "", "b" gives ", b".
  const std::pair<TVariant, std::string> CASES[] = {
      {TVariant(), ""},
      {TVariant::Null(), ""},
      {TVariant::FromInt32(-7), "-7"},
      {TVariant::FromInt64(INT64_MIN), "-9223372036854775808"},
      {TVariant::FromUInt64(UINT64_MAX), "18446744073709551615"},
      {TVariant::FromDouble(2.5), "2.5"},
      {TVariant::FromDouble(1.0 / 3.0), "0.333333333333333"},
      {TVariant::FromBoolean(true), "True"},
      {TVariant::FromBoolean(false), "False"},
      {TVariant::FromString("text"), "text"},
      {TVariant::FromArray({TVariant::FromString("a"), TVariant::FromString(""), TVariant::FromString("c")}),
       "a, c"},
      {TVariant::FromArray({TVariant::FromString(""), TVariant::FromString("b")}), ", b"},
      {TVariant::FromArray({}), ""},
      // 2021-03-04 05:06:07 and midnight, in the C locale's patterns.
      {TVariant::FromDate(44259 + (5 * 3600 + 6 * 60 + 7) / 86400.0), "2021-03-04 05:06:07"},
      {TVariant::FromDate(44259), "2021-03-04"},
      {TVariant::FromDate(0), "1899-12-30"},
  };
  // Dates count days from 1899-12-30, with the time as a fraction: 5:06:07 is 18367 of 86400
  // seconds. At midnight the time part is left out.
  for (const auto& [lValue, lText] : CASES) EXPECT_EQ(VariantToText(lValue), lText) << lText;

  const std::string LRE = "\xE2\x80\xAA", PDF = "\xE2\x80\xAC", LRO = "\xE2\x80\xAD", RLM = "\xE2\x80\x8F";
  // Both opening marks go, but only the one closing mark at the very end. The inner one stays, as
  // does a leading RLM in the next check.
  EXPECT_EQ(TrimDirectionMarks(LRE + LRO + "a" + PDF + "b" + PDF), "a" + PDF + "b");
  EXPECT_EQ(TrimDirectionMarks(RLM + "a"), RLM + "a");
  EXPECT_EQ(TrimDirectionMarks(LRE + PDF), "");
}
