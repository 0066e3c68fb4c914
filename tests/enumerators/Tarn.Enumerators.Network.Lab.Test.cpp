// The share and IPv4 range enumerators against the lab's smbd. The
// enumerators run in a thread that has joined the lab's network namespace.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "enumerators/Tarn.Enumerators.Network.h"
#include "support/Tarn.NetworkLab.Samba.h"
#include "support/Tarn.NetworkLab.h"

namespace {
// Runs pWork in a thread inside the lab's network namespace; false when the
// thread could not join it.
bool RunInLab(const TNetworkLab& pLab, const std::function<void()>& pWork) {
  // The path is what follows the six characters of "--net=". Without such an argument it stays
  // empty, the open fails and the caller gets false.
  std::string lNamespace;
  for (const std::string& lPart : pLab.Prefix())
    if (lPart.starts_with("--net=")) lNamespace = lPart.substr(6);
  bool lJoined = false;
  // setns moves only the calling thread, so a thread of its own leaves the rest of the test
  // program in its namespace.
  std::thread lThread([&] {
    int lFd = open(lNamespace.c_str(), O_RDONLY | O_CLOEXEC);
    if (lFd < 0) return;
    lJoined = setns(lFd, CLONE_NEWNET) == 0;
    close(lFd);
    // An exception that left pWork would end the whole program, and an ASSERT inside it would
    // leave only the lambda. The tests therefore store results in captured variables and check
    // them after the join.
    if (lJoined) pWork();
  });
  // After the join lJoined and whatever pWork wrote can be read without a lock.
  lThread.join();
  return lJoined;
}

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in, which
// has to be the test. The do-while makes it one statement that takes a semicolon.
#define SAMBA_LAB_OR_SKIP(pLab)                                         \
  do {                                                                  \
    NETWORK_LAB_OR_SKIP(pLab);                                          \
    std::string lSambaError_;                                           \
    ASSERT_TRUE(TSambaLab::Start(*pLab, lSambaError_)) << lSambaError_; \
  } while (0)

struct TItem {
  std::string FullPath;
  TAttributes Attributes;
  // Compares both fields, which lets whole vectors of items be compared, order included.
  bool operator==(const TItem&) const = default;
};

std::vector<TItem> Items(IHierarchicalEnumerator& pEnumerator) {
  std::vector<TItem> lItems;
  while (pEnumerator.Next()) lItems.push_back({pEnumerator.GetFullPath(), pEnumerator.GetAttributes()});
  return lItems;
}
}  // namespace

TEST(NetworkEnumeratorsInLab, AServerListsItsSharesWithoutIpcAndDollarSharesHidden) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  // CreateForPath finds the enumerator through the registry, so the classes have to be registered
  // before.
  RegisterEnumeratorClasses();
  std::vector<TItem> lShares;
  std::vector<std::string> lChildren;
  ASSERT_TRUE(RunInLab(*lLab, [&] {
    auto lEnumerator = THierarchicalEnumeratorFactory::CreateForPath("//127.0.0.1", THierarchicalEnumeratorOptions::Empty());
    lShares = Items(*lEnumerator);
    // A share's children are its folder's entries.
    lEnumerator->Reset();
    while (lEnumerator->Next()) {
      if (lEnumerator->GetObjectName() != "hid$") continue;
      auto lChild = lEnumerator->GetChildHierarchicalEnumerator();
      while (lChild->Next()) lChildren.push_back(lChild->GetFullPath());
    }
  }));
  // The "$" share has 0x12, the folder bit 0x10 plus the hidden bit 0x2. IPC$ must not appear.
  const std::vector<TItem> EXPECTED = {{"//127.0.0.1/pub", 0x10}, {"//127.0.0.1/secret", 0x10}, {"//127.0.0.1/hid$", 0x12}};
  EXPECT_EQ(lShares, EXPECTED);
  EXPECT_EQ(lChildren, std::vector<std::string>{"//127.0.0.1/hid$/h.txt"});
}

TEST(NetworkEnumeratorsInLab, ARangeListsItsComputersAndTheirShares) {
  TNetworkLab* lLab = nullptr;
  SAMBA_LAB_OR_SKIP(lLab);
  RegisterEnumeratorClasses();
  std::vector<std::string> lComputers;
  std::vector<std::string> lShares;
  ASSERT_TRUE(RunInLab(*lLab, [&] {
    auto lEnumerator = THierarchicalEnumeratorFactory::CreateForPath("127.0.0.1?", THierarchicalEnumeratorOptions::Empty());
    while (lEnumerator->Next()) {
      lComputers.push_back(lEnumerator->GetFullPath());
      auto lChild = lEnumerator->GetChildHierarchicalEnumerator();
      while (lChild->Next()) lShares.push_back(lChild->GetFullPath());
    }
  }));
  std::vector<std::string> lExpectedComputers, lExpectedShares;
  for (int i = 10; i <= 19; ++i) {
    const std::string lComputer = "//127.0.0." + std::to_string(i);
    lExpectedComputers.push_back(lComputer);
    for (const char* lShare : {"/pub", "/secret", "/hid$"}) lExpectedShares.push_back(lComputer + lShare);
  }
  EXPECT_EQ(lComputers, lExpectedComputers);
  EXPECT_EQ(lShares, lExpectedShares);
}

TEST(NetworkEnumeratorsInLab, AServerThatDoesNotAnswerRaisesTheNetworkPathError) {
  TNetworkLab* lLab = nullptr;
  NETWORK_LAB_OR_SKIP(lLab);
  // Stays 0 if Next raises nothing, so the check at the end fails in that case as well.
  uint32_t lCode = 0;
  ASSERT_TRUE(RunInLab(*lLab, [&] {
    // The lab has only loopback: an address outside it cannot be reached.
    TShareEnumerator lEnumerator("//192.0.2.1", THierarchicalEnumeratorOptions::Empty());
    try {
      lEnumerator.Next();
    } catch (const EOSError& lError) {
      lCode = lError.Code();
    }
  }));
  EXPECT_EQ(lCode, 53u);
}
