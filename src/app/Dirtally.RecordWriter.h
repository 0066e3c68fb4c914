// The listing's record writer: one item's line and the column-title line,
// with the separator and quoting of the listing.
#pragma once

#include <cstdint>
#include <string>

#include "app/Dirtally.Main.h"

// Appends the text of one column of the current item, quoted as the listing
// writes it (a double quote inside a quoted value is doubled).
void AppendColumnText(std::string& pLine, IHierarchicalEnumerator& pEnumerator,
                      const TShellColumnId& pColumn, int32_t pLevel,
                      const TPrintDirtallyParameters& pParameters, bool pQuote);
// Appends the whole line of the current item, ended by CR LF.
void AppendItemLine(std::string& pLine, IHierarchicalEnumerator& pEnumerator, int32_t pLevel,
                    const TPrintDirtallyParameters& pParameters);
// The column-title line, ended by CR LF.
std::string ColumnTitleLine(const TMetaDataArray& pColumns, char pListSeparator);
