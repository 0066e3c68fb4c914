// The SMB server of the network lab: smbd on port 445 with the shares the
// tests read. Started on first use, stopped with the lab.
#pragma once

#include <string>

class TNetworkLab;

namespace TSambaLab {
// The login the share "secret" accepts (user "root" of the server's own
// account database), and the server's domain name.
inline constexpr const char* PASSWORD = "Lab-Secret-1";
inline constexpr const char* DOMAIN = "DTSERVER";

// Starts smbd in pLab unless it runs. The shares: "pub" (guest), "secret"
// (only root), "hid$" (guest). False with pError set when it did not start.
bool Start(TNetworkLab& pLab, std::string& pError);
// The folders the shares serve.
std::string PubFolder(const TNetworkLab& pLab);
std::string SecretFolder(const TNetworkLab& pLab);
}  // namespace TSambaLab
