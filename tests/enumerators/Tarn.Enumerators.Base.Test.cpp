#include "enumerators/Tarn.Enumerators.Base.h"

#include <set>

#include <gtest/gtest.h>

#include "cmdline/Tarn.CommandLineParser.h"

#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "platform/Tarn.Exceptions.h"
#include "support/Tarn.TestSupport.h"

namespace {
// An enumerator with no items that remembers the path it was made for.
class TRecordingEnumerator : public TBaseHierarchicalEnumerator {
 public:
  explicit TRecordingEnumerator(std::string pPath)
      : TBaseHierarchicalEnumerator(THierarchicalEnumeratorOptions::Empty()), fPath(std::move(pPath)) {}
  std::string GetEnumeratedPath() override { return fPath; }
  bool Next() override { return false; }
  void Reset() override {}
  IHierarchicalEnumeratorPtr GetChildHierarchicalEnumerator() override { return nullptr; }
  std::string GetObjectName() override { return ""; }
  TAttributes GetAttributes() override { return 0; }

 private:
  // The path as the class received it, so a test can see what the factory passed on.
  std::string fPath;
};

// Takes whatever path it is given, so the search ends at this class.
TEnumeratorClass AcceptingClass(const std::string& pName) {
  return {pName, [](const std::string& pPath, const THierarchicalEnumeratorOptions&) -> IHierarchicalEnumeratorPtr {
            return std::make_shared<TRecordingEnumerator>(pPath);
          }};
}

// Returning null is how a class says that a path is not its own; the factory then asks the next
// one.
TEnumeratorClass DecliningClass(const std::string& pName) {
  return {pName, [](const std::string&, const THierarchicalEnumeratorOptions&) -> IHierarchicalEnumeratorPtr {
            return nullptr;
          }};
}
}  // namespace

TEST(EnumeratorFactory, RegistryOrderFollowsPriority) {
  // The start-up order of the enumerator units and their priorities.
  const std::pair<const char*, bool> REGISTRATIONS[] = {
      {"Shell", true},    {"IpV4", true},    {"NetworkComputer", true}, {"Share", false},
      {"FileSystem", false}, {"Drive", false}, {"WebDav", false},      {"NTApi", true},
      {"WPD", true},      {"Zip", true},
  };
  TEnumeratorRegistry lRegistry;
  // High priority inserts at the front and low priority appends. Shell, IpV4 and NetworkComputer
  // therefore end up reversed, Share to WebDav keep their order behind them, and NTApi, WPD and
  // Zip, coming last, move to the very front with Zip first.
  for (const auto& [lName, lHigh] : REGISTRATIONS) lRegistry.RegisterEnumerator(DecliningClass(lName), lHigh);
  std::vector<std::string> lOrder;
  for (const auto& lClass : lRegistry.Classes()) lOrder.push_back(lClass.Name);
  EXPECT_EQ(lOrder, (std::vector<std::string>{"Zip", "WPD", "NTApi", "NetworkComputer", "IpV4", "Shell",
                                               "Share", "FileSystem", "Drive", "WebDav"}));
}

TEST(EnumeratorFactory, FirstClassThatTakesThePathWins) {
  TEnumeratorRegistry lRegistry;
  lRegistry.RegisterEnumerator(DecliningClass("first"), false);
  lRegistry.RegisterEnumerator(AcceptingClass("second"), false);
  lRegistry.RegisterEnumerator({"third", [](const std::string&, const THierarchicalEnumeratorOptions&)
                                              -> IHierarchicalEnumeratorPtr {
                                  // ADD_FAILURE records the failure and carries on. FAIL would not
                                  // compile here, since it returns without a value and this lambda
                                  // must return a pointer.
                                  ADD_FAILURE() << "asked after a class took the path";
                                  return nullptr;
                                }},
                               false);
  auto lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(lRegistry, "/data", {});
  // The cast succeeds because a path without a wildcard comes back unwrapped.
  EXPECT_EQ(std::dynamic_pointer_cast<TRecordingEnumerator>(lEnumerator)->GetEnumeratedPath(), "/data");
}

