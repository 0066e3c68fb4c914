/*
 * Checks how shell names such as "shell:Downloads", "Trash" or "Computer/Phone" become items, and
 * how those items are listed. A name goes through TTarnItemIdList::Parse(), and the resulting item
 * is handed to a TShellEnumerator or a TShellFolderCursor, or the factory picks an enumerator for
 * the name. Each test first creates TPinnedUserFolders, which points the user's folders into a
 * temporary directory and clears the device lister. Files and a lister of the test's own have to
 * come after that and before the names are parsed.
 */
#include "enumerators/Tarn.Enumerators.Shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Volumes.h"
#include "support/Tarn.LocaleSupport.h"
#include "support/Tarn.TestSupport.h"

namespace {
THierarchicalEnumeratorOptions Options() { return THierarchicalEnumeratorOptions{}; }

// A home, a configuration and a data folder of their own, and no devices.
struct TPinnedUserFolders {
  // Has to stay the first member: the three variables below build their values from it, and they
  // are destroyed before it.
  TTempDir Dir;
  TPinnedEnv Home{"HOME", Dir / "home"};
  TPinnedEnv Config{"XDG_CONFIG_HOME", Dir / "config"};
  TPinnedEnv Data{"XDG_DATA_HOME", Dir / "data"};
  TPinnedUserFolders() {
    // Only the home folder is made here; the configuration and data folders are just named until a
    // test writes into them.
    MakeDirs(Dir / "home");
    RegisterEnumeratorClasses();
    // The lister is set on the class and not on an object, so one left over from another test
    // would add its devices to this one.
    TShellNamespace::SetPortableDeviceNameLister(nullptr);
  }
  // Runs also when an ASSERT leaves the test early, so no lister outlives its test.
  ~TPinnedUserFolders() { TShellNamespace::SetPortableDeviceNameLister(nullptr); }
};

// The items of an enumerator by name: full path and whether it is a folder.
std::map<std::string, std::pair<std::string, bool>> Items(IHierarchicalEnumerator& pEnumerator) {
  // Walks the enumerator to its end, so the caller needs Reset() before a second walk. Items with
  // the same name share one entry, and the last one wins.
  std::map<std::string, std::pair<std::string, bool>> lItems;
  while (pEnumerator.Next()) lItems[pEnumerator.GetObjectName()] = {pEnumerator.GetFullPath(), pEnumerator.IsFolder()};
  return lItems;
}
}  // namespace

