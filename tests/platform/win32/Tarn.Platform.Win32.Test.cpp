#include <gtest/gtest.h>

#include <set>
#include <string>

#include "columns/Tarn.Shell.PropertyCatalogue.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.PropertySystem.h"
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

// Every path is opened in the long-path form, so that each name is that
// file: the classic rules would make "CON" a device and drop trailing dots.
TEST(Win32Text, PathsAreOpenedInTheLongPathFormWithEveryNameKept) {
  const std::string lLong = "C:\\" + std::string(300, 'x');
  const struct {
    std::string Path;
    std::wstring Expected;
  } CASES[] = {
      {"C:\\short\\path", L"\\\\?\\C:\\short\\path"},
      {"C:\\data\\CON", L"\\\\?\\C:\\data\\CON"},
      {"C:\\data\\nul.txt", L"\\\\?\\C:\\data\\nul.txt"},
      {"C:\\data\\name.", L"\\\\?\\C:\\data\\name."},
      {"C:\\data\\name ", L"\\\\?\\C:\\data\\name "},
      {"C:\\tdir.\\inside.txt", L"\\\\?\\C:\\tdir.\\inside.txt"},
      {"C:/data//sub/", L"\\\\?\\C:\\data\\sub"},
      {"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
      {"C:\\", L"\\\\?\\C:\\"},
      {"C:\\..\\..", L"\\\\?\\C:\\"},
      {"\\\\server\\share\\..\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\server\\share\\" + std::string(300, 'y'), L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'y')},
      {lLong, L"\\\\?\\" + Utf8ToWide(lLong)},
      {"\\\\?\\C:\\kept\\..", L"\\\\?\\C:\\kept\\.."},
      {"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const auto& lCase : CASES) EXPECT_EQ(SystemPath(lCase.Path), lCase.Expected) << lCase.Path;
}

// Relative paths as the system makes them full: from the current folder,
// from its drive's root, and from a drive's own current folder.
TEST(Win32Text, RelativeAndDriveRelativePathsStartWhereTheSystemStartsThem) {
  TTempDir lDir;
  MakeDirs(lDir / "sub");
  wchar_t lSaved[MAX_PATH * 4];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH * 4, lSaved), 0u);
  const std::wstring lFolder = FullPathOf(Utf8ToWide(lDir.Path()));
  ASSERT_TRUE(SetCurrentDirectoryW(lFolder.c_str()));
  const std::wstring lDrive = lFolder.substr(0, 2);
  const std::string lDriveText = WideToUtf8(lDrive);
  EXPECT_EQ(FullPathOf(L"sub"), lFolder + L"\\sub");
  EXPECT_EQ(FullPathOf(L"sub/../sub/x"), lFolder + L"\\sub\\x");
  EXPECT_EQ(FullPathOf(L"\\x"), lDrive + L"\\x");
  EXPECT_EQ(FullPathOf(lDrive + L"sub"), lFolder + L"\\sub");
  EXPECT_EQ(FullPathOf(lDrive), lFolder);
  EXPECT_EQ(TFiles::ExpandDrivePath(lDriveText + "sub"), WideToUtf8(lFolder) + "\\sub");
  EXPECT_EQ(TFiles::ExpandDrivePath(lDriveText + "/a/b"), lDriveText + "\\a\\b");
  // Full paths and paths without a drive are left to the usual rules.
  for (const std::string& lKept : {lDriveText + "\\a\\..\\b", std::string("sub"), std::string("\\\\server\\share")})
    EXPECT_EQ(TFiles::ExpandDrivePath(lKept), lKept);
  SetCurrentDirectoryW(lSaved);
}

