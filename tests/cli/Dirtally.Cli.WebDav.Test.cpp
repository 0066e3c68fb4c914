// WebDAV folders named in the UNC form, listed by the program inside the
// network lab. Under Wine there is no WebDAV redirector (WebClient), so the
// Windows target checks only the failure lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.NetworkLab.Web.h"
#include "support/Tarn.TestSupport.h"

namespace {
// Lists web folders named in the UNC form and checks the rows, the error text and the exit status.
// The fixture starts a web server in the network lab, and its tests run the program under the
// lab's command prefix so that both meet there. The last test uses no lab but a mute listening
// socket of its own on the loopback address. Rows go through SortedLines before they are compared,
// so their order never decides a result.
const std::string BOM = "\xEF\xBB\xBF";

// With /NOHEADER there is no heading to drop, and the same filter still serves.
std::vector<std::string> SortedLines(const std::string& pOut) {
  std::string lOut = pOut;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::vector<std::string> lLines;
  // The item lines, without the column names and blank lines.
  for (const std::string& lLine : SplitCrLf(lOut))
    if (!lLine.empty() && !lLine.starts_with("\"Name\"")) lLines.push_back(lLine);
  std::sort(lLines.begin(), lLines.end());
  return lLines;
}

class CliWebDav : public ::testing::Test {
 protected:
  // The lab has to exist before a server can be started in it. A failed assertion here makes
  // GoogleTest pass over the test body, so no test runs without its server.
  void SetUp() override {
    NETWORK_LAB_OR_SKIP(fLab);
    std::string lError;
    ASSERT_TRUE(StartWebServer(*fLab, lError)) << lError;
  }
  // The certificate file reaches the program only through the environment and only on request, so
  // one SSL path can be run both with and without it.
  TRunResult List(const std::string& pPath, bool pWithCertificate) {
    TRunOptions lOptions;
    lOptions.Prefix = fLab->Prefix();
    if (pWithCertificate) lOptions.Environment["SSL_CERT_FILE"] = WebCertificateFile(*fLab);
    return TCliTarget::Run({"/NOTITLE", "/USECOLUMNS", "NAME,SIZE,ATTRIBUTES,LASTCHANGE,FULLPATH", pPath}, lOptions);
  }
  // Set in SetUp and not deleted by the fixture.
  TNetworkLab* fLab = nullptr;
};

TEST_F(CliWebDav, UncFormsListTheServersFolders) {
  SKIP_ON_WINDOWS_TARGET("Wine has no WebDAV redirector (WebClient)");
  const std::string lDate = TCliTarget::UtcText(1700000000);
  // The folder must end in a slash, since the file name is appended to it directly.
  auto lLine = [&](const std::string& pFolder) {
    return std::vector<std::string>{"\"inner.txt\",6,\"\"," + lDate + ",\"" + pFolder + "inner.txt\""};
  };
  struct TCase {
    std::string Path;
    bool WithCertificate;
    std::vector<std::string> Lines;
  };
  // The full path keeps the spelling the folder was asked for in and gains a closing slash only
  // where it had none. In the IPv6 literal, dashes stand for colons: --1 is ::1.
  const TCase CASES[] = {
      {"//127.0.0.1@8080/dir", false, lLine("//127.0.0.1@8080/dir/")},
      {"//127.0.0.1@8080/DavWWWRoot/dir/", false, lLine("//127.0.0.1@8080/DavWWWRoot/dir/")},
      {"//127.0.0.1@SSL/dir", true, lLine("//127.0.0.1@SSL/dir/")},
      {"//--1.ipv6-literal.net@8080/dir", false, lLine("//--1.ipv6-literal.net@8080/dir/")},
  };
  for (const TCase& lCase : CASES) {
    TRunResult lRun = List(lCase.Path, lCase.WithCertificate);
    EXPECT_EQ(lRun.ExitStatus, 0) << lCase.Path << ": " << lRun.Err;
    EXPECT_EQ(SortedLines(lRun.Out), lCase.Lines) << lCase.Path;
  }
}

// What a web folder does not keep (owner, access list, named streams) is
// an empty field, neither a failure nor an error's text.
TEST_F(CliWebDav, RecordsOfAFileSystemAreEmpty) {
  SKIP_ON_WINDOWS_TARGET("Wine has no WebDAV redirector (WebClient)");
  TRunOptions lOptions;
  lOptions.Prefix = fLab->Prefix();
  TRunResult lRun = TCliTarget::Run(
      {"/NOTITLE", "/USECOLUMNS", "NAME,OWNERS,Permissions,Own Permissions,Alternate Data Streams", "//127.0.0.1@8080/dir"},
      lOptions);
  EXPECT_EQ(lRun.ExitStatus, 0) << lRun.Err;
  EXPECT_EQ(lRun.Err, "");
  // Three empty fields are quoted; the last one, for the streams, is empty without quotes.
  EXPECT_EQ(SortedLines(lRun.Out), std::vector<std::string>{"\"inner.txt\",\"\",\"\",\"\","});
}

TEST_F(CliWebDav, FailuresGiveTheirLineAndExitCode) {
  TRunResult lNoCertificate = List("//127.0.0.1@SSL/dir", false);
  TRunResult lMissing = List("//127.0.0.1@8080/nosuch", false);
  TRunResult lNoServer = List("//127.0.0.1@9/DavWWWRoot", false);
  for (const TRunResult* lRun : {&lNoCertificate, &lMissing, &lNoServer}) {
    EXPECT_NE(lRun->ExitStatus, 0) << lRun->Out;
    EXPECT_NE(lRun->Err.find("Error "), std::string::npos) << lRun->Err;
  }
  // The Windows target is held only to the status and the "Error " text above; the path in the
  // message is checked on the other target.
  if (TCliTarget::IsWindows()) return;
  EXPECT_NE(lNoCertificate.Err.find("//127.0.0.1@SSL/dir"), std::string::npos) << lNoCertificate.Err;
  EXPECT_NE(lMissing.Err.find("//127.0.0.1@8080/nosuch"), std::string::npos) << lMissing.Err;
}

// A server that takes the connection and never says a word: the kernel
// completes the handshake of a listening socket that nobody accepts from.
class TSilentServer {
 public:
  // The zeroed port lets the kernel pick a free one, which getsockname reads back. When a call
  // fails, the port stays 0, and the test asserts on that.
  TSilentServer() {
    fSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lLength = sizeof lAddress;
    if (bind(fSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 && listen(fSocket, 16) == 0 &&
        getsockname(fSocket, reinterpret_cast<sockaddr*>(&lAddress), &lLength) == 0)
      fPort = ntohs(lAddress.sin_port);
  }
  ~TSilentServer() { close(fSocket); }
  int Port() const { return fPort; }

 private:
  int fSocket = -1;
  int fPort = 0;
};

TEST(CliNetworkLimits, AServerThatNeverAnswersFailsItsPathAndTheRunGoesOn) {
  SKIP_ON_WINDOWS_TARGET("Wine has no WebDAV redirector");
  TSilentServer lServer;
  ASSERT_NE(lServer.Port(), 0);
  const std::string lPort = std::to_string(lServer.Port());
  TTempDir lDir;
  WriteFile(lDir / "after.txt", "x");
  TRunOptions lOptions;
  lOptions.Environment["DIRTALLY_NETWORK_TIMEOUT"] = "1";
  for (const std::string& lPath : {"//127.0.0.1@" + lPort + "/DavWWWRoot", "ftp://127.0.0.1:" + lPort + "/"}) {
    SCOPED_TRACE(lPath);
    // The mute path comes first, so the row of after.txt proves that the run went on past the
    // failure.
    TRunResult lResult = TCliTarget::Run({"/NOHEADER", "/USECOLUMNS", "NAME", lPath, lDir.Path()}, lOptions);
    EXPECT_NE(lResult.ExitStatus, 0);
    EXPECT_NE(lResult.Err.find(lPath), std::string::npos) << lResult.Err;
    EXPECT_EQ(SortedLines(lResult.Out), std::vector<std::string>{"\"after.txt\""}) << lResult.Err;
  }
}
}  // namespace
