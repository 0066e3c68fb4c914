// Computers announced on the local network: a DNS-SD browse of SMB services
// through the avahi daemon.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <time.h>

#include "platform/Tarn.Platform.CaseFolding.h"
#include "platform/Tarn.Platform.NetBrowse.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"

namespace {
// A browse that never reaches its end (a daemon that stalls) is given up.
constexpr int BROWSE_LIMIT_MS = 5000;

// Reads the monotonic clock, so a change of the system time cannot stretch or cut a browse. A
// reading of 12 s and 345678901 ns gives 12345.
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
  // Raised for each resolver that was created and lowered once when it answers; the browse may end
  // only when this is back to zero.
  int PendingResolves = 0;
  std::vector<TNetworkComputer> Computers;

  // The first answer for a host wins: a service found again through another interface or protocol
  // adds no second entry, and its address is not remembered.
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
    // Stays an empty string when the answer carries no address, so the host is still listed.
    char lText[AVAHI_ADDRESS_STR_MAX] = "";
    if (pAddress) avahi_address_snprint(lText, sizeof lText, pAddress);
    lBrowse->Add(pHostName, lText);
  }
  // Done for a failed resolve too, or the browse would wait for it until the deadline. Freeing the
  // resolver here keeps it from calling again and lowering the count twice.
  --lBrowse->PendingResolves;
  avahi_service_resolver_free(pResolver);
}

void OnBrowsed(AvahiServiceBrowser*, AvahiIfIndex pInterface, AvahiProtocol pProtocol, AvahiBrowserEvent pEvent,
               const char* pName, const char* pType, const char* pDomain, AvahiLookupResultFlags, void* pData) {
  auto* lBrowse = static_cast<TServiceBrowse*>(pData);
  switch (pEvent) {
    case AVAHI_BROWSER_NEW:
      // A resolver that could not be created never calls back, so it must not be counted.
      if (avahi_service_resolver_new(lBrowse->Client, pInterface, pProtocol, pName, pType, pDomain,
                                     AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0), OnResolved, lBrowse))
        ++lBrowse->PendingResolves;
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW: lBrowse->AllForNow = true; break;
    case AVAHI_BROWSER_FAILURE: lBrowse->Failed = true; break;
    default: break;
  }
}

// Avahi can call this from inside avahi_client_new, before Client is set, so it uses only pData.
void OnClientState(AvahiClient*, AvahiClientState pState, void* pData) {
  if (pState == AVAHI_CLIENT_FAILURE) static_cast<TServiceBrowse*>(pData)->Failed = true;
}

}  // namespace

std::vector<TNetworkComputer> TModuleReaders::BrowseComputers(const std::string& pDomain) {
  TServiceBrowse lBrowse;
  lBrowse.Poll = avahi_simple_poll_new();
  if (!lBrowse.Poll) return {};
  int lError = 0;
  // Without AVAHI_CLIENT_NO_FAIL a missing daemon fails here at once.
  lBrowse.Client = avahi_client_new(avahi_simple_poll_get(lBrowse.Poll), static_cast<AvahiClientFlags>(0),
                                    OnClientState, &lBrowse, &lError);
  if (lBrowse.Client) {
    // An empty pDomain becomes null, which selects the daemon's default domain.
    AvahiServiceBrowser* lBrowser = avahi_service_browser_new(
        lBrowse.Client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_smb._tcp",
        pDomain.empty() ? nullptr : pDomain.c_str(), static_cast<AvahiLookupFlags>(0), OnBrowsed, &lBrowse);
    if (lBrowser) {
      const uint64_t lDeadline = MonotonicMs() + BROWSE_LIMIT_MS;
      // AllForNow alone is not enough, since services already reported may still await their host
      // names.
      while (!lBrowse.Failed && !(lBrowse.AllForNow && lBrowse.PendingResolves <= 0)) {
        const uint64_t lNow = MonotonicMs();
        if (lNow >= lDeadline) break;
        // The wait is capped at the time left: with the deadline at 15000 and now at 12000, at
        // most 3000 ms. Nonzero means an error or a request to quit.
        if (avahi_simple_poll_iterate(lBrowse.Poll, static_cast<int>(lDeadline - lNow)) != 0) break;
      }
      // Released in reverse order of creation, as the browser belongs to the client and the client
      // runs on the poll.
      avahi_service_browser_free(lBrowser);
    }
    // Frees the resolvers still pending as well.
    avahi_client_free(lBrowse.Client);
  }
  avahi_simple_poll_free(lBrowse.Poll);
  // After a failure or timeout this still returns the computers found so far.
  return std::move(lBrowse.Computers);
}

