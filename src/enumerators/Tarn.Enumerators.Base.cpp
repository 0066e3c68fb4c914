/*
 * Supplies the default column values of an enumerated item and finds the enumerator that handles a
 * path. A column is answered either as a 64-bit number by GetPlainValue or as text by
 * GetFormattedString, whose fallback formats numbers it asks from GetPlainValue again;
 * BaseVariantValue picks one of the two and gives it a type. Creation splits the wildcard part off
 * the path, offers the rest to the registered classes in list order, and wraps the first
 * enumerator found in a filter when the wildcards restrict anything. Classes must be registered
 * before a path is looked up, since creation raises when none accepts it.
 */
#include "enumerators/Tarn.Enumerators.Base.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "columns/Tarn.Columns.Text.h"
#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.Security.Owner.h"
#include "columns/Tarn.Shell.FileTypes.h"
#include "enumerators/Tarn.Enumerators.Filter.h"
#include "messages/Tarn.Debug.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.PatternMatchingEx.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"

namespace {
// Marks a compression rate that does not exist. Zero would not do, because a ratio just below 1
// rounds to a rate of 0.
constexpr int64_t NO_VALUE = std::numeric_limits<int64_t>::min();
// The type name, the extension and the name without extension share this limit, so that they agree
// on where an extension begins.
constexpr int MAX_EXTENSION_LENGTH = 14;
// The pseudo column whose value is the item's shell item interface.
const TShellColumnId ITEM_ID_LIST_COLUMN{
    TPropertyKey{*TGuid::Parse("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}"), 0x7FFFFFF3}};

// Days since 1899-12-30 of a civil date (proleptic Gregorian calendar).
int64_t DaysSince1899(int pYear, int pMonth, int pDay) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the counted year, where it shifts no other month.
  int lYear = pYear - (pMonth <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are lowered by 399 first to land in the
  // 400-year era below.
  int64_t lEra = (lYear >= 0 ? lYear : lYear - 399) / 400;
  int64_t lYearOfEra = lYear - lEra * 400;
  // Months are numbered from March = 0, and the formula gives the days before each one: 0 for
  // March, 31 for April, 61 for May.
  int64_t lDayOfYear = (153 * (pMonth + (pMonth > 2 ? -3 : 9)) + 2) / 5 + pDay - 1;
  int64_t lDayOfEra = lYearOfEra * 365 + lYearOfEra / 4 - lYearOfEra / 100 + lDayOfYear;
  constexpr int64_t DAYS_1970_TO_1899 = 25569;  // 1899-12-30 to 1970-01-01
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 1899-12-30
  // the sum is 4 * 146097 + 109511 - 719468 + 25569 = 0, the day the count starts from.
  return lEra * 146097 + lDayOfEra - 719468 + DAYS_1970_TO_1899;
}

}  // namespace

// The result is in local time. A zero time and one that cannot be converted give Null, not a date.
// For 18:00 on 1899-12-29 the day is -1 and the fraction 0.75, so the value is -1.75; adding the
// fraction would give -0.25, which stands for 06:00 on the next day.
TVariant FileTimeVariant(TTarnFileTime pTime) {
  TLocalDateTime lLocal;
  if (pTime == 0 || !TClock::ToLocal(pTime, lLocal)) return TVariant::Null();
  double lDays = static_cast<double>(DaysSince1899(lLocal.Year, lLocal.Month, lLocal.Day));
  double lFraction =
      (((lLocal.Hour * 60.0 + lLocal.Minute) * 60.0 + lLocal.Second) * 1000.0 + lLocal.Millisecond) /
      86400000.0;
  // Before 1899-12-30 the fraction counts away from zero, as the date-time type has it.
  return TVariant::FromDate(lDays >= 0 ? lDays + lFraction : lDays - lFraction);
}

// ---- TBaseVariantMetaDataProvider ----


std::string BaseFallbackFormattedString(IMetaDataFormatter& pProvider, const TShellColumnId& pColumn) {
  if (!IsBuiltInColumn(pColumn)) return std::string();
  switch (pColumn.Column.pid) {
    case vt_Size: case vt_Allocated: return TSizeFormat::FormatByteSize(pProvider.GetPlainValue(pColumn));
    case vt_Files: case vt_Folders: case vt_Hardlinks: case vt_PathLength: case vt_DirLevelAbsolute:
    case vt_VersionCount:
      return std::to_string(pProvider.GetPlainValue(pColumn));
    case vt_LastChange: case vt_LastAccess: case vt_CreationDate:
      return DateToText(static_cast<TTarnFileTime>(pProvider.GetPlainValue(pColumn)), dfDate);
    case vt_Attributes: return AttributesToText(static_cast<TAttributes>(pProvider.GetPlainValue(pColumn)));
    default: return std::string();
  }
}

