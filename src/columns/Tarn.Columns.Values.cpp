#include "columns/Tarn.Columns.Values.h"

#include "columns/Tarn.Columns.Text.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.HashUtils.h"
#include "columns/Tarn.Security.Owner.h"
#include "columns/Tarn.Security.User.h"
#include "columns/Tarn.Shell.FileTypes.h"
#include "columns/Tarn.Shell.PropertyStore.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "patterns/Tarn.MaskMatch.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Http.h"
#include "platform/Tarn.Platform.PropertySystem.h"
#include "platform/Tarn.Platform.Shell.h"
#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
constexpr int MAX_EXTENSION_LENGTH = 14;

// The failure of the last column whose content could not be read.
std::exception_ptr& PendingColumnError() {
  thread_local std::exception_ptr sError;
  return sError;
}
constexpr int64_t NO_VALUE = std::numeric_limits<int64_t>::min();

// Columns of what a file system keeps beside the content (owner, access
// list, named streams), which a web folder's server may not keep at all.
bool IsFileSystemRecordColumn(const TShellColumnId& pColumn) {
  for (TViewType lViewType : {vt_Owner, vt_OwnerSID, vt_UserFullName, vt_UserComment, vt_Permissions,
                              vt_InheritPermissions, vt_OwnPermissions, vt_ADS})
    if (IsBuiltInColumn(pColumn, lViewType)) return true;
  return false;
}

bool IsPathDelimiter(char pChar) {
  return pChar == TPath::Delimiter() || (NATIVE_PATH_STYLE == TPathStyle::psWindows && pChar == ':');
}

// The position after the last delimiter (or drive colon) of pPath; 0 when
// there is none.
size_t NameStart(const std::string& pPath) {
  for (size_t i = pPath.size(); i > 0; --i)
    if (IsPathDelimiter(pPath[i - 1])) return i;
  return 0;
}

std::string DisplayPath(const std::string& pPath) {
  if (TPath::IsRooted(pPath)) return pPath;
  return TPath::Combine(TFiles::GetCurrentDir(), pPath);
}

// The size of the object as the native enumerator answers it for itself.
std::optional<int64_t> ObjectPlainValue(const std::string& pPath, TViewType pViewType) {
  try {
    auto lObject = TCustomNTApiEnumerator::CreateForObject(pPath, THierarchicalEnumeratorOptions::Empty());
    return lObject->GetPlainValue(GetColumnId(pViewType));
  } catch (const EOSError&) {
    return std::nullopt;
  }
}

// The status of the object itself (a link is not followed), tried once more
// after asking for the backup privilege when access was denied.
bool StatObjectWithRetry(const std::string& pPath, TFileStatus& pStatus) {
  TOSError lError;
  if (TFiles::StatPath(pPath, false, pStatus, lError)) return true;
  if (lError.Code == ERROR_ACCESS_DENIED_CODE) TPrivilegeGate::TryPrivilege("SeBackupPrivilege");
  return TFiles::StatPath(pPath, false, pStatus, lError);
}

// 100 - z / s * 100, halves to even, at least 0; z is the allocation, as the
// system reports no separate compressed size.
int64_t CompressionPercent(const std::string& pPath) {
  TFileStatus lStatus;
  TOSError lError;
  if (!TFiles::StatPath(pPath, true, lStatus, lError)) throw EOSError(lError, pPath);
  if (lStatus.Size <= 0) return 0;
  double lRate = 100.0 - static_cast<double>(lStatus.AllocationSize) / static_cast<double>(lStatus.Size) * 100.0;
  int64_t lRounded = static_cast<int64_t>(std::nearbyint(lRate));
  return lRounded < 0 ? 0 : lRounded;
}

// The version texts already read, by path.
struct TFileVersionCache {
  std::shared_mutex Lock;
  std::unordered_map<std::string, std::string> Texts;
};

TFileVersionCache& FileVersionCache() {
  static TFileVersionCache sCache;
  return sCache;
}

