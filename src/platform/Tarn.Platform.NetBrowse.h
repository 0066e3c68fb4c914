// What the network announces: the computers the shell's network folder
// shows, and the tree of network resources (providers, domains or
// workgroups, servers) that NetBIOS browsing gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Errors.h"

// A computer the network announces.
struct TNetworkComputer {
  std::string Name;     // the host name as announced ("nas.local", "NAS")
  std::string Address;  // its address when the browse resolved one; empty otherwise
};

// Display types of network resources, as the system's resource tree gives them.
enum TNetResourceDisplayType : uint32_t {
  nrdtGeneric = 0,
  nrdtDomain = 1,
  nrdtServer = 2,
  nrdtShare = 3,
  nrdtNetwork = 6,
};

// One node of the network resource tree.
struct TNetResource {
  uint32_t Scope = 0, Type = 0, DisplayType = nrdtGeneric, Usage = 0;
  std::string LocalName;
  std::string RemoteName;  // "WORKGROUP" for a domain, "\\NAS" for a server
  std::string Comment;
  std::string Provider;
};

// Windows numbers of the resource enumeration's own answers.
enum : uint32_t {
  ERROR_NO_MORE_ITEMS_CODE = 259,
  ERROR_MORE_DATA_CODE = 234,
  ERROR_EXTENDED_ERROR_CODE = 1208,
  ERROR_NO_NETWORK_CODE = 1222,
};

// An open enumeration of the children of one resource node.
class INetResourceEnumeration {
 public:
  virtual ~INetResourceEnumeration() = default;
  // The next batch of records, appended to pRecords: 0 when some were read,
  // ERROR_NO_MORE_ITEMS_CODE at the end, another Windows number on failure.
  virtual uint32_t ReadBatch(std::vector<TNetResource>& pRecords) = 0;
};

// The browsing services of the system; tests install fakes.
class INetworkBrowser {
 public:
  virtual ~INetworkBrowser() = default;
  // The computers of the shell's network folder (of pDomain's folder when it
  // is given), in the order they are announced, after the announcements
  // that are there have come in. No computers when the service is not
  // running or fails.
  virtual std::vector<TNetworkComputer> BrowseComputers(const std::string& pDomain) = 0;
  // Opens the enumeration of pParent's children (nullptr: the top of the
  // tree). nullptr on failure, with the error in pError and, where the
  // network provider has its own text for it, that text in pProviderText.
  virtual std::unique_ptr<INetResourceEnumeration> OpenResourceEnumeration(const TNetResource* pParent,
                                                                           TOSError& pError,
                                                                           std::string& pProviderText) = 0;
};

namespace TNetworkBrowse {
// The browser in use: the system's, or the one a test installed.
INetworkBrowser& Browser();
// Installs pBrowser for every later call; nullptr goes back to the system's.
void ReplaceBrowserForTesting(std::shared_ptr<INetworkBrowser> pBrowser);
// The address a computer browse resolved for pHost (compared without regard
// to case); false when none was seen.
bool FindAnnouncedAddress(const std::string& pHost, std::string& pAddress);

// For the platform's implementations: the system's browser, and the record
// of resolved addresses.
std::shared_ptr<INetworkBrowser> CreateSystemBrowser();
void RememberAnnouncedAddress(const std::string& pHost, const std::string& pAddress);
}  // namespace TNetworkBrowse