// Runs a table of names through Parse() and compares the display paths, then checks the relations,
// attributes and names of a few items. It covers known folders, virtual folders, network names,
// URLs and devices, as well as names that have to stay invalid.
TEST(ShellNamespace, NamesParseToTheirItemsAndOthersStayInvalid) {
  TPinnedUserFolders lFolders;
  const std::string lHome = lFolders.Dir / "home";
  // Deliberately not called "Downloads", so that the result shows the configured line was used and
  // not the default folder.
  MakeDirs(lHome + "/Dl/sub");
  MakeDirs(lHome + "/Desktop");
  MakeDirs(lHome + "/Pictures");
  MakeDirs(lHome + "/Documents");
  MakeDirs(lFolders.Dir / "music");
  // Written before the first name is parsed. The music folder lies outside the home folder and
  // ends in a slash, which the display path drops. The documents line is commented out, so
  // "shell:Personal" has to fall back to the default folder.
  WriteFile(lFolders.Dir / "config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n"
            "XDG_MUSIC_DIR=\"" + (lFolders.Dir / "music") + "/\"\n"
            "XDG_PICTURES_DIR=\"$HOMEPICS/x\"\n"  // not $HOME: ignored
            "XDG_VIDEOS_DIR=relative/videos\n"    // neither quoted nor absolute: ignored
            "  # XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n");
  // The lister supplies device names only. Paths below "Phone" are therefore accepted as written,
  // while a path below a known folder, such as "shell:Downloads/missing", has to exist.
  TShellNamespace::SetPortableDeviceNameLister([] { return std::vector<std::string>{"Phone"}; });
  struct TCase {
    std::string Name;
    std::string DisplayPath;  // empty: invalid
  } lCases[] = {
      {"shell:Downloads", lHome + "/Dl"},
      {"SHELL:downloads", lHome + "/Dl"},
      {"shell:Downloads/sub", lHome + "/Dl/sub"},
      {"shell:My Music", lFolders.Dir / "music"},
      {"shell:My Pictures", lHome + "/Pictures"},  // without a usable line: the default folder
      {"shell:Personal", lHome + "/Documents"},
      {"shell:My Video", ""},  // its default folder does not exist
      {"shell:Desktop", lHome + "/Desktop"},
      {"shell:Profile", lHome},
      {"shell:MyComputerFolder", "Computer"},
      {"shell:NetworkPlacesFolder", "Network"},
      {"shell:RecycleBinFolder", "Trash"},
      {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "Computer"},
      {"::{f02c1a0d-be21-4350-88b0-7367fc96ef3c}", "Network"},
      {"::{645FF040-5081-101B-9F08-00AA002F954E}", "Trash"},
      {"computer", "Computer"},
      {"Computer/" + lHome.substr(1) + "/Dl", lHome + "/Dl"},
      {"Network", "Network"},
      {"//", "Network"},
      {"//*", "Network"},
      {"Trash", "Trash"},
      {"192.168.1.*", "192.168.1.*"},
      {"//192.168.1.1?", "//192.168.1.1?"},
      {"http://host/dav", "http://host/dav"},
      {"HTTPS://host:8443/", "HTTPS://host:8443/"},
      {"ftp://host/pub", "ftp://host/pub"},
      {"//localhost", "//localhost"},
      {"//localhost/", "//localhost"},
      {"Phone", "Computer/Phone"},
      {"Phone/DCIM/Camera", "Computer/Phone/DCIM/Camera"},
      {"Computer/Phone/DCIM", "Computer/Phone/DCIM"},
      {"mtp://Phone/DCIM", "Computer/Phone/DCIM"},
      {"mtp://Tablet/DCIM", "mtp://Tablet/DCIM"},  // a device not (yet) attached: the device enumerator's URL
      {"", ""},
      {lHome, ""},
      {"nosuchname", ""},
      {"Networks", ""},
      {"Tablet/DCIM", ""},
      {"shell:NoSuchFolder", ""},
      {"shell:Downloads/missing", ""},
      {"Computer/no-such-folder-here", ""},
      {"Trash/nothing-trashed", ""},
      {"192.168.1.1", ""},  // an address without wildcards is no range
      {"//no-such-host.invalid", ""},
      {"//server/share/*.txt", ""},
  };
  for (const TCase& lCase : lCases) {
    IItemIdListPtr lItem = TTarnItemIdList::Parse(lCase.Name);
    // A name that cannot be resolved still yields an object, one that reports IsInvalid(), and not
    // a null pointer.
    ASSERT_TRUE(lItem);
    EXPECT_EQ(lItem->IsInvalid(), lCase.DisplayPath.empty()) << lCase.Name;
    EXPECT_EQ(lItem->DisplayPath(), lCase.DisplayPath) << lCase.Name;
    // Parsed again, the display path gives the same item (a plain path is
    // no shell name: it stays with the folder and file steps).
    if (!lItem->IsInvalid() && !lCase.Name.starts_with("//") && !lItem->DisplayPath().starts_with("/")) {
      EXPECT_EQ(TTarnItemIdList::Parse(lItem->DisplayPath())->DisplayPath(), lCase.DisplayPath) << lCase.Name;
    }
  }

  auto lComputer = TTarnItemIdList::Parse("Computer");
  auto lDownloads = TTarnItemIdList::Parse("shell:Downloads");
  EXPECT_TRUE(lComputer->IsSpecialFolder(SF_DRIVES));
  EXPECT_FALSE(lComputer->IsSpecialFolder(SF_NETWORK));
  EXPECT_TRUE(TTarnItemIdList::Parse("//*")->IsSpecialFolder(SF_NETWORK));
  EXPECT_TRUE(TTarnItemIdList::CreateForSpecialFolder(SF_BITBUCKET)->IsSpecialFolder(SF_BITBUCKET));
  // A special folder without a counterpart here gives an invalid item, not an exception.
  EXPECT_TRUE(TTarnItemIdList::CreateForSpecialFolder(SF_INTERNET)->IsInvalid());
  // "Phone/DCIM" resolves to "Computer/Phone/DCIM", two levels below Computer, so a parent need
  // not be the direct one.
  EXPECT_TRUE(lComputer->IsParentOf(*TTarnItemIdList::Parse("Phone/DCIM")));
  EXPECT_TRUE(lDownloads->IsParentOf(*TTarnItemIdList::Parse("shell:Downloads/sub")));
  EXPECT_FALSE(TTarnItemIdList::Parse("shell:Downloads/sub")->IsParentOf(*lDownloads));
  EXPECT_TRUE(lDownloads->HasAttributes(SFGAO_FOLDER_FLAG | SFGAO_FILESYSTEM_FLAG));
  EXPECT_FALSE(lComputer->HasAttributes(SFGAO_FILESYSTEM_FLAG));
  EXPECT_EQ(lDownloads->Path(), lHome + "/Dl");
  // Computer is a virtual folder: it has a display path but no path in the file system.
  EXPECT_EQ(lComputer->Path(), "");
  // The normal name is that of the real folder, not the "Downloads" of the shell name.
  EXPECT_EQ(lDownloads->DisplayName(dnfNormal), "Dl");
  EXPECT_EQ(lDownloads->DisplayName(dnfPhysicalPath), lHome + "/Dl");
  // dnfPreferPhysical falls back to the display name when there is no physical path;
  // dnfPhysicalPath, checked next, stays empty.
  EXPECT_EQ(lComputer->DisplayName(dnfPreferPhysical), "Computer");
  EXPECT_EQ(lComputer->DisplayName(dnfPhysicalPath), "");
}

