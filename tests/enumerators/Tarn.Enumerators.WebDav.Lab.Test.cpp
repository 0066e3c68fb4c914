// WebDAV and FTP folders read from real servers in the network lab, in this
// process: its thread joins the lab's network for each case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "enumerators/Tarn.Enumerators.Base.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Logins.h"
#include "support/Tarn.NetworkLab.Web.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Sets an environment variable for the scope, and puts back what was there.
class TScopedEnv {
 public:
  // An empty pValue removes the variable for the scope, which is not the same as setting it to an
  // empty string.
  TScopedEnv(const char* pName, const std::optional<std::string>& pValue) : fName(pName) {
    // The old value is copied into a string before the change, because the pointer from getenv may
    // no longer hold after setenv or unsetenv.
    if (const char* lOld = std::getenv(pName)) fOld = lOld;
    if (pValue) setenv(pName, pValue->c_str(), 1);
    else unsetenv(pName);
  }
  // A variable that did not exist on entry is removed again, not left behind empty, so code that
  // tests for its presence sees the state from before.
  ~TScopedEnv() {
    if (fOld) setenv(fName.c_str(), fOld->c_str(), 1);
    else unsetenv(fName.c_str());
  }

 private:
  std::string fName;
  std::optional<std::string> fOld;
};

// Every item below pEnumerator as "path|size|attributes", the path relative
// to the listed folder; a folder that cannot be read adds "path|error N".
void Walk(IHierarchicalEnumerator& pEnumerator, const std::string& pPrefix, std::set<std::string>& pLines) {
  // Each level catches its own error, so a folder that fails ends its own listing while the loop
  // of the folder above goes on. The prefix is empty at the top, which gives "|error 3" there and
  // "secret/|error 5" one level down.
  try {
    while (pEnumerator.Next()) {
      const std::string lPath = pPrefix + pEnumerator.GetObjectName();
      // The line goes in before the descent, so an unreadable folder still shows as an item:
      // "secret|0|16" stands beside "secret/|error 5". The set makes the server's listing order
      // irrelevant.
      pLines.insert(lPath + "|" + std::to_string(pEnumerator.GetPlainSize()) + "|" +
                    std::to_string(pEnumerator.GetAttributes()));
      if (auto lChild = pEnumerator.GetChildHierarchicalEnumerator()) Walk(*lChild, lPath + "/", pLines);
    }
  } catch (const EOSError& lError) {
    pLines.insert(pPrefix + "|error " + std::to_string(lError.Code()));
  }
}

// Builds a new enumerator for the URL on each call, so one test can list the same URL again after
// changing the login or the environment.
std::set<std::string> WalkUrl(const std::string& pUrl) {
  RegisterEnumeratorClasses();
  std::set<std::string> lLines;
  auto lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(pUrl, {});
  Walk(*lEnumerator, "", lLines);
  return lLines;
}

// Logins are static state of the process, so they are cleared on both sides of a test: before it
// against what other tests left, after it so that no lab login reaches them.
class NetworkLabWebDav : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first, since the next steps dereference fLab. A skip in SetUp keeps the test
    // body from running, but TearDown still runs.
    NETWORK_LAB_OR_SKIP(fLab);
    std::string lError;
    ASSERT_TRUE(StartWebServer(*fLab, lError)) << lError;
    TServerLogins::ClearForTesting();
  }
  void TearDown() override { TServerLogins::ClearForTesting(); }
  TNetworkLab* fLab = nullptr;
};

// The last field holds attribute bits: 2 marks the hidden file, 16 a folder. The folder "secret"
// is listed by its parent, yet reading it without a login gives error 5.
const std::set<std::string> ROOT_LINES = {
    ".hidden|1|2",   "a b.txt|5|0",      "\xC3\xA9.txt|1|0", "dir|0|16",
    "dir/inner.txt|6|0", "secret|0|16", "secret/|error 5"};

TEST_F(NetworkLabWebDav, FoldersOfEachServerForm) {
  struct TCase {
    const char* Url;
    bool WithCertificate;
    std::set<std::string> Lines;
  };
  // The URLs vary in scheme, port, address family and final slash. "/dir" and "/dir/" list the
  // same single file, and its path is relative to the listed folder, hence "inner.txt" and not
  // "dir/inner.txt".
  const TCase CASES[] = {
      {"http://127.0.0.1/", false, ROOT_LINES},
      {"https://127.0.0.1/", true, ROOT_LINES},
      {"http://127.0.0.1:8080/dir", false, {"inner.txt|6|0"}},
      {"http://[::1]:8080/dir/", false, {"inner.txt|6|0"}},
      {"http://127.0.0.1:8080/secret/", false, {"|error 5"}},
      {"http://127.0.0.1/nosuch/", false, {"|error 3"}},
      // The system's store does not know the lab's certificate.
      {"https://127.0.0.1/dir/", false, {"|error 31"}},
      {"http://127.0.0.1:9/", false, {"|error 53"}},
  };
  TLabNetworkScope lScope(*fLab);
  // Stops the test before any URL is asked: outside the lab's network the loopback addresses would
  // reach whatever listens on this machine.
  ASSERT_TRUE(lScope.Entered());
  for (const TCase& lCase : CASES) {
    // Both variables are set inside the loop, so they are restored before the next case and the
    // lab's certificate counts for one URL at a time.
    TScopedEnv lCertificates("SSL_CERT_FILE",
                             lCase.WithCertificate ? std::optional(WebCertificateFile(*fLab)) : std::nullopt);
    // Removed in every case, so that a certificate folder inherited from the caller's environment
    // cannot change the outcome.
    TScopedEnv lCertificateDir("SSL_CERT_DIR", std::nullopt);
    EXPECT_EQ(WalkUrl(lCase.Url), lCase.Lines) << lCase.Url;
  }
}

