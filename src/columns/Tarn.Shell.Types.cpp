/*
 * Describes listing columns (title, width, alignment, kind of value) and finds the column a typed
 * name means. Built-in columns and pattern targets come from two tables indexed by their enum
 * values; other columns come from the Windows property system when it is present, and otherwise
 * from the property catalogue. GetColumnInfoOf takes built-in columns first, then a provider
 * registered for the column's format, then those property sources. TryGetColumnIdFromName goes
 * through the same families in a fixed order, and the first match wins. The provider registry is
 * one map for the whole process.
 */
#include "columns/Tarn.Shell.Types.h"

#include <cstdio>
#include <map>

#include "columns/Tarn.Shell.PropertyCatalogue.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.PropertySystem.h"

namespace {
// The position of a row is its TViewType value, so rows must stay in the order of the enum: a row
// too many does not compile, but a missing or swapped one goes unnoticed. An empty long title
// means the short one is used. The last text is the matching shell key as "{format},number", empty
// when there is none; ToShellPropertyKey parses it. Two rows may share a key, as vt_DisplayPath
// and vt_FullPath do, so the mapping cannot be reversed.
constexpr TViewTypeInfo VIEW_TYPES[VIEW_TYPE_COUNT] = {
    {"vt_Name", "Name", "", true, true, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},10"},
    {"vt_DisplayPath", "Full Path", "", true, true, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},11"},
    {"vt_Size", "Size", "Real Size", true, false, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},12"},
    {"vt_Allocated", "Allocated", "Allocated Space", true, false, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},18"},
    {"vt_Percent", "% of Parent", "", false, false, ""},
    {"vt_Wasted", "Wasted", "Wasted Space", false, false, ""},
    {"vt_CDSize", "Optical media size", "", true, false, ""},
    {"vt_Files", "Files", "", true, false, ""},
    {"vt_Folders", "Folders", "", false, false, ""},
    {"vt_LastChange", "Last Modified", "Last Modified Date", true, false, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},14"},
    {"vt_LastAccess", "Last Accessed", "Last Accessed Date", true, false, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},16"},
    {"vt_CreationDate", "Creation Date", "", true, false, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},15"},
    {"vt_Owner", "Owner", "", true, true, "{9B174B33-40FF-11D2-A27E-00C04FC30871},4"},
    {"vt_Attributes", "Attributes", "", true, true, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},13"},
    {"vt_FileType", "Type", "", true, true, "{28636AA6-953D-11D2-B5D6-00C04FD918D0},11"},
    {"vt_Extension", "Extension", "", true, true, "{E4F10A3C-49E6-405D-8288-A23BD4EEAA6C},100"},
    {"vt_DisplayPathWithoutName", "Containing Path", "Path (Without Name)", true, true, ""},
    {"vt_CompressionRate", "Compression Rate", "", true, false, ""},
    {"vt_Permissions", "Permissions", "", true, true, ""},
    {"vt_DirLevel", "Dir Level (Relative)", "", true, false, ""},
    {"vt_AverageFileSize", "Avg. File Size", "", true, false, ""},
    {"vt_Version", "File Version", "", true, true, "{0CEF7D53-FA64-11D1-A203-0000F81FEDEE},4"},
    {"vt_Error", "Error", "", false, true, ""},
    {"vt_Annotation", "Annotation", "", false, true, ""},
    {"vt_Title", "Title", "", false, true, ""},
    {"vt_CurrentDate", "Current Date", "", false, false, ""},
    {"vt_Hardlinks", "Hardlinks", "", true, false, ""},
    {"vt_ADS", "Alternate Data Streams", "", true, false, ""},
    {"vt_MD5", "MD5 Checksum", "", true, true, ""},
    {"vt_UserFullName", "Full User Name", "", true, true, ""},
    {"vt_UserComment", "User Comment", "", true, true, ""},
    {"vt_OfficeAuthor", "Author", "", true, true, "{F29F85E0-4FF9-1068-AB91-08002B27B3D9},4"},
    {"vt_OfficeLastSaveDate", "Last Save Date", "", true, false, "{F29F85E0-4FF9-1068-AB91-08002B27B3D9},13"},
    {"vt_SizeChange", "Growth", "", false, false, ""},
    {"vt_SizeChangePercent", "% Growth", "", false, false, ""},
    {"vt_SizeChangeLastWeek", "Growth last Week", "", false, false, ""},
    {"vt_SizeChangeLastMonth", "Growth last Month", "", false, false, ""},
    {"vt_PathLength", "Path Length", "", true, false, ""},
    {"vt_SHA256", "SHA256 Checksum", "", true, true, ""},
    {"vt_InheritPermissions", "Inherited Permissions", "", true, true, ""},
    {"vt_OwnPermissions", "Own Permissions", "", true, true, ""},
    {"vt_LinkTarget", "Link Target", "", true, true, "{B9B4B3FC-2B51-4A42-B5D8-324146AFCF25},2"},
    {"vt_FilesChange", "Files Increase", "", false, false, ""},
    {"vt_FRN", "File Reference Number", "", true, false, ""},
    {"vt_UserQuotaUsage", "Quota Usage", "", false, false, ""},
    {"vt_UserQuotaLimit", "Quota Limit", "", false, false, ""},
    {"vt_LongHintText", "Long Hint", "", false, false, ""},
    {"vt_Cost", "Cost (Allocated)", "", false, false, ""},
    {"vt_Description", "Description", "", true, true, "{F29F85E0-4FF9-1068-AB91-08002B27B3D9},2"},
    {"vt_OwnerSID", "Owner SID", "", false, false, ""},
    {"vt_EffectiveFullPath", "Effective Full Path", "", true, false, ""},
    {"vt_DirLevelAbsolute", "Dir Level", "", true, false, ""},
    {"vt_MatchReason", "Match reason", "", true, false, ""},
    {"vt_NameWithoutExtension", "Name without Extension", "", true, true, ""},
    {"vt_VersionCount", "Number of Versions", "", true, false, ""},
    {"vt_ProtocolPrefix", "Protocol prefix", "", true, false, ""},
    {"vt_LocalPathOnRemoteSystem", "Local path on remote system", "", true, true, ""},
    {"vt_FullPath", "Full Path (encoded)", "", true, true, "{B725F130-47EF-101A-A5F1-02608C9EEBAC},11"},
    {"vt_PathWithoutName", "Containing Path (encoded)", "", true, true, ""},
    {"vt_ErrorCode", "Error Code", "", true, false, ""},
    {"vt_ObjectID", "Object ID", "", true, false, ""},
    {"vt_ImageIndex", "Image Index", "", true, false, ""},
};

// Indexed by TPatternTarget, so the order matters here too. TryGetColumnIdFromName compares these
// titles exactly, including their case.
constexpr const char* PATTERN_TARGET_TITLES[] = {
    "File Name",           "Full Path",    "Owner",        "Parent Folder Name",
    "Any Parent Folder Name", "Folder Name", "File or Folder Name", "File Content",
    "File Content (Case Insensitive)", "File Type",
};

// The simple case folding of one code point, as far as it can reach ASCII:
// letters fold to lower case, and KELVIN SIGN and LATIN SMALL LETTER LONG S
// fold to "k" and "s". Other code points stay as they are.
uint32_t FoldToAscii(uint32_t pCodePoint) {
  if (pCodePoint >= 'A' && pCodePoint <= 'Z') return pCodePoint + ('a' - 'A');
  if (pCodePoint == 0x212A) return 'k';
  if (pCodePoint == 0x017F) return 's';
  return pCodePoint;
}

// The next code point of pText at pIndex; a byte that starts no valid
// sequence stands for itself (it then matches no ASCII character).
uint32_t NextCodePoint(std::string_view pText, size_t& pIndex) {
  // pIndex must be below the size of pText. Each call moves it on by at least one byte, so a loop
  // over a text always ends.
  unsigned char c = static_cast<unsigned char>(pText[pIndex]);
  // The high bits of the first byte give the length: 110 means two bytes, 1110 three, 11110 four.
  // 0 marks a byte that cannot start a sequence, such as a continuation byte.
  int lLength = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // The second test catches a sequence cut off by the end of the text before any byte past the end
  // is read.
  if (lLength <= 1 || pIndex + lLength > pText.size()) {
    ++pIndex;
    // 0x110000 is one past the last Unicode code point, so a stray byte equals no real character,
    // yet still equals the same stray byte in the other text.
    return lLength == 1 ? c : 0x110000 + c;
  }
  // Keeps the payload bits of the first byte: the mask is 0x1F, 0x0F or 0x07 for two, three or
  // four bytes. For E2 84 AA this gives 2, then 0x84, then 0x212A, the KELVIN SIGN.
  uint32_t lCodePoint = c & (0xFF >> (lLength + 1));
  for (int i = 1; i < lLength; ++i) {
    unsigned char lNext = static_cast<unsigned char>(pText[pIndex + i]);
    if ((lNext & 0xC0) != 0x80) {
      // Moves on by one byte only, so the byte that broke the sequence is read again as a possible
      // start.
      ++pIndex;
      return 0x110000 + c;
    }
    lCodePoint = (lCodePoint << 6) | (lNext & 0x3F);
  }
  pIndex += lLength;
  return lCodePoint;
}

// Equality of a typed name and a catalogue text without regard to case, by
// simple case folding, so the answer does not depend on the locale.
bool SameTextFolded(std::string_view pName, std::string_view pCatalogueText) {
  // Two indexes are needed because equal characters may differ in length: KELVIN SIGN takes three
  // bytes and matches the one-byte "k".
  size_t i = 0, j = 0;
  while (i < pName.size() && j < pCatalogueText.size())
    if (FoldToAscii(NextCodePoint(pName, i)) != FoldToAscii(NextCodePoint(pCatalogueText, j)))
      return false;
  // Both texts must be used up, or "Size" would match every title that begins with it.
  return i == pName.size() && j == pCatalogueText.size();
}

// Default width of a built-in column in pixels.
int32_t BuiltInColumnWidth(TViewType pViewType) {
  // The numbers are TViewType values, that is, row positions in VIEW_TYPES: 1 is vt_DisplayPath
  // and 13 is vt_Attributes. Inserting a row in the middle of the table shifts them all. Columns
  // not listed, such as vt_Name (0), get 150.
  switch (pViewType) {
    case 1: case 16: case 22: case 41: case 57: case 58: return 280;
    case 2: case 3: case 4: case 5: case 6: case 20: case 26: case 27: return 85;
    case 7: case 8: case 19: case 42: case 59: return 55;
    case 9: case 10: case 11: case 25: case 32: case 37: case 47: return 96;
    case 12: case 28: return 125;
    case 13: return 70;
    case 14: return 140;
    case 15: return 80;
    case 17: return 60;
    case 18: return 500;
    case 21: return 115;
    case 23: case 24: case 29: case 30: case 31: case 38: return 180;
    case 33: case 34: case 35: case 36: return 90;
    case 39: return 400;
    case 40: return 300;
    default: return 150;
  }
}

// pViewType must be below VIEW_TYPE_COUNT, since the table is read without a check. The two rates
// are tested first, so they are centred whatever their Text flag says.
TColumnAlignment BuiltInColumnAlignment(TViewType pViewType) {
  if (pViewType == vt_Percent || pViewType == vt_CompressionRate) return TColumnAlignment::caCenter;
  if (VIEW_TYPES[pViewType].Text) return TColumnAlignment::caLeft;
  // Dates are not flagged as text but still go left; what remains are numbers, which go right.
  switch (pViewType) {
    case vt_LastChange: case vt_LastAccess: case vt_CreationDate: case vt_CurrentDate:
    case vt_OfficeLastSaveDate:
      return TColumnAlignment::caLeft;
    default: return TColumnAlignment::caRight;
  }
}

// Created on first use, so providers can register during start-up. The map has no lock of its own:
// Register and Unregister must not run while another thread uses it.
std::map<std::string, std::shared_ptr<IColumnInfoProvider>>& ColumnInfoProviderRegistry() {
  static std::map<std::string, std::shared_ptr<IColumnInfoProvider>> sProviders;
  return sProviders;
}

std::string ColumnInfoProviderName(const TGuid& pFormat) {
  return "IColumnInfoProvider" + pFormat.ToString();
}
}  // namespace