bool MatchesMasks(const std::string& pPath, const char* pMasks) {
  // One prepared matcher per list, built on first use.
  static const TMaskMatcher sExecutables(EXECUTABLE_MASKS), sDocuments(DOCUMENT_MASKS),
      sAuthorDocuments(AUTHOR_DOCUMENT_MASKS);
  const TMaskMatcher& lMatcher = pMasks == EXECUTABLE_MASKS ? sExecutables
                                 : pMasks == DOCUMENT_MASKS ? sDocuments
                                                            : sAuthorDocuments;
  return lMatcher.Matches(pPath);
}

std::string NormalizedVersion(std::string pText) {
  for (size_t lAt = pText.find(", "); lAt != std::string::npos; lAt = pText.find(", ", lAt + 1))
    pText.replace(lAt, 2, ".");
  size_t lStart = pText.find_first_not_of(' ');
  if (lStart == std::string::npos) return std::string();
  return pText.substr(lStart, pText.find_last_not_of(' ') - lStart + 1);
}

// The path a drive or share root: its drive part, with or without one
// trailing delimiter.
bool IsDriveRoot(const std::string& pPath) {
  std::string lDrive = TPath::ExtractFileDrive(pPath);
  return !lDrive.empty() && (pPath == lDrive || pPath == TPath::AddPathDelimiter(lDrive));
}

// Whether pPath lies in the assembly cache below the Windows folder, whose
// items have no description.
bool IsInAssemblyCache(const std::string& pPath) {
  auto lWindows = TProcess::GetEnv("SystemRoot");
  if (!lWindows || lWindows->empty()) return false;
  if (!StartsWithTextAscii(pPath, *lWindows)) return false;
  std::string lLower = pPath;
  for (char& c : lLower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lLower.find(std::string(1, TPath::Delimiter()) + "assembly" + TPath::Delimiter()) != std::string::npos;
}
}  // namespace

const char* const EXECUTABLE_MASKS =
    "*.0058;*.005b;*.005e;*.0096;*.1031;*.acm;*.ax;*.bin;*.bpl;*.cjstyles;*.cnv;*.com;*.cpl;*.dat;*.de;"
    "*.dic;*.dll*;*.drv;*.ds;*.dub;*.e32;*.efi;*.exe;*.fae;*.fil;*.flt;*.flt_1031;*.fon;*.fpi;*.fr;*.gsp;"
    "*.hxi;*.hxs;*.ico;*.iec;*.ime;*.ja;*.lex;*.lnk;*.msstyles;*.mui*;*.node;*.ocx;*.olb;*.old;*.otf;"
    "*.prearm;*.pyd;*.r0;*.rbf;*.rc;*.res*;*.rll*;*.rs;*.sam;*.scr;*.sfx;*.svn-base;*.svndll;*.svnexe;"
    "*.sys;*.tlb;*.tmp;*.tsp;*.ttc;*.ttf;*.vdm;*.w10;*.winmd;*.x64;*.x86;*.xll*;";
#define DIRTALLY_DOCUMENT_MASKS                                                                         \
  "*.123;*.book;*.dic;*.doc;*.doc?;*.dot;*.dot?;*.fm;*.frx;*.lex;*.lwp;*.mde;*.mdt;*.mpp;*.mwp;*.nk2;" \
  "*.odp;*.odt;*.odm;*.one*;*.pdf;*.pip;*.pot;*.potx;*.pps;*.ppt;*.ppt?;*.pwi;*.pub;*.rtf;*.sam;"      \
  "*.thmx;*.vdx;*.vsd;*.vsdx;*.vss;*.vst;*.vsx;*.wk?;*.xla;*.xlam;*.xlk;*.xls;*.xls?;*.xlt;*.xlt?"
const char* const DOCUMENT_MASKS = DIRTALLY_DOCUMENT_MASKS;
const char* const AUTHOR_DOCUMENT_MASKS = DIRTALLY_DOCUMENT_MASKS ";*.eml;*.exe;*.dll;*.msi";
#undef DIRTALLY_DOCUMENT_MASKS

std::string GetShellPropertyText(const std::string& pPath, const std::vector<TPropertyKey>& pKeys,
                                 bool pFirstOnly, TDateFormat pDateFormat) {
  if (pPath.empty()) return std::string();
  std::shared_ptr<TPropertyStore> lStore = TPropertyStore::ForPath(pPath);
  std::string lResult;
  for (const TPropertyKey& lKey : pKeys) {
    std::string lText;
    try {
      lText = lStore->GetText(lKey, pDateFormat);
    } catch (const std::exception&) {
      continue;
    }
    if (lText.empty()) continue;
    if (pFirstOnly) return lText;
    if (!lResult.empty()) lResult += "\r\n";
    lResult += lText;
  }
  return lResult;
}

