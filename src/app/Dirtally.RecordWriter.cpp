/*
 * Builds the text of an item line or a header line. AppendItemLine splits the work by
 * OutputFormat: the regional list goes through AppendColumnText, the formats for programs through
 * AppendProgramLine, and both take raw values from AppendRawColumnText. The raw text is appended
 * to the line first and then quoted or escaped there, so a value that needs no change is not
 * copied again. When the caller passes a gap list, hash values are left out and their offsets
 * recorded, so text before a gap must not shift until that gap is filled.
 */
#include "app/Dirtally.RecordWriter.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "app/Dirtally.DigestWindow.h"
#include "columns/Tarn.Columns.Values.h"
#include "patterns/Tarn.StringUtils.h"

namespace {
constexpr const char* CRLF = "\r\n";

void AppendInteger(std::string& pOut, int64_t pValue) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code needs no check.
  char lDigits[24];
  auto lResult = std::to_chars(lDigits, lDigits + sizeof lDigits, pValue);
  pOut.append(lDigits, lResult.ptr);
}

void AppendSize(std::string& pOut, int64_t pValue) {
  // Zero is a real size and is written as 0. A negative one appends nothing, which becomes null in
  // JSON.
  if (pValue >= 0) AppendInteger(pOut, pValue);
}

void AppendQuoted(std::string& pOut, std::string_view pValue) {
  pOut += '"';
  for (char c : pValue) {
    // A quote inside the value is doubled: a"b becomes "a""b".
    if (c == '"') pOut += '"';
    pOut += c;
  }
  pOut += '"';
}

// Quotes the text appended to pLine from pStart on when it needs it.
void QuoteTailIfNeeded(std::string& pLine, size_t pStart, std::string_view pSeparator) {
  if (!NeedsQuotes(std::string_view(pLine).substr(pStart), pSeparator)) return;
  // The copy is needed because resize cuts the value off the line before it is appended again in
  // quotes.
  std::string lValue = pLine.substr(pStart);
  pLine.resize(pStart);
  AppendQuoted(pLine, lValue);
}

// The columns whose text the enumerator gives itself.
constexpr TViewTypeSet FORMATTED_COLUMNS =
    ViewTypeSet({vt_Name, vt_DisplayPath, vt_Owner, vt_Attributes, vt_FileType, vt_Extension,
                 vt_PathLength, vt_DirLevelAbsolute, vt_PathWithoutName, vt_NameWithoutExtension,
                 vt_ObjectID});
// Folders have no content to hash and no version.
constexpr TViewTypeSet FILE_CONTENT_COLUMNS = ViewTypeSet({vt_Version, vt_MD5, vt_SHA256});

// Appends the unquoted text of a column.
void AppendRawColumnText(std::string& pLine, IHierarchicalEnumerator& pEnumerator,
                         const TShellColumnId& pColumn, int32_t pLevel,
                         const TPrintDirtallyParameters& pParameters) {
  // The pid is compared with the vt_ values only once the column is known to be built in, since
  // another property may carry the same number. The tests then go from the special getters to the
  // columns the enumerator formats, and whatever is left falls through to GetColumnValueText.
  if (IsBuiltInColumn(pColumn)) {
    switch (pColumn.Column.pid) {
      // A size below 0 is not known: the field stays empty.
      case vt_Size: AppendSize(pLine, pEnumerator.GetPlainSize()); return;
      case vt_Allocated: AppendSize(pLine, pEnumerator.GetSizeOnStorage()); return;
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
      case vt_Files:
        // A folder row counts the files below it, as the enumerator that
        // sums the subtree keeps them; a file is one file.
        if (pEnumerator.IsFolder()) {
          AppendInteger(pLine, pEnumerator.GetPlainValue(pColumn));
          return;
        }
        // A file leaves the switch here and gets its text from GetColumnValueText, as vt_Files is
        // in neither of the two sets.
        break;
      default: break;
    }
    if (IsBuiltInColumnIn(pColumn, FORMATTED_COLUMNS)) {
      pLine += pEnumerator.GetFormattedString(pColumn);
      return;
    }
    // Returns before the value is asked for, so the field of a folder stays empty.
    if (IsBuiltInColumnIn(pColumn, FILE_CONTENT_COLUMNS) && pEnumerator.IsFolder()) return;
  }
  pLine += GetColumnValueText(pEnumerator, pColumn, pParameters.TimeFormat);
}

