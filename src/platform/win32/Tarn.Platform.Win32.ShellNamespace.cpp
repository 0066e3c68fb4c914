// The shell namespace of Windows: item identifier lists, IShellFolder and
// IEnumIDList, and the property store of IShellItem2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/Tarn.Platform.Win32.h"

#include <knownfolders.h>
#include <objbase.h>
#include <propkeydef.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/Tarn.Platform.ShellNamespace.h"

namespace {
// FMTID_Storage: System.Size 12, System.FileAttributes 13,
// System.DateModified 14, System.DateCreated 15.
constexpr GUID STORAGE_FORMAT = {0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
constexpr PROPERTYKEY KEY_SIZE = {STORAGE_FORMAT, 12};
constexpr PROPERTYKEY KEY_FILE_ATTRIBUTES = {STORAGE_FORMAT, 13};
constexpr PROPERTYKEY KEY_DATE_MODIFIED = {STORAGE_FORMAT, 14};
constexpr PROPERTYKEY KEY_DATE_CREATED = {STORAGE_FORMAT, 15};

// An owned absolute item identifier list.
struct TPidlDeleter {
  void operator()(ITEMIDLIST* pPidl) const { CoTaskMemFree(pPidl); }
};
using TPidl = std::unique_ptr<ITEMIDLIST, TPidlDeleter>;

TPidl ClonePidl(PCIDLIST_ABSOLUTE pPidl) { return TPidl(reinterpret_cast<ITEMIDLIST*>(ILClone(pPidl))); }

TPidl SpecialFolderPidl(TSpecialFolder pFolder) {
  int lCsidl = CSIDL_DRIVES;
  switch (pFolder) {
    case SF_DRIVES: lCsidl = CSIDL_DRIVES; break;
    case SF_INTERNET: lCsidl = CSIDL_INTERNET; break;
    case SF_NETWORK: lCsidl = CSIDL_NETWORK; break;
    case SF_BITBUCKET: lCsidl = CSIDL_BITBUCKET; break;
  }
  EnsureCom(COINIT_APARTMENTTHREADED);
  PIDLIST_ABSOLUTE lPidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, lCsidl, &lPidl))) return nullptr;
  return TPidl(reinterpret_cast<ITEMIDLIST*>(lPidl));
}

std::string NameOf(PCIDLIST_ABSOLUTE pPidl, SIGDN pForm) {
  PWSTR lName = nullptr;
  if (FAILED(SHGetNameFromIDList(pPidl, pForm, &lName)) || !lName) return std::string();
  std::string lResult = WideToUtf8(lName);
  CoTaskMemFree(lName);
  return lResult;
}

class TWin32ShellNode : public TShellNode {
 public:
  explicit TWin32ShellNode(TPidl pPidl) : fPidl(std::move(pPidl)) {}
  PCIDLIST_ABSOLUTE Pidl() const { return fPidl.get(); }

  // Without a trailing delimiter, but for a drive's root ("C:\\"): Wine
  // answers "C:\\users\\me\\Documents\\" for some known folders.
  std::string Path() const override {
    wchar_t lPath[MAX_PATH * 4] = {};
    if (!SHGetPathFromIDListEx(fPidl.get(), lPath, MAX_PATH * 4, GPFIDL_DEFAULT)) return std::string();
    std::string lResult = WideToUtf8(lPath);
    while (lResult.size() > 1 && lResult.back() == '\\' && lResult[lResult.size() - 2] != ':' &&
           lResult[lResult.size() - 2] != '\\')
      lResult.pop_back();
    return lResult;
  }

  std::string DisplayName(TDisplayNameFormat pFormat) const override {
    switch (pFormat) {
      case dnfNormal: return NameOf(fPidl.get(), SIGDN_NORMALDISPLAY);
      case dnfInFolder: return NameOf(fPidl.get(), SIGDN_PARENTRELATIVE);
      case dnfPath: return NameOf(fPidl.get(), SIGDN_DESKTOPABSOLUTEEDITING);
      case dnfPhysicalPath: return Path();
      case dnfRelativeForAddressBar: return NameOf(fPidl.get(), SIGDN_PARENTRELATIVEFORADDRESSBAR);
      case dnfRelativeParsing: return NameOf(fPidl.get(), SIGDN_PARENTRELATIVEPARSING);
      case dnfAbsoluteParsing: return NameOf(fPidl.get(), SIGDN_DESKTOPABSOLUTEPARSING);
      case dnfPreferPhysical: {
        std::string lPath = Path();
        return lPath.empty() ? NameOf(fPidl.get(), SIGDN_DESKTOPABSOLUTEEDITING) : lPath;
      }
    }
    return std::string();
  }

