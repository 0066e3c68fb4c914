#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Hashing.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"
#include "platform/win32/Tarn.Platform.Win32.h"
#include "support/Tarn.TestSupport.h"

namespace {
TEST(Win32Text, NamesSurviveTheWayThroughUtf8) {
  const std::wstring lNames[] = {
      L"plain", L"\u00e4\u20ac", L"\U0001F600 astral",
      std::wstring(L"lone ") + wchar_t(0xD800) + L" high", std::wstring(1, wchar_t(0xDC01)),
  };
  for (const auto& lName : lNames) EXPECT_EQ(Utf8ToWide(WideToUtf8(lName)), lName);
  EXPECT_EQ(WideToUtf8(std::wstring(L"\u00e4")), "\xC3\xA4");
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), std::wstring(L"a\uFFFDb"));
}

TEST(Win32Text, LongPathsGetTheLongPathPrefix) {
  EXPECT_EQ(SystemPath("C:\\short\\path"), L"C:\\short\\path");
  const std::string lLong = "C:\\" + std::string(300, 'x');
  EXPECT_EQ(SystemPath(lLong), L"\\\\?\\" + Utf8ToWide(lLong));
  const std::string lUnc = "\\\\server\\share\\" + std::string(300, 'y');
  EXPECT_EQ(SystemPath(lUnc), L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'y'));
  EXPECT_EQ(SystemPath("\\\\?\\C:\\kept"), L"\\\\?\\C:\\kept");
}

bool RunsUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(Win32Errors, TextsAreTheSystemsOwnWithoutTheLineBreak) {
  for (uint32_t lCode : {ERROR_PATH_NOT_FOUND_CODE, ERROR_DIRECTORY_CODE, ERROR_ACCESS_DENIED_CODE}) {
    const std::string lText = SystemErrorMessage(lCode);
    EXPECT_FALSE(lText.empty());
    EXPECT_FALSE(lText.starts_with("Error ")) << lText;
    EXPECT_FALSE(lText.ends_with("\n") || lText.ends_with(" ")) << lText;
    std::string lTrimmed = lText;
    while (!lTrimmed.empty() && lTrimmed.back() == '.') lTrimmed.pop_back();
    EXPECT_EQ(TrimmedSystemErrorMessage(lCode), lTrimmed);
  }
  // Wine words its texts in its own way ("Path not found.").
  if (RunsUnderWine()) GTEST_SKIP() << "Wine has texts of its own";
  EXPECT_EQ(SystemErrorMessage(ERROR_PATH_NOT_FOUND_CODE), "The system cannot find the path specified.");
  EXPECT_EQ(TrimmedSystemErrorMessage(ERROR_DIRECTORY_CODE), "The directory name is invalid");
}

TEST(Win32Process, ExitCodesAreKeptWhole) {
  for (int lCode : {0, 3, 87, 267, 1901, 256}) EXPECT_EQ(TProcess::ExitStatus(lCode), lCode);
}

TEST(Win32Privileges, UnknownPrivilegeIsRefused) {
  EXPECT_FALSE(TPrivilege::GetPrivilege("SeNoSuchPrivilege"));
}

