// The network forms the command line takes besides paths: URLs, a bare
// server, an IPv4 range. Each reaches its enumerator through the command
// line's shell-name step; the listings themselves are checked in the tests
// of each kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.NetworkLab.Samba.h"
#include "support/Tarn.NetworkLab.Web.h"
#include "support/Tarn.NetworkLab.h"
#include "support/Tarn.TestSupport.h"

TEST(CliNetworkNames, UrlsServersAndRangesAreTakenFromTheCommandLine) {
  SKIP_ON_WINDOWS_TARGET("Wine has no SMB client and no WebDAV redirector");
  TNetworkLab* lLab = nullptr;
  NETWORK_LAB_OR_SKIP(lLab);
  std::string lError;
  ASSERT_TRUE(TSambaLab::Start(*lLab, lError)) << lError;
  ASSERT_TRUE(StartWebServer(*lLab, lError)) << lError;
  ASSERT_TRUE(StartFtpServers(*lLab, lError)) << lError;
  WriteFile(WebFolder(*lLab) + "/names/in web.txt", "web");
  WriteFile(FtpFolder(*lLab) + "/names/in ftp.txt", "ftp");
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<std::string> Expected;  // texts the output holds
  };
  const TCase CASES[] = {
      {{"http://127.0.0.1/names/"}, {"\"in web.txt\""}},
      {{"http://127.0.0.1:8080/names"}, {"\"in web.txt\""}},
      {{"http://[::1]:8080/names/"}, {"\"in web.txt\""}},
      {{"https://127.0.0.1/names/"}, {"\"in web.txt\""}},
      {{"ftp://127.0.0.1/names/"}, {"\"in ftp.txt\""}},
      // Folder rows sum their subtree, so the shares are read: with the login.
      {{"/USERNAME", "root", "/PASSWORD", TSambaLab::PASSWORD, "/A", "D", "/MAXLEVEL", "1", "//127.0.0.1"},
       {"\"pub\"", "\"secret\"", "\"hid$\""}},
      {{"/USERNAME", "root", "/PASSWORD", TSambaLab::PASSWORD, "/A", "D", "/MAXLEVEL", "1", "127.0.0.1?"},
       {"\"127.0.0.10\"", "\"127.0.0.19\""}},
  };
  for (const TCase& lCase : CASES) {
    TRunOptions lOptions;
    lOptions.Prefix = lLab->Prefix();
    lOptions.Environment["SSL_CERT_FILE"] = WebCertificateFile(*lLab);
    lOptions.Environment["HOME"] = lLab->Folder();
    std::vector<std::string> lArguments = {"/NOTITLE"};
    lArguments.insert(lArguments.end(), lCase.Arguments.begin(), lCase.Arguments.end());
    TRunResult lRun = TCliTarget::Run(lArguments, lOptions);
    const std::string lName = lCase.Arguments.back();
    EXPECT_EQ(lRun.ExitStatus, 0) << lName << ": " << lRun.Err;
    std::string lErr = lRun.Err;
    if (lErr.starts_with("\xEF\xBB\xBF")) lErr.erase(0, 3);
    EXPECT_EQ(lErr, "") << lName;
    for (const std::string& lText : lCase.Expected)
      EXPECT_NE(lRun.Out.find(lText), std::string::npos) << lName << " lacks " << lText << ":\n" << lRun.Out;
  }
}
