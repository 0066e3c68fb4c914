// The listing: the process-wide parameters that the switches fill, and the
// run that walks one root path and writes one line per item.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "columns/Tarn.DateUtils.h"
#include "columns/Tarn.Shell.Types.h"
#include "enumerators/Tarn.Enumerators.Interfaces.h"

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
  // A folder for which it yields true is not descended into.
  TItemPredicate ExcludeFilterPredicate;
  std::array<TItemPredicate, MAX_FILTER_PREDICATES> FilterPredicates;
  int32_t PredicateCount = 0;
  bool PrintShellColumnList = false;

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
  int ExitCode = 0;
  // One character, which may take several bytes ("§").
  std::string ListSeparator = ",";
};

TPrintDirtallyParameters& DirtallyParameters();
TDirtallyState& DirtallyState();

// One listing run over pParameters.RootPath.
void PrintDirtally(TPrintDirtallyParameters pParameters);
// The walk of one enumerator whose items are at pLevel, and of everything
// below it. False when an item anywhere in it failed; pLastError then holds
// the error number of the last failure.
bool PrintItems(IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                const TPrintDirtallyParameters& pParameters, uint32_t& pLastError);
// Writes the list of shell properties that can serve as columns.
void PrintShellColumns();

// ---- column names from the command line ----

// The column a name from the command line stands for: the aliases AUTHORS,
// AU, LASTSAVEDATE, OWNERS, VERSIONS, V and DL, then every name the catalogue
// resolves. Raises ECommandLineParserException "Unknown Column: <name>." when
// nothing matches or the column is not offered on the command line.
TShellColumnId ParseColumnName(const std::string& pName);

// A name of a built-in column that the command line takes, with the title
// of the column it stands for.
struct TColumnName {
  std::string Name;
  std::string Title;
};
// Every such name, upper case, in catalogue order, then the aliases.
std::vector<TColumnName> CommandLineColumnNames();
