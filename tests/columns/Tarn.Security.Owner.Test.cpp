// Owner names, SID texts, account details and permission texts against a
// fake account database, so that every rule is pinned on every system.
#include "columns/Tarn.Security.Owner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "columns/Tarn.Security.User.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"

namespace {
// A text that does not parse is reported but does not stop the test; the caller then gets whatever
// the parser left in the new id.
TSid Sid(const std::string& pText) {
  TSid lSid;
  EXPECT_TRUE(TSecurityIds::ParseSidText(pText, lSid)) << pText;
  return lSid;
}

// Accounts by SID string, with what each lookup was asked.
class TFakeAccounts : public TAccountDatabase {
 public:
  struct TAccount {
    std::string Name, Domain;
  };
  std::map<std::string, TAccount> Local;                        // SID text → account
  std::map<std::string, std::map<std::string, TAccount>> Servers;  // server → SID text → account
  // These errors apply only when no server is named, and they win over an entry in Local.
  std::map<std::string, uint32_t> SidErrors;                    // SID text → error of the local lookup
  std::map<std::string, TUserInfoRecord> Users;                 // "server|name" → details
  std::string Controller;
  // Each lookup raises its counter before anything else, so failed calls count too. The tests use
  // the differences to tell a cached answer from a fresh one.
  int SidLookups = 0, NameLookups = 0, UserLookups = 0, ControllerLookups = 0;
  std::vector<std::string> NamesAsked;

  bool LookupSid(const std::string& pServer, const TSid& pSid, std::string& pName, std::string& pDomain,
                 TOSError& pError) override {
    ++SidLookups;
    std::string lText = TSecurityIds::FormatSidText(pSid);
    // An injected error comes before the search, which lets a test produce failures other than
    // "not mapped".
    if (pServer.empty() && SidErrors.count(lText)) {
      pError = TOSError{SidErrors[lText], 0};
      return false;
    }
    // An empty server name means the local computer. Asking for an unknown server adds an empty
    // map for it, so the search simply finds nothing.
    const auto& lAccounts = pServer.empty() ? Local : Servers[pServer];
    auto lFound = lAccounts.find(lText);
    if (lFound == lAccounts.end()) {
      // On failure the name and domain are left untouched, and only the error is set.
      pError = TOSError{ERROR_NONE_MAPPED_CODE, 0};
      return false;
    }
    pName = lFound->second.Name;
    pDomain = lFound->second.Domain;
    return true;
  }

  bool LookupName(const std::string& pAccount, TSid& pSid, std::string& pDomain, TOSError& pError) override {
    ++NameLookups;
    // Recorded even when the lookup fails, so a test sees the exact text that reached the
    // database.
    NamesAsked.push_back(pAccount);
    for (const auto& [lText, lAccount] : Local) {
      // An account answers to its bare name and to "domain\name"; without a domain the two are the
      // same. The comparison is case-sensitive, so any change of spelling has to happen before the
      // call.
      std::string lFull = lAccount.Domain.empty() ? lAccount.Name : lAccount.Domain + "\\" + lAccount.Name;
      if (pAccount == lAccount.Name || pAccount == lFull) {
        pSid = Sid(lText);
        pDomain = lAccount.Domain;
        return true;
      }
    }
    pError = TOSError{ERROR_NONE_MAPPED_CODE, 0};
    return false;
  }

  bool ReadUserInfo(const std::string& pServer, const std::string& pUserName, std::string& pFullName,
                    std::string& pComment, TOSError& pError) override {
    ++UserLookups;
    // With an empty server the key starts with the bar, as in "|alice".
    auto lFound = Users.find(pServer + "|" + pUserName);
    if (lFound == Users.end()) {
      pError = TOSError{2221, 0};
      return false;
    }
    pFullName = lFound->second.fFullName;
    pComment = lFound->second.fComment;
    return true;
  }

  // The empty default stands for a network without a controller.
  std::string DomainControllerName() override {
    ++ControllerLookups;
    return Controller;
  }
};

// The clock the caches see. A test moves time by assigning this variable, without waiting.
uint64_t gNow = 1000;
uint64_t FakeTicks() { return gNow; }

// Puts the fake in place with empty caches, and takes it away again.
class OwnerLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The caches are static and may hold entries from earlier tests, which would answer in place
    // of the fake.
    TSidUserCache::ClearForTesting();
    TUserCache::ClearForTesting();
    TAccountDatabase::ReplaceForTesting(&fAccounts);
    gNow = 1000;
    TClock::ReplaceTickSourceForTesting(FakeTicks);
  }
  // The fake is a member of the fixture, so its pointer must be withdrawn before the fixture is
  // destroyed. The caches are emptied as well, so that no invented account reaches another test.
  void TearDown() override {
    TClock::ReplaceTickSourceForTesting(nullptr);
    TAccountDatabase::ReplaceForTesting(nullptr);
    TSidUserCache::ClearForTesting();
    TUserCache::ClearForTesting();
  }
  // The framework builds a new fixture for every test, so the accounts start empty and the
  // counters at zero.
  TFakeAccounts fAccounts;
};
}  // namespace

