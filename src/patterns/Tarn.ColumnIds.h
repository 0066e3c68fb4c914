// Column identifiers: built-in columns, shell properties and pattern
// targets, named by a property key. What the identifiers are and how they
// map onto each other; their titles and values are the column catalogue's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Tarn.Platform.Types.h"

struct TShellColumnId {
  TPropertyKey Column;

  // True unless the format is GUID_NULL.
  bool IsValid() const { return !Column.fmtid.IsNull(); }
  // The canonical name of a shell property ("System.Size"); empty when the
  // property catalogue has none.
  std::string ToString() const;
  // The property of a canonical name; the invalid identifier when the
  // property catalogue knows none.
  static TShellColumnId FromString(std::string_view pCanonicalName);
  friend bool operator==(const TShellColumnId&, const TShellColumnId&) = default;
};

using TMetaDataArray = std::vector<TShellColumnId>;

extern const TGuid BUILT_IN_COLUMN_FORMAT;       // {DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}
extern const TGuid PATTERN_TARGET_COLUMN_FORMAT; // {B0461F53-EAF6-4DA1-B879-BEA641BF670E}
extern const TShellColumnId COMPRESSION_STATE_COLUMN;  // {F074E564-364D-42FA-B848-3BA8DCB31D0E},203

enum TViewType : uint8_t {
  vt_Name = 0,
  vt_DisplayPath = 1,
  vt_Size = 2,
  vt_Allocated = 3,
  vt_Percent = 4,
  vt_Wasted = 5,
  vt_CDSize = 6,
  vt_Files = 7,
  vt_Folders = 8,
  vt_LastChange = 9,
  vt_LastAccess = 10,
  vt_CreationDate = 11,
  vt_Owner = 12,
  vt_Attributes = 13,
  vt_FileType = 14,
  vt_Extension = 15,
  vt_DisplayPathWithoutName = 16,
  vt_CompressionRate = 17,
  vt_Permissions = 18,
  vt_DirLevel = 19,
  vt_AverageFileSize = 20,
  vt_Version = 21,
  vt_Error = 22,
  vt_Annotation = 23,
  vt_Title = 24,
  vt_CurrentDate = 25,
  vt_Hardlinks = 26,
  vt_ADS = 27,
  vt_MD5 = 28,
  vt_UserFullName = 29,
  vt_UserComment = 30,
  vt_OfficeAuthor = 31,
  vt_OfficeLastSaveDate = 32,
  vt_SizeChange = 33,
  vt_SizeChangePercent = 34,
  vt_SizeChangeLastWeek = 35,
  vt_SizeChangeLastMonth = 36,
  vt_PathLength = 37,
  vt_SHA256 = 38,
  vt_InheritPermissions = 39,
  vt_OwnPermissions = 40,
  vt_LinkTarget = 41,
  vt_FilesChange = 42,
  vt_FRN = 43,
  vt_UserQuotaUsage = 44,
  vt_UserQuotaLimit = 45,
  vt_LongHintText = 46,
  vt_Cost = 47,
  vt_Description = 48,
  vt_OwnerSID = 49,
  vt_EffectiveFullPath = 50,
  vt_DirLevelAbsolute = 51,
  vt_MatchReason = 52,
  vt_NameWithoutExtension = 53,
  vt_VersionCount = 54,
  vt_ProtocolPrefix = 55,
  vt_LocalPathOnRemoteSystem = 56,
  vt_FullPath = 57,
  vt_PathWithoutName = 58,
  vt_ErrorCode = 59,
  vt_ObjectID = 60,
  vt_ImageIndex = 61
};

constexpr int VIEW_TYPE_COUNT = 62;

enum TPatternTarget : uint8_t {
  ptaFileName, ptaFullPath, ptaOwner, ptaParentFolderName, ptaAnyParentFolderName, ptaFolderName,
  ptaObjectName, ptaFileContent, ptaFileContentCaseInsensitive, ptaFileType
};

// A set of TViewType values; ordinals above 63 are never members.
using TViewTypeSet = uint64_t;
constexpr TViewTypeSet ViewTypeSet(std::initializer_list<TViewType> pViewTypes) {
  TViewTypeSet lSet = 0;
  for (TViewType lViewType : pViewTypes) lSet |= TViewTypeSet(1) << lViewType;
  return lSet;
}

TShellColumnId GetColumnId(TViewType pViewType);
// The low byte of the property id; meaningful only for built-in columns.
TViewType GetViewType(const TShellColumnId& pColumn);
bool IsBuiltInColumn(const TShellColumnId& pColumn);
bool IsBuiltInColumn(const TShellColumnId& pColumn, TViewType pViewType);
// A built-in column whose ordinal is in pViewTypes.
bool IsBuiltInColumnIn(const TShellColumnId& pColumn, TViewTypeSet pViewTypes);
bool ContainsColumn(const TMetaDataArray& pColumns, const TShellColumnId& pColumn);
// Raises EUnknownEnumException for a target outside the enumeration.
TShellColumnId PatternTargetToColumnId(TPatternTarget pTarget);
// The target a column stands for; built-in vt_Name is ptaObjectName. Raises
// EUnknownValueException for any other column.
TPatternTarget ColumnIdToPatternTarget(const TShellColumnId& pColumn);
