#include "columns/Tarn.IO.Files.h"

#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.Files.h"

namespace {
std::string OwnLinkTarget(const std::string& pGivenPath, bool pWithMounts, TOSError& pError) {
  // "link/" would name what the link points to, not the link.
  const std::string lPath = pGivenPath.size() > 1 ? TPath::ExcludeTrailingPathDelimiter(pGivenPath) : pGivenPath;
  std::string lTarget;
  if (TFiles::ReadLink(lPath, lTarget, pError)) {
    if (!lTarget.empty() && !TPath::IsRooted(lTarget)) {
      std::string lFolder = TPath::GetParentFolder(lPath);
      if (!lFolder.empty()) lTarget = TPath::Combine(lFolder, lTarget);
    }
    return lTarget;
  }
  if (!pWithMounts) return "";
  // A folder that another file system is mounted on stands for that file system.
  const TOSError lLinkError = pError;
  std::string lSource = TFiles::GetMountSource(TPath::MakeCanonic(lPath));
  if (lSource.empty()) pError = lLinkError;
  else pError = TOSError();
  return lSource;
}

// A mount source is no path: below a mount point only links lead elsewhere.
std::string ParentLinkTarget(const std::string& pPath) {
  const std::string lParent = TPath::GetParentFolder(pPath);
  if (lParent.empty() || lParent.size() >= pPath.size()) return "";
  TOSError lError;
  std::string lTarget = OwnLinkTarget(lParent, false, lError);
  if (lTarget.empty()) lTarget = ParentLinkTarget(lParent);
  if (lTarget.empty()) return "";
  return TPath::Combine(lTarget, TPath::ExtractFileName(pPath));
}
}  // namespace

std::string GetLinkTarget(const std::string& pPath, bool /*pResolveShortcuts*/, bool pTryParents,
                          TOSError& pError) {
  pError = TOSError();
  if (pPath.empty()) {
    pError.Code = ERROR_INVALID_PARAMETER_CODE;
    SetLastOSError(pError.Code);
    return "";
  }
  std::string lTarget = OwnLinkTarget(pPath, true, pError);
  if (lTarget.empty() && pTryParents) lTarget = ParentLinkTarget(pPath);
  SetLastOSError(pError.Code);
  return lTarget;
}

std::string GetLinkTarget(const std::string& pPath, bool pResolveShortcuts, bool pTryParents) {
  TOSError lError;
  return GetLinkTarget(pPath, pResolveShortcuts, pTryParents, lError);
}