TEST(SecurityIds, StringAndBinaryFormsRoundTrip) {
  struct TCase {
    const char* Text;
    bool Valid;
    const char* Written;  // how it is written back, when not as given
  };
  // Numbers are checked at their limits: 4294967295 is the largest sub-authority, and one more is
  // refused. An authority that fits 32 bits is written in decimal even when given in hexadecimal,
  // so 0x10 comes back as 16.
  const TCase CASES[] = {
      {"S-1-5-32-544", true, nullptr},
      {"S-1-22-1-0", true, nullptr},
      {"S-1-22-2-4294967295", true, nullptr},
      {"S-1-1-0", true, nullptr},
      {"S-1-5-21-1004336348-1177238915-682003330-512", true, nullptr},
      {"S-1-0x123456789ABC-7", true, nullptr},  // an authority beyond 32 bits is written in hexadecimal
      {"S-1-0x10-7", true, "S-1-16-7"},
      {"s-1-5-18", true, "S-1-5-18"},
      {"S-1-5", true, nullptr},  // no sub-authority at all
      {"S-1-22-1-4294967296", false, nullptr},
      {"S-2-5-32", false, nullptr},
      {"S-1--5", false, nullptr},
      {"S-1-5-", false, nullptr},
      {"S-1-5-x", false, nullptr},
      {"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", false, nullptr},  // more than 15 sub-authorities
      {"", false, nullptr},
  };
  for (const TCase& lCase : CASES) {
    TSid lSid;
    // Stops the test on a wrong verdict, because the checks that follow need a properly parsed id.
    ASSERT_EQ(TSecurityIds::ParseSidText(lCase.Text, lSid), lCase.Valid) << lCase.Text;
    if (!lCase.Valid) continue;
    std::string lWritten = lCase.Written ? lCase.Written : lCase.Text;
    EXPECT_EQ(TSecurityIds::FormatSidText(lSid), lWritten) << lCase.Text;
#ifdef _WIN32
    // Wine's ConvertSidToStringSidW and ConvertStringSidToSidW handle neither
    // authorities beyond 32 bits nor ids without sub-authorities.
    if (lWritten.starts_with("S-1-0x") || lWritten == "S-1-5") continue;
#endif
    // The system's conversions agree with the written rules.
    EXPECT_EQ(TSecurityIds::SidToString(lSid), lWritten) << lCase.Text;
    // Parsing the written text with the system's function must give the very same id as our own
    // parser, which closes the round trip.
    TSid lBySystem;
    ASSERT_TRUE(TSecurityIds::StringToSid(lWritten, lBySystem)) << lCase.Text;
    EXPECT_EQ(lBySystem, lSid) << lCase.Text;
  }
  // The header announces two sub-authorities, which would need 8 + 2 * 4 = 16 bytes, but only 4
  // are there. The formatter must check the length before it reads on.
  EXPECT_EQ(TSecurityIds::FormatSidText(TSid{1, 2, 0, 0}), "") << "a truncated id has no text";
}

TEST(FileSecurity, RightsTextOfConsolidatedRights) {
  struct TCase {
    uint32_t Allowed, Denied;
    const char* Text;
  };
  // Three bits decide the letters: 0x1 is r, 0x2 is w and 0x20 is x. Denied letters come first,
  // then the allowed ones that are not denied, each group in the order r, w, x. So 0x1F01FF with
  // 0x2 denied gives "-w+r+x", and 0x120089 contains only the read bit of the three.
  const TCase CASES[] = {
      {0x1F01FF, 0, "full"},
      {0x1FFFFF, 0, "full"},             // more than every file right is still full
      {0x10000000, 0, "full"},           // generic all
      {0x10000001, 0, "+r"},             // generic all with more bits is not
      {0x1F01FF, 0x2, "-w+r+x"},         // a denied right takes full away
      {0x23, 0, "+r+w+x"},
      {0x21, 0x2, "-w+r+x"},
      {0x1, 0x1, "-r"},                  // denied wins over allowed
      {0, 0x23, "-r-w-x"},
      {0x120089, 0, "+r"},               // only read, write and execute are written
      {0x100000, 0, ""},
      {0, 0, ""},
  };
  for (const TCase& lCase : CASES) {
    EXPECT_EQ(TFileSecurity::RightsText({lCase.Allowed, lCase.Denied}), lCase.Text)
        << std::hex << lCase.Allowed << " " << lCase.Denied;
  }
}

