// Owners and permissions of files as texts: the owner's account name and
// SID, and the permission text of the access list, with the process-wide
// cache of SID-to-account answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Tarn.Platform.Security.h"

// An account as the system names it. The program writes Name alone.
struct TLogonName {
  std::string Name;
  std::string Domain;
};

// The process-wide map from SID to account. Entries never expire; the map
// holds its own copies of the SIDs. Safe to use from several threads.
class TSidUserCache {
 public:
  static bool Find(const TSid& pSid, TLogonName& pAccount);
  // The SID stored with the account pName in pDomain (compared exactly).
  static bool FindByAccount(const std::string& pName, const std::string& pDomain, TSid& pSid);
  static void Store(const TSid& pSid, const TLogonName& pAccount);
  static void ClearForTesting();
};

class TSID2Username {
 public:
  // The account of pSid. pPath, when it names a server (a UNC path), is the
  // server asked when the local system knows no account for the SID. An
  // unknown SID, or one whose lookup failed, is answered by its string
  // form. The last error is left as the lookup set it.
  static TLogonName Lookup(const TSid& pSid, const std::string& pPath = std::string());
  // The SID of the account pUserName ("name" or "domain\name") in string
  // form; empty when it cannot be resolved.
  static std::string GetSidAsStringFromUsername(const std::string& pUserName);
};

// The owner of the file or folder at pPath: the error code (0 on success) and
// the SID in pOwner (empty when none came back). When access is denied or
// the file is in use (5, 32), pOwner is the administrators SID and the code
// is still returned.
uint32_t GetOwnerSid(const std::string& pPath, TSid& pOwner);
// The owner's account name; empty for a network root or a bare server name.
// Raises EOSError when the owner cannot be read.
std::string GetOwnerName(const std::string& pPath);
// The owner's SID in string form; empty when the owner cannot be read.
std::string GetOwnerSidText(const std::string& pPath);

// Which access entries a permission text shows.
enum TAclInheritance { aiAll, aiInheritedOnly, aiNonInheritedOnly };

// The rights of one account summed over its entries.
struct TConsolidatedAccessControlRight {
  uint32_t AccessAllowedRights = 0;
  uint32_t AccessDeniedRights = 0;
};

class TFileSecurity {
 public:
  // The permission text of the file or folder at pFullPath: each account
  // with its rights, "name: rights", in ascending ordinal order of the
  // names, joined by pSeparator (" | " when it is empty). Raises EOSError
  // when the access list cannot be read.
  static std::string GetPermissions(const std::string& pFullPath, TAclInheritance pInheritance,
                                    const std::string& pSeparator = std::string());
  // The permission text of pList, the account of each entry named by
  // pAccountText (an entry whose account text is empty is skipped).
  static std::string PermissionText(const TAccessList& pList, TAclInheritance pInheritance,
                                    const std::string& pSeparator,
                                    const std::function<std::string(const TSid&)>& pAccountText);
  // "full", or the denied rights ("-r", "-w", "-x") followed by the allowed
  // ones ("+r", "+w", "+x"); empty when there are none.
  static std::string RightsText(const TConsolidatedAccessControlRight& pRights);
};
