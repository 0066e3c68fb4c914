/*
 * Holds the browser in use and the addresses remembered for announced hosts, both guarded by one
 * mutex. The browser is created at the first request for it.
 */
#include "platform/Tarn.Platform.NetBrowse.h"

#include <map>
#include <mutex>

#include "platform/Tarn.Platform.CaseFolding.h"

namespace TNetworkBrowse {
namespace {
std::mutex gLock;
std::shared_ptr<INetworkBrowser> gBrowser;
// Host names folded, so that "NAS.local" finds "nas.local".
std::map<std::string, std::string> gAddresses;
}  // namespace

// The system's browser is created with gLock held, so its creation must not call back into these
// functions. The reference owns nothing: replacing the browser may end its life.
INetworkBrowser& Browser() {
  std::lock_guard<std::mutex> lGuard(gLock);
  if (!gBrowser) gBrowser = CreateSystemBrowser();
  return *gBrowser;
}

void ReplaceBrowserForTesting(std::shared_ptr<INetworkBrowser> pBrowser) {
  std::lock_guard<std::mutex> lGuard(gLock);
  gBrowser = std::move(pBrowser);
}

bool FindAnnouncedAddress(const std::string& pHost, std::string& pAddress) {
  std::lock_guard<std::mutex> lGuard(gLock);
  auto lFound = gAddresses.find(FoldCase(pHost));
  if (lFound == gAddresses.end()) return false;
  pAddress = lFound->second;
  return true;
}

// An empty host or address is ignored; a later address replaces the earlier one.
void RememberAnnouncedAddress(const std::string& pHost, const std::string& pAddress) {
  if (pHost.empty() || pAddress.empty()) return;
  std::lock_guard<std::mutex> lGuard(gLock);
  gAddresses[FoldCase(pHost)] = pAddress;
}
}  // namespace TNetworkBrowse