TEST(ShellNamespace, TrashShowsTheOldNamesAndDescendsIntoTrashedFolders) {
  TPinnedUserFolders lFolders;
  const std::string lTrash = lFolders.Dir / "data/Trash";
  WriteFile(lTrash + "/files/report.txt", "12345");
  // The path is percent-encoded UTF-8: %20 is a space, and the two bytes %C3%A9 are one é.
  WriteFile(lTrash + "/info/report.txt.trashinfo",
            "[Trash Info]\nPath=/home/ann/My%20Report%C3%A9.txt\nDeletionDate=2024-05-01T10:00:00\n");
  WriteFile(lTrash + "/files/report.2.txt", "1");
  // Windows line ends and a relative path: the name has to come out as "notes.txt", without a
  // carriage return.
  WriteFile(lTrash + "/info/report.2.txt.trashinfo", "[Trash Info]\r\nPath=relative/notes.txt\r\n");
  WriteFile(lTrash + "/files/Folder/inner.txt", "abc");
  // Only the Path below [Trash Info] counts, so "/wrong" is ignored. The slash at the end must not
  // leave the name empty.
  WriteFile(lTrash + "/info/Folder.trashinfo", "[Other]\nPath=/wrong\n[Trash Info]\nPath=/srv/Old%20Folder/\n");
  WriteFile(lTrash + "/files/orphan", "");  // no .trashinfo: its stored name
  // Set after the file is written, as writing stamps it with the current time.
  SetTimes(lTrash + "/files/report.txt", 1700000000, 1700000000);

  auto lShared = std::make_shared<TShellEnumerator>(TTarnItemIdList::Parse("Trash"), Options());
  TShellEnumerator& lEnumerator = *lShared;
  auto lItems = Items(lEnumerator);
  using TItem = std::pair<std::string, bool>;
  EXPECT_EQ(lItems["My Reporté.txt"], TItem("Trash/My Reporté.txt", false));
  EXPECT_EQ(lItems["notes.txt"], TItem("Trash/notes.txt", false));
  EXPECT_EQ(lItems["Old Folder"], TItem("Trash/Old Folder", true));
  EXPECT_EQ(lItems["orphan"], TItem("Trash/orphan", false));
  // An item with a known old name must not show up under its stored name as well.
  EXPECT_EQ(lItems.count("report.txt"), 0u);
  EXPECT_EQ(lItems.count("Folder"), 0u);

  // Values come from the stored file; a trashed folder is walked into.
  lEnumerator.Reset();
  // The checks in the loop run only when their item turns up; the flags make the test fail if one
  // never does.
  bool lSawFile = false, lSawFolder = false;
  while (lEnumerator.Next()) {
    if (lEnumerator.GetObjectName() == "My Reporté.txt") {
      lSawFile = true;
      EXPECT_EQ(lEnumerator.GetPlainSize(), 5);
      EXPECT_EQ(lEnumerator.GetLastChangeDate(), UnixTimeToFileTime(1700000000, 0));
      EXPECT_EQ(lEnumerator.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY_BIT, 0u);
      // A file has nothing to descend into, so its child enumerator is null.
      EXPECT_FALSE(lEnumerator.GetChildHierarchicalEnumerator());
    } else if (lEnumerator.GetObjectName() == "Old Folder") {
      lSawFolder = true;
      EXPECT_NE(lEnumerator.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY_BIT, 0u);
      EXPECT_EQ(lEnumerator.GetPlainSize(), 0);
      // The child lists the stored folder "files/Folder", although the item is shown as "Old
      // Folder".
      auto lChild = lEnumerator.GetChildHierarchicalEnumerator();
      ASSERT_TRUE(lChild);
      ASSERT_TRUE(lChild->Next());
      EXPECT_EQ(lChild->GetObjectName(), "inner.txt");
      EXPECT_EQ(lChild->GetPlainSize(), 3);
      EXPECT_FALSE(lChild->Next());
    }
  }
  EXPECT_TRUE(lSawFile && lSawFolder);
  // A trashed item is found again under its old name.
  EXPECT_EQ(TTarnItemIdList::Parse("Trash/Old Folder/inner.txt")->Path(), lTrash + "/files/Folder/inner.txt");
}

