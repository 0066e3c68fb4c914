// Column identifiers: the program's own columns (TViewType), the pattern
// targets, and shell properties, all named by one property key.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/Tarn.ColumnIds.h"
#include "platform/Tarn.Platform.Types.h"

struct TViewTypeInfo {
  const char* EnumName;
  const char* ShortTitle;
  const char* LongTitle;  // "" when there is none
  bool CommandLine;       // the command line accepts the column
  bool Text;              // a text column: quoted in the listing
  const char* ShellKey;   // "" when there is none
};


enum class TColumnAlignment : uint8_t { caLeft, caRight, caCenter };

// What a title or column-information lookup answers. The listing uses only
// the title.
struct TColumnInfo {
  int32_t fShellIndex = -1;
  TShellColumnId fShellColumn;
  int32_t fWidth = 100;
  TColumnAlignment fAlignment = TColumnAlignment::caLeft;
  bool fVisibleByDefault = false;
  std::string fTitle;
  uint32_t fFlags = 0;
};

// Answers the column information of the columns of one format.
class IColumnInfoProvider {
 public:
  virtual ~IColumnInfoProvider() = default;
  virtual TColumnInfo GetColumnInfo(const TShellColumnId& pColumn) = 0;
};

// The process-wide providers, one per format, under the service name
// "IColumnInfoProvider" followed by the format's GUID text.
class TColumnInfoProviders {
 public:
  static void Register(const TGuid& pFormat, std::shared_ptr<IColumnInfoProvider> pProvider);
  static void Unregister(const TGuid& pFormat);
  // The provider of a format; nullptr when none is registered.
  static std::shared_ptr<IColumnInfoProvider> Resolve(const TGuid& pFormat);
};

const TViewTypeInfo& GetViewTypeInfo(TViewType pViewType);
// The short title, or the long one where there is one and pLong is set.
// Raises EUnknownEnumException for an ordinal outside the enumeration.
std::string GetViewTypeTitle(int pViewType, bool pLong);
std::string GetPatternTargetTitle(TPatternTarget pTarget);
// The shell property of a built-in column (the invalid identifier where it
// has none); any other column unchanged.
TShellColumnId ToShellPropertyKey(const TShellColumnId& pColumn);
// The header text of any column.
std::string GetColumnTitle(const TShellColumnId& pColumn);
// Title, default width and alignment of any column.
TColumnInfo GetColumnInfoOf(const TShellColumnId& pColumn);
// What the property system says about a property; without a description the
// title is the key's GUID text, "," and the property id.
TColumnInfo GetColumnInfoFromPropertySystem(const TShellColumnId& pColumn);
// Whether the listing writes the column's values in quotes.
bool IsQuotedColumn(const TShellColumnId& pColumn);
// What a column's values are, for the lists that write typed values: sizes,
// counts, levels, lengths and numbers are cvkNumber, dates cvkDate, anything
// else cvkText. A shell property answers by its type in the catalogue.
enum TColumnValueKind : uint8_t { cvkText, cvkNumber, cvkDate };
TColumnValueKind GetColumnValueKind(const TShellColumnId& pColumn);
// The column a name stands for, first match wins: "Fullpath", a built-in
// enumeration name (without "vt_") or title, ignoring case and enclosing
// double quotes; a pattern-target title, exactly; a shell canonical name,
// with or without its "System." prefix.
bool TryGetColumnIdFromName(std::string_view pName, TShellColumnId& pColumn);