// Numbers and times keep their type so that they can be compared as such; the other columns travel
// as text. vt_CompressionRate is left out of the numeric cases, so the NO_VALUE marker of the base
// enumerator arrives as an empty string and not as a huge negative number.
TVariant BaseVariantValue(IMetaDataFormatter& pProvider, const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn)) {
    switch (pColumn.Column.pid) {
      case vt_Size: case vt_Allocated: case vt_Files: case vt_Folders: case vt_Attributes:
      case vt_DirLevel: case vt_Hardlinks: case vt_PathLength: case vt_DirLevelAbsolute:
      case vt_VersionCount:
        return TVariant::FromInt64(pProvider.GetPlainValue(pColumn));
      case vt_LastChange: case vt_LastAccess: case vt_CreationDate:
        return FileTimeVariant(static_cast<TTarnFileTime>(pProvider.GetPlainValue(pColumn)));
      default: break;
    }
  }
  // Interfaces are asked by type here, not by an identifier, so no provider
  // hands out its shell item through this column.
  if (pColumn == ITEM_ID_LIST_COLUMN) return TVariant::Null();
  // A column without text becomes an empty vkString, for which IsEmptyOrNull() is false.
  return TVariant::FromString(pProvider.GetFormattedString(pColumn));
}

// ---- TBaseHierarchicalEnumerator ----

TBaseHierarchicalEnumerator::TBaseHierarchicalEnumerator(const THierarchicalEnumeratorOptions& pOptions)
    : fOptions(pOptions) {}

char TBaseHierarchicalEnumerator::GetPathDelimiter() { return TPath::Delimiter(); }

std::string TBaseHierarchicalEnumerator::AddPathDelimiter(const std::string& pPath) {
  return TPath::AddPathDelimiter(pPath);
}

std::string TBaseHierarchicalEnumerator::GetFullPath() {
  return AddPathDelimiter(GetEnumeratedPath()) + GetObjectName();
}