// What the program's runtime makes of its command line: quotes group and
// go, a backslash is a character, quotes around nothing are no argument.
TEST(Win32Process, CommandLinesAreSplitAsTheProgramTakesThem) {
  using TArguments = std::vector<std::wstring>;
  const struct {
    std::wstring Line;
    TArguments Expected;
  } CASES[] = {
      {L"prog \"C:\\Data\\\" /C MD5", {L"prog", L"C:\\Data\\", L"/C", L"MD5"}},
      {L"\"C:\\Program Files\\prog.exe\" a", {L"C:\\Program Files\\prog.exe", L"a"}},
      {L"prog NA\"ME,SI\"ZE C:\\\"My Data\"\\x", {L"prog", L"NAME,SIZE", L"C:\\My Data\\x"}},
      {L"prog \"\" a \"\"\"\" b \"\"", {L"prog", L"a", L"b"}},
      {L"prog a\"\"b \"\"c", {L"prog", L"ab", L"c"}},
      {L"prog \"a \\\" b\"", {L"prog", L"a \\", L"b"}},
      {L"prog \t a\t\tb  ", {L"prog", L"a", L"b"}},
      {L"prog \"open end", {L"prog", L"open end"}},
      {L"prog \"", {L"prog"}},
      {L"", {}},
  };
  for (const auto& lCase : CASES) EXPECT_EQ(SplitCommandLine(lCase.Line), lCase.Expected) << WideToUtf8(lCase.Line);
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

// Whatever the kind, the Windows number is the status: 267, 1901 and an
// item's error number alike.
TEST(Win32Process, ExitCodesAreKeptWhole) {
  const TExitCode CASES[] = {{TExitKind::ekSuccess, 0},          {TExitKind::ekPathNotFound, 3},
                             {TExitKind::ekNotAFolder, 267},     {TExitKind::ekInvalidDate, 1901},
                             {TExitKind::ekItemFailed, 5},       {TExitKind::ekItemFailed, 256},
                             {TExitKind::ekBrokenPipe, 109},     {TExitKind::ekOutputFailed, 1117}};
  for (const TExitCode& lExit : CASES) EXPECT_EQ(TProcess::ExitStatus(lExit), int(lExit.Code)) << lExit.Code;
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

// Names the classic rules read as devices or as other names: each status,
// content and owner is that of the file itself.
TEST(Win32Files, FilesNamedLikeDevicesAreOpenedAsThemselves) {
  TTempDir lDir;
  const std::string NAMES[] = {"CON", "AUX", "COM1", "nul.txt", "name.", "name "};
  for (const std::string& lName : NAMES) {
    const std::wstring lPath = L"\\\\?\\" + FullPathOf(Utf8ToWide(lDir / lName));
    HANDLE lFile = CreateFileW(lPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(lFile, INVALID_HANDLE_VALUE) << lName;
    const std::string lContent = "content of " + lName;
    DWORD lWritten = 0;
    WriteFile(lFile, lContent.data(), static_cast<DWORD>(lContent.size()), &lWritten, nullptr);
    CloseHandle(lFile);
  }
  for (const std::string& lName : NAMES) {
    const std::string lPath = lDir / lName;
    TOSError lError;
    TFileStatus lStatus;
    ASSERT_TRUE(TFiles::StatPath(lPath, false, lStatus, lError)) << lName << " " << lError.Code;
    EXPECT_EQ(lStatus.Kind, TEntryKind::ekFile) << lName;
    EXPECT_EQ(lStatus.Size, static_cast<int64_t>(11 + lName.size())) << lName;
    auto lReader = TMappedFileReader::Open(lPath, lError);
    ASSERT_NE(lReader, nullptr) << lName << " " << lError.Code;
    const uint8_t* lData = nullptr;
    size_t lLength = 0;
    ASSERT_TRUE(lReader->NextView(lData, lLength, lError)) << lName;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lData), lLength), "content of " + lName);
  }
  // Only the long-path form removes them again; the temporary folder's own
  // clean-up would reach for the devices.
  for (const std::string& lName : NAMES) DeleteFileW((L"\\\\?\\" + FullPathOf(Utf8ToWide(lDir / lName))).c_str());
}

// The names, titles and list of shell properties are the system's: each
// listed key resolves back from its name, and a name that no system knows
// is refused (Wine's property system, for one, describes nothing).
TEST(Win32PropertySystem, ListedPropertiesResolveByTheirNamesAndUnknownNamesAreRefused) {
  ASSERT_TRUE(TPropertySystem::IsPresent());
  for (const TShellColumnId& lColumn : TTarnShellColumnProvider::GetProperties()) {
    const std::string lName = lColumn.ToString();
    if (lName.empty()) continue;
    EXPECT_EQ(TShellColumnId::FromString(lName), lColumn) << lName;
    std::string lDescribedName, lTitle;
    ASSERT_TRUE(TPropertySystem::Describe(lColumn.Column, lDescribedName, lTitle)) << lName;
    EXPECT_EQ(GetColumnTitle(lColumn), lTitle.empty() ? lName : lTitle) << lName;
  }
  TShellColumnId lColumn;
  for (const char* lName : {"System.NoSuchThing", "NoSuchThing", "System.System.Title"})
    EXPECT_FALSE(TryGetColumnIdFromName(lName, lColumn)) << lName;
  // Built-in names come first, whatever the system knows.
  ASSERT_TRUE(TryGetColumnIdFromName("Author", lColumn));
  EXPECT_EQ(lColumn, GetColumnId(vt_OfficeAuthor));
  // A key the system does not describe is titled by its format and id.
  const TShellColumnId lUnknown{TPropertyKey{*TGuid::Parse("{11111111-2222-3333-4444-555555555555}"), 3}};
  EXPECT_EQ(GetColumnTitle(lUnknown), "{11111111-2222-3333-4444-555555555555},3");
  EXPECT_EQ(lUnknown.ToString(), "");
}
