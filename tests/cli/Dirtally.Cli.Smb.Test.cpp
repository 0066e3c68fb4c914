// Shares of the lab's smbd read over SMB: listings, digests, logins, the
// share list, IPv4 ranges and the errors of missing shares and servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.NetworkLab.Samba.h"
#include "support/Tarn.NetworkLab.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Runs the command-line program against folders that the lab's smbd serves and checks its output,
// error text and exit status. Tests that use the lab first obtain it through the macro, which also
// starts smbd, then run the program inside it and compare the split output lines with what they
// wrote to disk. The share and its fixture folder are state common to these tests, so a test that
// stops the server has to start it again. The last test uses no lab and runs in an empty network
// namespace instead.
const std::string BOM = "\xEF\xBB\xBF";
const std::string ABC_MD5 = "900150983cd24fb0d6963f7d28e17f72";
const std::string WINE_REASON = "Wine has no SMB client, and its netapi32 has no Samba backend";

std::vector<std::string> Lines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  // A byte order mark left in place would stick to the first line, and a comparison with a plain
  // expected line would fail.
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  return SplitCrLf(lOut);
}

std::vector<std::string> SortedLines(const TRunResult& pResult) {
  std::vector<std::string> lLines = Lines(pResult);
  // The order in which a server returns entries need not match that of a local folder, so listings
  // are compared as sorted lines.
  std::sort(lLines.begin(), lLines.end());
  return lLines;
}

// The lab with smbd running, or a skip.
#define SAMBA_LAB_OR_SKIP(pLab)                                        \
  do {                                                                 \
    SKIP_ON_WINDOWS_TARGET(WINE_REASON);                               \
    NETWORK_LAB_OR_SKIP(pLab);                                         \
    std::string lSambaError_;                                          \
    ASSERT_TRUE(TSambaLab::Start(*pLab, lSambaError_)) << lSambaError_; \
  } while (0)

TRunResult RunInLab(const TNetworkLab& pLab, const std::vector<std::string>& pArguments) {
  TRunOptions lOptions;
  lOptions.Prefix = pLab.Prefix();
  return TCliTarget::Run(pArguments, lOptions);
}

// A fixture folder on the share pub, made once per process.
std::string Fixture(const TNetworkLab& pLab) {
  const std::string lFolder = TSambaLab::PubFolder(pLab) + "/fixture";
  // The flag is set only after the last step, and later calls return the path without rewriting
  // files or times.
  static bool sMade = false;
  if (!sMade) {
    WriteFile(lFolder + "/a.txt", "hello\n");
    WriteFile(lFolder + "/.dot", "x");
    WriteFile(lFolder + "/sub/abc.bin", "abc");
    WriteFile(lFolder + "/sub/deeper/empty");
    // Times are set after the contents, since writing a file would move its last change to now.
    // 1577934245 is 2020-01-02 03:04:05 UTC.
    SetTimes(lFolder + "/a.txt", 1577934245, 1577934245);
    SetTimes(lFolder + "/.dot", 1600000000, 1600000000);
    SetTimes(lFolder + "/sub/abc.bin", 1500000000, 1500000000);
    sMade = true;
  }
  return lFolder;
}
}  // namespace

TEST(CliSmb, ShareListingEqualsTheFolderItServes) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  const std::string lFolder = Fixture(*lLab);
  const std::vector<std::string> lColumns = {"/NOHEADER", "/USECOLUMNS", "NAME,SIZE,LASTCHANGE,Attributes"};
  std::vector<std::string> lArguments = lColumns;
  lArguments.push_back("//127.0.0.1/pub/fixture");
  TRunResult lShared = RunInLab(*lLab, lArguments);
  EXPECT_EQ(lShared.ExitStatus, 0) << lShared.Err;
  lArguments = lColumns;
  lArguments.push_back(lFolder);
  // The reference run has no lab prefix and reads the same folder straight from disk. It must
  // succeed, because both share listings are measured against it.
  TRunResult lLocal = TCliTarget::Run(lArguments);
  ASSERT_EQ(lLocal.ExitStatus, 0) << lLocal.Err;
  EXPECT_EQ(SortedLines(lShared), SortedLines(lLocal)) << lShared.Out << "\n" << lLocal.Out;
  // Equal listings could still share a mistake, so one row is checked against known values:
  // "hello\n" is 6 bytes, and the time is the one the fixture set.
  EXPECT_NE(lShared.Out.find("\"a.txt\",6," + TCliTarget::UtcText(1577934245)), std::string::npos) << lShared.Out;
  // The server marks the dot file hidden.
  TRunResult lHidden = RunInLab(*lLab, {"/NOHEADER", "/USECOLUMNS", "NAME", "/A", "H", "//127.0.0.1/pub/fixture"});
  EXPECT_EQ(Lines(lHidden), std::vector<std::string>{"\".dot\""}) << lHidden.Out << lHidden.Err;
  // The classic enumerator reads the same listing.
  lArguments = lColumns;
  lArguments.push_back("/UseLegacyEnumerator");
  lArguments.push_back("True");
  lArguments.push_back("//127.0.0.1/pub/fixture");
  TRunResult lClassic = RunInLab(*lLab, lArguments);
  EXPECT_EQ(lClassic.ExitStatus, 0) << lClassic.Err;
  EXPECT_EQ(SortedLines(lClassic), SortedLines(lLocal)) << lClassic.Out;
}