std::string GetFileVersionText(const std::string& pPath) {
  TFileVersionCache& lCache = FileVersionCache();
  {
    std::shared_lock lGuard(lCache.Lock);
    auto lFound = lCache.Texts.find(pPath);
    if (lFound != lCache.Texts.end()) return lFound->second;
  }
  std::string lText;
  // The property store's value first; without one the version resource is
  // read directly (the store reads the same resource, so on this system the
  // second step never finds more).
  lText = NormalizedVersion(GetShellPropertyText(pPath, {TPropertyKeys::FileVersion}, true));
  std::unique_lock lGuard(lCache.Lock);
  return lCache.Texts.emplace(pPath, std::move(lText)).first->second;
}

std::string GetVersionText(const std::string& pPath) {
  if (MatchesMasks(pPath, EXECUTABLE_MASKS) || TPath::ExtractFileExtension(TPath::ExtractFileName(pPath), MAX_EXTENSION_LENGTH).empty())
    return GetFileVersionText(pPath);
  if (MatchesMasks(pPath, DOCUMENT_MASKS))
    return GetShellPropertyText(pPath, {TPropertyKeys::DocumentVersion}, true);
  return std::string();
}

TVariant GetPathColumnValue(const std::string& pPath, const TShellColumnId& pColumn, TDateFormat pDateFormat) {
  if (pPath.empty() || pPath == "\\") return TVariant::Null();
  if (!IsBuiltInColumn(pColumn)) {
    if (pColumn.Column == TPropertyKeys::FreeSpace || pColumn.Column == TPropertyKeys::Capacity) {
      uint64_t lFree = 0, lTotal = 0;
      TOSError lError;
      if (!TVolumeInfo::GetSpace(pPath, lFree, lTotal, lError)) throw EOSError(lError, pPath);
      return TVariant::FromUInt64(pColumn.Column == TPropertyKeys::FreeSpace ? lFree : lTotal);
    }
    // The item-interface pseudo column: there are no shell items here.
    if (pColumn.Column == TPropertyKeys::ItemInterface) return TVariant::Null();
    // A property the system names is read and shown by the system.
    if (TPropertySystem::IsPresent()) return TVariant::FromString(TPropertySystem::ItemText(pPath, pColumn.Column));
    return TVariant::FromString(GetShellPropertyText(pPath, {pColumn.Column}, true, pDateFormat));
  }
  switch (pColumn.Column.pid & 0x7F) {
    case vt_Name: return TVariant::FromString(pPath.substr(NameStart(pPath)));
    case vt_DisplayPath:
    // The shell's display path of the item, which the encoded column shows.
    case vt_FullPath:
      return TVariant::FromString(DisplayPath(pPath));
    case vt_Size: case vt_Allocated: {
      auto lValue = ObjectPlainValue(pPath, static_cast<TViewType>(pColumn.Column.pid & 0x7F));
      return lValue ? TVariant::FromInt64(*lValue) : TVariant::Null();
    }
    case vt_CDSize: {
      int64_t lSize = ObjectPlainValue(pPath, vt_Size).value_or(NO_VALUE);
      constexpr int64_t SECTOR = 2048;
      if (lSize % SECTOR > 0) lSize += SECTOR - lSize % SECTOR;
      return TVariant::FromInt64(lSize);
    }
    case vt_Files: return TVariant::FromInt32(1);
    case vt_Extension:
      return TVariant::FromString(TPath::ExtractFileExtension(pPath, MAX_EXTENSION_LENGTH));
    case vt_DisplayPathWithoutName: case vt_PathWithoutName:
      return TVariant::FromString(pPath.substr(0, NameStart(pPath)));
    case vt_CompressionRate: return TVariant::FromInt64(CompressionPercent(pPath));
    case vt_Hardlinks: {
      TFileStatus lStatus;
      TOSError lError;
      if (!TFiles::StatPath(pPath, false, lStatus, lError)) return TVariant::Null();
      return TVariant::FromInt32(static_cast<int32_t>(lStatus.NumberOfLinks));
    }
    case vt_ADS: {
      int64_t lSize = 0;
      TOSError lError;
      if (!TFileStreams::NamedStreamsSize(pPath, lSize, lError)) throw EOSError(lError, pPath);
      return TVariant::FromInt64(lSize);
    }
    case vt_PathLength: return TVariant::FromInt32(static_cast<int32_t>(Utf16Length(pPath)));
    case vt_LinkTarget: return TVariant::FromString(TFiles::ReadLinkTarget(pPath));
    case vt_FRN: {
      TFileStatus lStatus;
      if (!StatObjectWithRetry(pPath, lStatus)) return TVariant::Null();
      return TVariant::FromUInt64(lStatus.FileIndex);
    }
    case vt_EffectiveFullPath: {
      std::string lTarget = TFiles::ReadLinkTarget(pPath);
      return TVariant::FromString(lTarget.empty() ? DisplayPath(pPath) : lTarget);
    }
    // A digest that cannot be computed (no file, no access, no regular
    // file) is an empty field, not an error; a file that kept changing while
    // it was read is both.
    case vt_MD5: return TVariant::FromString(THashUtils::FileDigestText(pPath, ht_md5));
    case vt_SHA256: return TVariant::FromString(THashUtils::FileDigestText(pPath, ht_sha256));
    case vt_DirLevelAbsolute: return TVariant::FromInt64(TPath::PathDepth(pPath));
    case vt_NameWithoutExtension: {
      std::string lExtension = TPath::ExtractFileExtension(pPath, MAX_EXTENSION_LENGTH);
      return TVariant::FromString(pPath.substr(0, pPath.size() - lExtension.size()));
    }
    case vt_Owner: return TVariant::FromString(GetOwnerName(pPath));
    case vt_OwnerSID: return TVariant::FromString(GetOwnerSidText(pPath));
    case vt_UserFullName: return TVariant::FromString(TUser::GetUserFullName(GetOwnerName(pPath)));
    case vt_UserComment: return TVariant::FromString(TUser::GetUserComment(GetOwnerName(pPath)));
    case vt_Permissions: return TVariant::FromString(TFileSecurity::GetPermissions(pPath, aiAll));
    case vt_InheritPermissions:
      return TVariant::FromString(TFileSecurity::GetPermissions(pPath, aiInheritedOnly));
    case vt_OwnPermissions:
      return TVariant::FromString(TFileSecurity::GetPermissions(pPath, aiNonInheritedOnly));
    case vt_FileType:
      if (IsDriveRoot(pPath)) return TVariant::FromString("Drive");
      return TVariant::FromString(
          TFileTypeNames::GetTypeName(TPath::ExtractFileExtension(pPath, MAX_EXTENSION_LENGTH)));
    case vt_Version: return TVariant::FromString(GetVersionText(pPath));
    case vt_OfficeAuthor: case vt_OfficeLastSaveDate: {
      if (!MatchesMasks(pPath, AUTHOR_DOCUMENT_MASKS)) return TVariant::FromString(std::string());
      TPropertyKey lKey = (pColumn.Column.pid & 0x7F) == vt_OfficeAuthor ? TPropertyKeys::Author
                                                                          : TPropertyKeys::LastSaveDate;
      return TVariant::FromString(GetShellPropertyText(pPath, {lKey}, true, pDateFormat));
    }
    case vt_Description:
      if (IsInAssemblyCache(pPath)) return TVariant::Null();
      return TVariant::FromString(GetShellPropertyText(
          pPath, {TPropertyKeys::Title, TPropertyKeys::Comment, TPropertyKeys::FileDescription}, true));
    // Columns without a value of their own answer through their shell
    // property.
    case vt_Error: case vt_ErrorCode:
      return TVariant::Null();
    default: {
      TShellColumnId lKey = ToShellPropertyKey(pColumn);
      if (!lKey.IsValid()) return TVariant::Null();
      return TVariant::FromString(GetShellPropertyText(pPath, {lKey.Column}, true, pDateFormat));
    }
  }
}

