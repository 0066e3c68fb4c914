// WebDAV URLs turned into the UNC form, the FTP enumerator's acceptance, and
// the factory's choice for WebDAV and FTP paths. No server is asked.
#include "enumerators/Tarn.Enumerators.WebDav.h"

#include <gtest/gtest.h>

#include "enumerators/Tarn.Enumerators.Filter.h"
#include "enumerators/Tarn.Enumerators.Ftp.h"
#include "support/Tarn.TestSupport.h"

namespace {
struct TUrlCase {
  const char* Url;
  const char* Unc;  // POSIX form; nullptr when the class declines the URL
};

constexpr TUrlCase URL_CASES[] = {
    {"https://server/share/dir", "//server@SSL/share/dir"},
    {"http://server:8080", "//server@8080/DavWWWRoot/"},
    {"http://server:8080/", "//server@8080/DavWWWRoot/"},
    {"http://server//", "//server/DavWWWRoot/"},
    {"http://server:80/share", "//server/share"},
    {"https://server:443/", "//server@SSL/DavWWWRoot/"},
    {"https://server:80/x/", "//server@SSL@80/x/"},
    {"http://server:443/x", "//server@443/x"},
    {"https://server:8443/a%20b/%C3%A9", "//server@SSL@8443/a b/\xC3\xA9"},
    {"HTTP://Server/x?q=1#part", "//Server/x"},
    {"http://user:pw@host/x", "//host/x"},
    {"http://[::1]/", "//--1.ipv6-literal.net/DavWWWRoot/"},
    {"http://[::1]:8080/d", "//--1.ipv6-literal.net@8080/d"},
    {"https://[fe80::1%25eth0]/d", "//fe80--1seth0.ipv6-literal.net@SSL/d"},
    {"http://[fe80::1%4]:81/", "//fe80--1s4.ipv6-literal.net@81/DavWWWRoot/"},
    {"http://[2001:db8::ffff:10.0.0.1]/", "//2001-db8--ffff-10.0.0.1.ipv6-literal.net/DavWWWRoot/"},
    {"ftp://server/x", nullptr},
    {"/local/folder", nullptr},
    {"http:/server/x", nullptr},
    {"http://", nullptr},
    {"http://[::1/x", nullptr},
    {"http://[zz::1]/", nullptr},
    {"http://[1::2::3]/", nullptr},
    {"http://server:99999/", nullptr},
    {"http://server:8o/", nullptr},
};

TEST(WebDavEnumerator, UrlsBecomeUncPathsOrAreDeclined) {
  for (const TUrlCase& lCase : URL_CASES) {
    auto lUnc = TWebDavEnumerator::UrlToUnc(lCase.Url);
    // A declined URL has to be refused by both entry points, so that the factory can offer it to
    // another class.
    if (lCase.Unc == nullptr) {
      EXPECT_FALSE(lUnc) << lCase.Url << " gave " << lUnc.value_or("");
      EXPECT_FALSE(TWebDavEnumerator::CreateForPath(lCase.Url, {})) << lCase.Url;
    } else {
      // Must be an ASSERT, since the next line dereferences the result; a failure here ends the
      // whole table, not just this case.
      ASSERT_TRUE(lUnc) << lCase.Url;
      EXPECT_EQ(*lUnc, NativePath(lCase.Unc)) << lCase.Url;
    }
  }
}

// Registration has to come before the factory is asked. The casts then tell which class it chose,
// as a cast to another class gives null.
TEST(WebDavEnumerator, FactoryRoutesWebDavAndFtpPaths) {
  RegisterEnumeratorClasses();
  // A URL goes to the WebDAV class, which enumerates its UNC form.
  auto lDav = THierarchicalEnumeratorFactory::CreateForPath("https://server:8443/dav/dir", {});
  auto lDavEnumerator = std::dynamic_pointer_cast<TWebDavEnumerator>(lDav);
  ASSERT_TRUE(lDavEnumerator);
  EXPECT_EQ(lDavEnumerator->GetEnumeratedPath(), NativePath("//server@SSL@8443/dav/dir"));
  EXPECT_EQ(lDavEnumerator->ProtocolPrefix(), "webdav:");
  // A plain URL's folder is searched with the server marked as a WebDAV
  // one, so that it is not taken for a file share.
  auto lPlain = std::dynamic_pointer_cast<TWebDavEnumerator>(
      THierarchicalEnumeratorFactory::CreateForPath("http://server/dav/", {}));
  ASSERT_TRUE(lPlain);
  EXPECT_EQ(lPlain->GetAPIPath(), NativePath("//server@80/dav/*"));
  auto lMarked = std::dynamic_pointer_cast<TWebDavEnumerator>(
      THierarchicalEnumeratorFactory::CreateForPath("http://server:8080/", {}));
  ASSERT_TRUE(lMarked);
  // A server that already carries a port is marked enough: no second marker is added.
  EXPECT_EQ(lMarked->GetAPIPath(), NativePath("//server@8080/DavWWWRoot/*"));
  // WebDAV UNC paths given directly are no paths for the native enumerator.
  for (const char* lPath : {"//server@SSL/dav", "//server@8080/dav", "//server/DavWWWRoot/x"}) {
    auto lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(NativePath(lPath), {});
    EXPECT_FALSE(std::dynamic_pointer_cast<TNTApiEnumerator>(lEnumerator)) << lPath;
    // The second cast shows that an enumerator was created at all; the check above would also hold
    // for null.
    EXPECT_TRUE(std::dynamic_pointer_cast<TCustomFileSystemEnumerator>(lEnumerator)) << lPath;
  }
  auto lFtp = THierarchicalEnumeratorFactory::CreateForPath("ftp://server/pub/a%20b", {});
  ASSERT_TRUE(std::dynamic_pointer_cast<TFtpEnumerator>(lFtp));
  // The path is decoded ("%20" to a blank) and gets a final slash, but stays a URL.
  EXPECT_EQ(std::dynamic_pointer_cast<TFtpEnumerator>(lFtp)->GetEnumeratedPath(), "ftp://server/pub/a b/");
  // An FTP URL without a host is declined, and so is a scheme that merely begins like a known one.
  EXPECT_FALSE(TFtpEnumerator::CreateForPath("ftp:///pub", {}));
  EXPECT_FALSE(TFtpEnumerator::CreateForPath("ftps-x://server/", {}));
}
TEST(WebDavEnumerator, UrlsSplitOffTheirWildcardPath) {
  struct TCase {
    const char* Url;
    const char* Enumerated;
    const char* Wildcard;
  };
  constexpr TCase CASES[] = {
      {"http://server/dav/*.txt", "http://server/dav/", "*.txt"},
      {"https://server/a/2*/*.log", "https://server/a/", "2*/*.log"},
      {"ftp://server/*", "ftp://server/", "*"},
      {"http://server/dav/*.txt?x=1#f", "http://server/dav/", "*.txt"},
      // A "?" begins the query; a "*" there is no wildcard.
      {"http://server/dav/x?q=*", "http://server/dav/x?q=*", ""},
      {"http://server/dav/", "http://server/dav/", ""},
      {"http://ser*ver/", "http://ser*ver/", ""},
  };
  for (const TCase& lCase : CASES) {
    std::string lWildcard;
    EXPECT_EQ(THierarchicalEnumeratorFactory::SplitWildcardPart(lCase.Url, lWildcard), lCase.Enumerated) << lCase.Url;
    EXPECT_EQ(lWildcard, lCase.Wildcard) << lCase.Url;
  }
  RegisterEnumeratorClasses();
  auto lFiltered = THierarchicalEnumeratorFactory::CreateForPath("http://server/dav/*.txt", {});
  // With a wildcard in the URL the factory returns the filtering enumerator instead of the bare
  // WebDAV one.
  EXPECT_TRUE(std::dynamic_pointer_cast<TFileFilterEnumerator>(lFiltered));
}
}  // namespace
