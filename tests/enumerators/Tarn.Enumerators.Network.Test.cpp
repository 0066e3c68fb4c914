#include "enumerators/Tarn.Enumerators.Network.h"

#include <gtest/gtest.h>

#include "platform/Tarn.Platform.Smb.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Keeps order and repeats, so a wrong sequence or an address given twice fails the comparison.
std::vector<std::string> Names(IHierarchicalEnumerator& pEnumerator) {
  std::vector<std::string> lNames;
  while (pEnumerator.Next()) lNames.push_back(pEnumerator.GetObjectName());
  return lNames;
}

std::vector<std::string> Addresses(const std::string& pPrefix, int pFrom, int pTo) {
  std::vector<std::string> lAddresses;
  // Both ends are included: 10 to 19 gives ten addresses.
  for (int i = pFrom; i <= pTo; ++i) lAddresses.push_back(pPrefix + std::to_string(i));
  return lAddresses;
}
}  // namespace

TEST(IpV4ClassCNetEnumerator, MasksSelectTheAddressesTwoTo254InOrder) {
  // The list for the mask 2*: the star also stands for no digit, which gives 2, then 20 to 29,
  // then 200 to 254. Numeric order happens to be kept by adding the three blocks one after the
  // other.
  std::vector<std::string> lTwenties = Addresses("10.0.0.", 2, 2);
  for (const std::string& lAddress : Addresses("10.0.0.", 20, 29)) lTwenties.push_back(lAddress);
  for (const std::string& lAddress : Addresses("10.0.0.", 200, 254)) lTwenties.push_back(lAddress);
  struct TCase {
    std::string Network;
    std::vector<std::string> Expected;
  };
  // "?" is exactly one digit and "*" any number of them, within 2 to 254. So "25?" stops at 254,
  // "?" starts at 2, and "3*;4?" joins two masks: 3, 30 to 39 and 40 to 49, since 300 and above
  // are out of range.
  const TCase CASES[] = {
      {"192.168.1.1?", Addresses("192.168.1.", 10, 19)},
      {"192.168.1.*", Addresses("192.168.1.", 2, 254)},
      {"//192.168.1.25?/", Addresses("192.168.1.", 250, 254)},
      {"\\\\10.0.0.2*", lTwenties},
      {"10.0.0.?", Addresses("10.0.0.", 2, 9)},
      {"10.0.0.3*;4?", [] {
         std::vector<std::string> lList = Addresses("10.0.0.", 3, 3);
         for (int i = 30; i <= 49; ++i) lList.push_back("10.0.0." + std::to_string(i));
         return lList;
       }()},
  };
  for (const TCase& lCase : CASES) {
    TIpV4ClassCNetEnumerator lEnumerator(lCase.Network, THierarchicalEnumeratorOptions::Empty());
    EXPECT_EQ(Names(lEnumerator), lCase.Expected) << lCase.Network;
    // The end resets: a second pass gives the same.
    EXPECT_EQ(Names(lEnumerator), lCase.Expected) << lCase.Network;
  }
}

TEST(IpV4ClassCNetEnumerator, ComputersAreFoldersWithTheirSharesBelow) {
  auto lShared = std::make_shared<TIpV4ClassCNetEnumerator>("//192.168.1.1?", THierarchicalEnumeratorOptions::Empty());
  TIpV4ClassCNetEnumerator& lEnumerator = *lShared;
  ASSERT_TRUE(lEnumerator.Next());
  EXPECT_EQ(lEnumerator.GetEnumeratedPath(), NativePath("//192.168.1.1?"));
  // Without its mask the full path is that of the current computer; the first address that fits
  // "1?" is 10.
  EXPECT_EQ(lEnumerator.GetFullPath(), NativePath("//192.168.1.10"));
  EXPECT_EQ(lEnumerator.GetAttributes(), FILE_ATTRIBUTE_DIRECTORY_BIT);
  EXPECT_TRUE(lEnumerator.IsFolder());
  EXPECT_EQ(lEnumerator.ProtocolPrefix(), "file:");
  // The cast gives null for an enumerator of another class, so the next check covers the type as
  // well as the existence of the child.
  auto lShares = std::dynamic_pointer_cast<TShareEnumerator>(lEnumerator.GetChildHierarchicalEnumerator());
  ASSERT_NE(lShares, nullptr);
  EXPECT_EQ(lShares->GetEnumeratedPath(), NativePath("//192.168.1.10"));
}

