// Browsing on Windows: the shell's network folder, and the network resource
// tree of the WNet calls.
#include "platform/win32/Tarn.Platform.Win32.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <winnetwk.h>

#include <vector>

#include "platform/Tarn.Platform.NetBrowse.h"

namespace {
// Takes the pointer by reference so that it can be set to null, which makes a second call on the
// same variable harmless.
template <class T>
void ReleaseComObject(T*& pObject) {
  if (pObject) pObject->Release();
  pObject = nullptr;
}

// Gives an empty string on any failure, which BrowseComputers uses to try another form of the
// name.
std::string DisplayNameOf(IShellFolder* pFolder, PCUITEMID_CHILD pItem, SHGDNF pFlags) {
  STRRET lName;
  if (FAILED(pFolder->GetDisplayNameOf(pItem, pFlags, &lName))) return std::string();
  wchar_t* lText = nullptr;
  // A STRRET may hold its text in several forms, one of them an offset into the item, so the
  // conversion needs pItem as well. It allocates the result, which is freed below.
  if (FAILED(StrRetToStrW(&lName, pItem, &lText)) || !lText) return std::string();
  std::string lResult = WideToUtf8(lText);
  CoTaskMemFree(lText);
  return lResult;
}

// The shell folder of the network, or of one domain in it.
IShellFolder* BindNetworkFolder(const std::string& pDomain) {
  // The caller owns the returned folder and must release it; nullptr stands for every kind of
  // failure.
  IShellFolder* lDesktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&lDesktop))) return nullptr;
  PIDLIST_ABSOLUTE lList = nullptr;
  HRESULT lResult;
  if (pDomain.empty()) {
    lResult = SHGetSpecialFolderLocation(nullptr, CSIDL_NETWORK, &lList);
  } else {
    std::wstring lName = Utf8ToWide(pDomain);
    // ParseDisplayName takes a writable string, hence the local copy and data() instead of
    // c_str().
    lResult = lDesktop->ParseDisplayName(nullptr, nullptr, lName.data(), nullptr, &lList, nullptr);
  }
  IShellFolder* lFolder = nullptr;
  // lFolder stays null when no item list was obtained, so the cleanup below serves success and
  // failure alike.
  if (SUCCEEDED(lResult) && lList)
    lDesktop->BindToObject(lList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&lFolder));
  CoTaskMemFree(lList);
  ReleaseComObject(lDesktop);
  return lFolder;
}

// Owns an open WNet enumeration handle and closes it on destruction. The object must be created
// only from a handle that was opened successfully.
class TWNetEnumeration : public INetResourceEnumeration {
 public:
  explicit TWNetEnumeration(HANDLE pHandle) : fHandle(pHandle) {}
  ~TWNetEnumeration() override { WNetCloseEnum(fHandle); }

  // Appends one batch to pRecords and returns 0. Any other WNet code is passed on, including the
  // one that marks the end of the list, so a caller repeats the call until the result isn't 0.
  uint32_t ReadBatch(std::vector<TNetResource>& pRecords) override {
    for (;;) {
      // Asks for as many records as fit. Count and size are both overwritten by the call, so they
      // are set anew on each pass.
      DWORD lCount = static_cast<DWORD>(-1);
      DWORD lSize = static_cast<DWORD>(fBuffer.size());
      DWORD lResult = WNetEnumResourceW(fHandle, &lCount, fBuffer.data(), &lSize);
      if (lResult == ERROR_MORE_DATA) {
        // Not even one record fits: the size it asks for.
        fBuffer.resize(std::max<size_t>(lSize, fBuffer.size() * 2));
        continue;
      }
      if (lResult != NO_ERROR) return lResult;
      // The strings of the records lie in fBuffer too, so they are converted before another call
      // can overwrite or move it.
      const NETRESOURCEW* lRecords = reinterpret_cast<const NETRESOURCEW*>(fBuffer.data());
      for (DWORD i = 0; i < lCount; ++i) pRecords.push_back(FromNetResource(lRecords[i]));
      return 0;
    }
  }

  // A null string becomes an empty one; OpenResourceEnumeration turns empty ones back into null.
  static TNetResource FromNetResource(const NETRESOURCEW& pRecord) {
    TNetResource lRecord;
    lRecord.Scope = pRecord.dwScope;
    lRecord.Type = pRecord.dwType;
    lRecord.DisplayType = pRecord.dwDisplayType;
    lRecord.Usage = pRecord.dwUsage;
    if (pRecord.lpLocalName) lRecord.LocalName = WideToUtf8(pRecord.lpLocalName);
    if (pRecord.lpRemoteName) lRecord.RemoteName = WideToUtf8(pRecord.lpRemoteName);
    if (pRecord.lpComment) lRecord.Comment = WideToUtf8(pRecord.lpComment);
    if (pRecord.lpProvider) lRecord.Provider = WideToUtf8(pRecord.lpProvider);
    return lRecord;
  }

