#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "enumerators/Tarn.Enumerators.NetworkRoot.h"
#include "messages/Tarn.Debug.h"
#include "messages/Tarn.Messages.Capture.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.System.h"
#include "support/Tarn.TestSupport.h"

namespace {
// The test's clock: sleeping moves it on at once.
uint64_t gNow = 0;
std::vector<uint32_t> gSleeps;
uint64_t FakeTicks() { return gNow; }
void FakeSleep(uint32_t pMilliseconds) {
  gSleeps.push_back(pMilliseconds);
  gNow += pMilliseconds;
}

TNetResource Node(uint32_t pDisplayType, const std::string& pRemoteName) {
  TNetResource lNode;
  lNode.DisplayType = pDisplayType;
  lNode.RemoteName = pRemoteName;
  lNode.Provider = "Test Network";
  return lNode;
}

// What the network announces in a test: the shell's answer for each browse
// in turn (the last one repeated), and the resource tree by node.
class TFakeBrowser : public INetworkBrowser {
 public:
  struct TTreeNode {
    std::vector<std::vector<TNetResource>> Batches;
    uint32_t EndCode = ERROR_NO_MORE_ITEMS_CODE;  // answered once the batches are read
    TOSError OpenError;                           // set: the open fails
    std::string ProviderText;
  };

  std::vector<std::vector<std::string>> ShellAnswers = {{}};
  uint64_t BrowseCostMs = 0;  // how long each browse takes on the test's clock
  std::map<std::string, TTreeNode> Tree;  // by the parent's remote name; "" is the top
  int BrowseCount = 0;
  std::vector<std::string> BrowsedDomains;
  std::vector<std::string> OpenedNodes;

  std::vector<TNetworkComputer> BrowseComputers(const std::string& pDomain) override {
    gNow += BrowseCostMs;
    BrowsedDomains.push_back(pDomain);
    const auto& lAnswer = ShellAnswers[std::min<size_t>(BrowseCount++, ShellAnswers.size() - 1)];
    std::vector<TNetworkComputer> lComputers;
    for (const std::string& lName : lAnswer) lComputers.push_back({lName, "192.0.2.1"});
    return lComputers;
  }

  std::unique_ptr<INetResourceEnumeration> OpenResourceEnumeration(const TNetResource* pParent, TOSError& pError,
                                                                   std::string& pProviderText) override {
    const std::string lKey = pParent ? pParent->RemoteName : std::string();
    OpenedNodes.push_back(lKey);
    auto lFound = Tree.find(lKey);
    if (lFound == Tree.end()) return std::make_unique<TEnumeration>(TTreeNode{});
    if (lFound->second.OpenError) {
      pError = lFound->second.OpenError;
      pProviderText = lFound->second.ProviderText;
      return nullptr;
    }
    return std::make_unique<TEnumeration>(lFound->second);
  }

 private:
  class TEnumeration : public INetResourceEnumeration {
   public:
    explicit TEnumeration(TTreeNode pNode) : fNode(std::move(pNode)) {}
    uint32_t ReadBatch(std::vector<TNetResource>& pRecords) override {
      if (fNext >= fNode.Batches.size()) return fNode.EndCode;
      const auto& lBatch = fNode.Batches[fNext++];
      pRecords.insert(pRecords.end(), lBatch.begin(), lBatch.end());
      return 0;
    }