TEST(NetworkEnumerators, FactoryTakesRangesAndBareServers) {
  RegisterEnumeratorClasses();
  const auto lOptions = THierarchicalEnumeratorOptions::Empty();
  struct TCase {
    std::string Path;
    bool Range, Server;
  };
  // Both casts are checked for each path, so a range must not come back as a server, nor a server
  // as a range. A plain address without wildcards counts as a server.
  const TCase CASES[] = {
      {"192.168.1.*", true, false},        {NativePath("//192.168.1.1?"), true, false},
      {NativePath("//server"), false, true}, {NativePath("//server/"), false, true},
      {NativePath("//10.1.2.3"), false, true},
  };
  for (const TCase& lCase : CASES) {
    IHierarchicalEnumeratorPtr lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(lCase.Path, lOptions);
    EXPECT_EQ(std::dynamic_pointer_cast<TIpV4ClassCNetEnumerator>(lEnumerator) != nullptr, lCase.Range)
        << lCase.Path;
    EXPECT_EQ(std::dynamic_pointer_cast<TShareEnumerator>(lEnumerator) != nullptr, lCase.Server) << lCase.Path;
  }
  // Neither a range without wildcards nor a share is theirs.
  for (const std::string& lPath : {std::string("192.168.1.300*"), std::string("1.2.3.4?5")})
    EXPECT_EQ(TIpV4ClassCNetEnumerator::CreateForPath(lPath, lOptions), nullptr) << lPath;
  // A path that goes on to a share, a server name with a wildcard and a path without a server are
  // each refused with null, not with an exception.
  for (const std::string& lPath : {NativePath("//server/share"), NativePath("//ser*ver"), std::string("//")})
    EXPECT_EQ(TShareEnumerator::CreateForPath(lPath, lOptions), nullptr) << lPath;
}

TEST(ShareEnumerator, ServerNameGetsTwoDelimitersAndMayNotBeEmpty) {
  const auto lOptions = THierarchicalEnumeratorOptions::Empty();
  EXPECT_THROW(TShareEnumerator("", lOptions), EArgumentNilException);
  EXPECT_EQ(TShareEnumerator("fileserver", lOptions).GetEnumeratedPath(), NativePath("//fileserver"));
  // Delimiters that are already there are not doubled: both spellings give the same path.
  EXPECT_EQ(TShareEnumerator(NativePath("//fileserver"), lOptions).GetEnumeratedPath(), NativePath("//fileserver"));
}

TEST(SmbPaths, SharePathsSplitIntoServerShareAndRest) {
  struct TCase {
    std::string Path;
    bool IsShare;
    std::string Server, Share, Rest;
  };
  // Either kind of slash separates the parts, and the rest keeps the kind it came with. One
  // trailing slash is dropped, so "x/" gives "x". Refused are paths without a share, with one or
  // three leading slashes, and with "?" in place of the server.
  const TCase CASES[] = {
      {"//srv/pub", true, "srv", "pub", ""},
      {"//srv/pub/", true, "srv", "pub", ""},
      {"\\\\srv\\pub\\a\\b.txt", true, "srv", "pub", "a\\b.txt"},
      {"//127.0.0.1/hid$/x/", true, "127.0.0.1", "hid$", "x"},
      {"//srv", false, "", "", ""},
      {"//srv/", false, "", "", ""},
      {"///srv/pub", false, "", "", ""},
      {"/srv/pub", false, "", "", ""},
      {"//?/C:/x", false, "", "", ""},
  };
  for (const TCase& lCase : CASES) {
    std::string lServer, lShare, lRest;
    EXPECT_EQ(TSmb::SplitSharePath(lCase.Path, lServer, lShare, lRest), lCase.IsShare) << lCase.Path;
    EXPECT_EQ(TSmb::IsSharePath(lCase.Path), lCase.IsShare) << lCase.Path;
    // The three parts are looked at only after a successful split; for a refused path the test
    // makes no demand on them.
    if (!lCase.IsShare) continue;
    EXPECT_EQ(lServer, lCase.Server) << lCase.Path;
    EXPECT_EQ(lShare, lCase.Share) << lCase.Path;
    EXPECT_EQ(lRest, lCase.Rest) << lCase.Path;
  }
}
