#include "columns/Tarn.IO.Files.h"

#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Platform.Files.h"

namespace {
std::string OwnLinkTarget(const std::string& pGivenPath, TOSError& pError) {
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
  // A folder that another file system is mounted on stands for that file system.
  const TOSError lLinkError = pError;
  std::string lSource = TFiles::GetMountSource(TPath::MakeCanonic(lPath));
  if (lSource.empty()) pError = lLinkError;
  else pError = TOSError();
  return lSource;
}
}  // namespace

std::string GetLinkTarget(const std::string& pPath, bool pResolveShortcuts, bool pTryParents,
                          TOSError& pError) {
  pError = TOSError();
  if (pPath.empty()) {
    pError.Code = ERROR_INVALID_PARAMETER_CODE;
    SetLastOSError(pError.Code);
    return "";
  }
  std::string lTarget = OwnLinkTarget(pPath, pError);
  if (lTarget.empty() && pTryParents) {
    const std::string lParent = TPath::GetParentFolder(pPath);
    if (!lParent.empty() && lParent.size() < pPath.size()) {
      TOSError lParentError;
      std::string lParentTarget = GetLinkTarget(lParent, pResolveShortcuts, true, lParentError);
      if (!lParentTarget.empty())
        lTarget = TPath::Combine(lParentTarget, TPath::ExtractFileName(pPath));
    }
  }
  SetLastOSError(pError.Code);
  return lTarget;
}

std::string GetLinkTarget(const std::string& pPath, bool pResolveShortcuts, bool pTryParents) {
  TOSError lError;
  return GetLinkTarget(pPath, pResolveShortcuts, pTryParents, lError);
}