  // The file-system path, else the parsing name ("::{...}"), which the shell
  // parses back into the same item.
  std::string DisplayPath() const override {
    std::string lPath = Path();
    return lPath.empty() ? NameOf(fPidl.get(), SIGDN_DESKTOPABSOLUTEPARSING) : lPath;
  }

  bool IsSpecialFolder(TSpecialFolder pFolder) const override {
    TPidl lSpecial = SpecialFolderPidl(pFolder);
    return lSpecial && ILIsEqual(lSpecial.get(), fPidl.get());
  }

  bool IsParentOf(const TShellNode& pItem) const override {
    const auto* lItem = dynamic_cast<const TWin32ShellNode*>(&pItem);
    return lItem && ILIsParent(fPidl.get(), lItem->fPidl.get(), FALSE);
  }

  uint32_t Attributes() const override {
    IShellFolder* lParent = nullptr;
    PCUITEMID_CHILD lChild = nullptr;
    if (FAILED(SHBindToParent(fPidl.get(), IID_IShellFolder, reinterpret_cast<void**>(&lParent), &lChild)))
      return 0;
    SFGAOF lFlags = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_LINK | SFGAO_READONLY | SFGAO_HIDDEN | SFGAO_SYSTEM;
    if (FAILED(lParent->GetAttributesOf(1, &lChild, &lFlags))) lFlags = 0;
    lParent->Release();
    // The shell's own folders are folders, whatever their parent says of them.
    for (TSpecialFolder lSpecial : {SF_DRIVES, SF_NETWORK, SF_BITBUCKET})
      if (IsSpecialFolder(lSpecial)) lFlags |= SFGAO_FOLDER;
    return static_cast<uint32_t>(lFlags);
  }

 private:
  TPidl fPidl;
};

TShellItemValues ValuesOf(PCIDLIST_ABSOLUTE pPidl) {
  TShellItemValues lValues;
  IShellItem2* lItem = nullptr;
  if (FAILED(SHCreateItemFromIDList(pPidl, IID_IShellItem2, reinterpret_cast<void**>(&lItem)))) return lValues;
  ULONG lAttributes = 0;
  if (SUCCEEDED(lItem->GetUInt32(KEY_FILE_ATTRIBUTES, &lAttributes))) lValues.FileAttributes = lAttributes;
  ULONGLONG lSize = 0;
  if (SUCCEEDED(lItem->GetUInt64(KEY_SIZE, &lSize))) lValues.Size = lSize;
  FILETIME lTime{};
  if (SUCCEEDED(lItem->GetFileTime(KEY_DATE_MODIFIED, &lTime)))
    lValues.DateModified = (uint64_t(lTime.dwHighDateTime) << 32) | lTime.dwLowDateTime;
  if (SUCCEEDED(lItem->GetFileTime(KEY_DATE_CREATED, &lTime)))
    lValues.DateCreated = (uint64_t(lTime.dwHighDateTime) << 32) | lTime.dwLowDateTime;
  lItem->Release();
  // What the property store leaves out (Wine's answers nothing) is read from
  // the file system for an item that has a path there.
  if (lValues.FileAttributes && lValues.Size && lValues.DateModified && lValues.DateCreated) return lValues;
  wchar_t lPath[MAX_PATH * 4];
  WIN32_FILE_ATTRIBUTE_DATA lData;
  if (!SHGetPathFromIDListEx(pPidl, lPath, MAX_PATH * 4, GPFIDL_DEFAULT) ||
      !GetFileAttributesExW(lPath, GetFileExInfoStandard, &lData))
    return lValues;
  auto lStamp = [](const FILETIME& pTime) { return (uint64_t(pTime.dwHighDateTime) << 32) | pTime.dwLowDateTime; };
  // A drive is the place itself, not a link to another file system (Wine's
  // drives are links to folders of the host).
  const size_t lLength = wcslen(lPath);
  const bool lDriveRoot = lLength == 3 && lPath[1] == L':' && lPath[2] == L'\\';
  if (!lValues.FileAttributes)
    lValues.FileAttributes = lData.dwFileAttributes & (lDriveRoot ? ~DWORD(FILE_ATTRIBUTE_REPARSE_POINT) : ~DWORD(0));
  if (!lValues.Size) lValues.Size = (uint64_t(lData.nFileSizeHigh) << 32) | lData.nFileSizeLow;
  if (!lValues.DateModified) lValues.DateModified = lStamp(lData.ftLastWriteTime);
  if (!lValues.DateCreated) lValues.DateCreated = lStamp(lData.ftCreationTime);
  return lValues;
}