TEST(FileSecurity, PermissionTextCombinesEntriesPerAccount) {
  // The two alice ids differ but share a name, and GHOST has none in the table below. Both are
  // needed for the cases about merging and leaving out accounts.
  const TSid USERS = Sid("S-1-5-32-545"), ADMINS = Sid("S-1-5-32-544"), SYSTEM = Sid("S-1-5-18"),
             EVERYONE = Sid("S-1-1-0"), GHOST = Sid("S-1-5-21-1-2-3-1001"), ALICE = Sid("S-1-5-21-1-2-3-1002"),
             ALICE_TOO = Sid("S-1-5-21-9-9-9-1002");
  const std::vector<std::pair<TSid, std::string>> NAMES = {{USERS, "Users"},   {ADMINS, "Administrators"},
                                                           {SYSTEM, "SYSTEM"}, {EVERYONE, "Everyone"},
                                                           {ALICE, "alice"},   {ALICE_TOO, "alice"}};
  // An empty result means that the account has no name, and its entries are then dropped from the
  // text.
  auto lNameOf = [&](const TSid& pSid) {
    for (const auto& [lSid, lName] : NAMES)
      if (lSid == pSid) return lName;
    return std::string();
  };
  // Each entry holds the account, whether it allows, its rights and whether it is inherited. For
  // Users the filters give three results: all entries allow 0x21 and deny 0x2, the inherited one
  // allows only 0x20, and the own ones allow 0x1 and deny 0x2.
  const TAccessList WINDOWS_FOLDER{true,
                                   {{ADMINS, true, 0x1F01FF, true},
                                    {SYSTEM, true, 0x1F01FF, true},
                                    {USERS, true, 0x1, false},
                                    {USERS, true, 0x20, true},
                                    {USERS, false, 0x2, false}}};
  struct TCase {
    const char* Name;
    TAccessList List;
    TAclInheritance Inheritance;
    // An empty separator selects the default, " | ".
    std::string Separator;
    const char* Text;
  };
  // Three kinds of nothing must stay apart. A missing list gives everyone full access, a list
  // without entries gives nobody any, and a list whose entries are all filtered out gives an empty
  // text. Entries are summed up per name before the text is made, so the order of allow and deny
  // does not matter.
  const TCase CASES[] = {
      {"read and execute by two entries, write denied by a third", WINDOWS_FOLDER, aiAll, "",
       "Administrators: full | SYSTEM: full | Users: -w+r+x"},
      {"inherited entries only", WINDOWS_FOLDER, aiInheritedOnly, "",
       "Administrators: full | SYSTEM: full | Users: +x"},
      {"own entries only", WINDOWS_FOLDER, aiNonInheritedOnly, "", "Users: -w+r"},
      {"a separator of the caller's", WINDOWS_FOLDER, aiAll, ";", "Administrators: full;SYSTEM: full;Users: -w+r+x"},
      {"no list at all", TAccessList{false, {}}, aiAll, "", "Everyone: full"},
      {"no list, whatever the filter", TAccessList{false, {}}, aiInheritedOnly, "", "Everyone: full"},
      {"a list without entries", TAccessList{true, {}}, aiNonInheritedOnly, "", "Everyone: -r-w-x"},
      {"names in ordinal order: upper case first", TAccessList{true, {{ALICE, true, 0x1, false},
                                                                      {USERS, true, 0x1, false},
                                                                      {EVERYONE, true, 0x21, false}}},
       aiAll, "", "Everyone: +r+x | Users: +r | alice: +r"},
      {"an account without a name is left out", TAccessList{true, {{GHOST, true, 0x1F01FF, false},
                                                                   {USERS, true, 0x1, false}}},
       aiAll, "", "Users: +r"},
      {"an account without rights is left out", TAccessList{true, {{USERS, true, 0x100000, false},
                                                                   {SYSTEM, true, 0x1F01FF, false}}},
       aiAll, "", "SYSTEM: full"},
      {"a later allow does not undo an earlier deny", TAccessList{true, {{USERS, false, 0x2, false},
                                                                        {USERS, true, 0x23, false}}},
       aiAll, "", "Users: -w+r+x"},
      {"a later deny takes back what was allowed", TAccessList{true, {{USERS, true, 0x1F01FF, false},
                                                                     {USERS, false, 0x20, false}}},
       aiAll, "", "Users: -x+r+w"},
      {"two SIDs with one name are one account", TAccessList{true, {{ALICE, true, 0x1, false},
                                                                    {ALICE_TOO, true, 0x2, false}}},
       aiAll, "", "alice: +r+w"},
      {"no entry passes the filter", TAccessList{true, {{USERS, true, 0x1, false}}}, aiInheritedOnly, "", ""},
  };
  for (const TCase& lCase : CASES) {
    EXPECT_EQ(TFileSecurity::PermissionText(lCase.List, lCase.Inheritance, lCase.Separator, lNameOf), lCase.Text)
        << lCase.Name;
  }
}