// No range check: the caller must pass a value below VIEW_TYPE_COUNT. GetViewTypeTitle is the one
// that checks.
const TViewTypeInfo& GetViewTypeInfo(TViewType pViewType) { return VIEW_TYPES[pViewType]; }

// Takes an int so that a number outside the enum, even a negative one, can be reported by the
// exception instead of indexing the table.
std::string GetViewTypeTitle(int pViewType, bool pLong) {
  if (pViewType < 0 || pViewType >= VIEW_TYPE_COUNT)
    throw EUnknownEnumException("Unexpected flag found for enum type TViewType: " +
                                std::to_string(pViewType));
  const TViewTypeInfo& lInfo = VIEW_TYPES[pViewType];
  // The long form of vt_Size is "Real Size"; vt_Files has no long title and gives "Files" either
  // way.
  return (pLong && lInfo.LongTitle[0] != 0) ? lInfo.LongTitle : lInfo.ShortTitle;
}

// When the property system is present its answer is final: a key it does not know gives an empty
// name, without a look in the catalogue.
std::string TShellColumnId::ToString() const {
  if (TPropertySystem::IsPresent()) {
    std::string lName, lTitle;
    return TPropertySystem::Describe(Column, lName, lTitle) ? lName : std::string();
  }
  const TPropertyDescription* lProperty = TPropertyCatalogue::Find(Column);
  return lProperty ? lProperty->CanonicalName : std::string();
}