class TWin32FolderItems : public TShellFolderItems {
 public:
  TWin32FolderItems(TPidl pFolderPidl, IShellFolder* pFolder, IEnumIDList* pItems)
      : fFolderPidl(std::move(pFolderPidl)), fFolder(pFolder), fItems(pItems) {}
  ~TWin32FolderItems() override {
    if (fChild) CoTaskMemFree(fChild);
    if (fItems) fItems->Release();
    fFolder->Release();
  }
  TWin32FolderItems(const TWin32FolderItems&) = delete;
  TWin32FolderItems& operator=(const TWin32FolderItems&) = delete;

  bool Next() override {
    if (fChild) CoTaskMemFree(fChild);
    fChild = nullptr;
    fCurrent.reset();
    if (!fItems) return false;
    ULONG lFetched = 0;
    if (fItems->Next(1, &fChild, &lFetched) != S_OK || lFetched != 1) {
      fChild = nullptr;
      return false;
    }
    fCurrent = std::make_shared<TWin32ShellNode>(TPidl(reinterpret_cast<ITEMIDLIST*>(ILCombine(fFolderPidl.get(), fChild))));
    return true;
  }
  TShellNodePtr Current() const override { return fCurrent; }
  bool IsFolder() const override {
    if (!fChild) return false;
    SFGAOF lFlags = SFGAO_FOLDER;
    PCUITEMID_CHILD lChild = fChild;
    return SUCCEEDED(fFolder->GetAttributesOf(1, &lChild, &lFlags)) && (lFlags & SFGAO_FOLDER) != 0;
  }
  TShellItemValues Values() const override { return fCurrent ? ValuesOf(fCurrent->Pidl()) : TShellItemValues{}; }

 private:
  TPidl fFolderPidl;
  IShellFolder* fFolder;
  IEnumIDList* fItems;
  PITEMID_CHILD fChild = nullptr;
  std::shared_ptr<const TWin32ShellNode> fCurrent;
};

// The canonical names of known folders, for shells that do not parse
// "shell:" names themselves.
struct TKnownName {
  const wchar_t* Name;
  const KNOWNFOLDERID* Id;
};
const TKnownName KNOWN_NAMES[] = {
    {L"Personal", &FOLDERID_Documents},      {L"Desktop", &FOLDERID_Desktop},
    {L"Downloads", &FOLDERID_Downloads},     {L"My Music", &FOLDERID_Music},
    {L"My Pictures", &FOLDERID_Pictures},    {L"My Video", &FOLDERID_Videos},
    {L"Templates", &FOLDERID_Templates},     {L"Public", &FOLDERID_Public},
    {L"Profile", &FOLDERID_Profile},         {L"MyComputerFolder", &FOLDERID_ComputerFolder},
    {L"NetworkPlacesFolder", &FOLDERID_NetworkFolder}, {L"RecycleBinFolder", &FOLDERID_RecycleBinFolder},
};

TPidl KnownFolderPidl(const std::wstring& pName) {
  if (pName.size() <= 6 || _wcsnicmp(pName.c_str(), L"shell:", 6) != 0) return nullptr;
  const std::wstring lName = pName.substr(6);
  for (const TKnownName& lKnown : KNOWN_NAMES) {
    if (_wcsicmp(lName.c_str(), lKnown.Name) != 0) continue;
    PIDLIST_ABSOLUTE lPidl = nullptr;
    if (FAILED(SHGetKnownFolderIDList(*lKnown.Id, 0, nullptr, &lPidl))) return nullptr;
    return TPidl(reinterpret_cast<ITEMIDLIST*>(lPidl));
  }
  return nullptr;
}
}  // namespace

