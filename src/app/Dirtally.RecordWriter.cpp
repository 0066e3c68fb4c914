#include "app/Dirtally.RecordWriter.h"

#include <charconv>

#include "columns/Tarn.Columns.Text.h"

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
}  // namespace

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

void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters) {
  const char lSeparator = DirtallyState().ListSeparator;
  const bool lQuoting = lSeparator != TAB;
  bool lFirst = true;
  for (const auto& lColumn : pParameters.ActiveColumns) {
    if (!lFirst) pLine += lSeparator;
    lFirst = false;
    AppendColumnText(pLine, pEnumerator, lColumn, pLevel, pParameters,
                     lQuoting && IsQuotedColumn(lColumn));
  }
  pLine += CRLF;
}
