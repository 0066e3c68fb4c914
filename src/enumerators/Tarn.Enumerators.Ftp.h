// FTP folders named by "ftp:" URLs, listed by the platform's FTP client:
// names, kinds, sizes and dates as the server's listing gives them.
#pragma once

#include <string>
#include <vector>

#include "enumerators/Tarn.Enumerators.Base.h"
#include "platform/Tarn.Platform.Files.h"

class TFtpEnumerator : public TBaseHierarchicalEnumerator {
 public:
  // pUrl: the folder's URL as requests name it (percent-escaped);
  // pShownUrl: the same with the escapes decoded, as paths are shown.
  TFtpEnumerator(const std::string& pUrl, const std::string& pShownUrl,
                 const THierarchicalEnumeratorOptions& pOptions);

  // The factory's question: an enumerator for an "ftp://host/path" URL,
  // nullptr for any other path.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();

  // The folder is listed by the first Next; raises EOSError when it cannot
  // be (53 for a server that cannot be reached, 3 for a missing folder).
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetEnumeratedPath() override { return fShownUrl; }
  // Raises EInvalidOperation when the enumerator stands on no item.
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetPlainSize() override;
  TTarnFileTime GetLastChangeDate() override;
  TTarnFileTime GetLastAccessDate() override { return GetLastChangeDate(); }
  char GetPathDelimiter() override { return '/'; }
  std::string ProtocolPrefix() override { return "ftp:"; }

 protected:
  std::string ClassName() const override { return "TFtpEnumerator"; }

 private:
  const TFindData& Current();

  std::string fUrl;
  std::string fShownUrl;
  std::vector<TFindData> fEntries;
  bool fListed = false;
  ptrdiff_t fIndex = -1;
};
