// Matches per second of the pattern kinds a filter uses, over a rotating set
// of realistic names and paths: run with build-bench/dirtally_pattern_bench.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "patterns/Tarn.PatternMatchingEx.h"

namespace {
// An item of a walk: a file with a path some levels deep.
class TBenchItem : public IHierarchicalBase {
 public:
  explicit TBenchItem(std::string pFullPath) : fFullPath(std::move(pFullPath)) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name.
    fName = fFullPath.substr(fFullPath.rfind('/') + 1);
  }
  // The overrides that return constants keep the items cheap: only name and path differ from one
  // item to the next.
  std::string GetFormattedString(const TShellColumnId&) override { return std::string(); }
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
  std::string GetObjectName() override { return fName; }
  std::string GetFullPath() override { return fFullPath; }
  TAttributes GetAttributes() override { return 0x20; }
  TTarnFileTime GetLastAccessDate() override { return 0; }
  TTarnFileTime GetLastChangeDate() override { return 0; }
  int64_t GetSizeOnStorage() override { return 0; }
  int64_t GetPlainSize() override { return 0; }
  bool IsFolder() override { return false; }
  TMetaDataArray GetAdditionalColumns() override { return {}; }

 private:
  std::string fFullPath;
  std::string fName;
};

std::vector<TBenchItem> Items() {
  static const char* const STEMS[] = {"report", "IMG", "Überblick", "notes final", "lib", "data.backup"};
  static const char* const EXTS[] = {".txt", ".so", ".jpg", ".tmp", ".csv", ".JSON", ""};
  std::vector<TBenchItem> lItems;
  for (int i = 0; i < 1024; ++i) {
    // The periods 37, 5, 6 and 7 share no factor, so folders, stems and extensions combine without
    // repeating within 1024 items. Item 5 is /srv/projects/p5/lib/data.backup_5.JSON.
    std::string lPath = "/srv/projects/p" + std::to_string(i % 37) + (i % 5 == 0 ? "/lib/" : "/src/sub/") +
                        STEMS[i % 6] + "_" + std::to_string(i) + EXTS[i % 7];
    lItems.emplace_back(lPath);
  }
  return lItems;
}

// The items are built before the loop and the patterns by the caller, so neither is part of the
// measured time.
void RunPatterns(benchmark::State& pState, const IPatternsPtr& pPatterns) {
  std::vector<TBenchItem> lItems = Items();
  size_t i = 0;
  int64_t lMatched = 0;
  for (auto _ : pState) {
    lMatched += pPatterns->Matches(lItems[i], false) ? 1 : 0;
    // Wraps from 1023 to 0, so successive iterations match different items; the remainder needs a
    // list that is not empty.
    i = (i + 1) % lItems.size();
  }
  // Using the sum keeps the compiler from dropping the matching as dead code.
  benchmark::DoNotOptimize(lMatched);
  // One match per iteration makes the reported items per second the matches per second.
  pState.SetItemsProcessed(pState.iterations());
}

void SuffixMask(benchmark::State& pState) { RunPatterns(pState, TPatternList::CreateFor("*.txt", "")); }
void PathFragment(benchmark::State& pState) { RunPatterns(pState, TPatternList::CreateFor("*/lib/*.so", "")); }
void RegularExpression(benchmark::State& pState) {
  RunPatterns(pState, TPatternList::CreateFor("/_[0-9]+\\.(txt|csv)$/i", ""));
}
void FivePatternList(benchmark::State& pState) {
  RunPatterns(pState, TPatternList::CreateFor("*.txt;*.csv;report*;*/lib/*;\"IMG_5.jpg\"", ""));
}
}  // namespace

BENCHMARK(SuffixMask);
BENCHMARK(PathFragment);
BENCHMARK(RegularExpression);
BENCHMARK(FivePatternList);
BENCHMARK_MAIN();