// The reverse of ToString, with the same choice of source. An unknown name gives a default id,
// which TryGetColumnIdFromName recognises with IsValid.
TShellColumnId TShellColumnId::FromString(std::string_view pCanonicalName) {
  if (TPropertySystem::IsPresent()) {
    TPropertyKey lKey;
    return TPropertySystem::KeyFromName(std::string(pCanonicalName), lKey) ? TShellColumnId{lKey}
                                                                           : TShellColumnId{};
  }
  const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pCanonicalName);
  return lProperty ? TShellColumnId{lProperty->Key} : TShellColumnId{};
}

// A second provider for the same format replaces the first.
void TColumnInfoProviders::Register(const TGuid& pFormat,
                                    std::shared_ptr<IColumnInfoProvider> pProvider) {
  ColumnInfoProviderRegistry()[ColumnInfoProviderName(pFormat)] = std::move(pProvider);
}

// Does nothing for a format that was not registered. A caller that got the provider from Resolve
// can go on using it, as it shares ownership.
void TColumnInfoProviders::Unregister(const TGuid& pFormat) {
  ColumnInfoProviderRegistry().erase(ColumnInfoProviderName(pFormat));
}

// nullptr when the format has no provider; GetColumnInfoOf then turns to the property system or
// the catalogue.
std::shared_ptr<IColumnInfoProvider> TColumnInfoProviders::Resolve(const TGuid& pFormat) {
  auto& lRegistry = ColumnInfoProviderRegistry();
  auto lFound = lRegistry.find(ColumnInfoProviderName(pFormat));
  return lFound == lRegistry.end() ? nullptr : lFound->second;
}

