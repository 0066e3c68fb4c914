// libsmbclient, loaded when a share is first used. It brings about a hundred
// libraries with it, which cost every run tens of milliseconds and over ten
// megabytes when linked in; a listing of local folders does not pay for it.
#pragma once

#include <libsmbclient.h>

// The library's calls that the program makes, under their own names.
struct TSmbClient {
  decltype(&::smbc_new_context) new_context;
  decltype(&::smbc_init_context) init_context;
  decltype(&::smbc_free_context) free_context;
  decltype(&::smbc_setDebug) setDebug;
  decltype(&::smbc_setTimeout) setTimeout;
  decltype(&::smbc_setOptionUseKerberos) setOptionUseKerberos;
  decltype(&::smbc_setOptionFallbackAfterKerberos) setOptionFallbackAfterKerberos;
  decltype(&::smbc_setOptionUseCCache) setOptionUseCCache;
  decltype(&::smbc_setOptionProtocols) setOptionProtocols;
  decltype(&::smbc_setFunctionAuthDataWithContext) setFunctionAuthDataWithContext;
  decltype(&::smbc_getFunctionOpendir) getFunctionOpendir;
  decltype(&::smbc_getFunctionClosedir) getFunctionClosedir;
  decltype(&::smbc_getFunctionReaddir) getFunctionReaddir;
  decltype(&::smbc_getFunctionReaddirPlus) getFunctionReaddirPlus;
  decltype(&::smbc_getFunctionReaddirPlus2) getFunctionReaddirPlus2;
  decltype(&::smbc_getFunctionStat) getFunctionStat;
  decltype(&::smbc_getFunctionStatVFS) getFunctionStatVFS;
  decltype(&::smbc_getFunctionOpen) getFunctionOpen;
  decltype(&::smbc_getFunctionRead) getFunctionRead;
  decltype(&::smbc_getFunctionLseek) getFunctionLseek;
  decltype(&::smbc_getFunctionFstat) getFunctionFstat;
  decltype(&::smbc_getFunctionClose) getFunctionClose;
  decltype(&::smbc_getFunctionGetxattr) getFunctionGetxattr;
  decltype(&::smbc_getFunctionPurgeCachedServers) getFunctionPurgeCachedServers;

  // The library, loaded on the first call; nullptr when it is not installed
  // (every share then is one that cannot be reached).
  static const TSmbClient* Load();
  // The library once Load has answered it: a context exists only then.
  static const TSmbClient& Loaded() { return *Load(); }
};
