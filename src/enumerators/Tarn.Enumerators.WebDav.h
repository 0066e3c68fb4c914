// WebDAV folders named by "http:" and "https:" URLs: the URL is turned into
// the UNC form the system's WebDAV client reads, and the folder is listed
// with the classic folder search.
#pragma once

#include <optional>
#include <string>

#include "enumerators/Tarn.Enumerators.FileSystem.h"

class TWebDavEnumerator : public TCustomFileSystemEnumerator {
 public:
  using TCustomFileSystemEnumerator::TCustomFileSystemEnumerator;

  // The UNC path of a WebDAV URL: "https://server/share/dir" gives
  // "\\server@SSL\share\dir", "http://server:8080/" gives
  // "\\server@8080\DavWWWRoot\" (with the native delimiter); an IPv6
  // address becomes "fe80--1s4.ipv6-literal.net". Percent-escapes of the
  // path are decoded. Nothing when pUrl does not begin with "http" or does
  // not parse as a URL.
  static std::optional<std::string> UrlToUnc(const std::string& pUrl);
  // The factory's question: an enumerator over the UNC path of a WebDAV
  // URL, its connection readied; nullptr for any other path.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();

  std::string ProtocolPrefix() override { return "webdav:"; }
  // The search path with the server named so that it reads as a WebDAV
  // server ("@80" added to a server name without a mark), so that a folder
  // of a plain http URL is not taken for a file share.
  std::string GetAPIPath() override;
  IHierarchicalEnumeratorPtr Clone() override;

 protected:
  std::string ClassName() const override { return "TWebDavEnumerator"; }
  std::shared_ptr<TCustomFileSystemEnumerator> Create(const std::string& pPath,
                                                      const THierarchicalEnumeratorOptions& pOptions) override;
};