TEST(EnumeratorFactory, ErrorsForEmptyAndUntakenPaths) {
  TEnumeratorRegistry lRegistry;
  lRegistry.RegisterEnumerator(DecliningClass("none"), false);
  try {
    // The empty path has its own exception type, although the one registered class would have
    // declined it as well.
    THierarchicalEnumeratorFactory::CreateForPath(lRegistry, "", {});
    FAIL();
  } catch (const EInvalidArgumentValue& lError) {
    EXPECT_STREQ(lError.what(), "The parameter pPath was invalid: \"\"     (Path may not be empty)");
  }
  try {
    // The message has to name the path as the caller gave it, with the mask, and not the folder
    // part that the classes are asked with.
    THierarchicalEnumeratorFactory::CreateForPath(lRegistry, "/nowhere/*.txt", {});
    FAIL();
  } catch (const ENotSupportedException& lError) {
    EXPECT_STREQ(lError.what(), "No enumerator found for given path: /nowhere/*.txt");
  }
}

TEST(EnumeratorFactory, WildcardPartIsSplitOff) {
  struct TCase {  // paths in POSIX form, taken through NativePath
    std::string Path, AskedWith;
    // True when the factory must return a wrapper in place of the recording enumerator.
    bool Filtered;
  };
  const TCase CASES[] = {
      {"/data", "/data", false},
      {"/data/*", "/data/", false},
      {"/data/*.txt", "/data/", true},
      {"/data/2*/*.log", "/data/", true},
      {"/data/file?.txt", "/data/", true},
      {"192.168.1.*", "192.168.1.*", false},
      {"//192.168.1.1?", "//192.168.1.1?", false},
  };
  TEnumeratorRegistry lRegistry;
  std::string lAskedWith;
  // Captures lAskedWith by reference; each case overwrites it, so it must be read before the next
  // path is created.
  lRegistry.RegisterEnumerator({"recorder", [&](const std::string& pPath, const THierarchicalEnumeratorOptions&)
                                                 -> IHierarchicalEnumeratorPtr {
                                  lAskedWith = pPath;
                                  return std::make_shared<TRecordingEnumerator>(pPath);
                                }},
                               false);
  for (const TCase& lCase : CASES) {
    const std::string lPath = NativePath(lCase.Path);
    auto lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(lRegistry, lPath, {});
    EXPECT_EQ(lAskedWith, NativePath(lCase.AskedWith)) << lPath;
    // A null cast here means that the result is of another type, which is the filtering wrapper.
    EXPECT_EQ(std::dynamic_pointer_cast<TRecordingEnumerator>(lEnumerator) == nullptr, lCase.Filtered) << lPath;
  }
}

TEST(EnumeratorFactory, WildcardFiltersOnlyTheFirstLevel) {
  TTempDir lDir;
  WriteFile(lDir / "a.txt");
  WriteFile(lDir / "b.log");
  WriteFile(lDir / "logs.d/c.txt");
  WriteFile(lDir / "logs.d/d.log");
  TEnumeratorRegistry lRegistry;
  lRegistry.RegisterEnumerator(TNTApiEnumerator::Class(), true);
  // Two masks separated by a semicolon, matched without regard to case: "*.LOG" lets b.log through
  // and "*.d" lets logs.d through, while a.txt fits neither.
  auto lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(lRegistry, lDir / "*.LOG;*.d", {});
  std::set<std::string> lTop, lChildren;
  while (lEnumerator->Next()) {
    lTop.insert(lEnumerator->GetObjectName());
    // Files give no child, hence the test. The child of logs.d is not filtered: c.txt is expected
    // although it fits neither mask.
    if (auto lChild = lEnumerator->GetChildHierarchicalEnumerator())
      while (lChild->Next()) lChildren.insert(lChild->GetObjectName());
  }
  EXPECT_EQ(lTop, (std::set<std::string>{"b.log", "logs.d"}));
  EXPECT_EQ(lChildren, (std::set<std::string>{"c.txt", "d.log"}));
}

