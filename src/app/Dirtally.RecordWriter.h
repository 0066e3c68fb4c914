// The listing's record writer: one item's line and the column-title line,
// with the separator and quoting of the listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// quoted as the catalogue says, except under a TAB separator. With pGaps,
// the digest columns are left out and their places recorded instead, for
// digests computed elsewhere.
void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters, std::string_view pSeparator,
                    std::vector<TDigestGap>* pGaps = nullptr);
// The same with the process-wide list separator.
void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters);
// The column-title line, ended by CR LF: every title quoted, except under a
// TAB separator.
std::string ColumnTitleLine(const TMetaDataArray& pColumns, std::string_view pListSeparator);
// Whether a value written unquoted would break the record.
bool NeedsQuotes(std::string_view pValue, std::string_view pSeparator);