std::string GetPatternTargetTitle(TPatternTarget pTarget) {
  // The cast turns a negative value into a huge one, so a single comparison covers both ends of
  // the range.
  if (static_cast<size_t>(pTarget) >= std::size(PATTERN_TARGET_TITLES))
    throw EUnknownEnumException("Unexpected flag found for enum type TPatternTarget: " +
                                std::to_string(static_cast<int>(pTarget)));
  return PATTERN_TARGET_TITLES[pTarget];
}

// Gives the shell property that matches a built-in column: vt_Size becomes number 12 of its
// format. A column that is not built in is returned unchanged, and a built-in one without a
// counterpart, such as vt_Percent, gives a default id.
TShellColumnId ToShellPropertyKey(const TShellColumnId& pColumn) {
  if (!IsBuiltInColumn(pColumn)) return pColumn;
  // Must come before the table is read, since the pid may be any number.
  if (pColumn.Column.pid >= VIEW_TYPE_COUNT) return TShellColumnId{};
  std::string_view lKey = VIEW_TYPES[pColumn.Column.pid].ShellKey;
  size_t lComma = lKey.find(',');
  if (lComma == std::string_view::npos) return TShellColumnId{};
  auto lFormat = TGuid::Parse(lKey.substr(0, lComma));
  if (!lFormat) return TShellColumnId{};
  // std::stoul throws when no digits follow the comma, so each key in VIEW_TYPES has to end in a
  // number.
  return TShellColumnId{
      TPropertyKey{*lFormat, static_cast<uint32_t>(std::stoul(std::string(lKey.substr(lComma + 1))))}};
}