bool TBaseHierarchicalEnumerator::IsFolder() {
  return (GetAttributes() & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0;
}

std::shared_ptr<void> TBaseHierarchicalEnumerator::QueryInterface(const std::type_info& pInterface) {
  // The cast to the interface must come before the conversion to void: the pointer then holds the
  // address of that base part, and the receiver has to cast it back to exactly this interface. The
  // object must be owned by a shared_ptr, or shared_from_this() throws.
  if (pInterface == typeid(IVariantMetaDataProvider))
    return std::static_pointer_cast<IVariantMetaDataProvider>(shared_from_this());
  return nullptr;
}

// Raises instead of returning nullptr, because CreateFirst takes nullptr to mean that the class
// does not handle the path and would quietly try the next one.
IHierarchicalEnumeratorPtr TBaseHierarchicalEnumerator::CreateForPath(
    const std::string&, const THierarchicalEnumeratorOptions&) {
  throw ENotImplemented(
      "TBaseHierarchicalEnumerator does not have an implementation for the factory method "
      "CreateForPath().");
}

// GetFormattedString calls this for vt_ProtocolPrefix, so asking for that column raises here and
// does not give empty text.
std::string TBaseHierarchicalEnumerator::ProtocolPrefix() {
  throw ENotImplemented(
      "Base Enumerator implementation has no protocol specific prefix. Please override class "
      "function ProtocolPrefix in class " + ClassName());
}

// Without a root in the options this object is the root itself. It is returned but not stored in
// fOptions, where a shared pointer to itself would keep the object alive for good.
IHierarchicalEnumeratorPtr TBaseHierarchicalEnumerator::GetRootEnumerator() {
  if (fOptions.RootEnumerator) return fOptions.RootEnumerator;
  return std::static_pointer_cast<IHierarchicalEnumerator>(shared_from_this());
}

// Options for the enumerator of a subfolder. The first level enters itself as the root and deeper
// levels pass the same root on, so vt_DirLevel is measured from one starting point at any depth.
THierarchicalEnumeratorOptions TBaseHierarchicalEnumerator::ChildOptions() {
  THierarchicalEnumeratorOptions lOptions = fOptions;
  lOptions.RootEnumerator = GetRootEnumerator();
  return lOptions;
}

int64_t TBaseHierarchicalEnumerator::DirLevelAbsolute() {
  // The depth of the enumerated path is computed once and kept, as the items of one enumerator
  // share it. The path must therefore be final before the first call; the 1 added below is the
  // item itself.
  if (!fParentPathDepth) fParentPathDepth = TPath::PathDepth(GetEnumeratedPath());
  return *fParentPathDepth + 1;
}

// The share of space saved, in millionths: 250 bytes stored for 1000 gives a ratio of 0.25 and a
// rate of 750000. An item that takes no storage or saves nothing has no rate.
int64_t TBaseHierarchicalEnumerator::CompressionRate() {
  int64_t lOnStorage = GetSizeOnStorage();
  if (lOnStorage <= 0) return NO_VALUE;
  // The division is done in floating point, so a plain size of 0 gives infinity, which the next
  // test turns into NO_VALUE, where an integer division would fail.
  double lRatio = static_cast<double>(lOnStorage) / static_cast<double>(GetPlainSize());
  if (std::isnan(lRatio) || lRatio >= 1) return NO_VALUE;
  return 1000000 - static_cast<int64_t>(std::nearbyint(lRatio * 1000000));
}

int64_t TBaseHierarchicalEnumerator::GetPlainValue(const TShellColumnId& pColumn) {
  if (pColumn == COMPRESSION_STATE_COLUMN)
    return (GetAttributes() & FILE_ATTRIBUTE_COMPRESSED_BIT) ? 2 : 1;
  if (IsBuiltInColumn(pColumn)) {
    switch (pColumn.Column.pid) {
      case vt_Size: return GetPlainSize();
      case vt_Allocated: return GetSizeOnStorage();
      case vt_Files: return IsFolder() ? 0 : 1;
      case vt_LastChange: return static_cast<int64_t>(GetLastChangeDate());
      case vt_LastAccess: return static_cast<int64_t>(GetLastAccessDate());
      case vt_CreationDate: return static_cast<int64_t>(GetCreationDate());
      case vt_Attributes: return static_cast<int64_t>(GetAttributes());
      case vt_CompressionRate: return CompressionRate();
      // Levels count from 1 at the items of the root enumerator: with the root at absolute level 3
      // and this item at 5, the result is 5 - (3 - 1) = 3. A root of another class counts as level
      // 1, which leaves the absolute level unchanged.
      case vt_DirLevel: {
        auto lRoot = std::dynamic_pointer_cast<TBaseHierarchicalEnumerator>(GetRootEnumerator());
        int64_t lRootLevel = lRoot ? lRoot->DirLevelAbsolute() : 1;
        return DirLevelAbsolute() - (lRootLevel - 1);
      }
      case vt_Hardlinks: case vt_VersionCount: return 1;
      case vt_PathLength: return static_cast<int64_t>(Utf16Length(GetFullPath()));
      case vt_DirLevelAbsolute: return DirLevelAbsolute();
      default: break;
    }
  }
  // Reached by columns that have no number, such as vt_Name. Callers must choose the columns they
  // ask for; there is no neutral value to fall back on.
  throw EInvalidArgumentValue("pViewType", "", GetColumnTitle(pColumn));
}

std::string TBaseHierarchicalEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (!IsBuiltInColumn(pColumn)) return std::string();
  switch (pColumn.Column.pid) {
    case vt_Name: return GetObjectName();
    case vt_DisplayPath: case vt_FullPath: return GetFullPath();
    case vt_LastChange: return DateToText(GetLastChangeDate(), dfDate);
    case vt_LastAccess: return DateToText(GetLastAccessDate(), dfDate);
    case vt_CreationDate: return DateToText(GetCreationDate(), dfDate);
    case vt_Owner: return GetOwner();
    case vt_Attributes: return AttributesToText(GetAttributes());
    case vt_FileType:
      // Folders are tested first, so a dot in a folder's name does not give it the type of a file.
      if (IsFolder()) return "Folder";
      return TFileTypeNames::GetTypeName(TPath::ExtractFileExtension(GetObjectName(), MAX_EXTENSION_LENGTH));
    case vt_Extension: return TPath::ExtractFileExtension(GetObjectName(), MAX_EXTENSION_LENGTH);
    case vt_DisplayPathWithoutName: case vt_PathWithoutName: return GetEnumeratedPath();
    case vt_CompressionRate: {
      int64_t lRate = CompressionRate();
      // The marker must be caught before scaling, or it would be printed as a percentage. A real
      // rate of 750000 becomes 75.
      if (lRate == NO_VALUE) return std::string();
      return FormatPercent(static_cast<double>(lRate) / 1000000.0 * 100.0, 1, true);
    }
    case vt_DirLevel: return std::to_string(GetPlainValue(pColumn));
    case vt_PathLength: return std::to_string(Utf16Length(GetFullPath()));
    case vt_NameWithoutExtension: {
      std::string lName = GetObjectName();
      std::string lExtension = TPath::ExtractFileExtension(lName, MAX_EXTENSION_LENGTH);
      // The name is cut only when it really ends with the extension text; otherwise the new length
      // would drop unrelated characters, or wrap around if the extension were the longer one.
      if (!lExtension.empty() && EndsWithTextAscii(lName, lExtension))
        lName.resize(lName.size() - lExtension.size());
      return lName;
    }
    case vt_OwnerSID: {
      std::string lOwner = GetOwner();
      return lOwner.empty() ? std::string() : TSID2Username::GetSidAsStringFromUsername(lOwner);
    }
    case vt_ProtocolPrefix: return ProtocolPrefix();
    default: return BaseFallbackFormattedString(*this, pColumn);
  }
}