// Whether pText is a number as JSON writes one.
bool IsJsonNumber(std::string_view pText) {
  // i moves over sign, whole part, fraction and exponent in turn, and the text is a number only
  // when nothing is left over. After a leading 0 no further digit is taken, so 0.5 passes while
  // 007 stops after one character and fails. 1. and 1,234 fail as well.
  size_t i = 0;
  auto lDigits = [&] {
    const size_t lStart = i;
    while (i < pText.size() && pText[i] >= '0' && pText[i] <= '9') ++i;
    return i > lStart;
  };
  if (i < pText.size() && pText[i] == '-') ++i;
  if (i < pText.size() && pText[i] == '0') ++i;
  else if (!lDigits()) return false;
  if (i < pText.size() && pText[i] == '.') {
    ++i;
    if (!lDigits()) return false;
  }
  if (i < pText.size() && (pText[i] == 'e' || pText[i] == 'E')) {
    ++i;
    if (i < pText.size() && (pText[i] == '+' || pText[i] == '-')) ++i;
    if (!lDigits()) return false;
  }
  return i == pText.size();
}

void AppendJsonString(std::string& pOut, std::string_view pText) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  pOut += '"';
  for (char c : pText) {
    // Made unsigned because char may be signed: the bytes of a UTF-8 sequence would then be
    // negative and be taken for control characters.
    const auto lByte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      pOut += '\\';
      pOut += c;
    } else if (lByte < 0x20) {
      pOut += "\\u00";
      pOut += HEX_DIGITS[lByte >> 4];
      pOut += HEX_DIGITS[lByte & 0xF];
    } else {
      pOut += c;
    }
  }
  pOut += '"';
}

// The line end of each kind: CR LF as the RFC has it for CSV, LF for the
// formats that line-based tools read.
std::string_view LineEnd(TOutputFormat pFormat) { return pFormat == ofCSV || pFormat == ofList ? CRLF : "\n"; }

// What the lines of one column set need of each column, found once: its
// kind of value, and its JSON key (the title as a JSON string and a colon).
struct TProgramColumns {
  // Kinds and JsonKeys hold one entry per column at the same index; AppendProgramLine reads them
  // by the index of the active column.
  TMetaDataArray Columns;
  std::vector<TColumnValueKind> Kinds;
  std::vector<std::string> JsonKeys;
};

const TProgramColumns& ProgramColumns(const TMetaDataArray& pColumns) {
  // Each thread keeps its last column set, so kinds and titles are looked up again only when the
  // columns change. The returned reference is to this one object: a later call on the same thread
  // with other columns replaces what it shows.
  thread_local TProgramColumns tColumns;
  if (tColumns.Kinds.size() != pColumns.size() || tColumns.Columns != pColumns) {
    tColumns = TProgramColumns{pColumns, {}, {}};
    for (const TShellColumnId& lColumn : pColumns) {
      tColumns.Kinds.push_back(GetColumnValueKind(lColumn));
      std::string lKey;
      AppendJsonString(lKey, GetColumnTitle(lColumn));
      lKey += ':';
      tColumns.JsonKeys.push_back(std::move(lKey));
    }
  }
  return tColumns;
}

// Writes the raw value appended to pLine from pStart on as the format has
// it; most values need no change, and are left where they are.
void FinishProgramField(std::string& pLine, size_t pStart, TOutputFormat pFormat, TColumnValueKind pKind) {
  // This view holds only until pLine changes, so nothing may read it after the insert below. The
  // tests must agree with AppendProgramField, which writes the values that do not pass them.
  const std::string_view lValue = std::string_view(pLine).substr(pStart);
  bool lAsItIs;
  switch (pFormat) {
    case ofTSV: lAsItIs = lValue.find_first_of("\t\r\n\\") == std::string_view::npos; break;
    case ofJSON: {
      if (lValue.empty() || (pKind == cvkNumber && IsJsonNumber(lValue))) {
        // An empty value is not left as it is in JSON, so that AppendProgramField writes null for
        // it. Text in a number column that is no JSON number, such as 1,234, goes on to be written
        // as a string.
        lAsItIs = !lValue.empty();
        break;
      }
      lAsItIs = std::none_of(lValue.begin(), lValue.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
      });
      if (lAsItIs) {
        // There is nothing to escape, so a quote on either side is enough.
        pLine.insert(pStart, 1, '"');
        pLine += '"';
      }
      break;
    }
    default: lAsItIs = lValue.find_first_of(",\"\r\n") == std::string_view::npos; break;
  }
  if (lAsItIs) return;
  const std::string lText = pLine.substr(pStart);
  pLine.resize(pStart);
  AppendProgramField(pLine, lText, pFormat, pKind);
}

