// The listing run that walks one root path and writes one line per item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Dirtally.Parameters.h"
#include "columns/Tarn.Shell.Types.h"
#include "enumerators/Tarn.Enumerators.Interfaces.h"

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