   private:
    TTreeNode fNode;
    size_t fNext = 0;
  };
};

class NetworkRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 1000000;
    gSleeps.clear();
    fBrowser = std::make_shared<TFakeBrowser>();
    TNetworkBrowse::ReplaceBrowserForTesting(fBrowser);
    TClock::ReplaceTickSourceForTesting(FakeTicks);
    TClock::ReplaceSleepForTesting(FakeSleep);
    TDebug::SetDebugModeForTesting(true);
    fMessages = std::make_unique<TCapturedMessages>();
  }
  void TearDown() override {
    fMessages.reset();
    TDebug::SetDebugModeForTesting(false);
    TClock::ReplaceSleepForTesting(nullptr);
    TClock::ReplaceTickSourceForTesting(nullptr);
    TNetworkBrowse::ReplaceBrowserForTesting(nullptr);
  }

  // The names the enumerator yields until it answers false.
  static std::vector<std::string> Names(IHierarchicalEnumerator& pEnumerator) {
    std::vector<std::string> lNames;
    while (pEnumerator.Next()) lNames.push_back(pEnumerator.GetObjectName());
    return lNames;
  }
  static std::shared_ptr<TNetworkComputerEnumerator> Root(const std::string& pDomain = std::string()) {
    return std::make_shared<TNetworkComputerEnumerator>(pDomain, THierarchicalEnumeratorOptions::Empty());
  }
  // The debug lines that contain pText.
  std::vector<std::string> DebugLines(const std::string& pText) const {
    std::vector<std::string> lLines;
    for (const std::string& lMessage : fMessages->Messages())
      if (lMessage.find(pText) != std::string::npos) lLines.push_back(lMessage);
    return lLines;
  }
  static std::string TryLine(int pTry) {
    return "TNetworkComputerEnumerator.Next: TShellNetworkEnumerator did not find results (" + std::to_string(pTry) +
           " try) -> Wait for 3-5 seconds and try again with mew TShellNetworkEnumerator";
  }
  static constexpr const char* FALLBACK_LINE =
      "TNetworkComputerEnumerator.Next: TShellNetworkEnumerator did not find results (2nd try) -> Fall back to "
      "classic network resorce enumerator (using NetBios)";

  // A network with one workgroup of two servers.
  void OneWorkgroup() {
    fBrowser->Tree[""].Batches = {{Node(nrdtDomain, "WORKGROUP")}};
    fBrowser->Tree["WORKGROUP"].Batches = {{Node(nrdtServer, "\\\\NAS"), Node(nrdtServer, "\\\\PRINTER")}};
  }

  std::shared_ptr<TFakeBrowser> fBrowser;
  std::unique_ptr<TCapturedMessages> fMessages;
};

TEST_F(NetworkRoot, ShellIsAskedForFifteenSecondsBeforeTheResourceTree) {
  struct TCase {
    uint64_t BrowseCostMs;
    int Tries;
  };
  // A slow shell leaves room for fewer tries in the same period.
  const TCase CASES[] = {{0, 15}, {4000, 3}, {20000, 1}};
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.BrowseCostMs);
    SetUp();
    fBrowser->BrowseCostMs = lCase.BrowseCostMs;
    OneWorkgroup();
    auto lRoot = Root();
    ASSERT_TRUE(lRoot->Next());
    EXPECT_EQ(fBrowser->BrowseCount, lCase.Tries);
    std::vector<std::string> lExpected;
    for (int i = 1; i <= lCase.Tries && lCase.BrowseCostMs < 15000; ++i) lExpected.push_back("DBUG " + TryLine(i));
    lExpected.push_back(std::string("DBUG ") + FALLBACK_LINE);
    EXPECT_EQ(DebugLines("TNetworkComputerEnumerator.Next"), lExpected);
    EXPECT_EQ(gSleeps, std::vector<uint32_t>(lExpected.size() - 1, 1000));
    EXPECT_EQ(lRoot->GetObjectName(), "NAS");
    EXPECT_EQ(lRoot->GetFullPath(), NativePath("//NAS"));
    EXPECT_EQ(lRoot->GetAttributes(), 0x10u);
    EXPECT_EQ(lRoot->ProtocolPrefix(), "file:");
    ASSERT_TRUE(lRoot->Next());
    EXPECT_EQ(lRoot->GetObjectName(), "PRINTER");
    // The tree has no more; the second look at the shell finds nothing new.
    gSleeps.clear();
    EXPECT_FALSE(lRoot->Next());
    ASSERT_EQ(gSleeps.size(), 1u);
    EXPECT_GE(gSleeps[0], 1000u);
    EXPECT_LE(gSleeps[0], 1999u);
    EXPECT_EQ(fBrowser->BrowseCount, lCase.Tries + 1);
    TearDown();
  }
}