std::string GetColumnTitle(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn)) return GetViewTypeTitle(GetViewType(pColumn), false);
  if (pColumn.Column.fmtid == PATTERN_TARGET_COLUMN_FORMAT) {
    // The ids are compared after conversion, so the way PatternTargetToColumnId builds them is not
    // repeated here. An id that matches no title goes on to GetColumnInfoOf.
    for (size_t i = 0; i < std::size(PATTERN_TARGET_TITLES); ++i)
      if (PatternTargetToColumnId(static_cast<TPatternTarget>(i)) == pColumn) return PATTERN_TARGET_TITLES[i];
  }
  std::string lTitle = GetColumnInfoOf(pColumn).fTitle;
  // A provider may leave the title empty; the canonical name then stands in.
  return lTitle.empty() ? pColumn.ToString() : lTitle;
}

// With the property system only the title is filled in, and width and alignment keep the defaults
// of TColumnInfo. A key that neither source knows gets its format and number as title, so the
// column can still be told apart.
TColumnInfo GetColumnInfoFromPropertySystem(const TShellColumnId& pColumn) {
  TColumnInfo lInfo;
  lInfo.fShellColumn = pColumn;
  if (TPropertySystem::IsPresent()) {
    std::string lName;
    if (!TPropertySystem::Describe(pColumn.Column, lName, lInfo.fTitle))
      lInfo.fTitle = pColumn.Column.fmtid.ToString() + "," + std::to_string(pColumn.Column.pid);
    return lInfo;
  }
  const TPropertyDescription* lProperty = TPropertyCatalogue::Find(pColumn.Column);
  if (!lProperty) {
    lInfo.fTitle = pColumn.Column.fmtid.ToString() + "," + std::to_string(pColumn.Column.pid);
    return lInfo;
  }
  lInfo.fTitle = lProperty->Title;
  // Numbers, sizes and dates line up on the right, as a file manager shows them.
  bool lNumeric = lProperty->Type == TPropertyType::ptUInt32 || lProperty->Type == TPropertyType::ptSize;
  lInfo.fAlignment = lNumeric ? TColumnAlignment::caRight : TColumnAlignment::caLeft;
  // 20 * 8 = 160 pixels for texts and 12 * 8 = 96 for the rest.
  lInfo.fWidth = (lProperty->Type == TPropertyType::ptString || lProperty->Type == TPropertyType::ptStrings ? 20 : 12) * 8;
  return lInfo;
}

// Built-in columns are settled first, so a provider cannot take them over. A built-in column whose
// view type is out of range ends in the exception of GetViewTypeTitle.
TColumnInfo GetColumnInfoOf(const TShellColumnId& pColumn) {
  TColumnInfo lInfo;
  if (IsBuiltInColumn(pColumn)) {
    TViewType lViewType = GetViewType(pColumn);
    lInfo.fShellColumn = pColumn;
    lInfo.fTitle = GetViewTypeTitle(lViewType, false);
    if (lViewType < VIEW_TYPE_COUNT) {
      lInfo.fWidth = BuiltInColumnWidth(lViewType);
      lInfo.fAlignment = BuiltInColumnAlignment(lViewType);
    }
  } else if (auto lProvider = TColumnInfoProviders::Resolve(pColumn.Column.fmtid)) {
    lInfo = lProvider->GetColumnInfo(pColumn);
  } else {
    lInfo = GetColumnInfoFromPropertySystem(pColumn);
  }
  // Applies to every source: a width below 20, including a zero left by a provider, becomes 100.
  if (lInfo.fWidth < 20) lInfo.fWidth = 100;
  return lInfo;
}

// Columns that are not built in are always quoted, whatever type their value has; built-in ones
// only when the table flags them as text.
bool IsQuotedColumn(const TShellColumnId& pColumn) {
  if (!IsBuiltInColumn(pColumn)) return true;
  uint32_t lPid = pColumn.Column.pid;
  // The range test must stay in front, as it keeps an unknown pid from indexing the table; such a
  // column is not quoted.
  return lPid < VIEW_TYPE_COUNT && VIEW_TYPES[lPid].Text;
}