TVariant GetColumnValue(IHierarchicalEnumerator& pItem, const TShellColumnId& pColumn, TDateFormat pDateFormat) {
  std::string lPrefix;
  try {
    lPrefix = pItem.GetFormattedString(GetColumnId(vt_ProtocolPrefix));
  } catch (const ENotImplemented&) {
    // An item of a class without a scheme has none.
  }
  // The item knows its own scheme; the path alone does not.
  if (IsBuiltInColumn(pColumn, vt_ProtocolPrefix)) return TVariant::FromString(lPrefix);
  if (SameTextAscii(lPrefix, "file:") || SameTextAscii(lPrefix, "webdav:")) {
    try {
      return GetPathColumnValue(pItem.GetFullPath(), pColumn, pDateFormat);
    } catch (const EFileChangedException&) {
      // The line is written with empty digests; the failure follows it.
      PendingColumnError() = std::current_exception();
      return TVariant::FromString(std::string());
    } catch (const ETarnCryptHashException&) {
      // Content that faulted while being read has no digest.
      return TVariant::FromString(std::string());
    } catch (const EOSError&) {
      // A web folder's item that has no such record has no such value.
      if (IsFileSystemRecordColumn(pColumn) && TWebDavPaths::IsWebDavPath(pItem.GetFullPath()))
        return TVariant::Null();
      // A value is a value or empty, never an error's text: the line is
      // written with the field empty, and the failure follows it.
      PendingColumnError() = std::current_exception();
      return TVariant::Null();
    }
  }
  // Items that offer their content as a stream (archive entries) are hashed
  // through it.
  if (IsBuiltInColumn(pColumn, vt_MD5) || IsBuiltInColumn(pColumn, vt_SHA256)) {
    try {
      auto lStream = std::static_pointer_cast<IHashInputStream>(pItem.QueryInterface(typeid(IHashInputStream)));
      if (lStream) {
        if (IsBuiltInColumn(pColumn, vt_MD5)) {
          TMD5Hash lHash;
          TMD5::Calculate(lStream.get(), lHash);
          return TVariant::FromString(lHash.ToString());
        }
        TSHA256Hash lHash;
        TSHA256::Calculate(lStream.get(), lHash);
        return TVariant::FromString(lHash.ToString());
      }
    } catch (const EOSError&) {
      // The line is written with an empty digest; the failure follows it.
      PendingColumnError() = std::current_exception();
      return TVariant::FromString(std::string());
    }
  }
  // An item's own comment text (an archive entry's comment).
  if (IsBuiltInColumn(pColumn, vt_Description)) {
    std::string lText = pItem.GetFormattedString(pColumn);
    return lText.empty() ? TVariant::Null() : TVariant::FromString(lText);
  }
  // Other items answer through their shell item, which none offers yet.
  return TVariant::Null();
}

