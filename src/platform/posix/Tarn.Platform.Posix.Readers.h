// The readers of file contents and the services built on large libraries
// (exiv2, poppler, TagLib, libgsf, GIO, libxml2, libmtp, avahi) live in a
// module of the program's own, dirtally-readers.so, loaded the first time one
// of them is needed: a listing that needs none of them does not load those
// libraries, which would cost every run over ten megabytes.
//
// The module binds to the program's own functions (the executable exports
// them); it hands its calls back in one table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Tarn.Platform.Devices.h"
#include "platform/Tarn.Platform.Documents.h"
#include "platform/Tarn.Platform.Images.h"
#include "platform/Tarn.Platform.Media.h"
#include "platform/Tarn.Platform.NetBrowse.h"

// An element of an XML document: its namespace URI, its local name, its
// text (its text and CDATA children joined, blanks around them removed) and
// its child elements.
struct TXmlElement {
  std::string Namespace, Name, Text;
  std::vector<TXmlElement> Children;
};

// The calls of the module.
struct TReaderCalls {
  // The size of this table and the program version the module was built
  // with: a module of another build is refused.
  size_t Size;
  const char* Version;
  bool (*ReadDocument)(const std::string& pPath, TDocumentProperties& pProperties);
  bool (*ReadPdf)(const std::string& pPath, TDocumentProperties& pProperties);
  bool (*ReadImage)(const std::string& pPath, TImageProperties& pProperties);
  bool (*ReadMedia)(const std::string& pPath, TMediaProperties& pProperties);
  std::string (*GetTypeName)(const std::string& pExtension);
  std::string (*GetMimeType)(const std::string& pExtension);
  TDeviceResult (*CreateDeviceManager)(std::shared_ptr<IDeviceManager>& pManager);
  // The computers that announce SMB services on the local network (DNS-SD).
  std::vector<TNetworkComputer> (*BrowseComputers)(const std::string& pDomain);
  // Parses pText without network access, entity expansion or DTD loading;
  // false when it is no well-formed XML.
  bool (*ParseXml)(const std::string& pText, TXmlElement& pRoot);
};

// The module's one exported function. Once loaded, the module first routes
// what GLib prints and logs to the debug log.
extern "C" const TReaderCalls* DirtallyReaderCalls();

namespace TReaderModule {
// The module's calls, loaded on the first call. nullptr when it cannot be
// loaded: that is written once as an error, the columns and services it
// serves stay empty, and the run's exit code says so (126).
const TReaderCalls* Calls();
}  // namespace TReaderModule

// The implementations inside the module.
namespace TModuleReaders {
bool ReadDocument(const std::string& pPath, TDocumentProperties& pProperties);
bool ReadPdf(const std::string& pPath, TDocumentProperties& pProperties);
bool ReadImage(const std::string& pPath, TImageProperties& pProperties);
bool ReadMedia(const std::string& pPath, TMediaProperties& pProperties);
std::string GetTypeName(const std::string& pExtension);
std::string GetMimeType(const std::string& pExtension);
TDeviceResult CreateDeviceManager(std::shared_ptr<IDeviceManager>& pManager);
std::vector<TNetworkComputer> BrowseComputers(const std::string& pDomain);
bool ParseXml(const std::string& pText, TXmlElement& pRoot);
// Sends what GLib and the libraries built on it print or log (every domain,
// every level GLib lets through) to the debug log, so that only the program
// writes to standard output and standard error.
void RouteGLibOutput();
}  // namespace TModuleReaders
