/*
 * Prepares and starts the lab's web server: a document tree with fixed times, a throwaway
 * certificate, a digest password file and the lighttpd configuration that ties them together, all
 * under the lab folder before the server is launched. The scope class at the end is for callers
 * that are not child processes: it switches the calling thread into the namespace those servers
 * listen in and switches it back on destruction.
 */
#include "support/Tarn.NetworkLab.Web.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>

#include "support/Tarn.TestSupport.h"

namespace {
void WriteFixtureFile(const std::string& pPath, const std::string& pContent) {
  WriteFile(pPath, pContent);
  SetTimes(pPath, LAB_FILE_TIME, LAB_FILE_TIME);
}

// Strips the line end and the "  -" md5sum prints for standard input: "abc  -\n" becomes "abc".
std::string Trimmed(std::string pText) {
  while (!pText.empty() && (pText.back() == '\n' || pText.back() == ' ' || pText.back() == '-')) pText.pop_back();
  return pText;
}

bool RunQuiet(const std::string& pShellCommand, std::string& pError) {
  TRunResult lResult = RunProgram("/bin/sh", {"-c", pShellCommand});
  if (lResult.ExitStatus == 0) return true;
  pError = pShellCommand + " failed: " + lResult.Err;
  return false;
}
}  // namespace

std::string WebFolder(const TNetworkLab& pLab) { return pLab.Folder() + "/web/www"; }
std::string WebCertificateFile(const TNetworkLab& pLab) { return pLab.Folder() + "/web/cert.pem"; }

bool StartWebServer(TNetworkLab& pLab, std::string& pError) {
  if (pLab.IsRunning("lighttpd")) return true;
  const std::string lBase = pLab.Folder() + "/web";
  const std::string lRoot = WebFolder(pLab);
  MakeDirs(lRoot);
  WriteFixtureFile(lRoot + "/a b.txt", "hello");
  WriteFixtureFile(lRoot + "/\xC3\xA9.txt", "e");
  WriteFixtureFile(lRoot + "/.hidden", "h");
  WriteFixtureFile(lRoot + "/dir/inner.txt", "inner!");
  WriteFixtureFile(lRoot + "/secret/s.txt", "s");
  // Folder times come after the files inside them, since each new entry updates its folder's time.
  SetTimes(lRoot + "/dir", LAB_FILE_TIME, LAB_FILE_TIME);
  SetTimes(lRoot + "/secret", LAB_FILE_TIME, LAB_FILE_TIME);
  if (!RunQuiet("openssl req -x509 -nodes -newkey rsa:2048 -days 2 -subj /CN=127.0.0.1 "
                "-addext subjectAltName=IP:127.0.0.1 -keyout '" + lBase + "/key.pem' -out '" + lBase +
                    "/cert.pem' 2>/dev/null",
                pError))
    return false;
  // An htdigest line is user:realm:MD5(user:realm:password). The realm "dav" must match the one in
  // auth.require below, and printf adds no newline, which would change the hash.
  TRunResult lHash = RunProgram("/bin/sh", {"-c", std::string("printf %s '") + LAB_USER + ":dav:" + LAB_PASSWORD +
                                                       "' | md5sum | cut -d' ' -f1"});
  WriteFile(lBase + "/htdigest", std::string(LAB_USER) + ":dav:" + Trimmed(lHash.Out) + "\n");
  WriteFile(lBase + "/lighttpd.conf",
            "server.document-root = \"" + lRoot + "\"\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = 80\n"
            "server.errorlog = \"" + lBase + "/error.log\"\n"
            "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\", \"mod_openssl\")\n"
            "$SERVER[\"socket\"] == \"127.0.0.1:443\" {\n"
            "  ssl.engine = \"enable\"\n"
            "  ssl.pemfile = \"" + lBase + "/cert.pem\"\n"
            "  ssl.privkey = \"" + lBase + "/key.pem\"\n"
            "}\n"
            "$SERVER[\"socket\"] == \"127.0.0.1:8080\" { }\n"
            "$SERVER[\"socket\"] == \"[::1]:8080\" { }\n"
            "webdav.activate = \"enable\"\n"
            "webdav.is-readonly = \"enable\"\n"
            "auth.backend = \"htdigest\"\n"
            "auth.backend.htdigest.userfile = \"" + lBase + "/htdigest\"\n"
            "auth.require = (\"/secret/\" => (\"method\" => \"digest\", \"realm\" => \"dav\", "
            "\"require\" => \"valid-user\"))\n");
  // -D keeps lighttpd in the foreground, so the process the lab watches and stops is the server
  // itself.
  return pLab.StartServer("lighttpd", {"lighttpd", "-D", "-f", lBase + "/lighttpd.conf"}, {80, 443, 8080}, pError);
}

TLabNetworkScope::TLabNetworkScope(const TNetworkLab& pLab) {
  // The prefix names the namespace: "nsenter --net=/proc/PID/ns/net --".
  const std::vector<std::string> lPrefix = pLab.Prefix();
  if (lPrefix.size() < 2 || !lPrefix[1].starts_with("--net=")) return;
  // setns moves only the calling thread, so the way back is taken from thread-self rather than
  // from the process.
  fOwn = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  // substr(6) drops "--net=" and leaves the /proc path of the namespace.
  int lTarget = open(lPrefix[1].substr(6).c_str(), O_RDONLY | O_CLOEXEC);
  if (fOwn >= 0 && lTarget >= 0) fEntered = setns(lTarget, CLONE_NEWNET) == 0;
  if (lTarget >= 0) close(lTarget);
}

// Has to run on the thread that constructed the scope, as that is the one to move back.
TLabNetworkScope::~TLabNetworkScope() {
  if (fEntered) setns(fOwn, CLONE_NEWNET);
  if (fOwn >= 0) close(fOwn);
}