// More entries than one 64 KiB batch holds, with names beyond ASCII: every
// name comes back once, and the batch answers the status of its entry.
TEST(Win32Directory, ReadsEveryBatchOfAFolder) {
  TTempDir lDir;
  std::set<std::string> lExpected;
  for (int i = 0; i < 700; ++i) {
    std::string lName = "file \xC3\xA4 " + std::to_string(i) + std::string(60, 'n');
    WriteFile(lDir / lName, std::string(static_cast<size_t>(i % 7), 'x'));
    lExpected.insert(lName);
  }
  MakeDirs(lDir / "sub");
  TOSError lError;
  auto lFolder = TDirectory::Open(lDir.Path(), true, lError);
  ASSERT_TRUE(lFolder) << lError.Code;
  std::set<std::string> lFound;
  int lBatches = 0;
  bool lSawFolder = false;
  while (lFolder->ReadBatch(lError)) {
    ++lBatches;
    TDirEntry lEntry;
    while (lFolder->NextEntry(lEntry)) {
      std::string lName(lEntry.Name, lEntry.NameLength);
      if (lName == "." || lName == "..") continue;
      TFileStatus lStatus;
      ASSERT_TRUE(lFolder->StatEntry(lEntry.Name, lStatus, lError)) << lName;
      if (lName == "sub") {
        lSawFolder = true;
        EXPECT_EQ(lEntry.Kind, TEntryKind::ekFolder);
        EXPECT_NE(lStatus.Attributes & FILE_ATTRIBUTE_DIRECTORY_BIT, 0u);
        continue;
      }
      EXPECT_EQ(lStatus.Kind, TEntryKind::ekFile);
      size_t lNumberStart = lName.find(' ', 5) + 1;
      EXPECT_EQ(lStatus.Size, std::stoi(lName.substr(lNumberStart)) % 7) << lName;
      lFound.insert(lName);
    }
  }
  EXPECT_EQ(lError.Code, 0u);
  EXPECT_GT(lBatches, 1);
  EXPECT_TRUE(lSawFolder);
  EXPECT_EQ(lFound, lExpected);

  // A sub-folder opened below its parent, and an entry stat'ed by name.
  auto lChild = TDirectory::OpenChild(*lFolder, "sub", lError);
  EXPECT_TRUE(lChild) << lError.Code;
  TFileStatus lStatus;
  EXPECT_TRUE(lFolder->StatEntry((*lExpected.begin()).c_str(), lStatus, lError));
}

TEST(Win32Directory, MissingAndNonFolderPathsGiveTheirErrors) {
  TTempDir lDir;
  WriteFile(lDir / "file.txt", "x");
  TOSError lError;
  EXPECT_FALSE(TDirectory::Open(lDir / "missing", true, lError));
  EXPECT_EQ(lError.Code, ERROR_FILE_NOT_FOUND_CODE);
  EXPECT_FALSE(TDirectory::Open(lDir / "missing\\deeper", true, lError));
  EXPECT_EQ(lError.Code, ERROR_PATH_NOT_FOUND_CODE);
  EXPECT_FALSE(TDirectory::Open(lDir / "file.txt", true, lError));
  EXPECT_EQ(lError.Code, ERROR_DIRECTORY_CODE);
  TFileStatus lStatus;
  EXPECT_TRUE(TFiles::StatPath(lDir / "file.txt", false, lStatus, lError));
  EXPECT_EQ(lStatus.Size, 1);
}
}  // namespace

TEST(Win32FileReader, AFileTruncatedWhileItIsReadEndsEarlyInsteadOfFaulting) {
  TTempDir lDir;
  const std::string lPath = lDir / "shrinking.bin";
  WriteFile(lPath, std::string(1 << 20, 'x'));
  TOSError lError;
  auto lReader = TMappedFileReader::Open(lPath, lError);
  ASSERT_NE(lReader, nullptr);
  // Another writer cuts the file short; a mapped section would forbid that
  // or fault when its lost pages were touched.
  HANDLE lWriter = CreateFileW(Utf8ToWide(lPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lWriter, INVALID_HANDLE_VALUE);
  LARGE_INTEGER lEnd;
  lEnd.QuadPart = 10;
  ASSERT_TRUE(SetFilePointerEx(lWriter, lEnd, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(lWriter));
  CloseHandle(lWriter);
  const uint8_t* lData = nullptr;
  size_t lLength = 0;
  ASSERT_TRUE(lReader->NextView(lData, lLength, lError));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lData), lLength), std::string(10, 'x'));
  EXPECT_TRUE(lReader->Truncated());
  EXPECT_FALSE(lReader->NextView(lData, lLength, lError));
}
