// The process-wide listing parameters that the switches fill, and the rest
// of the program's state; read by the listing run and the line writer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/Dirtally.OutputFormat.h"
#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.Shell.Types.h"
#include "enumerators/Tarn.Enumerators.Interfaces.h"
#include "platform/Tarn.Platform.System.h"

// True means: leave the item out.
using TItemPredicate = std::function<bool(IHierarchicalEnumerator& pItem)>;

constexpr int MAX_FILTER_PREDICATES = 8;

struct TPrintDirtallyParameters {
  std::string RootPath;
  bool IncludeHeader = true;
  bool IncludeTitle = true;
  TDateFormat TimeFormat = dfDateTimeLong;
  TMetaDataArray ActiveColumns;
  THierarchicalEnumeratorOptions EnumeratorOptions;
  int32_t MaxLevel = INT32_MAX;
  int32_t MinLevel = INT32_MIN;
  bool IncludeFolders = false;
  // A folder for which it yields true is not descended into; none when empty.
  TItemPredicate ExcludeFilterPredicate;
  std::array<TItemPredicate, MAX_FILTER_PREDICATES> FilterPredicates;
  int32_t PredicateCount = 0;
  bool PrintShellColumnList = false;
  // For the whole run: set before the first path only.
  TOutputFormat OutputFormat = ofList;

  // Every field to its default.
  void Initialize();
  // Adds a filter. Raises ECommandLineParserCriticalException (87) when all
  // eight places are taken.
  void AddPredicate(TItemPredicate pPredicate);
  // Built-in columns in catalogue order first, then the others in the given
  // order, each once.
  void AssignActiveColumnsSet(const TMetaDataArray& pColumns);
};

// Process-wide state of the program besides the parameters.
struct TDirtallyState {
  bool PathGiven = false;
  // The Windows number the run ends with, and what kind of ending it is.
  // A code set without its kind is taken for the refusal of
  // ExitKindOfRefusal.
  int ExitCode = 0;
  TExitKind ExitKind = TExitKind::ekSuccess;
  // One character, which may take several bytes ("§").
  std::string ListSeparator = ",";
  // The lists for programs write their header once, over every path: the
  // columns it names, once it is written.
  bool HeaderWritten = false;
  TMetaDataArray HeaderColumns;
};

TPrintDirtallyParameters& DirtallyParameters();
TDirtallyState& DirtallyState();

// The kind of ending a refusal's Windows number stands for (3, 87, 160,
// 195, 267, 1901, 126, 31); any other number refused the command line too.
TExitKind ExitKindOfRefusal(int pCode);
// The run's ending as the state holds it.
TExitCode StateExitCode(const TDirtallyState& pState);
