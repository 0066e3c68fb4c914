// Owners, access lists and accounts: read the owner and the access list of a
// file, turn an account id (SID) into a name and back, read an account's
// full name and comment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"

// A security identifier in its binary form (revision, count, 48-bit
// authority, 32-bit sub-authorities). Two ids are equal when their bytes are.
using TSid = std::vector<uint8_t>;

// Access rights in the Windows bits that the permission texts use.
enum : uint32_t {
  ACCESS_READ_DATA = 0x1,
  ACCESS_WRITE_DATA = 0x2,
  ACCESS_EXECUTE = 0x20,
  ACCESS_FILE_ALL = 0x1F01FF,
  ACCESS_GENERIC_ALL = 0x10000000,
};

// Error numbers of the account lookups.
enum : uint32_t {
  ERROR_SHARING_VIOLATION_CODE = 32,
  ERROR_NONE_MAPPED_CODE = 1332,
};

// One access-allowed or access-denied entry of an access list.
struct TAccessEntry {
  TSid Account;
  bool Allowed = true;
  uint32_t Mask = 0;
  bool Inherited = false;
};

// The access list of a file: none at all (everyone may do everything), or
// its entries in list order (possibly none: nobody may do anything).
struct TAccessList {
  bool Present = true;
  std::vector<TAccessEntry> Entries;
};

namespace TSecurityIds {
// The id built from an authority and sub-authorities: BuildSid(5, {32, 544})
// is S-1-5-32-544.
TSid BuildSid(uint64_t pAuthority, const std::vector<uint32_t>& pSubAuthorities);
// Whether pSid is a well-formed id (revision 1, length matching the count).
bool IsValidSid(const TSid& pSid);
// The standard string form ("S-1-5-32-544"), by the system; empty for a
// malformed id.
std::string SidToString(const TSid& pSid);
// The id of a string form, by the system; false when pText is not one.
bool StringToSid(const std::string& pText, TSid& pSid);
// The same two by the rules written down for them, without the system: the
// authority in decimal below 2^32 and in hexadecimal ("0x...") above.
std::string FormatSidText(const TSid& pSid);
bool ParseSidText(const std::string& pText, TSid& pSid);
// The id that stands for the administrators: the builtin Administrators
// group on Windows, root on Linux (S-1-22-1-0).
const TSid& AdministratorsSid();
}  // namespace TSecurityIds

namespace TFileSecurityReader {
// The owner of the file or folder at pPath. False with pError set when it
// cannot be read.
bool ReadOwner(const std::string& pPath, TSid& pOwner, TOSError& pError);
// The access list of the file or folder at pPath. On POSIX a symbolic link is
// not followed, as for its owner: its list is its mode bits. False with
// pError set when it cannot be read.
bool ReadAccessList(const std::string& pPath, TAccessList& pList, TOSError& pError);
}  // namespace TFileSecurityReader

// The system's account database. The program uses System(); tests put a fake
// in its place.
class TAccountDatabase {
 public:
  virtual ~TAccountDatabase() = default;
  // The account (name and domain) of pSid, asked of pServer ("" is the local
  // system). False with pError set (1332 when no account has that id).
  virtual bool LookupSid(const std::string& pServer, const TSid& pSid, std::string& pName,
                         std::string& pDomain, TOSError& pError) = 0;
  // The id and the domain of the account pAccount ("name" or "domain\name").
  // False with pError set (1332 when there is no such account).
  virtual bool LookupName(const std::string& pAccount, TSid& pSid, std::string& pDomain,
                          TOSError& pError) = 0;
  // The full name and the comment of the user pUserName, asked of pServer
  // ("" is the local system). False with pError set.
  virtual bool ReadUserInfo(const std::string& pServer, const std::string& pUserName,
                            std::string& pFullName, std::string& pComment, TOSError& pError) = 0;
  // The domain controller of this computer's domain; empty when there is none.
  virtual std::string DomainControllerName() = 0;

  // The database in use: the system's, or the one a test put in its place.
  static TAccountDatabase& Current();
  // Puts pDatabase in the system's place; nullptr goes back to the system's.
  static void ReplaceForTesting(TAccountDatabase* pDatabase);
  // The system's database.
  static TAccountDatabase& System();
};