TEST(CliSmb, DigestsAreReadOverTheShare) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  Fixture(*lLab);
  for (const std::string& lRoot : {std::string("//127.0.0.1/pub/fixture/sub")}) {
    TRunResult lResult = RunInLab(*lLab, {"/NOHEADER", "/USECOLUMNS", "NAME", "/MD5", lRoot});
    EXPECT_EQ(lResult.ExitStatus, 0) << lRoot << "\n" << lResult.Err;
    const std::vector<std::string> lLines = Lines(lResult);
    // The line is searched for rather than expected alone, because the walk also goes down into
    // deeper, which holds an empty file.
    EXPECT_NE(std::find(lLines.begin(), lLines.end(), "\"abc.bin\",\"" + ABC_MD5 + "\""), lLines.end())
        << lRoot << "\n" << lResult.Out;
  }
}

// The server names the owner of each file: the account the test wrote it
// as, as the server maps it.
TEST(CliSmb, OwnersAreTheServersAccounts) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  Fixture(*lLab);
  TRunResult lResult =
      RunInLab(*lLab, {"/NOHEADER", "/USECOLUMNS", "NAME,OWNER", "//127.0.0.1/pub/fixture/sub"});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  const std::vector<std::string> lLines = Lines(lResult);
  // Stops the test here on an empty list, as front() on an empty vector is undefined.
  ASSERT_FALSE(lLines.empty()) << lResult.Out;
  const std::string& lLine = lLines.front();
  EXPECT_EQ(lLine, "\"abc.bin\",\"root\"");
}

TEST(CliSmb, AFolderOfManyLongNamesIsReadCompletely) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  const std::string lFolder = TSambaLab::PubFolder(*lLab) + "/many";
  std::set<std::string> lExpected;
  for (int i = 0; i < 3000; ++i) {
    // Each name is 192 to 195 characters long, so the 3000 names come to more than 580,000
    // characters, far more than a short listing would exercise.
    std::string lName = "entry-" + std::to_string(i) + "-" + std::string(180, 'n') + ".dat";
    lExpected.insert("\"" + lName + "\"");
    WriteFile(lFolder + "/" + lName);
  }
  TRunResult lResult = RunInLab(*lLab, {"/NOHEADER", "/USECOLUMNS", "NAME", "//127.0.0.1/pub/many"});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  const std::vector<std::string> lLines = Lines(lResult);
  // The set comparison alone would hide an entry listed twice: 3001 lines with one repeat still
  // make the right set, but fail this count.
  EXPECT_EQ(lLines.size(), lExpected.size());
  EXPECT_EQ(std::set<std::string>(lLines.begin(), lLines.end()), lExpected);
}