TEST_F(NetworkLabWebDav, LoginsAndItemProperties) {
  TLabNetworkScope lScope(*fLab);
  ASSERT_TRUE(lScope.Entered());
  // The wrong password comes first on purpose: the second Choose for the same host has to replace
  // it, and the refusal must not stick to later requests.
  TServerLogins::Choose("127.0.0.1", TServerLogins::FromAccount(LAB_USER, "wrong"));
  EXPECT_EQ(WalkUrl("http://127.0.0.1:8080/secret/"), std::set<std::string>{"|error 5"});
  TServerLogins::Choose("127.0.0.1", TServerLogins::FromAccount(LAB_USER, LAB_PASSWORD));
  EXPECT_EQ(WalkUrl("http://127.0.0.1:8080/secret/"), std::set<std::string>{"s.txt|1|0"});

  RegisterEnumeratorClasses();
  auto lRoot = THierarchicalEnumeratorFactory::CreateForPath("http://127.0.0.1/", {});
  bool lSeen = false;
  while (lRoot->Next()) {
    if (lRoot->GetObjectName() != "a b.txt") continue;
    // The two checks below run just for the matching name. Without this flag the test would pass
    // if the file were not listed.
    lSeen = true;
    EXPECT_EQ(lRoot->GetLastChangeDate(), UnixTimeToFileTime(LAB_FILE_TIME, 0));
    // The full path is in UNC form, where a server's root appears as DavWWWRoot, and the blank is
    // not percent-encoded.
    EXPECT_EQ(lRoot->GetFullPath(), "//127.0.0.1/DavWWWRoot/a b.txt");
  }
  EXPECT_TRUE(lSeen);
}

class NetworkLabFtp : public ::testing::Test {
 protected:
  void SetUp() override {
    NETWORK_LAB_OR_SKIP(fLab);
    std::string lError;
    ASSERT_TRUE(StartFtpServers(*fLab, lError)) << lError;
    TServerLogins::ClearForTesting();
  }
  void TearDown() override { TServerLogins::ClearForTesting(); }
  TNetworkLab* fLab = nullptr;
};

TEST_F(NetworkLabFtp, AnonymousNetrcAndChosenLogins) {
  TTempDir lHome;
  // The entry names the machine without a port, and the cases below use it for the server on port
  // 2121.
  WriteFile(lHome / ".netrc", std::string("machine 127.0.0.1 login ") + LAB_USER + " password " + LAB_PASSWORD + "\n");
  // A home without a .netrc, so that the file of the user who runs the tests has no influence.
  TTempDir lEmptyHome;
  const std::set<std::string> PUB = {"a b.txt|5|0", "\xC3\xA9.txt|1|0", "sub|0|16", "sub/x.txt|3|0"};
  struct TCase {
    const char* Url;
    // Points at the path held by one of the two temporary folders above, which are declared first
    // and so outlive the table.
    const std::string* Home;
    std::set<std::string> Lines;
  };
  // Port 2121 is asked twice with the same URL: the empty home gives error 5, the home with the
  // .netrc gives the listing. HOME alone makes the difference.
  const TCase CASES[] = {
      {"ftp://127.0.0.1/pub", &lEmptyHome.Path(), PUB},
      {"ftp://127.0.0.1/nosuch/", &lEmptyHome.Path(), {"|error 3"}},
      {"ftp://127.0.0.1:2121/pub/", &lEmptyHome.Path(), {"|error 5"}},
      {"ftp://127.0.0.1:2121/pub/", &lHome.Path(), PUB},
      {"ftp://127.0.0.1:9/", &lEmptyHome.Path(), {"|error 53"}},
  };
  TLabNetworkScope lScope(*fLab);
  ASSERT_TRUE(lScope.Entered());
  for (const TCase& lCase : CASES) {
    TScopedEnv lHomeVariable("HOME", *lCase.Home);
    EXPECT_EQ(WalkUrl(lCase.Url), lCase.Lines) << lCase.Url << " with HOME " << *lCase.Home;
  }
  // A login chosen for the server stands before ~/.netrc.
  TScopedEnv lHomeVariable("HOME", lEmptyHome.Path());
  // HOME is the empty folder at this point, so the URL that gave error 5 in the table can succeed
  // through the chosen login alone.
  TServerLogins::Choose("127.0.0.1", TServerLogins::FromAccount(LAB_USER, LAB_PASSWORD));
  EXPECT_EQ(WalkUrl("ftp://127.0.0.1:2121/pub/"), PUB);

  // Logins are kept per host: the anonymous server on port 21 refuses it.
  TServerLogins::ClearForTesting();
  RegisterEnumeratorClasses();
  auto lPub = THierarchicalEnumeratorFactory::CreateForPath("ftp://127.0.0.1/pub/", {});
  // The expected date is cut down to the start of its UTC day by taking off the seconds since
  // midnight: a time of 90000 would become 90000 - 3600 = 86400.
  while (lPub->Next())
    if (lPub->GetObjectName() == "a b.txt") {
      // The listing gives the day only for a file older than half a year.
      EXPECT_EQ(lPub->GetLastChangeDate(), UnixTimeToFileTime(LAB_FILE_TIME - LAB_FILE_TIME % 86400, 0));
      // Unlike a WebDAV item, an FTP item keeps the URL form, with the blank decoded.
      EXPECT_EQ(lPub->GetFullPath(), "ftp://127.0.0.1/pub/a b.txt");
    }
}
}  // namespace