TEST_F(NetworkRoot, ShellComputersComeOnceAcrossBothPasses) {
  // Nothing on the first two tries; then a computer reported twice (in two
  // cases); the second pass repeats one and adds one; a third finds no more.
  fBrowser->ShellAnswers = {{}, {}, {"nas.local", "pc.local", "NAS.local"}, {"pc.local", "late.local"}};
  auto lRoot = Root();
  EXPECT_EQ(Names(*lRoot), (std::vector<std::string>{"nas.local", "pc.local", "late.local"}));
  EXPECT_EQ(DebugLines("did not find results").size(), 2u);
  EXPECT_TRUE(DebugLines(FALLBACK_LINE).empty());
  EXPECT_TRUE(fBrowser->OpenedNodes.empty());
  EXPECT_EQ(fBrowser->BrowseCount, 5);
  // A new walk starts over with an empty seen set.
  fBrowser->BrowseCount = 2;
  EXPECT_EQ(Names(*lRoot), (std::vector<std::string>{"nas.local", "pc.local", "late.local"}));
}

TEST_F(NetworkRoot, ComputersOfTheResourceTreeAreNotYieldedAgainByTheShell) {
  // The shell wakes up only after the fallback: its late answer repeats a
  // server the tree gave (named in another case) and adds one.
  fBrowser->ShellAnswers = std::vector<std::vector<std::string>>(15);
  fBrowser->ShellAnswers.push_back({"nas", "LAPTOP"});
  fBrowser->ShellAnswers.push_back({});
  OneWorkgroup();
  auto lRoot = Root();
  EXPECT_EQ(Names(*lRoot), (std::vector<std::string>{"NAS", "PRINTER", "LAPTOP"}));
}

TEST_F(NetworkRoot, ResourceTreeIsDescendedAndFilteredByDomain) {
  // Top: a provider. Below it three domains (one written with a trailing
  // delimiter), a group inside CORP, and CORP's servers in two batches.
  fBrowser->Tree[""].Batches = {{Node(nrdtNetwork, "Test Network")}};
  fBrowser->Tree["Test Network"].Batches = {
      {Node(nrdtDomain, "CORP"), Node(nrdtDomain, "HOME\\")}, {Node(nrdtDomain, "LAB")}};
  fBrowser->Tree["CORP"].Batches = {{Node(nrdtServer, "\\\\A1"), Node(nrdtGeneric, "CORP-GROUP")},
                                    {Node(nrdtServer, "\\\\A2")}};
  fBrowser->Tree["CORP-GROUP"].Batches = {{Node(nrdtServer, "\\\\G1")}};
  fBrowser->Tree["HOME\\"].Batches = {{Node(nrdtServer, "\\\\H1")}};
  fBrowser->Tree["LAB"].Batches = {{Node(nrdtServer, "\\\\L1")}};
  struct TCase {
    std::string Domain;  // as the root is given it
    std::string Bare;    // without its leading delimiters
    std::vector<std::string> Names;
  };
  const TCase CASES[] = {
      {"", "", {"A1", "G1", "A2", "H1", "L1"}},
      {"corp", "corp", {"A1", "G1", "A2"}},
      {NativePath("//home"), "home", {"H1"}},
      {"nowhere", "nowhere", {}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Domain);
    auto lResources = std::make_shared<TNetworkComputerEnumerator::TNetworkResourceEnumerator>(
        lCase.Bare.empty() ? std::string() : NativePath("//") + lCase.Bare, std::nullopt,
        THierarchicalEnumeratorOptions::Empty());
    EXPECT_EQ(Names(*lResources), lCase.Names);
    // The root with that domain asks the shell for the domain, then walks
    // the tree the same way.
    fBrowser->BrowsedDomains.clear();
    auto lRoot = Root(lCase.Domain);
    EXPECT_EQ(Names(*lRoot), lCase.Names);
    ASSERT_FALSE(fBrowser->BrowsedDomains.empty());
    EXPECT_EQ(fBrowser->BrowsedDomains.front(), lCase.Bare);
  }
}

