#include "platform/posix/Tarn.Platform.Posix.SmbClient.h"

#include <dlfcn.h>

#include "messages/Tarn.Debug.h"

namespace {
template <typename TCall>
bool Bind(void* pLibrary, const char* pName, TCall& pCall) {
  pCall = reinterpret_cast<TCall>(dlsym(pLibrary, pName));
  return pCall != nullptr;
}
}  // namespace

const TSmbClient* TSmbClient::Load() {
  static const TSmbClient* sClient = []() -> const TSmbClient* {
    void* lLibrary = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lLibrary == nullptr) {
      const char* lWhy = dlerror();
      TDebug::Write(std::string("libsmbclient cannot be loaded: ") + (lWhy != nullptr ? lWhy : "unknown"));
      return nullptr;
    }
    static TSmbClient sCalls;
    const bool lBound =
        Bind(lLibrary, "smbc_new_context", sCalls.new_context) &&
        Bind(lLibrary, "smbc_init_context", sCalls.init_context) &&
        Bind(lLibrary, "smbc_free_context", sCalls.free_context) &&
        Bind(lLibrary, "smbc_setDebug", sCalls.setDebug) &&
        Bind(lLibrary, "smbc_setTimeout", sCalls.setTimeout) &&
        Bind(lLibrary, "smbc_setOptionUseKerberos", sCalls.setOptionUseKerberos) &&
        Bind(lLibrary, "smbc_setOptionFallbackAfterKerberos", sCalls.setOptionFallbackAfterKerberos) &&
        Bind(lLibrary, "smbc_setOptionUseCCache", sCalls.setOptionUseCCache) &&
        Bind(lLibrary, "smbc_setOptionProtocols", sCalls.setOptionProtocols) &&
        Bind(lLibrary, "smbc_setFunctionAuthDataWithContext", sCalls.setFunctionAuthDataWithContext) &&
        Bind(lLibrary, "smbc_getFunctionOpendir", sCalls.getFunctionOpendir) &&
        Bind(lLibrary, "smbc_getFunctionClosedir", sCalls.getFunctionClosedir) &&
        Bind(lLibrary, "smbc_getFunctionReaddir", sCalls.getFunctionReaddir) &&
        Bind(lLibrary, "smbc_getFunctionReaddirPlus2", sCalls.getFunctionReaddirPlus2) &&
        Bind(lLibrary, "smbc_getFunctionStat", sCalls.getFunctionStat) &&
        Bind(lLibrary, "smbc_getFunctionStatVFS", sCalls.getFunctionStatVFS) &&
        Bind(lLibrary, "smbc_getFunctionOpen", sCalls.getFunctionOpen) &&
        Bind(lLibrary, "smbc_getFunctionRead", sCalls.getFunctionRead) &&
        Bind(lLibrary, "smbc_getFunctionLseek", sCalls.getFunctionLseek) &&
        Bind(lLibrary, "smbc_getFunctionFstat", sCalls.getFunctionFstat) &&
        Bind(lLibrary, "smbc_getFunctionClose", sCalls.getFunctionClose) &&
        Bind(lLibrary, "smbc_getFunctionGetxattr", sCalls.getFunctionGetxattr) &&
        Bind(lLibrary, "smbc_getFunctionPurgeCachedServers", sCalls.getFunctionPurgeCachedServers);
    if (!lBound) {
      TDebug::Write("libsmbclient lacks a call the program needs");
      return nullptr;
    }
    return &sCalls;
  }();
  return sClient;
}
