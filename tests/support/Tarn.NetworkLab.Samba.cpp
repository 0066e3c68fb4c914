#include "support/Tarn.NetworkLab.Samba.h"

#include <sys/stat.h>

#include <fstream>

#include "support/Tarn.NetworkLab.h"
#include "support/Tarn.TestSupport.h"

namespace TSambaLab {
namespace {
constexpr const char* SERVER_NAME = "smbd";

std::string Configuration(const std::string& pRoot) {
  return "[global]\n"
         "  workgroup = " + std::string(DOMAIN) + "\n"
         "  netbios name = " + std::string(DOMAIN) + "\n"
         "  server role = standalone server\n"
         "  map to guest = Bad User\n"
         "  disable netbios = yes\n"
         "  smb ports = 445\n"
         "  passdb backend = tdbsam:" + pRoot + "/private/passdb.tdb\n"
         "  private dir = " + pRoot + "/private\n"
         "  lock directory = " + pRoot + "/lock\n"
         "  state directory = " + pRoot + "/state\n"
         "  cache directory = " + pRoot + "/cache\n"
         "  pid directory = " + pRoot + "/run\n"
         "  ncalrpc dir = " + pRoot + "/run/ncalrpc\n"
         "  binddns dir = " + pRoot + "/bind-dns\n"
         "  log file = " + pRoot + "/smbd-%m.log\n"
         "  load printers = no\n"
         "  printing = bsd\n"
         "  printcap name = /dev/null\n"
         "  disable spoolss = yes\n"
         "  server min protocol = SMB2_02\n"
         "[pub]\n"
         "  path = " + pRoot + "/pub\n"
         "  guest ok = yes\n"
         "  read only = yes\n"
         "[secret]\n"
         "  path = " + pRoot + "/secret\n"
         "  valid users = root\n"
         "  read only = yes\n"
         "[hid$]\n"
         "  path = " + pRoot + "/hid\n"
         "  guest ok = yes\n"
         "  read only = yes\n";
}

std::string Root(const TNetworkLab& pLab) { return pLab.Folder() + "/samba"; }
}  // namespace

std::string PubFolder(const TNetworkLab& pLab) { return Root(pLab) + "/pub"; }
std::string SecretFolder(const TNetworkLab& pLab) { return Root(pLab) + "/secret"; }

bool Start(TNetworkLab& pLab, std::string& pError) {
  if (pLab.IsRunning(SERVER_NAME)) return true;
  const std::string lRoot = Root(pLab);
  for (const char* lFolder : {"", "/private", "/lock", "/state", "/cache", "/run", "/bind-dns", "/pub",
                              "/secret", "/hid"})
    MakeDirs(lRoot + lFolder);
  // The guest account of the server reads the shares through these folders.
  chmod(pLab.Folder().c_str(), 0755);
  chmod(lRoot.c_str(), 0755);
  const std::string lConfiguration = lRoot + "/smb.conf";
  std::ofstream(lConfiguration) << Configuration(lRoot);
  WriteFile(SecretFolder(pLab) + "/s.txt", "secret\n");
  WriteFile(lRoot + "/hid/h.txt", "hidden share\n");
  std::string lOutput;
  if (pLab.Run({"/bin/sh", "-c",
                "printf '%s\\n%s\\n' '" + std::string(PASSWORD) + "' '" + std::string(PASSWORD) +
                    "' | smbpasswd -c " + lConfiguration + " -s -a root"},
               &lOutput) != 0) {
    pError = "smbpasswd failed: " + lOutput;
    return false;
  }
  // smbd makes a session of its own, which a process group leader cannot:
  // a shell leads the group the lab stops, and passes the stop on to smbd
  // (whose workers follow it). The RPC helpers smbd starts on demand leave
  // its session and outlive it; they are found by this lab's configuration
  // (the brackets keep the pattern from matching this shell's own line).
  const std::string lHelpers = "[c]onfigfile=" + lConfiguration;
  return pLab.StartServer(SERVER_NAME,
                          {"/bin/sh", "-c",
                           "smbd --foreground --debug-stdout -s '" + lConfiguration +
                               "' & pid=$!; trap 'kill -TERM $pid; wait $pid; pkill -TERM -f \"" + lHelpers +
                               "\"' TERM; wait $pid"},
                          {445}, pError);
}
}  // namespace TSambaLab