// The drives come first, in the order of ListDrives(), then the devices in the order of the
// lister: Phone before Camera, so not sorted by name. The drives are those of the machine that
// runs the test.
TEST(ShellNamespace, ComputerListsTheDrivesAndThePortableDevices) {
  TPinnedUserFolders lFolders;
  TShellNamespace::SetPortableDeviceNameLister([] { return std::vector<std::string>{"Phone", "Camera"}; });
  auto lShared = std::make_shared<TShellEnumerator>(TTarnItemIdList::CreateForSpecialFolder(SF_DRIVES), Options());
  TShellEnumerator& lEnumerator = *lShared;
  std::vector<std::string> lExpected;
  for (const TDriveInfo& lDrive : TVolumes::ListDrives()) lExpected.push_back(lDrive.Path);
  lExpected.push_back("Computer/Phone");
  lExpected.push_back("Computer/Camera");
  std::vector<std::string> lPaths;
  while (lEnumerator.Next()) {
    lPaths.push_back(lEnumerator.GetFullPath());
    EXPECT_TRUE(lEnumerator.IsFolder()) << lEnumerator.GetFullPath();
    EXPECT_EQ(lEnumerator.GetEnumeratedPath(), "Computer");
    // A drive root is the place itself, not a link to another file system.
    EXPECT_EQ(lEnumerator.GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT, 0u) << lEnumerator.GetFullPath();
    // The root has no last path part to serve as a name, so its name is the path itself.
    if (lEnumerator.GetFullPath() == "/") {
      EXPECT_EQ(lEnumerator.GetObjectName(), "/");
    }
    if (lEnumerator.GetFullPath() == "Computer/Phone") {
      EXPECT_EQ(lEnumerator.GetObjectName(), "Phone");
      // No device enumerator is registered here: nothing to walk into.
      EXPECT_FALSE(lEnumerator.GetChildHierarchicalEnumerator());
    }
  }
  EXPECT_EQ(lPaths, lExpected);
  EXPECT_FALSE(lEnumerator.Next());  // stays at the end until reset
}

