#include "app/Dirtally.Main.h"

#include <charconv>

#include "cmdline/Tarn.CommandLineParser.h"
#include "enumerators/Tarn.Enumerators.Base.h"
#include "messages/Tarn.Console.h"
#include "messages/Tarn.Messages.MessageManager.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
constexpr char TAB = '\t';
constexpr const char* CRLF = "\r\n";

void AppendInteger(std::string& pOut, int64_t pValue) {
  char lDigits[24];
  auto lResult = std::to_chars(lDigits, lDigits + sizeof lDigits, pValue);
  pOut.append(lDigits, lResult.ptr);
}

void AppendQuoted(std::string& pOut, std::string_view pValue) {
  pOut += '"';
  for (char c : pValue) {
    if (c == '"') pOut += '"';
    pOut += c;
  }
  pOut += '"';
}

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
  static TDirtallyState sState{false, 0, TLocale::Settings().ListSeparator};
  return sState;
}

// ---- one line ----

void AppendColumnText(std::string& pLine, IHierarchicalEnumerator& pEnumerator,
                      const TShellColumnId& pColumn, int32_t pLevel,
                      const TPrintDirtallyParameters& pParameters, bool pQuote) {
  if (!IsBuiltInColumn(pColumn)) {
    // Shell properties come with the metadata columns; none is answered yet.
    if (pQuote) pLine += "\"\"";
    return;
  }
  switch (pColumn.Column.pid) {
    case vt_Size: AppendInteger(pLine, pEnumerator.GetPlainSize()); return;
    case vt_Allocated: AppendInteger(pLine, pEnumerator.GetSizeOnStorage()); return;
    case vt_LastChange:
      AppendDateText(pLine, pEnumerator.GetLastChangeDate(), pParameters.TimeFormat);
      return;
    case vt_LastAccess:
      AppendDateText(pLine, pEnumerator.GetLastAccessDate(), pParameters.TimeFormat);
      return;
    case vt_CreationDate:
      AppendDateText(pLine, static_cast<TTarnFileTime>(pEnumerator.GetPlainValue(pColumn)),
                     pParameters.TimeFormat);
      return;
    case vt_DirLevel: AppendInteger(pLine, pLevel); return;
    default: break;
  }
  std::string lText;
  bool lFolderOnlyEmpty = pColumn.Column.pid == vt_Version || pColumn.Column.pid == vt_MD5 ||
                          pColumn.Column.pid == vt_SHA256;
  if (!(lFolderOnlyEmpty && pEnumerator.IsFolder())) lText = pEnumerator.GetFormattedString(pColumn);
  if (pQuote) AppendQuoted(pLine, lText);
  else pLine += lText;
}

std::string ColumnTitleLine(const TMetaDataArray& pColumns, char pListSeparator) {
  std::string lLine;
  for (size_t i = 0; i < pColumns.size(); ++i) {
    if (i > 0) lLine += pListSeparator;
    if (pListSeparator == TAB) lLine += GetColumnTitle(pColumns[i]);
    else AppendQuoted(lLine, GetColumnTitle(pColumns[i]));
  }
  lLine += CRLF;
  return lLine;
}

// ---- the walk ----

bool PrintItems(IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                const TPrintDirtallyParameters& pParameters, uint32_t& pLastError) {
  bool lResult = true;
  const char lSeparator = DirtallyState().ListSeparator;
  const bool lQuoting = lSeparator != TAB;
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
      bool lFirst = true;
      for (const auto& lColumn : pParameters.ActiveColumns) {
        if (!lFirst) lLine += lSeparator;
        lFirst = false;
        AppendColumnText(lLine, pEnumerator, lColumn, pLevel, pParameters,
                         lQuoting && IsQuotedColumn(lColumn));
      }
      lLine += CRLF;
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
  const char lSeparator = DirtallyState().ListSeparator;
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