void KeepColumnValueError(std::exception_ptr pError) { PendingColumnError() = std::move(pError); }

std::exception_ptr TakeColumnValueError() {
  std::exception_ptr lError = PendingColumnError();
  PendingColumnError() = nullptr;
  return lError;
}


std::string TrimDirectionMarks(std::string pText) {
  // U+202A..U+202D are E2 80 AA..AD in UTF-8.
  auto lIsMark = [](const std::string& pString, size_t pAt) {
    return pAt + 3 <= pString.size() && static_cast<unsigned char>(pString[pAt]) == 0xE2 &&
           static_cast<unsigned char>(pString[pAt + 1]) == 0x80 &&
           static_cast<unsigned char>(pString[pAt + 2]) >= 0xAA &&
           static_cast<unsigned char>(pString[pAt + 2]) <= 0xAD;
  };
  size_t lStart = 0;
  while (lIsMark(pText, lStart)) lStart += 3;
  size_t lEnd = pText.size();
  while (lEnd >= lStart + 3 && lIsMark(pText, lEnd - 3)) lEnd -= 3;
  return pText.substr(lStart, lEnd - lStart);
}

std::string GetColumnValueText(IHierarchicalEnumerator& pItem, const TShellColumnId& pColumn,
                               TDateFormat pDateFormat) {
  return TrimDirectionMarks(VariantToText(GetColumnValue(pItem, pColumn, pDateFormat)));
}