// The factory has to choose by what a name resolves to: virtual folders get a TShellEnumerator, a
// known folder goes to the file-system enumerator, and a name that resolves to nothing throws.
TEST(ShellNamespace, FactoryTakesShellFoldersAndHandsFolderPathsBack) {
  TPinnedUserFolders lFolders;
  RegisterEnumeratorClasses();
  // No user-dirs.dirs is written in this test, so "shell:Downloads" means the default folder in
  // the home.
  MakeDirs(lFolders.Dir / "home/Downloads");
  WriteFile(lFolders.Dir / "home/Downloads/got.bin", "x");
  for (const std::string lName : {"Computer", "Trash", "shell:RecycleBinFolder"})
    EXPECT_TRUE(std::dynamic_pointer_cast<TShellEnumerator>(THierarchicalEnumeratorFactory::CreateForPath(lName, Options())))
        << lName;
  // A known folder is a plain folder: the file-system enumerator lists it.
  auto lDownloads = THierarchicalEnumeratorFactory::CreateForPath("shell:Downloads", Options());
  // The cast gives null for any other class, which is what is wanted here.
  EXPECT_FALSE(std::dynamic_pointer_cast<TShellEnumerator>(lDownloads));
  ASSERT_TRUE(lDownloads->Next());
  EXPECT_EQ(lDownloads->GetFullPath(), lFolders.Dir / "home/Downloads/got.bin");
  // Names that resolve to nothing and plain missing paths find no enumerator
  // here (the paths are not found when the run opens them).
  for (const std::string lName : {"Computer/no-such-folder", "nosuchname", "Trash/nothing"})
    EXPECT_THROW(THierarchicalEnumeratorFactory::CreateForPath(lName, Options()), ENotSupportedException) << lName;
}

// The cursor needs a folder first and then Next() before it has a current item. The test follows
// it onto the only file, past the end, and on to a folder that cannot be listed.
TEST(ShellFolderCursor, ColumnValuesOfTheCurrentItem) {
  TPinnedUserFolders lFolders;
  WriteFile(lFolders.Dir / "home/Downloads/a.txt", "hello");
  SetTimes(lFolders.Dir / "home/Downloads/a.txt", 1600000000, 1600000000);
  TShellFolderCursor lCursor;
  lCursor.SetFolderIdList(TTarnItemIdList::Parse("shell:Downloads"));
  ASSERT_TRUE(lCursor.Next());
  EXPECT_EQ(lCursor.GetAbsoluteItemIdList()->Path(), lFolders.Dir / "home/Downloads/a.txt");
  EXPECT_FALSE(lCursor.IsFolder());
  // The columns differ only in the number; all keys share one GUID.
  auto lKey = [](uint32_t pId) {
    return TShellColumnId{TPropertyKey{*TGuid::Parse("{B725F130-47EF-101A-A5F1-02608C9EEBAC}"), pId}};
  };
  // Only the kinds are checked here, not the values: 12 is unsigned, 13 signed and 14 a date.
  EXPECT_EQ(lCursor.GetColumnValue(lKey(12)).Kind(), TVariant::vkUInt64);
  EXPECT_EQ(lCursor.GetColumnValue(lKey(13)).Kind(), TVariant::vkInt64);
  EXPECT_EQ(lCursor.GetColumnValue(lKey(14)).Kind(), TVariant::vkDate);
  // An unknown column number is no error; it just has no value.
  EXPECT_TRUE(lCursor.GetColumnValue(lKey(99)).IsEmptyOrNull());
  EXPECT_FALSE(lCursor.Next());
  // Past the end the current item is still an object, but an invalid one, so it can be asked
  // without a null check.
  EXPECT_TRUE(lCursor.GetAbsoluteItemIdList()->IsInvalid());
  // A folder that cannot be listed has no items.
  lCursor.SetFolderIdList(TTarnItemIdList::Parse("nosuchname"));
  // The same cursor takes a new folder after reaching its end, and an invalid one makes Next()
  // return false instead of throwing.
  EXPECT_FALSE(lCursor.Next());
}
