// Browsing on Linux. The shell's network folder is a DNS-SD browse of SMB
// services through the avahi daemon; the resource tree is NetBIOS browsing
// through libsmbclient, on a context of its own that allows the old
// protocol browse lists need.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Tarn.Platform.CaseFolding.h"
#include "platform/Tarn.Platform.NetBrowse.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "platform/posix/Tarn.Platform.Posix.SmbClient.h"

namespace {
// A browse that never reaches its end (a daemon that stalls) is given up.
constexpr int BROWSE_LIMIT_MS = 5000;
constexpr int SMB_TIMEOUT_MS = 5000;

uint64_t MonotonicMs() {
  struct timespec lNow;
  clock_gettime(CLOCK_MONOTONIC, &lNow);
  return static_cast<uint64_t>(lNow.tv_sec) * 1000 + static_cast<uint64_t>(lNow.tv_nsec) / 1000000;
}

// One DNS-SD browse of _smb._tcp, run to its all-for-now event and until
// every service found has been resolved.
struct TServiceBrowse {
  AvahiSimplePoll* Poll = nullptr;
  AvahiClient* Client = nullptr;
  bool AllForNow = false;
  bool Failed = false;
  int PendingResolves = 0;
  std::vector<TNetworkComputer> Computers;

  void Add(const std::string& pHost, const std::string& pAddress) {
    for (const TNetworkComputer& lKnown : Computers)
      if (SameText(lKnown.Name, pHost)) return;
    Computers.push_back({pHost, pAddress});
    TNetworkBrowse::RememberAnnouncedAddress(pHost, pAddress);
  }
};

void OnResolved(AvahiServiceResolver* pResolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent pEvent,
                const char*, const char*, const char*, const char* pHostName, const AvahiAddress* pAddress,
                uint16_t, AvahiStringList*, AvahiLookupResultFlags, void* pData) {
  auto* lBrowse = static_cast<TServiceBrowse*>(pData);
  if (pEvent == AVAHI_RESOLVER_FOUND && pHostName) {
    char lText[AVAHI_ADDRESS_STR_MAX] = "";
    if (pAddress) avahi_address_snprint(lText, sizeof lText, pAddress);
    lBrowse->Add(pHostName, lText);
  }
  --lBrowse->PendingResolves;
  avahi_service_resolver_free(pResolver);
}

void OnBrowsed(AvahiServiceBrowser*, AvahiIfIndex pInterface, AvahiProtocol pProtocol, AvahiBrowserEvent pEvent,
               const char* pName, const char* pType, const char* pDomain, AvahiLookupResultFlags, void* pData) {
  auto* lBrowse = static_cast<TServiceBrowse*>(pData);
  switch (pEvent) {
    case AVAHI_BROWSER_NEW:
      if (avahi_service_resolver_new(lBrowse->Client, pInterface, pProtocol, pName, pType, pDomain,
                                     AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0), OnResolved, lBrowse))
        ++lBrowse->PendingResolves;
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW: lBrowse->AllForNow = true; break;
    case AVAHI_BROWSER_FAILURE: lBrowse->Failed = true; break;
    default: break;
  }
}

void OnClientState(AvahiClient*, AvahiClientState pState, void* pData) {
  if (pState == AVAHI_CLIENT_FAILURE) static_cast<TServiceBrowse*>(pData)->Failed = true;
}

std::vector<TNetworkComputer> BrowseSmbServices(const std::string& pDomain) {
  TServiceBrowse lBrowse;
  lBrowse.Poll = avahi_simple_poll_new();
  if (!lBrowse.Poll) return {};
  int lError = 0;
  // Without AVAHI_CLIENT_NO_FAIL a missing daemon fails here at once.
  lBrowse.Client = avahi_client_new(avahi_simple_poll_get(lBrowse.Poll), static_cast<AvahiClientFlags>(0),
                                    OnClientState, &lBrowse, &lError);
  if (lBrowse.Client) {
    AvahiServiceBrowser* lBrowser = avahi_service_browser_new(
        lBrowse.Client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_smb._tcp",
        pDomain.empty() ? nullptr : pDomain.c_str(), static_cast<AvahiLookupFlags>(0), OnBrowsed, &lBrowse);
    if (lBrowser) {
      const uint64_t lDeadline = MonotonicMs() + BROWSE_LIMIT_MS;
      while (!lBrowse.Failed && !(lBrowse.AllForNow && lBrowse.PendingResolves <= 0)) {
        const uint64_t lNow = MonotonicMs();
        if (lNow >= lDeadline) break;
        if (avahi_simple_poll_iterate(lBrowse.Poll, static_cast<int>(lDeadline - lNow)) != 0) break;
      }
      avahi_service_browser_free(lBrowser);
    }
    // Frees the resolvers still pending as well.
    avahi_client_free(lBrowse.Client);
  }
  avahi_simple_poll_free(lBrowse.Poll);
  return std::move(lBrowse.Computers);
}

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
    return BrowseSmbServices(pDomain);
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