TEST_F(NetworkRoot, EnumeratedPathFollowsTheChild) {
  fBrowser->ShellAnswers = std::vector<std::vector<std::string>>(15);
  fBrowser->ShellAnswers.push_back({"LATE"});
  fBrowser->ShellAnswers.push_back({});
  OneWorkgroup();
  auto lRoot = Root();
  EXPECT_EQ(lRoot->GetEnumeratedPath(), NativePath("//*"));
  ASSERT_TRUE(lRoot->Next());  // from the tree
  EXPECT_EQ(lRoot->GetEnumeratedPath(), NativePath("//"));
  ASSERT_TRUE(lRoot->Next());
  ASSERT_TRUE(lRoot->Next());  // from the shell, on the second pass
  EXPECT_EQ(lRoot->GetObjectName(), "LATE");
  EXPECT_EQ(lRoot->GetEnumeratedPath(), NativePath("//*"));
  EXPECT_EQ(lRoot->GetFullPath(), NativePath("//LATE"));
  EXPECT_FALSE(lRoot->Next());
  EXPECT_EQ(Root("CORP")->GetEnumeratedPath(), NativePath("//CORP"));
}

TEST_F(NetworkRoot, FailedBatchRaisesTheError) {
  fBrowser->Tree[""].Batches = {{Node(nrdtDomain, "WORKGROUP")}};
  fBrowser->Tree["WORKGROUP"].Batches = {{Node(nrdtServer, "\\\\NAS")}};
  fBrowser->Tree["WORKGROUP"].EndCode = 59;  // an unexpected network error
  auto lRoot = Root();
  ASSERT_TRUE(lRoot->Next());
  try {
    lRoot->Next();
    FAIL() << "no error raised";
  } catch (const EOSError& lError) {
    EXPECT_EQ(lError.Code(), 59u);
  }
}

TEST_F(NetworkRoot, TreeThatCannotBeOpenedGivesNoComputers) {
  struct TCase {
    uint32_t Code;
    std::string ProviderText;
    std::string Expected;  // in the debug line
  };
  const TCase CASES[] = {
      {ERROR_NO_NETWORK_CODE, "", "with error 1222: "},
      {ERROR_EXTENDED_ERROR_CODE, "Test Network: the browser is down", "with error 1208: Test Network: the browser is down"},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Code);
    SetUp();
    fBrowser->Tree[""].OpenError = TOSError{lCase.Code, 0};
    fBrowser->Tree[""].ProviderText = lCase.ProviderText;
    auto lRoot = Root();
    EXPECT_FALSE(lRoot->Next());
    auto lLines = DebugLines("WNetOpenEnum() failed");
    ASSERT_EQ(lLines.size(), 1u);
    EXPECT_NE(lLines[0].find(lCase.Expected), std::string::npos) << lLines[0];
    // Ended and reset: the enumerator answers the shell's path again.
    EXPECT_EQ(lRoot->GetEnumeratedPath(), NativePath("//*"));
    TearDown();
  }
}

TEST(NetworkRootFactory, TakesTheNetworkRootOnly) {
  struct TCase {
    std::string Path;
    bool Taken;
  };
  const TCase CASES[] = {
      {NativePath("//"), true},
      {NativePath("//*"), true},
      {NativePath("//server"), false},
      {NativePath("//server/share"), false},
      {NativePath("/"), false},
      {"*", false},
  };
  for (const TCase& lCase : CASES) {
    auto lEnumerator = TNetworkComputerEnumerator::Class().CreateForPath(lCase.Path, THierarchicalEnumeratorOptions::Empty());
    EXPECT_EQ(lEnumerator != nullptr, lCase.Taken) << lCase.Path;
  }
  // Through the program's registry, "//*" loses its "*" and still finds the root, unfiltered.
  RegisterEnumeratorClasses();
  auto lRoot = THierarchicalEnumeratorFactory::CreateForPath(NativePath("//*"), THierarchicalEnumeratorOptions::Empty());
  auto lComputers = std::dynamic_pointer_cast<TNetworkComputerEnumerator>(lRoot);
  ASSERT_NE(lComputers, nullptr);
  EXPECT_TRUE(lComputers->Domain().empty());
}
}  // namespace
