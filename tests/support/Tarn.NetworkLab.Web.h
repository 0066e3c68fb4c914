// The WebDAV and FTP servers of the network lab, and the fixtures they
// serve.
#pragma once

#include <string>

#include "support/Tarn.NetworkLab.h"

// The login the lab's servers accept.
inline constexpr const char* LAB_USER = "ann";
inline constexpr const char* LAB_PASSWORD = "Secret1";
// The modification time of every fixture file (2023-11-14 22:13:20 UTC).
inline constexpr long long LAB_FILE_TIME = 1700000000;

// lighttpd with WebDAV, read-only, over the folder WebFolder(): plain HTTP
// on 127.0.0.1:80, 127.0.0.1:8080 and [::1]:8080, HTTPS on 127.0.0.1:443
// with the certificate WebCertificateFile(); "/secret/" needs the Digest
// login LAB_USER. The folder holds "a b.txt" (5 bytes), "é.txt" (1 byte),
// ".hidden" (1 byte), "dir/inner.txt" (6 bytes) and "secret/s.txt" (1 byte).
// Started on first use; false with pError when it cannot be.
bool StartWebServer(TNetworkLab& pLab, std::string& pError);
std::string WebFolder(const TNetworkLab& pLab);
std::string WebCertificateFile(const TNetworkLab& pLab);

// pyftpdlib over FtpFolder(): anonymous on 127.0.0.1:21, and the login
// LAB_USER only on 127.0.0.1:2121. The folder holds "pub/a b.txt" (5 bytes),
// "pub/é.txt" (1 byte) and "pub/sub/x.txt" (3 bytes).
bool StartFtpServers(TNetworkLab& pLab, std::string& pError);
std::string FtpFolder(const TNetworkLab& pLab);

// Moves the calling thread into the lab's network namespace while it
// lives, so that in-process tests reach the lab's servers.
class TLabNetworkScope {
 public:
  explicit TLabNetworkScope(const TNetworkLab& pLab);
  ~TLabNetworkScope();
  TLabNetworkScope(const TLabNetworkScope&) = delete;
  TLabNetworkScope& operator=(const TLabNetworkScope&) = delete;
  bool Entered() const { return fEntered; }

 private:
  int fOwn = -1;
  bool fEntered = false;
};
