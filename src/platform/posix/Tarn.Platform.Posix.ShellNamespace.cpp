// The program's own shell namespace: no desktop session is needed, so it
// works over ssh, in cron and in CI. It knows the computer (the drives and
// portable devices), the network, the freedesktop trash, the XDG user
// directories under their shell names, and plain file-system paths.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.ShellNamespace.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Platform.Volumes.h"

namespace {
// The names in the folder at pPath ("." and ".." left out), in the order
// the folder gives them; false when it cannot be opened.
bool ReadFolderNames(const std::string& pPath, std::vector<std::string>& pNames) {
  // The error detail stays here: callers learn only that the folder did not open. Names are
  // appended, so what pNames already holds is kept. The outer loop fetches a batch, and the inner
  // one empties it before the next is fetched.
  TOSError lError;
  auto lDirectory = TDirectory::Open(pPath, true, lError);
  if (!lDirectory) return false;
  while (lDirectory->ReadBatch(lError)) {
    TDirEntry lEntry;
    while (lDirectory->NextEntry(lEntry)) {
      std::string lName(lEntry.Name, lEntry.NameLength);
      if (lName != "." && lName != "..") pNames.push_back(std::move(lName));
    }
  }
  return true;
}

constexpr const char* COMPUTER_NAME = "Computer";
constexpr const char* NETWORK_NAME = "Network";
constexpr const char* TRASH_NAME = "Trash";
// The class-id spellings of the three roots, which Parse accepts beside the plain names. They go
// through SplitHead as well, so a path may follow them and their hex digits match in either case.
constexpr const char* COMPUTER_CLSID = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr const char* NETWORK_CLSID = "::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}";
constexpr const char* TRASH_CLSID = "::{645FF040-5081-101B-9F08-00AA002F954E}";

std::mutex& DeviceListerLock() {
  static std::mutex sLock;
  return sLock;
}
std::function<std::vector<std::string>()>& DeviceLister() {
  static std::function<std::vector<std::string>()> sLister;
  return sLister;
}

// The lister is copied under the lock and called after its release. A slow lister then holds up
// nobody, and one that itself calls SetPortableDeviceNameLister does not deadlock. With no lister
// set there are simply no devices.
std::vector<std::string> PortableDeviceNames() {
  std::function<std::vector<std::string>()> lLister;
  {
    std::lock_guard<std::mutex> lGuard(DeviceListerLock());
    lLister = DeviceLister();
  }
  return lLister ? lLister() : std::vector<std::string>();
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The sizes are compared first because std::equal gets no end for pB and would read past a shorter
// one. Bytes outside A to Z, those of UTF-8 names among them, must match exactly.
bool SameTextAscii(std::string_view pA, std::string_view pB) {
  return pA.size() == pB.size() &&
         std::equal(pA.begin(), pA.end(), pB.begin(), [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

bool StartsWithTextAscii(std::string_view pText, std::string_view pPrefix) {
  return pText.size() >= pPrefix.size() && SameTextAscii(pText.substr(0, pPrefix.size()), pPrefix);
}

// "Computer/a/b" with pHead "Computer": true and pRest "a/b" ("" for the
// head alone). The head is compared without regard to case; a backslash
// separates as a slash does.
bool SplitHead(std::string_view pName, std::string_view pHead, std::string& pRest) {
  if (!StartsWithTextAscii(pName, pHead)) return false;
  std::string_view lRest = pName.substr(pHead.size());
  // The head must be followed by a separator or by nothing; without this test "Computers" would
  // pass as "Computer" with the rest "s".
  if (!lRest.empty() && lRest.front() != '/' && lRest.front() != '\\') return false;
  while (!lRest.empty() && (lRest.front() == '/' || lRest.front() == '\\')) lRest.remove_prefix(1);
  pRest.assign(lRest);
  std::replace(pRest.begin(), pRest.end(), '\\', '/');
  while (!pRest.empty() && pRest.back() == '/') pRest.pop_back();
  return true;
}

// Text without a slash comes back whole, and text ending in one gives an empty string, which is
// why TrashInfoName trims trailing slashes before it calls.
std::string LastComponent(const std::string& pPath) {
  if (pPath == "/") return pPath;
  size_t lSlash = pPath.find_last_of('/');
  return lSlash == std::string::npos ? pPath : pPath.substr(lSlash + 1);
}

// An empty name gives the folder itself, so the rest from SplitHead can be passed without a check.
// A folder ending in a slash gets no second one: "/" and "etc" give "/etc".
std::string JoinPath(const std::string& pFolder, const std::string& pName) {
  if (pName.empty()) return pFolder;
  return (!pFolder.empty() && pFolder.back() == '/') ? pFolder + pName : pFolder + "/" + pName;
}

std::string HomeFolder() {
  auto lHome = TProcess::GetEnv("HOME");
  return lHome && !lHome->empty() ? *lHome : "/";
}

bool StatItem(const std::string& pPath, TFileStatus& pStatus) {
  TOSError lError;
  return TFiles::StatPath(pPath, false, pStatus, lError);
}

// True for a folder and for a link that leads to one. A dangling link gives false, because this
// stat follows links while the one in StatItem does not.
bool IsFolderPath(const std::string& pPath) {
  TFileStatus lStatus;
  TOSError lError;
  return TFiles::StatPath(pPath, true, lStatus, lError) && lStatus.Kind == TEntryKind::ekFolder;
}

// ---- XDG user directories ----

// The value of NAME in user-dirs.dirs: "$HOME/..." or an absolute path,
// in double quotes; nullopt when the file has no usable line for it.
std::optional<std::string> UserDirsValue(const std::string& pName) {
  auto lConfig = TProcess::GetEnv("XDG_CONFIG_HOME");
  const std::string lHome = HomeFolder();
  // A relative XDG_CONFIG_HOME is ignored in favour of .config in the home folder. A missing file
  // needs no check: the stream fails, the loop never runs and the result is nullopt.
  std::string lFile = (lConfig && !lConfig->empty() && lConfig->front() == '/' ? *lConfig : lHome + "/.config") +
                      "/user-dirs.dirs";
  std::ifstream lStream(lFile);
  std::string lLine;
  std::optional<std::string> lFound;
  while (std::getline(lStream, lLine)) {
    size_t lStart = lLine.find_first_not_of(" \t");
    if (lStart == std::string::npos || lLine[lStart] == '#') continue;
    std::string_view lText(lLine);
    lText.remove_prefix(lStart);
    if (!lText.starts_with(pName + "=")) continue;
    lText.remove_prefix(pName.size() + 1);
    while (!lText.empty() && (lText.back() == ' ' || lText.back() == '\t' || lText.back() == '\r')) lText.remove_suffix(1);
    // The length test keeps a lone quote from counting as both the opening and the closing one. A
    // malformed line is skipped, and the value of an earlier good line stays in force.
    if (lText.size() < 2 || lText.front() != '"' || lText.back() != '"') continue;
    lText = lText.substr(1, lText.size() - 2);
    std::string lValue;
    if (lText.starts_with("$HOME")) {
      std::string_view lAfter = lText.substr(5);
      // Refuses a longer variable name, such as "$HOMEDIR/x", that merely begins with $HOME.
      if (!lAfter.empty() && lAfter.front() != '/') continue;
      // With the root as home the prefix is dropped, so "$HOME/Music" becomes "/Music" and not
      // "//Music". A bare "$HOME" is then empty and is set back to "/" by the next line.
      lValue = (lHome == "/" ? std::string() : lHome) + std::string(lAfter);
      if (lValue.empty()) lValue = "/";
    } else if (lText.starts_with("/")) {
      lValue.assign(lText);
    } else {
      continue;
    }
    // Backslash escapes of the shell syntax.
    std::string lUnescaped;
    // A backslash is dropped and the character after it is kept as it stands, even when that is
    // another backslash. One at the very end has nothing to escape and stays.
    for (size_t i = 0; i < lValue.size(); ++i) {
      if (lValue[i] == '\\' && i + 1 < lValue.size()) ++i;
      lUnescaped += lValue[i];
    }
    while (lUnescaped.size() > 1 && lUnescaped.back() == '/') lUnescaped.pop_back();
    lFound = lUnescaped;  // the last line for a name wins, as the shell reads it
  }
  return lFound;
}

// A user directory: its user-dirs.dirs value; without one, the default
// folder of that name in the home folder ($HOME/Downloads).
std::string UserDirectory(const std::string& pXdgName, const std::string& pDefaultName) {
  if (auto lValue = UserDirsValue(pXdgName)) return *lValue;
  return JoinPath(HomeFolder(), pDefaultName);
}

// ---- trash ----

uint32_t UserId() { return static_cast<uint32_t>(getuid()); }

// Turns %XX into one byte, with hex digits in either case: "My%20File" gives "My File", since 2 *
// 16 + 0 is 32, a space. A percent sign without two hex digits after it is copied unchanged, so
// malformed text is no error.
std::string PercentDecode(std::string_view pText) {
  auto lHex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string lOut;
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '%' && i + 2 < pText.size() && lHex(pText[i + 1]) >= 0 && lHex(pText[i + 2]) >= 0) {
      lOut += static_cast<char>(lHex(pText[i + 1]) * 16 + lHex(pText[i + 2]));
      i += 2;
    } else {
      lOut += pText[i];
    }
  }
  return lOut;
}

// The trash folders of this user: the home trash first, then those on each
// drive.
std::vector<std::string> TrashFolders() {
  std::vector<std::string> lFolders;
  auto lDataHome = TProcess::GetEnv("XDG_DATA_HOME");
  std::string lHomeTrash = (lDataHome && !lDataHome->empty() && lDataHome->front() == '/'
                                ? *lDataHome
                                : JoinPath(HomeFolder(), ".local/share")) +
                           "/Trash";
  lFolders.push_back(lHomeTrash);
  const std::string lUid = std::to_string(UserId());
  for (const TDriveInfo& lDrive : TVolumes::ListDrives()) {
    // A shared .Trash must be a real folder (not a link) to be trusted.
    TFileStatus lShared;
    // A drive offers up to two candidates. For user id 1000 and a drive at "/media/usb" they are
    // "/media/usb/.Trash/1000", if the shared folder passes the test below, and
    // "/media/usb/.Trash-1000".
    std::string lSharedPath = JoinPath(lDrive.Path, ".Trash");
    if (StatItem(lSharedPath, lShared) && lShared.Kind == TEntryKind::ekFolder)
      lFolders.push_back(JoinPath(lSharedPath, lUid));
    lFolders.push_back(JoinPath(lDrive.Path, ".Trash-" + lUid));
  }
  // The candidates are filtered in order. A repeated path is dropped, or its items would be listed
  // twice, and so is one without a "files" subfolder, because that is what TrashEntries reads.
  std::vector<std::string> lUnique;
  for (const std::string& lFolder : lFolders)
    if (std::find(lUnique.begin(), lUnique.end(), lFolder) == lUnique.end() && IsFolderPath(JoinPath(lFolder, "files")))
      lUnique.push_back(lFolder);
  return lUnique;
}

// Pairs the two names of a trashed item. Several entries may have the same Name, as when equally
// named files from different folders were trashed; Physical tells them apart.
struct TTrashEntry {
  std::string Name;      // the name the item had before it was trashed
  std::string Physical;  // where it lies now
};

// The original name from a .trashinfo file; empty when it has none.
std::string TrashInfoName(const std::string& pInfoFile) {
  std::ifstream lStream(pInfoFile);
  std::string lLine;
  bool lInSection = false;
  // The first Path line inside [Trash Info] decides: "Path=/home/al/My%20Notes.txt" gives "My
  // Notes.txt". A missing file, or one without such a line, leads to the empty string that makes
  // TrashEntries fall back to the stored name.
  while (std::getline(lStream, lLine)) {
    if (!lLine.empty() && lLine.back() == '\r') lLine.pop_back();
    if (!lLine.empty() && lLine.front() == '[') {
      lInSection = lLine == "[Trash Info]";
      continue;
    }
    if (lInSection && lLine.starts_with("Path=")) {
      std::string lPath = PercentDecode(std::string_view(lLine).substr(5));
      while (lPath.size() > 1 && lPath.back() == '/') lPath.pop_back();
      return LastComponent(lPath);
    }
  }
  return std::string();
}

// Scans the trash anew on each call, info files included, so a lookup by BelowTrash costs as much
// as a full listing.
std::vector<TTrashEntry> TrashEntries() {
  std::vector<TTrashEntry> lEntries;
  for (const std::string& lTrash : TrashFolders()) {
    const std::string lFiles = JoinPath(lTrash, "files");
    std::vector<std::string> lNames;
    if (!ReadFolderNames(lFiles, lNames)) continue;
    // Fixes the order within one trash folder, and with it which of several items with the same
    // old name BelowTrash finds.
    std::sort(lNames.begin(), lNames.end());
    for (const std::string& lName : lNames) {
      std::string lKnown = TrashInfoName(JoinPath(JoinPath(lTrash, "info"), lName + ".trashinfo"));
      lEntries.push_back({lKnown.empty() ? lName : lKnown, JoinPath(lFiles, lName)});
    }
  }
  return lEntries;
}

// ---- the items ----

enum class TNodeKind : uint8_t { nkComputer, nkNetwork, nkTrash, nkFile, nkDrive, nkTrashItem, nkDevice };

// One place in the namespace, unchanged once made. The kind decides which strings count: fPath for
// files, drives and trashed items, fShownPath for devices, none for the three roots. A node holds
// nothing open; Attributes and Values ask the file system at each call, so their answers can
// differ from one call to the next.
class TPosixShellNode : public TShellNode {
 public:
  TPosixShellNode(TNodeKind pKind, std::string pPath = {}, std::string pName = {}, std::string pShownPath = {})
      : fKind(pKind), fPath(std::move(pPath)), fName(std::move(pName)), fShownPath(std::move(pShownPath)) {}

  TNodeKind Kind() const { return fKind; }

  std::string Path() const override {
    return (fKind == TNodeKind::nkFile || fKind == TNodeKind::nkDrive || fKind == TNodeKind::nkTrashItem) ? fPath
                                                                                                         : std::string();
  }

  std::string DisplayName(TDisplayNameFormat pFormat) const override {
    switch (pFormat) {
      case dnfNormal:
      case dnfInFolder:
      case dnfRelativeForAddressBar: return ShownName();
      case dnfRelativeParsing:
        // For a trashed item this is the stored name at the end of fPath, whereas the shown name
        // is the old one. A drive keeps its shown name, which need not be the last part of its
        // path.
        return (fKind == TNodeKind::nkFile || fKind == TNodeKind::nkTrashItem) ? LastComponent(fPath) : ShownName();
      case dnfPhysicalPath: return Path();
      case dnfPreferPhysical:
        // A trashed item is known by its old name, not by the name the trash
        // stores it under.
        if (fKind == TNodeKind::nkTrashItem) return DisplayPath();
        return Path().empty() ? DisplayPath() : Path();
      case dnfPath:
      case dnfAbsoluteParsing: return DisplayPath();
    }
    return DisplayPath();
  }

  // For roots, trashed items and devices this text is in a form TShellNamespace::Parse reads:
  // "Trash/a.txt" goes to BelowTrash. The plain path of a file or drive is not, as Parse refuses
  // text with a leading slash other than the network spellings.
  std::string DisplayPath() const override {
    switch (fKind) {
      case TNodeKind::nkComputer: return COMPUTER_NAME;
      case TNodeKind::nkNetwork: return NETWORK_NAME;
      case TNodeKind::nkTrash: return TRASH_NAME;
      case TNodeKind::nkTrashItem: return std::string(TRASH_NAME) + "/" + fName;
      case TNodeKind::nkDevice: return fShownPath;
      case TNodeKind::nkFile:
      case TNodeKind::nkDrive: return fPath;
    }
    return fPath;
  }

  bool IsSpecialFolder(TSpecialFolder pFolder) const override {
    return (pFolder == SF_DRIVES && fKind == TNodeKind::nkComputer) ||
           (pFolder == SF_NETWORK && fKind == TNodeKind::nkNetwork) ||
           (pFolder == SF_BITBUCKET && fKind == TNodeKind::nkTrash);
  }

  // Tests descent at any depth, not just direct children, and compares kinds and path text without
  // asking the file system. A node of another class is never below this one.
  bool IsParentOf(const TShellNode& pItem) const override {
    const auto* lItem = dynamic_cast<const TPosixShellNode*>(&pItem);
    if (!lItem) return false;
    switch (fKind) {
      case TNodeKind::nkComputer:
        return lItem->fKind == TNodeKind::nkDevice || lItem->fKind == TNodeKind::nkDrive ||
               lItem->fKind == TNodeKind::nkFile;
      case TNodeKind::nkTrash: return lItem->fKind == TNodeKind::nkTrashItem;
      case TNodeKind::nkDevice: return lItem->fKind == TNodeKind::nkDevice && lItem->fShownPath.starts_with(fShownPath + "/");
      case TNodeKind::nkFile:
      case TNodeKind::nkDrive:
      case TNodeKind::nkTrashItem: {
        if (lItem->Path().empty()) return false;
        // The closing slash keeps siblings apart: "/home/al" is no parent of "/home/alex". The
        // root already ends in one, and "//" would match no ordinary path. The size test that
        // follows keeps "/" from being its own parent.
        const std::string lPrefix = fPath == "/" ? fPath : fPath + "/";
        return lItem->Path().size() > lPrefix.size() && lItem->Path().starts_with(lPrefix);
      }
      case TNodeKind::nkNetwork: return false;
    }
    return false;
  }

  uint32_t Attributes() const override {
    switch (fKind) {
      case TNodeKind::nkComputer:
      case TNodeKind::nkNetwork:
      case TNodeKind::nkTrash:
      case TNodeKind::nkDevice: return SFGAO_FOLDER_FLAG;
      default: break;
    }
    uint32_t lFlags = SFGAO_FILESYSTEM_FLAG;
    TFileStatus lStatus;
    // An item that has vanished or cannot be examined still reports the file-system flag, and
    // nothing more.
    if (!StatItem(fPath, lStatus)) return lFlags;
    if (lStatus.Kind == TEntryKind::ekFolder) lFlags |= SFGAO_FOLDER_FLAG;
    // The first stat saw the link itself, so its target is asked for separately. A link to a
    // folder gets both flags, and TPosixFolderItems::IsFolder then answers true for it.
    if (lStatus.Kind == TEntryKind::ekLink) {
      lFlags |= SFGAO_LINK_FLAG;
      if (IsFolderPath(fPath)) lFlags |= SFGAO_FOLDER_FLAG;
    }
    if (lStatus.Attributes & FILE_ATTRIBUTE_READONLY_BIT) lFlags |= SFGAO_READONLY_FLAG;
    if (lStatus.Attributes & FILE_ATTRIBUTE_HIDDEN_BIT) lFlags |= SFGAO_HIDDEN_FLAG;
    if (lStatus.Attributes & FILE_ATTRIBUTE_SYSTEM_BIT) lFlags |= SFGAO_SYSTEM_FLAG;
    return lFlags;
  }

  bool IsListedElsewhere() const override { return fKind == TNodeKind::nkDevice; }

  TShellItemValues Values() const {
    TShellItemValues lValues;
    // Places without a path are described as folders with the other fields left at their defaults.
    // If the stat below fails, all fields stay at their defaults.
    if (Path().empty()) {
      lValues.FileAttributes = FILE_ATTRIBUTE_DIRECTORY_BIT;
      return lValues;
    }
    TFileStatus lStatus;
    if (!StatItem(fPath, lStatus)) return lValues;
    TAttributes lAttributes = lStatus.Attributes;
    // A drive is the place itself, not a link to another file system.
    if (fKind == TNodeKind::nkDrive) lAttributes &= ~TAttributes(FILE_ATTRIBUTE_REPARSE_POINT_BIT);
    lValues.FileAttributes = lAttributes;
    // A negative size would turn into a huge unsigned number, so it is raised to 0 before the
    // cast.
    lValues.Size = static_cast<uint64_t>(std::max<int64_t>(lStatus.Size, 0));
    lValues.DateModified = lStatus.LastWriteTime;
    if (lStatus.CreationTime != 0) lValues.DateCreated = lStatus.CreationTime;
    return lValues;
  }

 private:
  // Devices and files take the name from the end of their paths, so a folder inside a device shows
  // its own name and not the device's name in fName.
  std::string ShownName() const {
    switch (fKind) {
      case TNodeKind::nkComputer: return COMPUTER_NAME;
      case TNodeKind::nkNetwork: return NETWORK_NAME;
      case TNodeKind::nkTrash: return TRASH_NAME;
      case TNodeKind::nkTrashItem:
      case TNodeKind::nkDrive: return fName;
      case TNodeKind::nkDevice: return LastComponent(fShownPath);
      case TNodeKind::nkFile: return LastComponent(fPath);
    }
    return fName;
  }

  TNodeKind fKind;
  std::string fPath;       // file-system path (files, drives, trashed items)
  std::string fName;       // the drive's name, the trashed item's old name
  std::string fShownPath;  // a device's path: "Computer/<device>/..."
};

using TPosixNodePtr = std::shared_ptr<const TPosixShellNode>;

// Makes a node only for an absolute path that exists at this moment. The stat follows links, so a
// dangling link gives nullptr here, while TShellNamespace::OpenFolder lists it, as it makes its
// nodes without this check.
TPosixNodePtr FileNode(const std::string& pPath) {
  if (pPath.empty() || pPath.front() != '/') return nullptr;
  TFileStatus lStatus;
  TOSError lError;
  if (!TFiles::StatPath(pPath, true, lStatus, lError)) return nullptr;
  return std::make_shared<TPosixShellNode>(TNodeKind::nkFile, pPath);
}

// A device name and the path below it: "Phone/DCIM" when a device "Phone"
// is attached.
TPosixNodePtr DeviceNode(const std::string& pText) {
  std::string lText = pText;
  std::replace(lText.begin(), lText.end(), '\\', '/');
  while (!lText.empty() && lText.back() == '/') lText.pop_back();
  if (lText.empty()) return nullptr;
  // The first matching device wins, and the shown path takes the device's own spelling:
  // "phone\DCIM" gives "Computer/Phone/DCIM". Whether the part below the device exists is not
  // checked.
  for (const std::string& lDevice : PortableDeviceNames()) {
    if (lDevice.empty()) continue;
    std::string lRest;
    if (!SplitHead(lText, lDevice, lRest)) continue;
    std::string lShown = std::string(COMPUTER_NAME) + "/" + lDevice;
    if (!lRest.empty()) lShown += "/" + lRest;
    return std::make_shared<TPosixShellNode>(TNodeKind::nkDevice, std::string(), lDevice, lShown);
  }
  return nullptr;
}

// A path below the computer: a device and a path on it, or a file-system
// path written without its leading slash.
TPosixNodePtr BelowComputer(const std::string& pRest) {
  if (pRest.empty()) return std::make_shared<TPosixShellNode>(TNodeKind::nkComputer);
  // Devices are tried first, so an attached device called "home" hides the folder "/home" in this
  // spelling. Otherwise "etc/hosts", the rest of "Computer/etc/hosts", becomes "/etc/hosts" again.
  if (auto lDevice = DeviceNode(pRest)) return lDevice;
  return FileNode("/" + pRest);
}

TPosixNodePtr BelowTrash(const std::string& pRest) {
  if (pRest.empty()) return std::make_shared<TPosixShellNode>(TNodeKind::nkTrash);
  size_t lSlash = pRest.find('/');
  const std::string lName = pRest.substr(0, lSlash);
  for (const TTrashEntry& lEntry : TrashEntries()) {
    if (lEntry.Name != lName) continue;
    if (lSlash == std::string::npos)
      return std::make_shared<TPosixShellNode>(TNodeKind::nkTrashItem, lEntry.Physical, lEntry.Name);
    // Below a trashed folder the result is an ordinary file node at its physical place; only the
    // top level of the trash consists of trash items.
    return FileNode(JoinPath(lEntry.Physical, pRest.substr(lSlash + 1)));
  }
  return nullptr;
}

// One name that may follow "shell:" and where it leads. Special is looked at first; the other two
// fields count only when it is nkFile.
struct TKnownFolder {
  const char* ShellName;
  const char* XdgName;  // nullptr: the home folder, or a special folder below
  const char* DefaultName;
  TNodeKind Special;
};

constexpr TKnownFolder KNOWN_FOLDERS[] = {
    {"Personal", "XDG_DOCUMENTS_DIR", "Documents", TNodeKind::nkFile},
    {"Desktop", "XDG_DESKTOP_DIR", "Desktop", TNodeKind::nkFile},
    {"Downloads", "XDG_DOWNLOAD_DIR", "Downloads", TNodeKind::nkFile},
    {"My Music", "XDG_MUSIC_DIR", "Music", TNodeKind::nkFile},
    {"My Pictures", "XDG_PICTURES_DIR", "Pictures", TNodeKind::nkFile},
    {"My Video", "XDG_VIDEOS_DIR", "Videos", TNodeKind::nkFile},
    {"Templates", "XDG_TEMPLATES_DIR", "Templates", TNodeKind::nkFile},
    {"Public", "XDG_PUBLICSHARE_DIR", "Public", TNodeKind::nkFile},
    {"Profile", nullptr, nullptr, TNodeKind::nkFile},
    {"MyComputerFolder", nullptr, nullptr, TNodeKind::nkComputer},
    {"NetworkPlacesFolder", nullptr, nullptr, TNodeKind::nkNetwork},
    {"RecycleBinFolder", nullptr, nullptr, TNodeKind::nkTrash},
};

TPosixNodePtr ParseShellName(const std::string& pName) {
  for (const TKnownFolder& lFolder : KNOWN_FOLDERS) {
    std::string lRest;
    if (!SplitHead(pName, lFolder.ShellName, lRest)) continue;
    switch (lFolder.Special) {
      case TNodeKind::nkComputer: return BelowComputer(lRest);
      case TNodeKind::nkNetwork:
        return lRest.empty() ? std::make_shared<TPosixShellNode>(TNodeKind::nkNetwork) : nullptr;
      case TNodeKind::nkTrash: return BelowTrash(lRest);
      default: break;
    }
    // With HOME "/home/al" and no configured documents folder, "shell:Personal/a.txt" leads to
    // "/home/al/Documents/a.txt". The answer is nullptr when that path does not exist.
    std::string lFolderPath = lFolder.XdgName ? UserDirectory(lFolder.XdgName, lFolder.DefaultName) : HomeFolder();
    return FileNode(JoinPath(lFolderPath, lRest));
  }
  return nullptr;
}

// A cursor over a list that is complete when it is made, so later changes on disk do not alter its
// length. It starts before the first item: Next must be called once before there is a current
// item. Before that, and past the end, the other methods answer nullptr, false or default values.
class TPosixFolderItems : public TShellFolderItems {
 public:
  explicit TPosixFolderItems(std::vector<TPosixNodePtr> pItems) : fItems(std::move(pItems)) {}
  bool Next() override {
    // The first call moves to index 0. Past the last item the index stays at the list's size, so
    // further calls keep returning false.
    if (fIndex == BEFORE_FIRST) fIndex = 0;
    else if (fIndex < fItems.size()) ++fIndex;
    return fIndex < fItems.size();
  }
  TShellNodePtr Current() const override { return fIndex < fItems.size() ? fItems[fIndex] : nullptr; }
  bool IsFolder() const override {
    auto lItem = fIndex < fItems.size() ? fItems[fIndex] : nullptr;
    return lItem && (lItem->Attributes() & SFGAO_FOLDER_FLAG) != 0;
  }
  TShellItemValues Values() const override {
    return fIndex < fItems.size() ? fItems[fIndex]->Values() : TShellItemValues{};
  }

 private:
  std::vector<TPosixNodePtr> fItems;
  // No list reaches this largest size_t, so the single test fIndex < fItems.size() covers both the
  // start and the end.
  static constexpr size_t BEFORE_FIRST = size_t(-1);
  size_t fIndex = BEFORE_FIRST;
};
}  // namespace

namespace TShellNamespace {
TShellNodePtr Parse(const std::string& pName) {
  std::string lRest;
  if (pName.empty()) return nullptr;
  if (StartsWithTextAscii(pName, "shell:")) return ParseShellName(pName.substr(6));
  if (SplitHead(pName, COMPUTER_CLSID, lRest) || SplitHead(pName, COMPUTER_NAME, lRest)) return BelowComputer(lRest);
  if (TVolumes::DrivesFolderName() != COMPUTER_NAME && SplitHead(pName, TVolumes::DrivesFolderName(), lRest))
    return BelowComputer(lRest);
  if (SplitHead(pName, NETWORK_CLSID, lRest) || SplitHead(pName, NETWORK_NAME, lRest))
    return lRest.empty() ? std::make_shared<TPosixShellNode>(TNodeKind::nkNetwork) : nullptr;
  // These spellings stand for the network as a whole. They must be tested before the check for a
  // leading slash further down, which would refuse "//".
  if (pName == "//" || pName == "//*" || pName == "\\\\" || pName == "\\\\*")
    return std::make_shared<TPosixShellNode>(TNodeKind::nkNetwork);
  if (SplitHead(pName, TRASH_CLSID, lRest) || SplitHead(pName, TRASH_NAME, lRest)) return BelowTrash(lRest);
  if (StartsWithTextAscii(pName, "mtp://")) return DeviceNode(pName.substr(6));
  // A plain path is no shell name: what exists of it is a folder or a file,
  // and a folder that cannot be opened stays an invalid argument.
  if (pName.front() == '/') return nullptr;
  return DeviceNode(pName);
}

TShellNodePtr SpecialFolder(TSpecialFolder pFolder) {
  switch (pFolder) {
    case SF_DRIVES: return std::make_shared<TPosixShellNode>(TNodeKind::nkComputer);
    case SF_NETWORK: return std::make_shared<TPosixShellNode>(TNodeKind::nkNetwork);
    case SF_BITBUCKET: return std::make_shared<TPosixShellNode>(TNodeKind::nkTrash);
    case SF_INTERNET: return nullptr;
  }
  return nullptr;
}

// nullptr means that the folder could not be opened or that the node is of another class. An empty
// list is a valid answer, and the one given for the network and for devices.
std::unique_ptr<TShellFolderItems> OpenFolder(const TShellNode& pFolder, bool) {
  const auto* lFolder = dynamic_cast<const TPosixShellNode*>(&pFolder);
  if (!lFolder) return nullptr;
  std::vector<TPosixNodePtr> lItems;
  switch (lFolder->Kind()) {
    case TNodeKind::nkComputer:
      for (const TDriveInfo& lDrive : TVolumes::ListDrives())
        lItems.push_back(std::make_shared<TPosixShellNode>(TNodeKind::nkDrive, lDrive.Path, lDrive.Name));
      for (const std::string& lDevice : PortableDeviceNames())
        if (!lDevice.empty())
          lItems.push_back(std::make_shared<TPosixShellNode>(TNodeKind::nkDevice, std::string(), lDevice,
                                                             std::string(COMPUTER_NAME) + "/" + lDevice));
      break;
    case TNodeKind::nkTrash:
      for (const TTrashEntry& lEntry : TrashEntries())
        lItems.push_back(std::make_shared<TPosixShellNode>(TNodeKind::nkTrashItem, lEntry.Physical, lEntry.Name));
      break;
    case TNodeKind::nkFile:
    case TNodeKind::nkDrive:
    case TNodeKind::nkTrashItem: {
      std::vector<std::string> lNames;
      if (!ReadFolderNames(lFolder->Path(), lNames)) return nullptr;
      for (const std::string& lName : lNames)
        lItems.push_back(std::make_shared<TPosixShellNode>(TNodeKind::nkFile, JoinPath(lFolder->Path(), lName)));
      break;
    }
    // The computers of the network are listed by the network enumerators.
    case TNodeKind::nkNetwork:
    case TNodeKind::nkDevice: break;
  }
  return std::make_unique<TPosixFolderItems>(std::move(lItems));
}

// An empty function takes the devices away again. A call of the former lister that is already
// running finishes on its own copy.
void SetPortableDeviceNameLister(std::function<std::vector<std::string>()> pLister) {
  std::lock_guard<std::mutex> lGuard(DeviceListerLock());
  DeviceLister() = std::move(pLister);
}
}  // namespace TShellNamespace

namespace TNetworkNames {
// Blocks until the resolver has answered. Only success counts: the addresses are freed unread, and
// a failed lookup leaves no list to free.
bool Resolves(const std::string& pHost) {
  if (pHost.empty()) return false;
  addrinfo lHints{};
  lHints.ai_family = AF_UNSPEC;
  lHints.ai_socktype = SOCK_STREAM;
  addrinfo* lResult = nullptr;
  if (getaddrinfo(pHost.c_str(), nullptr, &lHints, &lResult) != 0) return false;
  freeaddrinfo(lResult);
  return true;
}
}  // namespace TNetworkNames
