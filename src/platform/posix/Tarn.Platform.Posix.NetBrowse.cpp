// Browsing on Linux. The shell's network folder is a DNS-SD browse of SMB
// services through the avahi daemon, in the readers' module; the resource
// tree is NetBIOS browsing through libsmbclient, on a context of its own
// that allows the old protocol browse lists need.

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Tarn.Platform.NetBrowse.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "platform/posix/Tarn.Platform.Posix.SmbClient.h"

namespace {
constexpr int SMB_TIMEOUT_MS = 5000;

// Browse lists are anonymous: no user, no password.
void AnonymousLogin(SMBCCTX*, const char*, const char*, char*, int, char* pUser, int pUserLength, char* pPassword,
                    int) {
  if (pUserLength > 0) pUser[0] = '\0';
  pPassword[0] = '\0';
}

// The libsmbclient context of the resource tree, created on first use and
// used under its lock (a context is not to be shared between threads).
std::mutex gSmbLock;
SMBCCTX* BrowseContext() {
  static SMBCCTX* sContext = [] {
    const TSmbClient* lClient = TSmbClient::Load();
    if (lClient == nullptr) return static_cast<SMBCCTX*>(nullptr);
    SMBCCTX* lContext = lClient->new_context();
    if (!lContext) return lContext;
    lClient->setDebug(lContext, 0);
    lClient->setTimeout(lContext, SMB_TIMEOUT_MS);
    lClient->setOptionProtocols(lContext, "NT1", "NT1");
    lClient->setFunctionAuthDataWithContext(lContext, AnonymousLogin);
    if (!lClient->init_context(lContext)) {
      lClient->free_context(lContext, 0);
      return static_cast<SMBCCTX*>(nullptr);
    }
    return lContext;
  }();
  return sContext;
}

uint32_t DisplayTypeOf(unsigned int pSmbType) {
  switch (pSmbType) {
    case SMBC_WORKGROUP: return nrdtDomain;
    case SMBC_SERVER: return nrdtServer;
    case SMBC_FILE_SHARE: case SMBC_PRINTER_SHARE: case SMBC_IPC_SHARE: return nrdtShare;
    default: return nrdtGeneric;
  }
}

// The records of one browse list, read whole when it is opened.
class TSmbResourceEnumeration : public INetResourceEnumeration {
 public:
  explicit TSmbResourceEnumeration(std::vector<TNetResource> pRecords) : fRecords(std::move(pRecords)) {}
  uint32_t ReadBatch(std::vector<TNetResource>& pRecords) override {
    if (fDone || fRecords.empty()) return ERROR_NO_MORE_ITEMS_CODE;
    fDone = true;
    pRecords.insert(pRecords.end(), fRecords.begin(), fRecords.end());
    return 0;
  }

 private:
  std::vector<TNetResource> fRecords;
  bool fDone = false;
};

class TPosixNetworkBrowser : public INetworkBrowser {
 public:
  std::vector<TNetworkComputer> BrowseComputers(const std::string& pDomain) override {
    const TReaderCalls* lCalls = TReaderModule::Calls();
    return lCalls != nullptr ? lCalls->BrowseComputers(pDomain) : std::vector<TNetworkComputer>();
  }

  std::unique_ptr<INetResourceEnumeration> OpenResourceEnumeration(const TNetResource* pParent, TOSError& pError,
                                                                   std::string& pProviderText) override {
    pProviderText.clear();
    std::string lUrl = "smb://";
    if (pParent) {
      // A server's remote name is "\\NAS", a workgroup's is the bare name.
      std::string lName = pParent->RemoteName;
      while (!lName.empty() && (lName.front() == '\\' || lName.front() == '/')) lName.erase(0, 1);
      lUrl += lName;
    }
    std::lock_guard<std::mutex> lGuard(gSmbLock);
    SMBCCTX* lContext = BrowseContext();
    if (!lContext) {
      pError = ErrnoToOSError(errno ? errno : ENOMEM);
      return nullptr;
    }
    SMBCFILE* lDir = TSmbClient::Loaded().getFunctionOpendir(lContext)(lContext, lUrl.c_str());
    if (!lDir) {
      pError = ErrnoToOSError(errno ? errno : EIO);
      return nullptr;
    }
    std::vector<TNetResource> lRecords;
    while (struct smbc_dirent* lEntry = TSmbClient::Loaded().getFunctionReaddir(lContext)(lContext, lDir)) {
      const uint32_t lType = DisplayTypeOf(lEntry->smbc_type);
      // Only the tree's nodes: shares belong to the share listing.
      if (lType != nrdtDomain && lType != nrdtServer) continue;
      TNetResource lRecord;
      lRecord.DisplayType = lType;
      lRecord.RemoteName = lType == nrdtServer ? std::string("\\\\") + lEntry->name : std::string(lEntry->name);
      lRecord.Comment = lEntry->comment ? lEntry->comment : "";
      lRecord.Provider = "SMB";
      lRecords.push_back(std::move(lRecord));
    }
    TSmbClient::Loaded().getFunctionClosedir(lContext)(lContext, lDir);
    return std::make_unique<TSmbResourceEnumeration>(std::move(lRecords));
  }
};
}  // namespace

namespace TNetworkBrowse {
std::shared_ptr<INetworkBrowser> CreateSystemBrowser() { return std::make_shared<TPosixNetworkBrowser>(); }
}  // namespace TNetworkBrowse