// Built-in columns in neither set count as text, even those that show a figure, such as vt_Percent
// and vt_SizeChange. For other columns the catalogue's type decides, whether or not the property
// system is present; durations, attributes and unknown keys are text.
TColumnValueKind GetColumnValueKind(const TShellColumnId& pColumn) {
  constexpr TViewTypeSet NUMBER_COLUMNS =
      ViewTypeSet({vt_Size, vt_Allocated, vt_CDSize, vt_Files, vt_Folders, vt_DirLevel, vt_Hardlinks, vt_ADS,
                   vt_PathLength, vt_FRN, vt_DirLevelAbsolute, vt_VersionCount, vt_ErrorCode, vt_ImageIndex});
  constexpr TViewTypeSet DATE_COLUMNS =
      ViewTypeSet({vt_LastChange, vt_LastAccess, vt_CreationDate, vt_OfficeLastSaveDate, vt_CurrentDate});
  if (IsBuiltInColumn(pColumn)) {
    if (IsBuiltInColumnIn(pColumn, NUMBER_COLUMNS)) return cvkNumber;
    if (IsBuiltInColumnIn(pColumn, DATE_COLUMNS)) return cvkDate;
    return cvkText;
  }
  const TPropertyDescription* lProperty = TPropertyCatalogue::Find(pColumn.Column);
  if (lProperty == nullptr) return cvkText;
  switch (lProperty->Type) {
    case TPropertyType::ptUInt32:
    case TPropertyType::ptSize: return cvkNumber;
    case TPropertyType::ptDate: return cvkDate;
    default: return cvkText;
  }
}

// Tries, in this order, the "Fullpath" alias, enum names, column titles, pattern target titles and
// property names. pColumn is written only when a match is found.
bool TryGetColumnIdFromName(std::string_view pName, TShellColumnId& pColumn) {
  std::string_view lName = pName;
  while (!lName.empty() && lName.front() == '"') lName.remove_prefix(1);
  while (!lName.empty() && lName.back() == '"') lName.remove_suffix(1);
  // Must come before the enum names: with the prefix added this name would match vt_FullPath, the
  // encoded path, and not vt_DisplayPath.
  if (SameTextFolded(lName, "Fullpath")) {
    pColumn = GetColumnId(vt_DisplayPath);
    return true;
  }
  // The 3 is the length of "vt_": names of up to 252 bytes are tried as enum names, and longer
  // ones skip this step. "size" becomes "vt_size" and matches vt_Size.
  if (lName.size() + 3 < 256) {
    std::string lEnumName = "vt_" + std::string(lName);
    for (int i = 0; i < VIEW_TYPE_COUNT; ++i)
      if (SameTextFolded(lEnumName, VIEW_TYPES[i].EnumName)) {
        pColumn = GetColumnId(static_cast<TViewType>(i));
        return true;
      }
  }
  for (int i = 0; i < VIEW_TYPE_COUNT; ++i) {
    // The test for an empty long title is needed because SameTextFolded finds two empty texts
    // equal; without it an empty name would match the first row that has no long title.
    if (SameTextFolded(lName, VIEW_TYPES[i].ShortTitle) ||
        (VIEW_TYPES[i].LongTitle[0] != 0 && SameTextFolded(lName, VIEW_TYPES[i].LongTitle))) {
      pColumn = GetColumnId(static_cast<TViewType>(i));
      return true;
    }
  }
  // Comes after the column titles, so "Owner" and "Full Path", which are in both tables, mean the
  // built-in columns.
  for (int i = 0; i < static_cast<int>(std::size(PATTERN_TARGET_TITLES)); ++i)
    if (pName == PATTERN_TARGET_TITLES[i]) {
      pColumn = PatternTargetToColumnId(static_cast<TPatternTarget>(i));
      return true;
    }
  TShellColumnId lProperty = TShellColumnId::FromString(pName);
  // The prefix may be left out: "Company" is tried as it is and then as "System.Company". A name
  // that already begins with "System." is not tried twice.
  if (!lProperty.IsValid() && !pName.starts_with("System."))
    lProperty = TShellColumnId::FromString("System." + std::string(pName));
  if (!lProperty.IsValid()) return false;
  pColumn = lProperty;
  return true;
}