TEST_F(OwnerLookup, AccountsOfSidsAreCachedWithTheirFailures) {
  fAccounts.Local["S-1-5-32-544"] = {"Administrators", "BUILTIN"};
  // This account is absent from Local, so only a path on that server can lead to its name.
  fAccounts.Servers["fileserver"]["S-1-5-21-7-7-7-1005"] = {"svc", "FILESERVER"};
  // The one error in this test that must not be cached; the access error below is remembered like
  // an unknown account.
  fAccounts.SidErrors["S-1-5-21-8-8-8-1"] = ERROR_INVALID_PARAMETER_CODE;
  fAccounts.SidErrors["S-1-5-21-8-8-8-2"] = ERROR_ACCESS_DENIED_CODE;
  struct TCase {
    const char* Sid;
    std::string Path;
    const char* Name;
    uint32_t LastError;
    // Tells whether a second identical lookup is answered without asking the database again.
    bool Cached;
  };
  const TCase CASES[] = {
      {"S-1-5-32-544", "", "Administrators", 0, true},
      {"S-1-5-21-1-2-3-1001", "", "S-1-5-21-1-2-3-1001", ERROR_NONE_MAPPED_CODE, true},  // a deleted account
      {"S-1-5-21-7-7-7-1005", "//fileserver/share/a.txt", "svc", 0, true},  // known to the file's server only
      {"S-1-5-21-7-7-7-1006", "//fileserver/share/a.txt", "S-1-5-21-7-7-7-1006", ERROR_NONE_MAPPED_CODE, true},
      {"S-1-5-21-8-8-8-1", "", "S-1-5-21-8-8-8-1", ERROR_INVALID_PARAMETER_CODE, false},
      // A lookup that failed names the account by its SID, never by an error's text.
      {"S-1-5-21-8-8-8-2", "", "S-1-5-21-8-8-8-2", ERROR_ACCESS_DENIED_CODE, true},
  };
  for (const TCase& lCase : CASES) {
    std::string lPath = lCase.Path;
#ifdef _WIN32
    // The table is written with slashes; on Windows a server path needs backslashes to be
    // recognised as one.
    std::replace(lPath.begin(), lPath.end(), '/', '\\');
#endif
    std::string lExpected = lCase.Name ? lCase.Name : SystemErrorMessage(lCase.LastError);
    int lAsked = fAccounts.SidLookups;
    // Plants a value that no case expects. A successful lookup therefore has to reset the last
    // error to 0, and a failed one has to set its own code.
    SetLastOSError(12345);
    EXPECT_EQ(TSID2Username::Lookup(Sid(lCase.Sid), lPath).Name, lExpected) << lCase.Sid;
    EXPECT_EQ(GetLastOSError(), lCase.LastError) << lCase.Sid;
    // Only "more than before" is required, since a path on a server may cost more than one lookup.
    EXPECT_GT(fAccounts.SidLookups, lAsked) << lCase.Sid;
    lAsked = fAccounts.SidLookups;
    EXPECT_EQ(TSID2Username::Lookup(Sid(lCase.Sid), lPath).Name, lExpected) << lCase.Sid << " again";
    // Both directions are checked: a cached answer must cause no further lookup, and an uncached
    // one must cause at least one.
    EXPECT_EQ(fAccounts.SidLookups == lAsked, lCase.Cached) << lCase.Sid << " again";
  }
}

