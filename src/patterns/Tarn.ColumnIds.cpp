#include "patterns/Tarn.ColumnIds.h"

#include <iterator>
#include <string>

#include "platform/Tarn.Exceptions.h"

namespace {
TGuid MustParse(std::string_view pText) { return *TGuid::Parse(pText); }

struct TPatternTargetId {
  bool BuiltIn;
  uint32_t Id;  // property id in its family
};

// In TPatternTarget order.
constexpr TPatternTargetId PATTERN_TARGETS[] = {
    {false, 54}, {true, vt_DisplayPath}, {true, vt_Owner}, {false, 57}, {false, 58},
    {false, 55}, {false, 61},            {false, 59},      {false, 60}, {false, 56},
};
}  // namespace

const TGuid BUILT_IN_COLUMN_FORMAT = MustParse("{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}");
const TGuid PATTERN_TARGET_COLUMN_FORMAT = MustParse("{B0461F53-EAF6-4DA1-B879-BEA641BF670E}");
const TShellColumnId COMPRESSION_STATE_COLUMN{
    TPropertyKey{MustParse("{F074E564-364D-42FA-B848-3BA8DCB31D0E}"), 203}};

TShellColumnId GetColumnId(TViewType pViewType) {
  return TShellColumnId{TPropertyKey{BUILT_IN_COLUMN_FORMAT, pViewType}};
}

TViewType GetViewType(const TShellColumnId& pColumn) {
  return static_cast<TViewType>(pColumn.Column.pid & 0xFF);
}

bool IsBuiltInColumn(const TShellColumnId& pColumn) {
  return pColumn.Column.fmtid == BUILT_IN_COLUMN_FORMAT;
}

bool IsBuiltInColumn(const TShellColumnId& pColumn, TViewType pViewType) {
  return IsBuiltInColumn(pColumn) && pColumn.Column.pid == pViewType;
}

bool IsBuiltInColumnIn(const TShellColumnId& pColumn, TViewTypeSet pViewTypes) {
  return IsBuiltInColumn(pColumn) && pColumn.Column.pid < 64 &&
         (pViewTypes & (TViewTypeSet(1) << pColumn.Column.pid)) != 0;
}

bool ContainsColumn(const TMetaDataArray& pColumns, const TShellColumnId& pColumn) {
  for (const auto& lColumn : pColumns)
    if (lColumn == pColumn) return true;
  return false;
}

TShellColumnId PatternTargetToColumnId(TPatternTarget pTarget) {
  if (static_cast<size_t>(pTarget) >= std::size(PATTERN_TARGETS))
    throw EUnknownEnumException("TPatternTarget " + std::to_string(static_cast<int>(pTarget)) +
                                " cannot be converted to TMetaData");
  const TPatternTargetId& lInfo = PATTERN_TARGETS[pTarget];
  return TShellColumnId{
      TPropertyKey{lInfo.BuiltIn ? BUILT_IN_COLUMN_FORMAT : PATTERN_TARGET_COLUMN_FORMAT, lInfo.Id}};
}

TPatternTarget ColumnIdToPatternTarget(const TShellColumnId& pColumn) {
  for (size_t i = 0; i < std::size(PATTERN_TARGETS); ++i)
    if (PatternTargetToColumnId(static_cast<TPatternTarget>(i)) == pColumn)
      return static_cast<TPatternTarget>(i);
  if (IsBuiltInColumn(pColumn, vt_Name)) return ptaObjectName;
  throw EUnknownValueException("Given TMetaData cannot be converted to TPatternTarget");
}
