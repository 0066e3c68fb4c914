#include "columns/Tarn.Columns.Values.h"

#include "columns/Tarn.Columns.Text.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "columns/Tarn.DateUtils.h"
#include "columns/Tarn.HashUtils.h"
#include "columns/Tarn.Security.Owner.h"
#include "columns/Tarn.Security.User.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Security.Privileges.h"

namespace {
constexpr int MAX_EXTENSION_LENGTH = 14;

// The failure of the last column whose content could not be read.
std::exception_ptr& PendingColumnError() {
  thread_local std::exception_ptr sError;
  return sError;
}
constexpr int64_t NO_VALUE = std::numeric_limits<int64_t>::min();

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

}  // namespace

TVariant GetPathColumnValue(const std::string& pPath, const TShellColumnId& pColumn) {
  if (pPath.empty() || pPath == "\\") return TVariant::Null();
  // Shell properties are answered by the property catalogue.
  if (!IsBuiltInColumn(pColumn)) return TVariant::Null();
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
    // file) is an empty field, not an error.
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
    // Versions, document properties and the
    // other shell-backed columns are answered by their own readers; until
    // then they have no value.
    default: return TVariant::Null();
  }
}

TVariant GetColumnValue(IHierarchicalEnumerator& pItem, const TShellColumnId& pColumn) {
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
      return GetPathColumnValue(pItem.GetFullPath(), pColumn);
    } catch (const ETarnCryptHashException&) {
      // Content that faulted while being read has no digest.
      return TVariant::FromString(std::string());
    } catch (const EOSError& lError) {
      return TVariant::FromString(lError.Message());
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

std::string GetColumnValueText(IHierarchicalEnumerator& pItem, const TShellColumnId& pColumn) {
  return TrimDirectionMarks(VariantToText(GetColumnValue(pItem, pColumn)));
}
