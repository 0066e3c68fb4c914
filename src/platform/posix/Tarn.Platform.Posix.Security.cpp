// Owners and access lists of files on Linux: the owner uid, and the POSIX
// access list (libacl), whose base entries are the mode bits when the file
// has no extended list. Users and groups get the ids Samba gives them:
// S-1-22-1-<uid> and S-1-22-2-<gid>; "others" is Everyone (S-1-1-0).
#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/Tarn.Platform.Security.h"
#include "platform/Tarn.Platform.Http.h"
#include "platform/posix/Tarn.Platform.Posix.h"
#include "platform/posix/Tarn.Platform.Posix.Smb.h"

namespace {
constexpr uint64_t UNIX_AUTHORITY = 22;
constexpr uint32_t UNIX_USER = 1;
constexpr uint32_t UNIX_GROUP = 2;
constexpr uint64_t WORLD_AUTHORITY = 1;
constexpr uint32_t NERR_USER_NOT_FOUND = 2221;
const char* const EVERYONE = "Everyone";
const char* const GROUP_SUFFIX = " (group)";

TSid UserSid(uint32_t pUid) { return TSecurityIds::BuildSid(UNIX_AUTHORITY, {UNIX_USER, pUid}); }
TSid GroupSid(uint32_t pGid) { return TSecurityIds::BuildSid(UNIX_AUTHORITY, {UNIX_GROUP, pGid}); }
TSid EveryoneSid() { return TSecurityIds::BuildSid(WORLD_AUTHORITY, {0}); }

// The authority and sub-authorities of a well-formed id.
bool SplitSid(const TSid& pSid, uint64_t& pAuthority, std::vector<uint32_t>& pSubs) {
  if (!TSecurityIds::IsValidSid(pSid)) return false;
  pAuthority = 0;
  for (size_t i = 2; i < 8; ++i) pAuthority = (pAuthority << 8) | pSid[i];
  pSubs.clear();
  for (size_t i = 0; i < pSid[1]; ++i) {
    const uint8_t* lSub = pSid.data() + 8 + 4 * i;
    pSubs.push_back(static_cast<uint32_t>(lSub[0]) | static_cast<uint32_t>(lSub[1]) << 8 |
                    static_cast<uint32_t>(lSub[2]) << 16 | static_cast<uint32_t>(lSub[3]) << 24);
  }
  return true;
}

// Calls one of the reentrant user-database readers with a buffer that grows
// while it is too small. True when an entry was found.
template <typename TEntry, typename TCall>
bool ReadDatabase(TEntry& pEntry, std::vector<char>& pBuffer, TCall pCall) {
  pBuffer.resize(4096);
  for (;;) {
    TEntry* lResult = nullptr;
    int lError = pCall(&pEntry, pBuffer.data(), pBuffer.size(), &lResult);
    if (lError == ERANGE && pBuffer.size() < (1u << 20)) {
      pBuffer.resize(pBuffer.size() * 2);
      continue;
    }
    return lError == 0 && lResult != nullptr;
  }
}

bool UserNameOf(uint32_t pUid, std::string& pName) {
  passwd lEntry;
  std::vector<char> lBuffer;
  if (!ReadDatabase(lEntry, lBuffer, [&](passwd* e, char* b, size_t n, passwd** r) {
        return getpwuid_r(static_cast<uid_t>(pUid), e, b, n, r);
      }))
    return false;
  pName = lEntry.pw_name;
  return true;
}

bool GroupNameOf(uint32_t pGid, std::string& pName) {
  group lEntry;
  std::vector<char> lBuffer;
  if (!ReadDatabase(lEntry, lBuffer, [&](group* e, char* b, size_t n, group** r) {
        return getgrgid_r(static_cast<gid_t>(pGid), e, b, n, r);
      }))
    return false;
  pName = lEntry.gr_name;
  return true;
}

bool UserExists(const std::string& pName) {
  passwd lEntry;
  std::vector<char> lBuffer;
  return ReadDatabase(lEntry, lBuffer, [&](passwd* e, char* b, size_t n, passwd** r) {
    return getpwnam_r(pName.c_str(), e, b, n, r);
  });
}

bool IsAllDigits(std::string_view pText);

// The id of the group named pName, or written as its number.
bool GroupIdOf(const std::string& pName, uint32_t& pGid) {
  group lEntry;
  std::vector<char> lBuffer;
  if (ReadDatabase(lEntry, lBuffer, [&](group* e, char* b, size_t n, group** r) {
        return getgrnam_r(pName.c_str(), e, b, n, r);
      })) {
    pGid = static_cast<uint32_t>(lEntry.gr_gid);
    return true;
  }
  if (!IsAllDigits(pName) || std::stoull(pName) > UINT32_MAX) return false;
  pGid = static_cast<uint32_t>(std::stoull(pName));
  return true;
}

// The text of a group in owners and permission lists: its name, as a user's
// is. A user and a group may share a name ("alice" and the group "alice")
// and a group without an account is shown by its number, as such a user is;
// those groups are told apart by a suffix, so that each text names one
// account and the rights of the two are never summed under one name.
std::string GroupText(uint32_t pGid) {
  std::string lName;
  if (!GroupNameOf(pGid, lName)) return std::to_string(pGid) + GROUP_SUFFIX;
  return UserExists(lName) ? lName + GROUP_SUFFIX : lName;
}

bool IsAllDigits(std::string_view pText) {
  if (pText.empty() || pText.size() > 10) return false;
  for (char c : pText)
    if (c < '0' || c > '9') return false;
  return true;
}

bool SameTextAscii(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i) {
    char a = pLeft[i], b = pRight[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

uint32_t AccessBits(acl_permset_t pPermissions) {
  uint32_t lBits = 0;
  if (acl_get_perm(pPermissions, ACL_READ) == 1) lBits |= ACCESS_READ_DATA;
  if (acl_get_perm(pPermissions, ACL_WRITE) == 1) lBits |= ACCESS_WRITE_DATA;
  if (acl_get_perm(pPermissions, ACL_EXECUTE) == 1) lBits |= ACCESS_EXECUTE;
  return lBits;
}

constexpr uint32_t RWX = ACCESS_READ_DATA | ACCESS_WRITE_DATA | ACCESS_EXECUTE;

// The entries of one POSIX list. Named users, the owning group and named
// groups are limited by the list's mask: what the mask takes away from an
// entry becomes a denied entry of the same account after it.
void AppendEntries(acl_t pAcl, uint32_t pOwner, uint32_t pGroup, bool pInherited, TAccessList& pList) {
  uint32_t lMask = RWX;
  bool lHasMask = false;
  acl_entry_t lEntry;
  for (int lWhich = ACL_FIRST_ENTRY; acl_get_entry(pAcl, lWhich, &lEntry) == 1; lWhich = ACL_NEXT_ENTRY) {
    acl_tag_t lTag;
    acl_permset_t lPermissions;
    if (acl_get_tag_type(lEntry, &lTag) == 0 && lTag == ACL_MASK && acl_get_permset(lEntry, &lPermissions) == 0) {
      lMask = AccessBits(lPermissions);
      lHasMask = true;
    }
  }
  for (int lWhich = ACL_FIRST_ENTRY; acl_get_entry(pAcl, lWhich, &lEntry) == 1; lWhich = ACL_NEXT_ENTRY) {
    acl_tag_t lTag;
    acl_permset_t lPermissions;
    if (acl_get_tag_type(lEntry, &lTag) != 0 || acl_get_permset(lEntry, &lPermissions) != 0) continue;
    uint32_t lBits = AccessBits(lPermissions);
    TSid lAccount;
    bool lMasked = false;
    switch (lTag) {
      case ACL_USER_OBJ:
        lAccount = UserSid(pOwner);
        // The owner with every right may do everything, as full control.
        if (lBits == RWX) lBits = ACCESS_FILE_ALL;
        break;
      case ACL_USER: case ACL_GROUP: {
        void* lQualifier = acl_get_qualifier(lEntry);
        if (lQualifier == nullptr) continue;
        uint32_t lId = lTag == ACL_USER ? static_cast<uint32_t>(*static_cast<uid_t*>(lQualifier))
                                        : static_cast<uint32_t>(*static_cast<gid_t*>(lQualifier));
        acl_free(lQualifier);
        lAccount = lTag == ACL_USER ? UserSid(lId) : GroupSid(lId);
        lMasked = true;
        break;
      }
      case ACL_GROUP_OBJ:
        lAccount = GroupSid(pGroup);
        lMasked = true;
        break;
      case ACL_OTHER: lAccount = EveryoneSid(); break;
      default: continue;  // the mask itself
    }
    pList.Entries.push_back(TAccessEntry{lAccount, true, lBits, pInherited});
    if (lMasked && lHasMask && (lBits & ~lMask) != 0)
      pList.Entries.push_back(TAccessEntry{lAccount, false, lBits & ~lMask, pInherited});
  }
}
}  // namespace

std::string TSecurityIds::SidToString(const TSid& pSid) { return FormatSidText(pSid); }

bool TSecurityIds::StringToSid(const std::string& pText, TSid& pSid) { return ParseSidText(pText, pSid); }

const TSid& TSecurityIds::AdministratorsSid() {
  static const TSid sRoot = UserSid(0);
  return sRoot;
}

namespace {
// The accounts that owners on shares were reported with, by id in string
// form: the server names them with the owner, and is not asked again.
struct TRemoteAccounts {
  std::mutex Lock;
  std::map<std::string, std::pair<std::string, std::string>> Names;  // id -> domain, name
};

TRemoteAccounts& RemoteAccounts() {
  static TRemoteAccounts sAccounts;
  return sAccounts;
}

bool ReadShareOwner(const std::string& pPath, TSid& pOwner, TOSError& pError) {
  std::string lSidText, lAccount;
  if (!TSmbFiles::Owner(pPath, lSidText, lAccount, pError)) return false;
  if (!TSecurityIds::ParseSidText(lSidText, pOwner)) {
    pError = TOSError{ERROR_INVALID_PARAMETER_CODE, 0};
    return false;
  }
  // "DOMAIN\name"; an id the server could not name comes back as the id.
  if (!lAccount.empty() && lAccount != lSidText) {
    size_t lBackslash = lAccount.find('\\');
    std::string lDomain = lBackslash == std::string::npos ? std::string() : lAccount.substr(0, lBackslash);
    std::string lName = lBackslash == std::string::npos ? lAccount : lAccount.substr(lBackslash + 1);
    std::lock_guard<std::mutex> lLock(RemoteAccounts().Lock);
    RemoteAccounts().Names[TSecurityIds::FormatSidText(pOwner)] = {lDomain, lName};
  }
  return true;
}

bool FindRemoteAccount(const TSid& pSid, std::string& pName, std::string& pDomain) {
  std::lock_guard<std::mutex> lLock(RemoteAccounts().Lock);
  auto lFound = RemoteAccounts().Names.find(TSecurityIds::FormatSidText(pSid));
  if (lFound == RemoteAccounts().Names.end()) return false;
  pDomain = lFound->second.first;
  pName = lFound->second.second;
  return true;
}
}  // namespace

bool TFileSecurityReader::ReadOwner(const std::string& pPath, TSid& pOwner, TOSError& pError) {
  if (TSmbFiles::IsSharePath(pPath) && !TWebDavPaths::IsWebDavUncPath(pPath))
    return ReadShareOwner(pPath, pOwner, pError);
  TPathAt lAt(pPath);
  struct stat lStatus;
  if (!lAt.IsOpen() || fstatat(lAt.DirFd(), lAt.Name(), &lStatus, AT_SYMLINK_NOFOLLOW) != 0) {
    pError = ErrnoToOSError(errno);
    return false;
  }
  pOwner = UserSid(static_cast<uint32_t>(lStatus.st_uid));
  return true;
}

bool TFileSecurityReader::ReadAccessList(const std::string& pPath, TAccessList& pList, TOSError& pError) {
  // The item's own list, as its owner is its own: a link (whether it leads
  // anywhere or not) has no list, and its mode bits, which the system
  // never checks, are the list.
  TPathAt lAt(pPath);
  struct stat lStatus;
  if (!lAt.IsOpen() || fstatat(lAt.DirFd(), lAt.Name(), &lStatus, AT_SYMLINK_NOFOLLOW) != 0) {
    pError = ErrnoToOSError(errno);
    return false;
  }
  pList = TAccessList();
  acl_t lAccess = S_ISLNK(lStatus.st_mode) ? acl_from_mode(lStatus.st_mode)
                                           : acl_get_file(lAt.Path().c_str(), ACL_TYPE_ACCESS);
  // A file system without lists: the mode bits are the list.
  if (lAccess == nullptr && (errno == ENOTSUP || errno == EOPNOTSUPP)) lAccess = acl_from_mode(lStatus.st_mode);
  if (lAccess == nullptr) {
    pError = ErrnoToOSError(errno);
    return false;
  }
  AppendEntries(lAccess, lStatus.st_uid, lStatus.st_gid, false, pList);
  acl_free(lAccess);
  // A folder's default list is what its children inherit; its entries count
  // as the inherited ones.
  if (S_ISDIR(lStatus.st_mode)) {
    acl_t lDefault = acl_get_file(lAt.Path().c_str(), ACL_TYPE_DEFAULT);
    if (lDefault != nullptr) {
      AppendEntries(lDefault, lStatus.st_uid, lStatus.st_gid, true, pList);
      acl_free(lDefault);
    }
  }
  return true;
}

namespace {
class TPosixAccountDatabase : public TAccountDatabase {
 public:
  bool LookupSid(const std::string& pServer, const TSid& pSid, std::string& pName, std::string& pDomain,
                 TOSError& pError) override {
    uint64_t lAuthority;
    std::vector<uint32_t> lSubs;
    if (!SplitSid(pSid, lAuthority, lSubs)) {
      pError = TOSError{ERROR_INVALID_PARAMETER_CODE, 0};
      return false;
    }
    pDomain.clear();
    // Remote servers are not asked: their accounts come with the owner
    // names a share reports itself.
    if (FindRemoteAccount(pSid, pName, pDomain)) return true;
    if (pServer.empty()) {
      if (lAuthority == WORLD_AUTHORITY && lSubs.size() == 1 && lSubs[0] == 0) {
        pName = EVERYONE;
        return true;
      }
      if (lAuthority == UNIX_AUTHORITY && lSubs.size() == 2 && lSubs[0] == UNIX_USER) {
        // An id without an account is shown by its number.
        if (!UserNameOf(lSubs[1], pName)) pName = std::to_string(lSubs[1]);
        return true;
      }
      if (lAuthority == UNIX_AUTHORITY && lSubs.size() == 2 && lSubs[0] == UNIX_GROUP) {
        pName = GroupText(lSubs[1]);
        return true;
      }
    }
    pError = TOSError{ERROR_NONE_MAPPED_CODE, 0};
    return false;
  }

  bool LookupName(const std::string& pAccount, TSid& pSid, std::string& pDomain, TOSError& pError) override {
    size_t lBackslash = pAccount.find('\\');
    std::string lName = lBackslash == std::string::npos ? pAccount : pAccount.substr(lBackslash + 1);
    pDomain.clear();
    // The text of a group that shares its name with a user, or has none.
    if (lName.ends_with(GROUP_SUFFIX)) {
      std::string lGroup = lName.substr(0, lName.size() - std::string_view(GROUP_SUFFIX).size());
      uint32_t lGid;
      if (GroupIdOf(lGroup, lGid) && GroupText(lGid) == lName) {
        pSid = GroupSid(lGid);
        return true;
      }
    }
    if (SameTextAscii(lName, EVERYONE)) {
      pSid = EveryoneSid();
      return true;
    }
    {
      passwd lEntry;
      std::vector<char> lBuffer;
      if (ReadDatabase(lEntry, lBuffer, [&](passwd* e, char* b, size_t n, passwd** r) {
            return getpwnam_r(lName.c_str(), e, b, n, r);
          })) {
        pSid = UserSid(static_cast<uint32_t>(lEntry.pw_uid));
        return true;
      }
    }
    {
      group lEntry;
      std::vector<char> lBuffer;
      if (ReadDatabase(lEntry, lBuffer, [&](group* e, char* b, size_t n, group** r) {
            return getgrnam_r(lName.c_str(), e, b, n, r);
          })) {
        pSid = GroupSid(static_cast<uint32_t>(lEntry.gr_gid));
        return true;
      }
    }
    // The owner text of a uid without an account is its number.
    if (IsAllDigits(lName) && std::stoull(lName) <= UINT32_MAX) {
      pSid = UserSid(static_cast<uint32_t>(std::stoull(lName)));
      return true;
    }
    pError = TOSError{ERROR_NONE_MAPPED_CODE, 0};
    return false;
  }

  bool ReadUserInfo(const std::string& pServer, const std::string& pUserName, std::string& pFullName,
                    std::string& pComment, TOSError& pError) override {
    pFullName.clear();
    pComment.clear();
    passwd lEntry;
    std::vector<char> lBuffer;
    if (!pServer.empty() || !ReadDatabase(lEntry, lBuffer, [&](passwd* e, char* b, size_t n, passwd** r) {
          return getpwnam_r(pUserName.c_str(), e, b, n, r);
        })) {
      pError = TOSError{NERR_USER_NOT_FOUND, 0};
      return false;
    }
    // GECOS: the full name, then office, telephones and the rest, comma-separated.
    std::string lGecos = lEntry.pw_gecos ? lEntry.pw_gecos : "";
    size_t lComma = lGecos.find(',');
    pFullName = lGecos.substr(0, lComma);
    if (lComma != std::string::npos) pComment = lGecos.substr(lComma + 1);
    return true;
  }

  // Linux computers have no domain controller of their own.
  std::string DomainControllerName() override { return std::string(); }
};
}  // namespace

TAccountDatabase& TAccountDatabase::System() {
  static TPosixAccountDatabase sDatabase;
  return sDatabase;
}
