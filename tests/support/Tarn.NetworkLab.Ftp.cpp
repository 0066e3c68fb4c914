/*
 * Writes a small folder tree with fixed times and serves it through two pyftpdlib processes in the
 * lab's namespace, one anonymous and one with a login. Both read the same root, so the fixtures
 * are written only while the anonymous server is not yet running.
 */
#include "support/Tarn.NetworkLab.Web.h"
#include "support/Tarn.TestSupport.h"

std::string FtpFolder(const TNetworkLab& pLab) { return pLab.Folder() + "/ftp"; }

namespace {
void WriteFtpFixture(const std::string& pPath, const std::string& pContent) {
  WriteFile(pPath, pContent);
  SetTimes(pPath, LAB_FILE_TIME, LAB_FILE_TIME);
}
}  // namespace

bool StartFtpServers(TNetworkLab& pLab, std::string& pError) {
  const std::string lRoot = FtpFolder(pLab);
  if (!pLab.IsRunning("ftp")) {
    WriteFtpFixture(lRoot + "/pub/a b.txt", "hello");
    WriteFtpFixture(lRoot + "/pub/\xC3\xA9.txt", "e");
    WriteFtpFixture(lRoot + "/pub/sub/x.txt", "xyz");
    // Set after x.txt is written, because creating an entry changes the folder's own time.
    SetTimes(lRoot + "/pub/sub", LAB_FILE_TIME, LAB_FILE_TIME);
    if (!pLab.StartServer("ftp", {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "21", "-d", lRoot},
                          {21}, pError))
      return false;
  }
  return pLab.StartServer("ftp-login",
                          {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "2121", "-d", lRoot,
                           "-u", LAB_USER, "-P", LAB_PASSWORD},
                          {2121}, pError);
}