// The line of the current item in a list for programs.
void AppendProgramLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                       const TPrintDirtallyParameters& pParameters, std::vector<TDigestGap>* pGaps) {
  const TOutputFormat lFormat = pParameters.OutputFormat;
  const TProgramColumns& lColumns = ProgramColumns(pParameters.ActiveColumns);
  const bool lJson = lFormat == ofJSON;
  for (size_t i = 0; i < pParameters.ActiveColumns.size(); ++i) {
    const TShellColumnId& lColumn = pParameters.ActiveColumns[i];
    if (lJson) {
      // The first column opens the object. With no columns the loop does not run, and the end of
      // the line writes both braces.
      pLine += i == 0 ? '{' : ',';
      pLine += lColumns.JsonKeys[i];
    } else if (i > 0) {
      pLine += lFormat == ofTSV ? '\t' : ',';
    }
    if (pGaps != nullptr && (IsBuiltInColumn(lColumn, vt_MD5) || IsBuiltInColumn(lColumn, vt_SHA256))) {
      // The separator and the JSON key are already in the line, so only the value is missing.
      // Later columns change the line only from their own start on, which keeps this offset right.
      // AppendRawColumnText with its folder test is not reached, so a folder gets a gap too.
      pGaps->push_back({pLine.size(), IsBuiltInColumn(lColumn, vt_MD5) ? ht_md5 : ht_sha256, false, lFormat});
      continue;
    }
    const size_t lStart = pLine.size();
    AppendRawColumnText(pLine, pEnumerator, lColumn, pLevel, pParameters);
    FinishProgramField(pLine, lStart, lFormat, lColumns.Kinds[i]);
  }
  if (lJson) pLine += pParameters.ActiveColumns.empty() ? "{}" : "}";
  pLine += LineEnd(lFormat);
}
}  // namespace

void AppendProgramField(std::string& pLine, std::string_view pText, TOutputFormat pFormat, TColumnValueKind pKind) {
  switch (pFormat) {
    case ofList:
    case ofCSV:
      // The list is treated like CSV here, with the comma as separator; AppendFieldText is the one
      // that goes by a given separator.
      if (pText.find_first_of(",\"\r\n") == std::string_view::npos) pLine += pText;
      else AppendQuoted(pLine, pText);
      return;
    case ofTSV:
      for (char c : pText) {
        switch (c) {
          case '\t': pLine += "\\t"; break;
          case '\r': pLine += "\\r"; break;
          case '\n': pLine += "\\n"; break;
          // Escaping the backslash too keeps a real tab apart from a value that holds a backslash
          // and a t: the first gives \t, the second \\t.
          case '\\': pLine += "\\\\"; break;
          default: pLine += c;
        }
      }
      return;
    case ofJSON:
      if (pText.empty()) pLine += "null";
      else if (pKind == cvkNumber && IsJsonNumber(pText)) pLine += pText;
      else AppendJsonString(pLine, pText);
      return;
  }
}

bool TryOutputFormatFromName(std::string_view pName, TOutputFormat& pFormat) {
  constexpr std::pair<std::string_view, TOutputFormat> FORMATS[] = {{"CSV", ofCSV}, {"TSV", ofTSV}, {"JSON", ofJSON}};
  // The regional list has no name in this table, so it cannot be chosen by one. When nothing
  // matches, pFormat keeps its value.
  for (const auto& [lName, lFormat] : FORMATS)
    if (SameTextAscii(pName, lName)) {
      pFormat = lFormat;
      return true;
    }
  return false;
}

std::vector<std::string> OutputFormatNames() { return {"CSV", "TSV", "JSON"}; }

bool NeedsQuotes(std::string_view pValue, std::string_view pSeparator) {
  if (pValue.empty()) return false;
  // A reader would take a field that begins with a quote for a quoted one. A quote further in, as
  // in a"b, does not call for quotes by itself.
  if (pValue.front() == '"') return true;
  // One pass: this runs for every unquoted field of every line.
  const char lFirst = pSeparator.empty() ? '\n' : pSeparator.front();
  for (size_t i = 0; i < pValue.size(); ++i) {
    const char c = pValue[i];
    if (c == '\r' || c == '\n') return true;
    // Comparing the first byte alone rules out most positions before the whole separator, which
    // may have several bytes, is compared. With an empty separator lFirst is a line feed, which
    // has already returned above, so nothing matches here.
    if (c == lFirst && pValue.substr(i, pSeparator.size()) == pSeparator) return true;
  }
  return false;
}

