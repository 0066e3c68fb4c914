#include "app/Dirtally.Main.h"

#include "app/Dirtally.RecordWriter.h"

#include "cmdline/Tarn.CommandLineParser.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "messages/Tarn.Console.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
constexpr const char* CRLF = "\r\n";

void WriteCaughtError(const EOSError& pError, const std::string& pPath) {
  TCommonMessageManager::WriteError("Caught Error " + pError.ClassName() + ": " + pError.Message() +
                                    " at path " + pPath);
}
}  // namespace

// ---- parameters ----

void TPrintDirtallyParameters::Initialize() {
  *this = TPrintDirtallyParameters{};
  TimeFormat = dfDateTimeLong;
  IncludeTitle = true;
  IncludeHeader = true;
  IncludeFolders = false;
  PrintShellColumnList = false;
  PredicateCount = 0;
  AssignActiveColumnsSet({GetColumnId(vt_Name), GetColumnId(vt_PathWithoutName), GetColumnId(vt_Size),
                          GetColumnId(vt_LastAccess), GetColumnId(vt_LastChange),
                          GetColumnId(vt_CreationDate), GetColumnId(vt_Extension)});
  MinLevel = INT32_MIN;
  MaxLevel = INT32_MAX;
  EnumeratorOptions = THierarchicalEnumeratorOptions::Create(heoUseBackupPrivilege, nullptr);
  ExcludeFilterPredicate = [](IHierarchicalEnumerator&) { return false; };
}

void TPrintDirtallyParameters::AddPredicate(TItemPredicate pPredicate) {
  if (PredicateCount >= MAX_FILTER_PREDICATES)
    throw ECommandLineParserCriticalException(
        "Too many filters: at most " + std::to_string(MAX_FILTER_PREDICATES) +
            " filter switches can be given.",
        ERROR_INVALID_PARAMETER_CODE);
  FilterPredicates[PredicateCount++] = std::move(pPredicate);
}

void TPrintDirtallyParameters::AssignActiveColumnsSet(const TMetaDataArray& pColumns) {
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
  static TDirtallyState sState{false, 0, std::string(1, TLocale::Settings().ListSeparator)};
  return sState;
}

// ---- the walk ----

bool PrintItems(IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                const TPrintDirtallyParameters& pParameters, uint32_t& pLastError) {
  bool lResult = true;
  std::string lLine;
  while (pEnumerator.Next()) {
    try {
      if (pEnumerator.IsFolder() &&
          (pEnumerator.GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT_BIT) == 0) {
        if ((pParameters.IncludeFolders || pLevel < pParameters.MaxLevel) &&
            !pParameters.ExcludeFilterPredicate(pEnumerator)) {
          if (auto lChild = pEnumerator.GetChildHierarchicalEnumerator())
            PrintItems(*lChild, pLevel + 1, pParameters, pLastError);
        }
        if (!pParameters.IncludeFolders) continue;
      }
      if (pLevel > pParameters.MaxLevel || pLevel < pParameters.MinLevel) continue;
      bool lSkip = false;
      for (int32_t i = 0; i < pParameters.PredicateCount && !lSkip; ++i)
        lSkip = pParameters.FilterPredicates[i](pEnumerator);
      if (lSkip) continue;
      lLine.clear();
      AppendItemLine(lLine, pEnumerator, pLevel, pParameters);
      TConsole::Write(lLine);
    } catch (const EOSError& lError) {
      WriteCaughtError(lError, pEnumerator.GetFormattedString(GetColumnId(vt_PathWithoutName)));
      pLastError = lError.Code();
      lResult = false;
    }
  }
  return lResult;
}

void PrintDirtally(TPrintDirtallyParameters pParameters) {
  TPrivilegeGate::TryPrivilege("SeBackupPrivilege");
  const std::string lSeparator = DirtallyState().ListSeparator;
  if (pParameters.IncludeHeader) {
    if (pParameters.IncludeTitle) TConsole::Write("Dirtally of " + pParameters.RootPath + CRLF + CRLF);
    TConsole::Write(ColumnTitleLine(pParameters.ActiveColumns, lSeparator));
  }
  IHierarchicalEnumeratorPtr lEnumerator;
  try {
    lEnumerator = THierarchicalEnumeratorFactory::CreateForPath(pParameters.RootPath,
                                                                pParameters.EnumeratorOptions);
  } catch (const ENotSupportedException& lError) {
    TCommonMessageManager::WriteError(lError);
  }
  if (!lEnumerator)
    throw ECommandLineParserCriticalException(
        "Error 3: " + TrimmedSystemErrorMessage(ERROR_PATH_NOT_FOUND_CODE) + ": " + pParameters.RootPath,
        ERROR_PATH_NOT_FOUND_CODE);
  if (pParameters.MaxLevel < 0) return;
  uint32_t lLastError = 0;
  bool lSucceeded;
  try {
    lSucceeded = PrintItems(*lEnumerator, 1, pParameters, lLastError);
  } catch (const EOSError& lError) {
    // The root itself cannot be read: reported like any other item, and the
    // paths after it are still listed.
    WriteCaughtError(lError, pParameters.RootPath);
    lLastError = lError.Code();
    lSucceeded = false;
  }
  if (!lSucceeded) DirtallyState().ExitCode = lLastError != 0 ? int(lLastError) : int(ERROR_GEN_FAILURE_CODE);
}

// ---- column names from the command line ----

namespace {
struct TColumnAlias {
  const char* Name;
  TViewType ViewType;
};
constexpr TColumnAlias COLUMN_ALIASES[] = {
    {"AUTHORS", vt_OfficeAuthor}, {"AU", vt_OfficeAuthor},  {"LASTSAVEDATE", vt_OfficeLastSaveDate},
    {"OWNERS", vt_Owner},         {"VERSIONS", vt_Version}, {"V", vt_Version},
    {"DL", vt_DirLevel},
};
}  // namespace

TShellColumnId ParseColumnName(const std::string& pName) {
  for (const auto& lAlias : COLUMN_ALIASES)
    if (SameTextAscii(pName, lAlias.Name)) return GetColumnId(lAlias.ViewType);
  TShellColumnId lColumn;
  bool lFound = TryGetColumnIdFromName(pName, lColumn);
  if (lFound && IsBuiltInColumn(lColumn) &&
      (GetViewType(lColumn) >= VIEW_TYPE_COUNT || !GetViewTypeInfo(GetViewType(lColumn)).CommandLine))
    lFound = false;
  if (!lFound) throw ECommandLineParserException("Unknown Column: " + pName + ".");
  return lColumn;
}
