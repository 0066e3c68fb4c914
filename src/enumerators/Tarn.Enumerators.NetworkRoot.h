// The network root: the computers of the network neighbourhood. The shell's
// network folder is asked first, for up to 15 seconds; when it finds none,
// the computers come from the network resource tree (NetBIOS browsing). A
// second look at the shell at the end finds computers that it announced late.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Enumerators.Network.h"
#include "platform/Tarn.Platform.NetBrowse.h"

class TNetworkComputerEnumerator : public TBaseNetworkComputerEnumerator {
 public:
  // Computer names already yielded, folded for comparison without regard to case.
  using TSeenServers = std::set<std::string>;
  class TNetworkResourceEnumerator;
  class TShellNetworkEnumerator;

  // How long the shell is asked before the resource tree is walked, and the
  // pause between two tries.
  static constexpr uint64_t SHELL_TRY_PERIOD_MS = 15000;
  static constexpr uint32_t SHELL_RETRY_WAIT_MS = 1000;

  // pDomain: the domain to restrict the computers to (with or without its
  // two leading delimiters); empty for the whole network.
  TNetworkComputerEnumerator(const std::string& pDomain, const THierarchicalEnumeratorOptions& pOptions);

  // The factory's question: an enumerator for the network root ("//*" or
  // "//" alone, in the native delimiter), nullptr for any other path.
  static IHierarchicalEnumeratorPtr CreateForPath(const std::string& pPath,
                                                  const THierarchicalEnumeratorOptions& pOptions);
  static TEnumeratorClass Class();

  // Raises EOSError when the resource tree fails while it is being read.
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  std::string GetEnumeratedPath() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;

  const std::string& Domain() const { return fDomain; }

 protected:
  std::string ClassName() const override { return "TNetworkComputerEnumerator"; }

 private:
  // A new shell network enumerator, sharing the seen set.
  std::shared_ptr<TBaseHierarchicalEnumerator> NewShellNetworkEnumerator();
  bool FirstNext();
  // The child's Next; a computer the child yields that was yielded before is passed over.
  bool ChildNext();

  std::string fDomain;
  std::shared_ptr<TBaseHierarchicalEnumerator> fChildEnumerator;
  std::shared_ptr<TSeenServers> fSeenServers;
};

// The computers below one node of the network resource tree (the top when
// there is no node). Servers are yielded; every other node is descended,
// except the domains other than the one asked for.
class TNetworkComputerEnumerator::TNetworkResourceEnumerator : public TBaseNetworkComputerEnumerator {
 public:
  TNetworkResourceEnumerator(const std::string& pDomain, std::optional<TNetResource> pParentNetNode,
                             const THierarchicalEnumeratorOptions& pOptions);

  // False when the tree cannot be opened (a debug line says why); raises
  // EOSError when a batch of records cannot be read.
  bool Next() override;
  void Reset() override;
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override;
  // Computers lie at the network root, whichever node lists them.
  std::string GetEnumeratedPath() override;
  std::string GetObjectName() override;

 protected:
  std::string ClassName() const override { return "TNetworkResourceEnumerator"; }

 private:
  bool OpenEnumeration();
  // Reads the next batch into fBuffer; false at the end.
  bool ReadBatch();
  // Whether a domain record is passed over because another domain was asked for.
  bool IsOtherDomain(const TNetResource& pRecord) const;

  std::string fDomain;
  std::optional<TNetResource> fParentNetNode;
  std::unique_ptr<INetResourceEnumeration> fEnumHandle;
  std::vector<TNetResource> fBuffer;
  size_t fCurrentIndex = 0;  // the next record of the batch to take
  const TNetResource* fCurrentNetNode = nullptr;
  bool fOpenFailed = false;
  bool fEnded = false;
  std::shared_ptr<TNetworkResourceEnumerator> fChildEnumerator;
};

// The computers of the shell's network folder, each name once across every
// enumerator that shares the seen set.
class TNetworkComputerEnumerator::TShellNetworkEnumerator : public TBaseNetworkComputerEnumerator {
 public:
  // pDomain: the domain without its leading delimiters; empty for the whole network.
  TShellNetworkEnumerator(const std::string& pDomain, std::shared_ptr<TSeenServers> pSeenServers,
                          const THierarchicalEnumeratorOptions& pOptions);

  bool Next() override;
  void Reset() override;
  std::string GetEnumeratedPath() override;
  std::string GetObjectName() override;

 protected:
  std::string ClassName() const override { return "TShellNetworkEnumerator"; }

 private:
  std::string fDomain;
  std::shared_ptr<TSeenServers> fSeenServers;
  std::optional<std::vector<TNetworkComputer>> fComputers;  // browsed by the first Next
  size_t fIndex = 0;  // one past the current computer
};
