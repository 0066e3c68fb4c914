// Computers and shares as folders: the shares of a server, the computers of
// an IPv4 class-C range, and the base of the computer enumerators. A
// computer's children are its shares, a share's children its folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enumerators/Tarn.Enumerators.Base.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Smb.h"

TARN_EXCEPTION_CLASS(EArgumentNilException, ETarnException);

// The computers an enumerator yields are folders named by the computer;
// their children are the computer's shares.
class TBaseNetworkComputerEnumerator : public TBaseHierarchicalEnumerator {
 public:
  using TBaseHierarchicalEnumerator::TBaseHierarchicalEnumerator;
  TAttributes GetAttributes() override { return FILE_ATTRIBUTE_DIRECTORY_BIT; }
  bool IsFolder() override { return true; }
  // The computer's name with two delimiters in front.
  std::string GetFullPath() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string ProtocolPrefix() override { return "file:"; }

 protected:
  std::string ClassName() const override { return "TBaseNetworkComputerEnumerator"; }
};

// The addresses of one class-C network whose last part matches a mask
// ("192.168.1.*", "10.0.0.1?"): 2 to 254, in order.
class TIpV4ClassCNetEnumerator : public TBaseNetworkComputerEnumerator {
 public:
  // pNetwork: three octets, a dot and the mask; surrounding delimiters are
  // ignored.
  TIpV4ClassCNetEnumerator(const std::string& pNetwork, const THierarchicalEnumeratorOptions& pOptions);
  // Takes a path that, without its surrounding delimiters, holds "*" or "?"
  // and is an IPv4 address with a mask as its last part.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();
  // Whether the decimal text pNumber matches the mask pMask.
  static bool MatchesLastPart(const std::string& pNumber, const std::string& pMask);

  bool Next() override;
  void Reset() override { fCounter = 1; }
  std::string GetObjectName() override;
  std::string GetEnumeratedPath() override;

 protected:
  std::string ClassName() const override { return "TIpV4ClassCNetEnumerator"; }

 private:
  std::string fNetworkPrefix;  // up to and including the last dot
  std::string fLastPart;       // the mask
  int fCounter = 1;
};

// The shares of one server; "IPC$" is left out and a share whose name ends
// in "$" is a hidden folder.
class TShareEnumerator : public TBaseHierarchicalEnumerator {
 public:
  // pServerName: the server, with or without the two leading delimiters.
  // Raises EArgumentNilException when it is empty.
  TShareEnumerator(const std::string& pServerName, const THierarchicalEnumeratorOptions& pOptions);
  // Takes a bare server: two delimiters and a name, without wildcards.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();

  // The first call reads the share list; EOSError (without a path) when it
  // cannot be read.
  bool Next() override;
  void Reset() override { fIterator = -1; }
  std::string GetObjectName() override;
  std::string GetEnumeratedPath() override { return fServerName; }
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override { return true; }
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  std::string ProtocolPrefix() override { return "file:"; }

 protected:
  std::string ClassName() const override { return "TShareEnumerator"; }

 private:
  void QueryShares();
  std::string fServerName;  // two delimiters and the server
  std::vector<TShareInfo> fShares;
  bool fSharesRead = false;
  int64_t fIterator = -1;
};