TEST(CliSmb, LoginsDecideWhetherAShareThatNeedsOneIsListed) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  struct TCase {
    std::vector<std::string> Login;
    int ExitCode;
  };
  // No login and a wrong password must both end in code 5; the right password works with the bare
  // user name and with the domain in front.
  const TCase CASES[] = {
      {{}, 5},
      {{"/USERNAME", "root", "/PASSWORD", "wrong-password"}, 5},
      {{"/USERNAME", "root", "/PASSWORD", TSambaLab::PASSWORD}, 0},
      {{"/USERNAME", std::string(TSambaLab::DOMAIN) + "\\root", "/PASSWORD", TSambaLab::PASSWORD}, 0},
  };
  for (const TCase& lCase : CASES) {
    std::vector<std::string> lArguments = lCase.Login;
    for (const char* lArgument : {"/NOHEADER", "/USECOLUMNS", "NAME", "//127.0.0.1/secret"})
      lArguments.push_back(lArgument);
    TRunResult lResult = RunInLab(*lLab, lArguments);
    // Indexes 1 and 3 are the values after /USERNAME and /PASSWORD; the empty login has neither,
    // so it is tested first.
    const std::string lLogin = lCase.Login.empty() ? "(none)" : lCase.Login[1] + " " + lCase.Login[3];
    // Code 0 is compared as it is, while 5 is first turned into the status the target gives for a
    // failed item.
    EXPECT_EQ(lResult.ExitStatus, lCase.ExitCode == 0 ? 0 : TCliTarget::ItemFailureStatus(lCase.ExitCode)) << lLogin << "\n" << lResult.Err;
    if (lCase.ExitCode == 0) {
      EXPECT_EQ(Lines(lResult), std::vector<std::string>{"\"s.txt\""}) << lLogin;
    } else {
      EXPECT_NE(lResult.Err.find("Caught Error EOSError: Permission denied Path: //127.0.0.1/secret"),
                std::string::npos)
          << lLogin << "\n" << lResult.Err;
    }
  }
}

TEST(CliSmb, MissingSharesFoldersAndServersGiveTheirErrorsAndTheWalkGoesOn) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  Fixture(*lLab);
  TRunResult lResult = RunInLab(*lLab, {"/NOHEADER", "/USECOLUMNS", "NAME", "//127.0.0.1/nosuch",
                                        "//127.0.0.1/pub/fixture/sub"});
  // The status stays 3 although the second path is listed: a later success does not clear the
  // earlier error.
  EXPECT_EQ(lResult.ExitStatus, 3) << lResult.Err;
  EXPECT_NE(lResult.Err.find("Caught Error EOSError: The network name cannot be found Path: //127.0.0.1/nosuch"),
            std::string::npos)
      << lResult.Err;
  const std::vector<std::string> lLines = Lines(lResult);
  EXPECT_NE(std::find(lLines.begin(), lLines.end(), "\"abc.bin\""), lLines.end()) << lResult.Out;
  // Here the share exists and only the folder is missing, which gives a message of another form,
  // starting with "Error 3:".
  lResult = RunInLab(*lLab, {"/NOHEADER", "//127.0.0.1/pub/nosuch"});
  EXPECT_EQ(lResult.ExitStatus, 3) << lResult.Err;
  EXPECT_NE(lResult.Err.find("Error 3: No such file or directory: //127.0.0.1/pub/nosuch"), std::string::npos)
      << lResult.Err;

  // Nothing up to the restart below is an ASSERT, so a failed check does not leave the test early
  // with the server down.
  lLab->StopServer("smbd");
  lResult = RunInLab(*lLab, {"/NOHEADER", "/USECOLUMNS", "NAME", "//127.0.0.1/pub"});
  EXPECT_EQ(lResult.ExitStatus, 3) << lResult.Err;
  EXPECT_NE(lResult.Err.find("Caught Error EOSError: Connection refused Path: //127.0.0.1/pub"), std::string::npos)
      << lResult.Err;
  std::string lError;
  ASSERT_TRUE(TSambaLab::Start(*lLab, lError)) << lError;
}

TEST(CliSmb, WithoutANetworkAShareFailsAloneAndTheNextPathIsListed) {
  SKIP_ON_WINDOWS_TARGET(WINE_REASON);
  // A trial run finds out whether this user may create a network namespace; any failure, including
  // a missing unshare, skips the test.
  if (std::system("unshare --net true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no network namespace can be made here";
  TTempDir lDir;
  WriteFile(lDir / "after.txt", "x");
  TRunOptions lOptions;
  // A namespace of its own, with not even the loopback interface up.
  lOptions.Prefix = {"unshare", "--net", "--"};
  TRunResult lResult = TCliTarget::Run({"/NOHEADER", "/USECOLUMNS", "NAME", "//127.0.0.1/share", lDir.Path()}, lOptions);
  EXPECT_NE(lResult.ExitStatus, 0) << lResult.Err;
  // The exact code is left open: any status passes except 0, success, and 1.
  EXPECT_NE(lResult.ExitStatus, 1) << lResult.Err;
  // The whole list must be this one line, so the failed share adds no row and the folder after it
  // is still read.
  EXPECT_EQ(Lines(lResult), std::vector<std::string>{"\"after.txt\""}) << lResult.Err;
  EXPECT_NE(lResult.Err.find("//127.0.0.1/share"), std::string::npos) << lResult.Err;
  EXPECT_EQ(lResult.Err.find("Could not determine network interfaces"), std::string::npos) << lResult.Err;
}