namespace TShellNamespace {
namespace {
// Whether pName is written as a shell name: a "shell:" name, a folder
// identifier, a URL, or a path that starts at one of the shell's own
// folders. A plain file-system path (a drive, a share, a relative name) is
// none: the file-system enumerators take those, or nobody does.
bool IsShellStyleName(const std::wstring& pName) {
  auto lStartsWith = [&](const wchar_t* pPrefix) { return _wcsnicmp(pName.c_str(), pPrefix, wcslen(pPrefix)) == 0; };
  if (lStartsWith(L"shell:") || lStartsWith(L"::{") || pName.find(L"://") != std::wstring::npos) return true;
  const std::wstring lFirst = pName.substr(0, pName.find_first_of(L"\\/"));
  for (const wchar_t* lFolder : {L"Computer", L"This PC", L"Network", L"Recycle Bin", L"Trash"})
    if (_wcsicmp(lFirst.c_str(), lFolder) == 0) return true;
  return false;
}

// The shell folder of the absolute item pPidl, bound from the desktop.
// Only the empty list is the desktop itself: SHBindToObject(nullptr, ...)
// is not asked, as Wine's answers the desktop for every list of a single
// item (the computer, the trash), whose items then come out as the
// desktop's, combined under the wrong folder.
IShellFolder* BindToFolder(PCIDLIST_ABSOLUTE pPidl) {
  IShellFolder* lDesktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&lDesktop)) || !lDesktop) return nullptr;
  if (ILIsEmpty(pPidl)) return lDesktop;
  IShellFolder* lFolder = nullptr;
  if (FAILED(lDesktop->BindToObject(pPidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&lFolder))))
    lFolder = nullptr;
  lDesktop->Release();
  return lFolder;
}

// Whether the item exists: an item with a file-system path that is not
// there (a name the shell made up an item for) does not.
bool Exists(PCIDLIST_ABSOLUTE pPidl) {
  wchar_t lPath[MAX_PATH * 4];
  if (!SHGetPathFromIDListEx(pPidl, lPath, MAX_PATH * 4, GPFIDL_DEFAULT)) return true;
  return GetFileAttributesW(lPath) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

TShellNodePtr Parse(const std::string& pName) {
  if (pName.empty()) return nullptr;
  std::wstring lName = Utf8ToWide(pName);
  if (!IsShellStyleName(lName)) return nullptr;
  EnsureCom(COINIT_APARTMENTTHREADED);
  PIDLIST_ABSOLUTE lPidl = nullptr;
  if (SUCCEEDED(SHParseDisplayName(lName.c_str(), nullptr, &lPidl, 0, nullptr)) && lPidl) {
    TPidl lParsed(reinterpret_cast<ITEMIDLIST*>(lPidl));
    if (Exists(lParsed.get())) return std::make_shared<TWin32ShellNode>(std::move(lParsed));
  }
  if (TPidl lKnown = KnownFolderPidl(lName)) return std::make_shared<TWin32ShellNode>(std::move(lKnown));
  return nullptr;
}

TShellNodePtr SpecialFolder(TSpecialFolder pFolder) {
  TPidl lPidl = SpecialFolderPidl(pFolder);
  return lPidl ? std::make_shared<TWin32ShellNode>(std::move(lPidl)) : nullptr;
}

std::unique_ptr<TShellFolderItems> OpenFolder(const TShellNode& pFolder, bool pShowErrors) {
  const auto* lFolder = dynamic_cast<const TWin32ShellNode*>(&pFolder);
  if (!lFolder) return nullptr;
  EnsureCom(COINIT_APARTMENTTHREADED);
  IShellFolder* lShellFolder = BindToFolder(lFolder->Pidl());
  if (!lShellFolder) return nullptr;
  IEnumIDList* lItems = nullptr;
  HWND lOwner = pShowErrors ? GetConsoleWindow() : nullptr;
  HRESULT lResult = lShellFolder->EnumObjects(lOwner, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                                              &lItems);
  // S_FALSE: the folder has no items (and no enumerator).
  if (FAILED(lResult)) {
    lShellFolder->Release();
    return nullptr;
  }
  if (lResult != S_OK) lItems = nullptr;
  return std::make_unique<TWin32FolderItems>(ClonePidl(lFolder->Pidl()), lShellFolder, lItems);
}

// The shell lists portable devices in the computer folder itself.
void SetPortableDeviceNameLister(std::function<std::vector<std::string>()>) {}
}  // namespace TShellNamespace

namespace TNetworkNames {
bool Resolves(const std::string& pHost) {
  if (pHost.empty()) return false;
  static const bool sStarted = [] {
    WSADATA lData;
    return WSAStartup(MAKEWORD(2, 2), &lData) == 0;
  }();
  if (!sStarted) return false;
  std::wstring lHost = Utf8ToWide(pHost);
  ADDRINFOW lHints{};
  lHints.ai_family = AF_UNSPEC;
  lHints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* lResult = nullptr;
  if (GetAddrInfoW(lHost.c_str(), nullptr, &lHints, &lResult) != 0) return false;
  FreeAddrInfoW(lResult);
  return true;
}
}  // namespace TNetworkNames
