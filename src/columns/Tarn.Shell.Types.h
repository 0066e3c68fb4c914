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

struct TGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  std::array<uint8_t, 8> Data4{};

  // Parses "{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}"; nullopt when malformed.
  static std::optional<TGuid> Parse(std::string_view pText);
  // Upper-case hexadecimal in braces.
  std::string ToString() const;
  bool IsNull() const;
  friend bool operator==(const TGuid&, const TGuid&) = default;
};

struct TPropertyKey {
  TGuid fmtid;
  uint32_t pid = 0;
  friend bool operator==(const TPropertyKey&, const TPropertyKey&) = default;
};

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

struct TViewTypeInfo {
  const char* EnumName;
  const char* ShortTitle;
  const char* LongTitle;  // "" when there is none
  bool CommandLine;       // the command line accepts the column
  bool Text;              // a text column: quoted in the listing
  const char* ShellKey;   // "" when there is none
};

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
TShellColumnId GetColumnId(TViewType pViewType);
// The low byte of the property id; meaningful only for built-in columns.
TViewType GetViewType(const TShellColumnId& pColumn);
bool IsBuiltInColumn(const TShellColumnId& pColumn);
bool IsBuiltInColumn(const TShellColumnId& pColumn, TViewType pViewType);
// A built-in column whose ordinal is in pViewTypes.
bool IsBuiltInColumnIn(const TShellColumnId& pColumn, TViewTypeSet pViewTypes);
bool ContainsColumn(const TMetaDataArray& pColumns, const TShellColumnId& pColumn);
// The short title, or the long one where there is one and pLong is set.
// Raises EUnknownEnumException for an ordinal outside the enumeration.
std::string GetViewTypeTitle(int pViewType, bool pLong);
// Raises EUnknownEnumException for a target outside the enumeration.
TShellColumnId PatternTargetToColumnId(TPatternTarget pTarget);
// The target a column stands for; built-in vt_Name is ptaObjectName. Raises
// EUnknownValueException for any other column.
TPatternTarget ColumnIdToPatternTarget(const TShellColumnId& pColumn);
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
// The column a name stands for, first match wins: "Fullpath", a built-in
// enumeration name (without "vt_") or title, ignoring case and enclosing
// double quotes; a pattern-target title, exactly; a shell canonical name,
// with or without its "System." prefix.
bool TryGetColumnIdFromName(std::string_view pName, TShellColumnId& pColumn);