TEST_F(OwnerLookup, SidsOfAccountNames) {
  fAccounts.Local["S-1-5-32-544"] = {"Administrators", "BUILTIN"};
  fAccounts.Local["S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"] = {"TrustedInstaller",
                                                                                       "NT SERVICE"};
  // Without a domain this account can be found by its bare name only.
  fAccounts.Local["S-1-5-21-1-2-3-1002"] = {"alice", ""};
  struct TCase {
    const char* Name;
    const char* Sid;
    const char* Asked;  // what the system is asked; nullptr when it is not
  };
  // The order of the rows matters, as the repeated names expect the cache filled by the row
  // before. The lower-case "trustedinstaller" would not match in the fake, so it is found only if
  // the full service name is asked instead. For a SID given as a name the system is asked first,
  // and the text is parsed only after that fails.
  const TCase CASES[] = {
      {"alice", "S-1-5-21-1-2-3-1002", "alice"},
      {"alice", "S-1-5-21-1-2-3-1002", nullptr},  // from the cache
      {"BUILTIN\\Administrators", "S-1-5-32-544", "BUILTIN\\Administrators"},
      {"BUILTIN\\Administrators", "S-1-5-32-544", nullptr},
      {"trustedinstaller", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
       "NT SERVICE\\TrustedInstaller"},
      // A SID written as a name (the owner text of a deleted account).
      {"S-1-5-21-4-4-4-1001", "S-1-5-21-4-4-4-1001", "S-1-5-21-4-4-4-1001"},
      {"S-1-5-x", "", "S-1-5-x"},
      {"nobody-here", "", "nobody-here"},
  };
  for (const TCase& lCase : CASES) {
    // Cleared for each row, so the list shows only what this one request asked.
    fAccounts.NamesAsked.clear();
    EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(lCase.Name), lCase.Sid) << lCase.Name;
    std::vector<std::string> lExpected;
    if (lCase.Asked) lExpected.push_back(lCase.Asked);
    EXPECT_EQ(fAccounts.NamesAsked, lExpected) << lCase.Name;
  }
}

TEST_F(OwnerLookup, FullNamesAndCommentsComeFromTheControllerAndLiveFiveMinutes) {
  fAccounts.Controller = "\\\\dc1";
  // The key contains the server exactly as the controller lookup returns it, with both leading
  // backslashes.
  fAccounts.Users["\\\\dc1|alice"] = {"Alice Liddell", "Wonderland, room 7"};
  fAccounts.Users["\\\\dc1|bob"] = {"", ""};
  struct TStep {
    uint64_t Now;
    const char* Name;
    const char* FullName;
    const char* Comment;
    // True when the pair of requests for this step must reach the database, which then happens
    // once and not twice.
    bool Asked;
  };
  // An entry lives less than 300000 ticks. The one stored at 1000 is still used at 300999 and has
  // expired at 301000. In the second step the fake has no user "ALICE", so the right answer can
  // only come from the cache.
  const TStep STEPS[] = {
      {1000, "CORP\\alice", "Alice Liddell", "Wonderland, room 7", true},  // the part after the backslash is asked
      {2000, "corp\\ALICE", "Alice Liddell", "Wonderland, room 7", false},  // case does not matter to the cache
      {1000 + 299999, "CORP\\alice", "Alice Liddell", "Wonderland, room 7", false},
      {1000 + 300000, "CORP\\alice", "Alice Liddell", "Wonderland, room 7", true},  // expired
      {400000, "bob", "bob", "", true},           // no full name: the account name
      {400001, "carol", "carol", "", true},       // unknown: empty details, kept as well
      {400002, "carol", "carol", "", false},
  };
  for (const TStep& lStep : STEPS) {
    // The time is set before the requests, and the steps only move forward.
    gNow = lStep.Now;
    int lAsked = fAccounts.UserLookups;
    EXPECT_EQ(TUser::GetUserFullName(lStep.Name), lStep.FullName) << lStep.Name << " at " << lStep.Now;
    // Must be served by the record the full-name request has just stored; a second lookup would
    // break the count below.
    EXPECT_EQ(TUser::GetUserComment(lStep.Name), lStep.Comment) << lStep.Name << " at " << lStep.Now;
    EXPECT_EQ(fAccounts.UserLookups - lAsked, lStep.Asked ? 1 : 0) << lStep.Name << " at " << lStep.Now;
  }
  // Three different users were looked up, and one of them twice, so the controller's name must be
  // kept separately from the user details.
  EXPECT_EQ(fAccounts.ControllerLookups, 1) << "the domain controller is asked once";
}

TEST_F(OwnerLookup, WithoutControllerTheLocalComputerIsAsked) {
  // No controller is set here, so the details are filed under the empty server name, which stands
  // for the local computer.
  fAccounts.Users["|alice"] = {"Alice Liddell", ""};
  EXPECT_EQ(TUser::GetUserFullName("alice"), "Alice Liddell");
  EXPECT_EQ(TUser::GetUserComment("alice"), "");
}
