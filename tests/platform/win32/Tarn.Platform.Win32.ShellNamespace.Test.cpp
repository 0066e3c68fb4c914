// The Windows shell namespace behind shell items and the shell folder
// cursor, as far as Wine's shell has it.
#include <gtest/gtest.h>

#include <algorithm>

#include "enumerators/Tarn.Enumerators.Shell.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.System.h"
#include "support/Tarn.TestSupport.h"

namespace {
THierarchicalEnumeratorOptions Options() { return THierarchicalEnumeratorOptions{}; }

TEST(Win32ShellNamespace, TheComputerFolderIsFoundByItsParsingNameAndListsTheDrives) {
  // The special folder has no file system path, so its display path is the parsing name. Parsing
  // that name must lead back to the same folder.
  IItemIdListPtr lComputer = TTarnItemIdList::CreateForSpecialFolder(SF_DRIVES);
  ASSERT_FALSE(lComputer->IsInvalid());
  EXPECT_TRUE(lComputer->IsSpecialFolder(SF_DRIVES));
  EXPECT_FALSE(lComputer->IsSpecialFolder(SF_BITBUCKET));
  EXPECT_TRUE(lComputer->Path().empty());
  EXPECT_TRUE(SameTextAscii(lComputer->DisplayPath(), "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"))
      << lComputer->DisplayPath();
  EXPECT_TRUE(TTarnItemIdList::Parse(lComputer->DisplayPath())->IsSpecialFolder(SF_DRIVES));

  auto lEnumerator = std::make_shared<TShellEnumerator>(lComputer, Options());
  bool lSawDriveC = false;
  // Next comes before the first item is read. The drive is compared without regard to case.
  while (lEnumerator->Next()) {
    EXPECT_TRUE(lEnumerator->IsFolder());
    if (SameTextAscii(lEnumerator->GetFullPath(), "C:\\")) lSawDriveC = true;
  }
  EXPECT_TRUE(lSawDriveC);
}

// A folder one step below the desktop lists its own items: none of them is
// the desktop's computer folder (nor, for the computer, the folder itself).
TEST(Win32ShellNamespace, FoldersBelowTheDesktopListTheirOwnItems) {
  // The name is asked of the shell at run time because it depends on the system's language. Were
  // it empty, the comparison below would prove nothing.
  const std::string lComputerName = TTarnItemIdList::CreateForSpecialFolder(SF_DRIVES)->DisplayName(dnfNormal);
  ASSERT_FALSE(lComputerName.empty());
  for (TSpecialFolder lSpecial : {SF_DRIVES, SF_BITBUCKET}) {
    IItemIdListPtr lFolder = TTarnItemIdList::CreateForSpecialFolder(lSpecial);
    ASSERT_FALSE(lFolder->IsInvalid()) << int(lSpecial);
    TShellFolderCursor lCursor;
    lCursor.SetFolderIdList(lFolder);
    // A folder without items, such as an empty recycle bin, passes here without a single check.
    while (lCursor.Next()) {
      IItemIdListPtr lItem = lCursor.GetAbsoluteItemIdList();
      EXPECT_TRUE(lFolder->IsParentOf(*lItem)) << lFolder->DisplayPath() << ": " << lItem->DisplayPath();
      EXPECT_NE(lItem->DisplayName(dnfNormal), lComputerName) << lFolder->DisplayPath() << ": " << lItem->DisplayPath();
    }
  }
}

// A plain path is no shell name; the same folder named below the computer is.
const std::string COMPUTER_PARSING_NAME = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

TEST(Win32ShellNamespace, FolderItemsCarryTheirNamesAndValues) {
  TTempDir lDir;
  WriteFile(lDir / "five.txt", "12345");
  MakeDirs(lDir / "sub");
  EXPECT_TRUE(TTarnItemIdList::Parse(lDir.Path())->IsInvalid());
  // Joins the computer's parsing name and the plain path, as in "::{...}\C:\dir", which the shell
  // can resolve step by step.
  IItemIdListPtr lFolder = TTarnItemIdList::Parse(COMPUTER_PARSING_NAME + "\\" + lDir.Path());
  ASSERT_FALSE(lFolder->IsInvalid());
  EXPECT_TRUE(SameTextAscii(lFolder->Path(), lDir.Path())) << lFolder->Path();
  EXPECT_TRUE(lFolder->HasAttributes(SFGAO_FOLDER_FLAG | SFGAO_FILESYSTEM_FLAG));
  EXPECT_TRUE(lFolder->IsParentOf(*TTarnItemIdList::Parse(COMPUTER_PARSING_NAME + "\\" + (lDir / "five.txt"))));

  TShellFolderCursor lCursor;
  lCursor.SetFolderIdList(lFolder);
  std::vector<std::string> lNames;
  while (lCursor.Next()) {
    IItemIdListPtr lItem = lCursor.GetAbsoluteItemIdList();
    // The name shown in a folder may lack its extension, depending on the shell's settings, so it
    // is only counted. The name compared below is cut from the path: "C:\dir\five.txt" gives
    // "five.txt".
    lNames.push_back(lItem->DisplayName(dnfInFolder));
    const std::string lName = lItem->Path().substr(lItem->Path().find_last_of('\\') + 1);
    if (lName == "five.txt") {
      EXPECT_FALSE(lCursor.IsFolder());
      // The content "12345" is five bytes. A missing size becomes 0 and fails the check as well.
      EXPECT_EQ(lCursor.Values().Size.value_or(0), 5u);
      EXPECT_TRUE(lCursor.Values().DateModified.has_value());
    } else {
      EXPECT_EQ(lName, "sub");
      EXPECT_TRUE(lCursor.IsFolder());
    }
  }
  // The loop alone would also pass on an empty listing; the count demands both items.
  EXPECT_EQ(lNames.size(), 2u);
}

// Names with the "shell:" prefix go through the same Parse as paths. An unknown one gives an item
// list marked invalid, not a null pointer, so the result can be asked directly.
TEST(Win32ShellNamespace, KnownFoldersByTheirShellNames) {
  IItemIdListPtr lDocuments = TTarnItemIdList::Parse("shell:Personal");
  ASSERT_FALSE(lDocuments->IsInvalid());
  EXPECT_TRUE(SameTextAscii(lDocuments->Path(), TUserFolders::GetDocumentsFolder())) << lDocuments->Path();
  EXPECT_TRUE(TTarnItemIdList::Parse("shell:MyComputerFolder")->IsSpecialFolder(SF_DRIVES));
  EXPECT_TRUE(TTarnItemIdList::Parse("shell:NoSuchFolderName")->IsInvalid());
}
}  // namespace