 private:
  HANDLE fHandle;
  std::vector<BYTE> fBuffer = std::vector<BYTE>(16384);
};

class TWin32NetworkBrowser : public INetworkBrowser {
 public:
  // An empty list may mean an empty network or a folder that couldn't be opened; no error is
  // reported.
  std::vector<TNetworkComputer> BrowseComputers(const std::string& pDomain) override {
    EnsureCom(COINIT_APARTMENTTHREADED);
    std::vector<TNetworkComputer> lComputers;
    IShellFolder* lFolder = BindNetworkFolder(pDomain);
    if (!lFolder) return lComputers;
    IEnumIDList* lItems = nullptr;
    // EnumObjects can succeed with S_FALSE and no enumerator, so SUCCEEDED would not be a
    // sufficient test.
    if (lFolder->EnumObjects(nullptr, SHCONTF_FOLDERS, &lItems) == S_OK && lItems) {
      PITEMID_CHILD lItem = nullptr;
      while (lItems->Next(1, &lItem, nullptr) == S_OK) {
        // The parsing name is "\\NAS"; the name is what follows the backslashes.
        std::string lName = DisplayNameOf(lFolder, lItem, SHGDN_INFOLDER | SHGDN_FORPARSING);
        while (!lName.empty() && lName.front() == '\\') lName.erase(0, 1);
        // When nothing is left after the backslashes, the ordinary display name is used; an item
        // without either is left out.
        if (lName.empty()) lName = DisplayNameOf(lFolder, lItem, SHGDN_NORMAL);
        if (!lName.empty()) lComputers.push_back({lName, std::string()});
        CoTaskMemFree(lItem);
      }
    }
    ReleaseComObject(lItems);
    ReleaseComObject(lFolder);
    return lComputers;
  }

  // With a null pParent the enumeration starts at the root of the network. pError is written only
  // on failure, while pProviderText is cleared in any case.
  std::unique_ptr<INetResourceEnumeration> OpenResourceEnumeration(const TNetResource* pParent, TOSError& pError,
                                                                   std::string& pProviderText) override {
    pProviderText.clear();
    NETRESOURCEW lParent{};
    // Declared outside the block because lParent points into these strings until WNetOpenEnumW has
    // returned.
    std::wstring lLocal, lRemote, lComment, lProvider;
    if (pParent) {
      lLocal = Utf8ToWide(pParent->LocalName);
      lRemote = Utf8ToWide(pParent->RemoteName);
      lComment = Utf8ToWide(pParent->Comment);
      lProvider = Utf8ToWide(pParent->Provider);
      lParent.dwScope = pParent->Scope;
      lParent.dwType = pParent->Type;
      lParent.dwDisplayType = pParent->DisplayType;
      lParent.dwUsage = pParent->Usage;
      lParent.lpLocalName = lLocal.empty() ? nullptr : lLocal.data();
      lParent.lpRemoteName = lRemote.empty() ? nullptr : lRemote.data();
      lParent.lpComment = lComment.empty() ? nullptr : lComment.data();
      lParent.lpProvider = lProvider.empty() ? nullptr : lProvider.data();
    }
    HANDLE lHandle = nullptr;
    DWORD lResult = WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, pParent ? &lParent : nullptr, &lHandle);
    if (lResult == NO_ERROR) return std::make_unique<TWNetEnumeration>(lHandle);
    pError = TOSError{lResult, 0};
    // Here the network provider has its own error text, which must be fetched before another WNet
    // call on this thread replaces it.
    if (lResult == ERROR_EXTENDED_ERROR) {
      DWORD lProviderError = 0;
      wchar_t lText[1024] = L"";
      wchar_t lName[256] = L"";
      if (WNetGetLastErrorW(&lProviderError, lText, 1024, lName, 256) == NO_ERROR)
        pProviderText = WideToUtf8(lName) + ": " + WideToUtf8(lText);
    }
    return nullptr;
  }
};
}  // namespace

namespace TNetworkBrowse {
std::shared_ptr<INetworkBrowser> CreateSystemBrowser() { return std::make_shared<TWin32NetworkBrowser>(); }
}  // namespace TNetworkBrowse
