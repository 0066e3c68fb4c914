// SMB shares: the network path form, the shares of a server, and the
// connection to a share with the login chosen for its server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"

// Windows numbers of the network errors.
enum : uint32_t {
  ERROR_BAD_NETPATH_CODE = 53,
  ERROR_BAD_NET_NAME_CODE = 67,
};

// One share of a server, as the server describes it.
struct TShareInfo {
  std::string Name;
  uint32_t Type = 0;  // 0 disk, 1 print queue, 2 device, 3 IPC (the Windows share types)
  std::string Comment;
  std::string LocalPath;  // the folder on the server (detailed listings only)
};

namespace TSmb {
// Splits a network path "//server/share/rest" (either delimiter) into its
// server, share and the rest (without a leading delimiter). False when the
// path is no network path with a server and a share.
bool SplitSharePath(const std::string& pPath, std::string& pServer, std::string& pShare,
                    std::string& pRest);
// True for a path that names a share or a place on one.
bool IsSharePath(const std::string& pPath);

// The shares of pServer ("server", without delimiters), in the server's
// order. The detailed listing (with local paths) is asked first where the
// system has one; when it fails, pDetailedError says why and the plain one
// is read. False with pError set when the shares cannot be read.
bool ListShares(const std::string& pServer, std::vector<TShareInfo>& pShares, TOSError& pDetailedError,
                TOSError& pError);

// Connects to pShare on pServer at once, with the login chosen for the
// server (as guest without one). 0 on success, 1326 when the server refuses
// the login, otherwise the error's number.
uint32_t Connect(const std::string& pServer, const std::string& pShare);
}  // namespace TSmb