// A class of high priority goes to the very front, so of several such classes the one registered
// last is asked first. The others are asked in the order of their registration.
void TEnumeratorRegistry::RegisterEnumerator(const TEnumeratorClass& pClass, bool pPriorityHigh) {
  if (pPriorityHigh) fClasses.insert(fClasses.begin(), pClass);
  else fClasses.push_back(pClass);
}

IHierarchicalEnumeratorPtr TEnumeratorRegistry::CreateFirst(
    const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) const {
  for (const auto& lClass : fClasses)
    if (auto lEnumerator = lClass.CreateForPath(pPath, pOptions)) return lEnumerator;
  return nullptr;
}

TEnumeratorRegistry& THierarchicalEnumeratorFactory::Registry() {
  // Created on first use, so classes may register from static initialisers of other source files,
  // whatever order those run in.
  static TEnumeratorRegistry sRegistry;
  return sRegistry;
}

void THierarchicalEnumeratorFactory::RegisterEnumerator(const TEnumeratorClass& pClass,
                                                        bool pPriorityHigh) {
  Registry().RegisterEnumerator(pClass, pPriorityHigh);
}

namespace {
// A URL: a scheme of two or more letters or digits, a colon and a character
// that cannot follow a drive or begin a path of this system.
bool IsUrlText(const std::string& pPath) {
  // The length test comes first because it makes the index 1 valid. The rest rules out drive paths
  // such as "C:\a" and paths that begin with two backslashes.
  if (pPath.size() <= 3 || pPath[1] == ':' || pPath[1] == '\\') return false;
  // Needs its own test, since the check at the end refuses a backslash after the colon.
  if (StartsWithTextAscii(pPath, "file:\\")) return true;
  size_t lColon = 0;
  auto lSchemeChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  while (lColon < pPath.size() && lSchemeChar(pPath[lColon])) ++lColon;
  if (lColon < 2 || lColon + 1 >= pPath.size() || pPath[lColon] != ':') return false;
  return std::string_view("\\{}|^~[]`<>#%\"").find(pPath[lColon + 1]) == std::string_view::npos;
}

// The URL up to the last "/" before the first path component with a "*",
// and that component and the rest of the path as the wildcard part. The
// query and the fragment are no part of the path.
std::string SplitUrlWildcardPart(const std::string& pUrl, std::string& pWildcardPart) {
  size_t lPathStart = pUrl.find(':') + 1;
  // The host is skipped, so a "*" in it is not taken for a wildcard. A URL that has no "/" after
  // the host has no path to split and is returned whole.
  if (pUrl.compare(lPathStart, 2, "//") == 0) {
    lPathStart = pUrl.find('/', lPathStart + 2);
    if (lPathStart == std::string::npos) return pUrl;
  }
  // When there is neither a query nor a fragment the search gives npos, and the minimum turns that
  // into the end of the text.
  const size_t lPathEnd = std::min(pUrl.find_first_of("?#", lPathStart), pUrl.size());
  const size_t lWildcard = pUrl.find('*', lPathStart);
  if (lWildcard == std::string::npos || lWildcard >= lPathEnd) return pUrl;
  const size_t lSlash = pUrl.rfind('/', lWildcard);
  const size_t lSplit = (lSlash == std::string::npos || lSlash < lPathStart) ? lPathStart : lSlash + 1;
  pWildcardPart = pUrl.substr(lSplit, lPathEnd - lSplit);
  return pUrl.substr(0, lSplit);
}
}  // namespace

