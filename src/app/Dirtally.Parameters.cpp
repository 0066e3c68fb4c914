/*
 * Holds the settings of the listing and the state of the run as two process-wide objects, and
 * turns that state into the exit code. Both are created on first use and handed out by reference,
 * so a change made by one caller is seen by the others; nothing here locks them.
 */
#include "app/Dirtally.Parameters.h"

#include <utility>

#include "cmdline/Tarn.CommandLineParser.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"

// The assignment drops everything the object held, RootPath, OutputFormat and the stored filters
// included. A caller that wants to keep one of them has to save it first.
void TPrintDirtallyParameters::Initialize() {
  *this = TPrintDirtallyParameters{};
  TimeFormat = dfDateTimeLong;
  IncludeTitle = true;
  IncludeHeader = true;
  IncludeFolders = false;
  PrintShellColumnList = false;
  PredicateCount = 0;
  // The order given here has no effect, since AssignActiveColumnsSet sorts built-in columns
  // itself.
  AssignActiveColumnsSet({GetColumnId(vt_Name), GetColumnId(vt_PathWithoutName), GetColumnId(vt_Size),
                          GetColumnId(vt_LastAccess), GetColumnId(vt_LastChange),
                          GetColumnId(vt_CreationDate), GetColumnId(vt_Extension)});
  MinLevel = INT32_MIN;
  MaxLevel = INT32_MAX;
  EnumeratorOptions = THierarchicalEnumeratorOptions::Create(heoUseBackupPrivilege, nullptr);
  ExcludeFilterPredicate = nullptr;
}

void TPrintDirtallyParameters::AddPredicate(TItemPredicate pPredicate) {
  // PredicateCount is also the next free index, 0 to 7. A ninth filter raises before anything is
  // stored.
  if (PredicateCount >= MAX_FILTER_PREDICATES)
    throw ECommandLineParserCriticalException(
        "Too many filters: at most " + std::to_string(MAX_FILTER_PREDICATES) +
            " filter switches can be given.",
        ERROR_INVALID_PARAMETER_CODE);
  FilterPredicates[PredicateCount++] = std::move(pPredicate);
}

void TPrintDirtallyParameters::AssignActiveColumnsSet(const TMetaDataArray& pColumns) {
  // Built apart from ActiveColumns, so that pColumns may be ActiveColumns itself. A shell column,
  // then Name, then the same shell column again gives Name and the shell column once.
  TMetaDataArray lResult;
  for (int i = 0; i < VIEW_TYPE_COUNT; ++i) {
    TShellColumnId lColumn = GetColumnId(static_cast<TViewType>(i));
    if (ContainsColumn(pColumns, lColumn)) lResult.push_back(lColumn);
  }
  for (const auto& lColumn : pColumns)
    if (!ContainsColumn(lResult, lColumn)) lResult.push_back(lColumn);
  ActiveColumns = std::move(lResult);
}

TPrintDirtallyParameters& DirtallyParameters() {
  static TPrintDirtallyParameters sParameters;
  return sParameters;
}

TDirtallyState& DirtallyState() {
  // Runs once, at the first call, and puts the locale's separator in place of the default comma.
  static TDirtallyState sState = [] {
    TDirtallyState lState;
    lState.ListSeparator = std::string(1, TLocale::Settings().ListSeparator);
    return lState;
  }();
  return sState;
}

TExitKind ExitKindOfRefusal(int pCode) {
  switch (pCode) {
    case 0: return TExitKind::ekSuccess;
    case ERROR_PATH_NOT_FOUND_CODE: return TExitKind::ekPathNotFound;
    case 160 /* bad arguments */: return TExitKind::ekMissingValue;
    case 195 /* invalid minimum size */: return TExitKind::ekInvalidMinimumSize;
    case ERROR_DIRECTORY_CODE: return TExitKind::ekNotAFolder;
    case 1901 /* invalid date */: return TExitKind::ekInvalidDate;
    case ERROR_MOD_NOT_FOUND_CODE: return TExitKind::ekReadersNotLoaded;
    case ERROR_GEN_FAILURE_CODE: return TExitKind::ekInternalError;
    default: return TExitKind::ekInvalidParameter;
  }
}

TExitCode StateExitCode(const TDirtallyState& pState) {
  if (pState.ExitCode == 0) return {};
  // A stored kind goes before a derived one. Code 3 without a kind gives ekPathNotFound, code 5
  // gives ekInvalidParameter, and the number itself is passed on unchanged.
  const TExitKind lKind = pState.ExitKind != TExitKind::ekSuccess ? pState.ExitKind : ExitKindOfRefusal(pState.ExitCode);
  return {lKind, uint32_t(pState.ExitCode)};
}