TEST(EnumeratorFactory, NativeClassTakesRootedFolderPaths) {
  struct TCase {
    std::string Path;
    THierarchicalEnumeratorFlags Flags;
    bool Taken;
  };
  // A path must be rooted and, for a network path, name a share as well as a server. File URLs are
  // taken with an empty host or localhost, but not with another host.
  const TCase CASES[] = {
      {NativePath("/data"), 0, true},
      {NativePath("relative/path"), 0, false},
      {NativePath("//"), 0, false},
      {NativePath("//server"), 0, false},
      {NativePath("//server/share"), 0, true},
      {"file://otherhost/x", 0, false},
#ifdef _WIN32
      {"file:///C:/data", 0, true},
      {"file://localhost/c:/data", 0, true},
      {"file:///data", 0, false},  // a folder of no drive
#else
      {"file:///data", 0, true},
      {"file://localhost/data", 0, true},
#endif
  };
  TEnumeratorClass lClass = TNTApiEnumerator::Class();
  for (const TCase& lCase : CASES) {
    // Asks the class directly, so neither wildcard splitting nor the order of a registry affects
    // the outcome.
    auto lEnumerator = lClass.CreateForPath(lCase.Path, THierarchicalEnumeratorOptions::Create(lCase.Flags, nullptr));
    EXPECT_EQ(lEnumerator != nullptr, lCase.Taken) << lCase.Path;
  }
  // A file URL is taken as the local path it names, in native delimiters.
#ifdef _WIN32
  const std::string lUrl = "file:///C:/data/x";
#else
  const std::string lUrl = "file:///data/x";
#endif
  auto lFromUrl = std::dynamic_pointer_cast<TBaseHierarchicalEnumerator>(
      lClass.CreateForPath(lUrl, THierarchicalEnumeratorOptions::Empty()));
  // Stops the test here, because the next line dereferences the pointer.
  ASSERT_NE(lFromUrl, nullptr);
  EXPECT_EQ(lFromUrl->GetEnumeratedPath(), NativePath("/data/x"));
}

TEST(EnumeratorFactory, LegacyFlagLeavesFoldersToTheClassicClassUnlessNativeIsForced) {
  const std::string lData = NativePath("/data");
  struct TCase {
    std::vector<std::string> Arguments;
    THierarchicalEnumeratorFlags Flags;
    bool Taken;
  };
  // The switch counts with "/" or "-", in any case and before or after the path. Without a prefix,
  // or with an extra letter at the end, it is ignored and the legacy flag makes the class decline.
  const TCase CASES[] = {
      {{"dirtally", lData}, 0, true},
      {{"dirtally", lData}, heoLegacy, false},
      {{"dirtally", "/TARN_ForceNTEnumerator", lData}, heoLegacy, true},
      {{"dirtally", lData, "-tarn_forcentenumerator"}, heoLegacy, true},
      {{"dirtally", "TARN_ForceNTEnumerator"}, heoLegacy, false},
      {{"dirtally", "/TARN_ForceNTEnumeratorX"}, heoLegacy, false},
  };
  // The arguments are shared by the whole process, so they are saved here and put back after the
  // loop; otherwise later tests would run with the last case's arguments.
  const std::vector<std::string> lSaved = TTarnCommandLineParser::ProcessArguments();
  TEnumeratorClass lClass = TNTApiEnumerator::Class();
  for (const TCase& lCase : CASES) {
    // Must come before CreateForPath, whose answer depends on the arguments set at that moment.
    TTarnCommandLineParser::SetProcessArguments(lCase.Arguments);
    auto lEnumerator = lClass.CreateForPath(lData, THierarchicalEnumeratorOptions::Create(lCase.Flags, nullptr));
    EXPECT_EQ(lEnumerator != nullptr, lCase.Taken) << lCase.Arguments.back() << " " << lCase.Flags;
  }
  TTarnCommandLineParser::SetProcessArguments(lSaved);
}