std::string ColumnValueText(IHierarchicalEnumerator& pEnumerator, const TShellColumnId& pColumn,
                            int32_t pLevel, const TPrintDirtallyParameters& pParameters) {
  std::string lText;
  AppendRawColumnText(lText, pEnumerator, pColumn, pLevel, pParameters);
  return lText;
}

void AppendFieldText(std::string& pLine, std::string_view pText, std::string_view pSeparator, bool pQuote) {
  // Forced quotes go around any text, even an empty one; otherwise NeedsQuotes decides, and it
  // leaves an empty text bare.
  if (pQuote) {
    AppendQuoted(pLine, pText);
    return;
  }
  if (NeedsQuotes(pText, pSeparator)) AppendQuoted(pLine, pText);
  else pLine += pText;
}

void AppendColumnText(std::string& pLine, IHierarchicalEnumerator& pEnumerator,
                      const TShellColumnId& pColumn, int32_t pLevel,
                      const TPrintDirtallyParameters& pParameters, std::string_view pSeparator,
                      bool pQuote) {
  size_t lStart = pLine.size();
  AppendRawColumnText(pLine, pEnumerator, pColumn, pLevel, pParameters);
  // The value is already in the line. Without forced quotes it is checked, with them and no quote
  // inside it is wrapped where it stands, and only a value that holds a quote is copied to have
  // its quotes doubled.
  if (!pQuote) {
    QuoteTailIfNeeded(pLine, lStart, pSeparator);
  } else if (pLine.find('"', lStart) == std::string::npos) {
    pLine.insert(lStart, 1, '"');
    pLine += '"';
  } else {
    std::string lValue = pLine.substr(lStart);
    pLine.resize(lStart);
    AppendQuoted(pLine, lValue);
  }
}

std::string ColumnTitleLine(const TMetaDataArray& pColumns, std::string_view pListSeparator,
                            TOutputFormat pFormat) {
  // Each JSON object carries the titles as its keys, so there is no header and the result is
  // empty, without even a line end.
  if (pFormat == ofJSON) return std::string();
  if (pFormat != ofList) {
    std::string lLine;
    for (size_t i = 0; i < pColumns.size(); ++i) {
      if (i > 0) lLine += pFormat == ofTSV ? '\t' : ',';
      AppendProgramField(lLine, GetColumnTitle(pColumns[i]), pFormat, cvkText);
    }
    lLine += LineEnd(pFormat);
    return lLine;
  }
  // With a tab as separator a title is quoted only when it needs it; with any other separator all
  // titles are.
  const bool lQuoting = pListSeparator != TAB_SEPARATOR;
  std::string lLine;
  for (size_t i = 0; i < pColumns.size(); ++i) {
    if (i > 0) lLine += pListSeparator;
    std::string lTitle = GetColumnTitle(pColumns[i]);
    if (lQuoting || NeedsQuotes(lTitle, pListSeparator)) AppendQuoted(lLine, lTitle);
    else lLine += lTitle;
  }
  lLine += CRLF;
  return lLine;
}

void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters) {
  AppendItemLine(pLine, pEnumerator, pLevel, pParameters, DirtallyState().ListSeparator);
}

void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters, std::string_view pSeparator,
                    std::vector<TDigestGap>* pGaps) {
  // The formats for programs have fixed separators, so pSeparator has no effect on them.
  if (pParameters.OutputFormat != ofList) {
    AppendProgramLine(pLine, pEnumerator, pLevel, pParameters, pGaps);
    return;
  }
  // Forced quotes apply to the columns IsQuotedColumn names, and not with a tab as separator.
  // Other fields still get quotes when their text calls for them.
  const bool lQuoting = pSeparator != TAB_SEPARATOR;
  bool lFirst = true;
  for (const auto& lColumn : pParameters.ActiveColumns) {
    if (!lFirst) pLine += pSeparator;
    lFirst = false;
    if (pGaps != nullptr && (IsBuiltInColumn(lColumn, vt_MD5) || IsBuiltInColumn(lColumn, vt_SHA256))) {
      // The digest is not there to be quoted yet, so the gap notes whether it is to have quotes,
      // by the same rule as the columns written below.
      pGaps->push_back({pLine.size(), IsBuiltInColumn(lColumn, vt_MD5) ? ht_md5 : ht_sha256,
                        lQuoting && IsQuotedColumn(lColumn), ofList});
      continue;
    }
    AppendColumnText(pLine, pEnumerator, lColumn, pLevel, pParameters, pSeparator,
                     lQuoting && IsQuotedColumn(lColumn));
  }
  pLine += CRLF;
}
