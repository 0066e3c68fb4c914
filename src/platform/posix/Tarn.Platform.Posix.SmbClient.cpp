/*
 * Decides once per process whether libsmbclient can be used, and gives the rest of the program a
 * table of its functions. Load first looks for a usable network interface, then opens the library
 * at run time, then binds each function by its exported name. A failure at any of these steps
 * writes a debug line and gives nullptr, so callers must test the result before calling through
 * it.
 */
#include "platform/posix/Tarn.Platform.Posix.SmbClient.h"

#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include "messages/Tarn.Debug.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
// libsmbclient ends the whole process when it finds no network interface
// that is up (and no configured one): it is not started then, and no share
// can be reached anyway.
bool AnyInterfaceUp() {
  ifaddrs* lList = nullptr;
  // A failed query does not prove that there is no network, so loading goes on. No list was
  // allocated in that case, and none is freed.
  if (getifaddrs(&lList) != 0) return true;
  bool lUp = false;
  for (const ifaddrs* lEntry = lList; lEntry != nullptr && !lUp; lEntry = lEntry->ifa_next)
    lUp = (lEntry->ifa_flags & IFF_UP) != 0 && lEntry->ifa_addr != nullptr && lEntry->ifa_netmask != nullptr &&
          (lEntry->ifa_addr->sa_family == AF_INET || lEntry->ifa_addr->sa_family == AF_INET6);
  freeifaddrs(lList);
  return lUp;
}
}  // namespace

const TSmbClient* TSmbClient::Load() {
  // The initializer runs once, even when several threads call at the same time, and its result is
  // kept. That includes nullptr: a network that comes up later is not noticed until the program is
  // started again.
  static const TSmbClient* sClient = []() -> const TSmbClient* {
    if (!AnyInterfaceUp()) {
      TDebug::Write("No network interface is up: libsmbclient is not started, shares cannot be reached");
      return nullptr;
    }
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // instead of a later call. The handle stays open because the bound pointers lead into the
    // library.
    void* lLibrary = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lLibrary == nullptr) {
      // dlerror clears its message when read, so it is called once and the result kept.
      const char* lWhy = dlerror();
      TDebug::Write(std::string("libsmbclient cannot be loaded: ") + (lWhy != nullptr ? lWhy : "unknown"));
      return nullptr;
    }
    // Static, so the address returned below outlives this initializer.
    static TSmbClient sCalls;
    // Binding stops at the first name that fails. The table is then only partly filled, and its
    // address is not given out.
    const bool lBound =
        BindLibraryCall(lLibrary, "smbc_new_context", sCalls.new_context) &&
        BindLibraryCall(lLibrary, "smbc_init_context", sCalls.init_context) &&
        BindLibraryCall(lLibrary, "smbc_free_context", sCalls.free_context) &&
        BindLibraryCall(lLibrary, "smbc_setDebug", sCalls.setDebug) &&
        BindLibraryCall(lLibrary, "smbc_setTimeout", sCalls.setTimeout) &&
        BindLibraryCall(lLibrary, "smbc_setOptionUseKerberos", sCalls.setOptionUseKerberos) &&
        BindLibraryCall(lLibrary, "smbc_setOptionFallbackAfterKerberos", sCalls.setOptionFallbackAfterKerberos) &&
        BindLibraryCall(lLibrary, "smbc_setOptionUseCCache", sCalls.setOptionUseCCache) &&
        BindLibraryCall(lLibrary, "smbc_setOptionProtocols", sCalls.setOptionProtocols) &&
        BindLibraryCall(lLibrary, "smbc_setFunctionAuthDataWithContext", sCalls.setFunctionAuthDataWithContext) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionOpendir", sCalls.getFunctionOpendir) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionClosedir", sCalls.getFunctionClosedir) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionReaddir", sCalls.getFunctionReaddir) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionReaddirPlus", sCalls.getFunctionReaddirPlus) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionReaddirPlus2", sCalls.getFunctionReaddirPlus2) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionStat", sCalls.getFunctionStat) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionStatVFS", sCalls.getFunctionStatVFS) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionOpen", sCalls.getFunctionOpen) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionRead", sCalls.getFunctionRead) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionLseek", sCalls.getFunctionLseek) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionFstat", sCalls.getFunctionFstat) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionClose", sCalls.getFunctionClose) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionGetxattr", sCalls.getFunctionGetxattr) &&
        BindLibraryCall(lLibrary, "smbc_getFunctionPurgeCachedServers", sCalls.getFunctionPurgeCachedServers);
    if (!lBound) {
      TDebug::Write("libsmbclient lacks a call the program needs");
      return nullptr;
    }
    return &sCalls;
  }();
  return sClient;
}
