// The listing's record writer: one item's line and the column-title line,
// with the separator and quoting of the listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/Dirtally.OutputFormat.h"
#include "app/Dirtally.Parameters.h"
#include "columns/Tarn.HashUtils.h"

struct TDigestGap;

constexpr std::string_view TAB_SEPARATOR = "\t";

// The text of one column of the current item, unquoted.
std::string ColumnValueText(IHierarchicalEnumerator& pEnumerator, const TShellColumnId& pColumn,
                            int32_t pLevel, const TPrintDirtallyParameters& pParameters);
// Appends the text of one column of the current item as the listing writes
// it. A quoted column is enclosed in double quotes, inner quotes doubled. Any
// other value is written as it is unless it would break the record: one that
// contains the separator, a CR or an LF, or begins with a double quote, is
// quoted all the same.
void AppendColumnText(std::string& pLine, IHierarchicalEnumerator& pEnumerator,
                      const TShellColumnId& pColumn, int32_t pLevel,
                      const TPrintDirtallyParameters& pParameters, std::string_view pSeparator,
                      bool pQuote);
// Appends a field's text as AppendColumnText writes a column's.
void AppendFieldText(std::string& pLine, std::string_view pText, std::string_view pSeparator, bool pQuote);
// Appends the whole line of the current item, ended by CR LF. Columns are
// quoted as the catalogue says, except under a TAB separator. In the lists
// for programs (pParameters.OutputFormat) the line is written as the format
// has it, whatever pSeparator says (see AppendProgramField). With pGaps,
// the digest columns are left out and their places recorded instead, for
// digests computed elsewhere.
void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters, std::string_view pSeparator,
                    std::vector<TDigestGap>* pGaps = nullptr);
// The same with the process-wide list separator.
void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters);
// The column-title line, ended by CR LF: every title quoted, except under a
// TAB separator. For ofCSV and ofTSV the titles as their fields are written;
// ofJSON has no such line (empty).
std::string ColumnTitleLine(const TMetaDataArray& pColumns, std::string_view pListSeparator,
                            TOutputFormat pFormat = ofList);
// Appends one value as a list for programs writes it. ofCSV: in double
// quotes, inner ones doubled, when it holds a comma, a quote, a CR or an LF.
// ofTSV: a tab, CR, LF and backslash written \t, \r, \n and \\. ofJSON: a
// JSON string (control characters as \u00XX), or, for a cvkNumber value that
// is a JSON number, that number; null for an empty value.
void AppendProgramField(std::string& pLine, std::string_view pText, TOutputFormat pFormat,
                        TColumnValueKind pKind);
// Whether a value written unquoted would break the record.
bool NeedsQuotes(std::string_view pValue, std::string_view pSeparator);