// Delimiters and backslashes around the text are ignored, so the address may be written like a
// network path. Only the last number may hold "*" or "?", and it may also be empty, as in
// "192.168.1.".
bool THierarchicalEnumeratorFactory::IsIpV4Expression(const std::string& pPath) {
  static const auto sIpV4Range = TRegExPattern::Create(
      R"(^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5\?\*]|2[0-4\?][0-9\?\*]|[01\?]?[0-9\?][0-9\?\*]|[012]\*|\*?|\?)$)",
      PatternTargetToColumnId(ptaObjectName), ptyInclude, false);
  std::string lTrimmed = pPath;
  const char lDelimiter = TPath::Delimiter();
  while (!lTrimmed.empty() && (lTrimmed.front() == lDelimiter || lTrimmed.front() == '\\'))
    lTrimmed.erase(0, 1);
  while (!lTrimmed.empty() && (lTrimmed.back() == lDelimiter || lTrimmed.back() == '\\'))
    lTrimmed.pop_back();
  return sIpV4Range->MatchesString(lTrimmed);
}

std::string THierarchicalEnumeratorFactory::SplitWildcardPart(const std::string& pPath,
                                                              std::string& pWildcardPart) {
  // Cleared first because SplitUrlWildcardPart leaves it untouched when it finds no wildcard. URLs
  // take their own route since a "?" there begins the query and matches no character.
  pWildcardPart.clear();
  // An IPv4 range ("192.168.1.*") is an address, not a wildcard path.
  if (IsIpV4Expression(pPath)) return pPath;
  if (IsUrlText(pPath)) return SplitUrlWildcardPart(pPath, pWildcardPart);
  return TPath::SplitPathWithWildcards(pPath, pWildcardPart);
}

namespace {
// One pattern list per component of a wildcard part: "2*/*.log" filters the
// first level by "2*" and the second by "*.log".
std::vector<IPatternsPtr> WildcardLevels(const std::string& pWildcardPart) {
  std::vector<IPatternsPtr> lLevels;
  size_t lStart = 0;
  while (lStart <= pWildcardPart.size()) {
    size_t lEnd = lStart;
    while (lEnd < pWildcardPart.size() && !TPath::IsDelimiter(pWildcardPart[lEnd]) && pWildcardPart[lEnd] != '\\')
      ++lEnd;
    // Empty components add no level, so a doubled or trailing delimiter does not shift the
    // patterns to a deeper folder.
    if (lEnd > lStart) lLevels.push_back(TPatternList::CreateFor(pWildcardPart.substr(lStart, lEnd - lStart), ""));
    lStart = lEnd + 1;
  }
  return lLevels;
}
}  // namespace

IHierarchicalEnumeratorPtr THierarchicalEnumeratorFactory::CreateForPath(
    const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  return CreateForPath(Registry(), pPath, pOptions);
}

IHierarchicalEnumeratorPtr THierarchicalEnumeratorFactory::CreateForPath(
    const TEnumeratorRegistry& pRegistry, const std::string& pPath,
    const THierarchicalEnumeratorOptions& pOptions) {
  if (pPath.empty()) throw EInvalidArgumentValue("pPath", "Path may not be empty", "");
  std::string lWildcardPart;
  std::string lPath = SplitWildcardPart(pPath, lWildcardPart);
  // The classes see the path without its wildcard part, while the message below quotes the path as
  // the caller gave it.
  IHierarchicalEnumeratorPtr lEnumerator = pRegistry.CreateFirst(lPath, pOptions);
  if (!lEnumerator) {
    const std::string lMessage = "No enumerator found for given path: " + pPath;
    TDebug::Write(lMessage);
    throw ENotSupportedException(lMessage);
  }
  if (lWildcardPart.find_first_of("*?") != std::string::npos && lWildcardPart != "*")
    lEnumerator = std::make_shared<TFileFilterEnumerator>(lEnumerator, WildcardLevels(lWildcardPart));
  return lEnumerator;
}
