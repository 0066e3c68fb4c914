#include "enumerators/Tarn.Enumerators.ZipFiles.h"

#include <algorithm>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Errors.h"

size_t MatchedPrefixLength(const std::string& pText, const std::string& pPrefix) {
  if (pPrefix.empty()) return 0;
  if (pText.size() >= pPrefix.size() && SameText(std::string_view(pText).substr(0, pPrefix.size()), pPrefix))
    return pPrefix.size();
  // A case variant may take other bytes than the prefix: compare whole
  // characters until the folded texts are as long.
  const std::string lFoldedPrefix = FoldCase(pPrefix);
  for (size_t lLength = 1; lLength <= pText.size(); ++lLength) {
    if (lLength < pText.size() && (static_cast<unsigned char>(pText[lLength]) & 0xC0) == 0x80) continue;
    std::string lFolded = FoldCase(std::string_view(pText).substr(0, lLength));
    if (lFolded.size() > lFoldedPrefix.size()) break;
    if (lFolded == lFoldedPrefix) return lLength;
  }
  return std::string::npos;
}

TZipEnumerator::TZipEnumerator(const std::string& pPath, ITarnZipFilePtr pTarnZipFile,
                               const std::string& pChildEnumPrefix, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions),
      fZipPath(pPath),
      fChildEnumPrefix(pChildEnumPrefix),
      fTarnZipFile(std::move(pTarnZipFile)) {}

TZipEnumerator::~TZipEnumerator() {
  // An enumeration left before its end gives its use back.
  if (fHoldsUse && fTarnZipFile) fTarnZipFile->ReleaseUse();
}

IHierarchicalEnumeratorPtr TZipEnumerator::CreateForPath(const std::string& pPath,
                                                        const THierarchicalEnumeratorOptions& pOptions) {
  if (!TTarnZipFile::IsArchiveFile(pPath)) return nullptr;
  std::string lSubPath = TTarnZipFile::GetSubPathFromPath(pPath);
  if (lSubPath.empty()) return std::make_shared<TZipEnumerator>(pPath, nullptr, std::string(), pOptions);
  return std::make_shared<TZipEnumerator>(TTarnZipFile::GetPathWithoutSubPath(pPath), nullptr, lSubPath, pOptions);
}

TEnumeratorClass TZipEnumerator::Class() { return {"TZipEnumerator", &TZipEnumerator::CreateForPath}; }

std::string TZipEnumerator::NativePath(std::string pPath) {
  const char lDelimiter = TPath::Delimiter();
  if (lDelimiter != '/') std::replace(pPath.begin(), pPath.end(), '/', lDelimiter);
  return pPath;
}

void TZipEnumerator::OpenEnumeration() {
  fTarnZipFile = TTarnZipFile::Create(fZipPath);
  if (fChildEnumPrefix.empty()) return;
  const auto& lNames = fTarnZipFile->GetEntryNames();
  bool lFound = std::any_of(lNames.begin(), lNames.end(), [this](const std::string& pName) {
    return MatchedPrefixLength(pName, fChildEnumPrefix) != std::string::npos;
  });
  if (!lFound) {
    // Nothing else holds the archive: it is closed again.
    fTarnZipFile->Dispose();
    throw EOSError(ERROR_PATH_NOT_FOUND_CODE, GetEnumeratedPath());
  }
}

bool TZipEnumerator::IsDirectChild(const std::string& pName) const {
  size_t lPrefixLength = MatchedPrefixLength(pName, fChildEnumPrefix);
  if (lPrefixLength == std::string::npos) return false;
  std::string_view lRest = std::string_view(pName).substr(lPrefixLength);
  if (lRest.empty()) return false;
  while (!lRest.empty() && lRest.back() == '/') lRest.remove_suffix(1);
  return lRest.find('/') == std::string_view::npos;
}

bool TZipEnumerator::Next() {
  if (!fTarnZipFile) OpenEnumeration();
  fHeaderRead = false;
  for (;;) {
    ++fEnumIndex;
    if (fEnumIndex == 0 && !fHoldsUse) {
      fTarnZipFile->AcquireUse();
      fHoldsUse = true;
    }
    const auto& lNames = fTarnZipFile->GetEntryNames();
    if (fEnumIndex >= static_cast<int64_t>(lNames.size())) {
      fEnumIndex = static_cast<int64_t>(lNames.size());
      if (fHoldsUse) {
        fHoldsUse = false;
        fTarnZipFile->ReleaseUse();
      }
      return false;
    }
    if (IsDirectChild(lNames[static_cast<size_t>(fEnumIndex)])) return true;
  }
}

void TZipEnumerator::Reset() {
  if (fHoldsUse) {
    fHoldsUse = false;
    fTarnZipFile->ReleaseUse();
  }
  fEnumIndex = -1;
  fHeaderRead = false;
}

const TZipEntryHeader& TZipEnumerator::Header() {
  if (!fHeaderRead) {
    fHeader = fTarnZipFile->GetEntryHeader(fEnumIndex);
    fHeaderRead = true;
  }
  return fHeader;
}

std::string TZipEnumerator::GetEnumeratedPath() {
  std::string lPath = fChildEnumPrefix.empty() ? fZipPath
                                               : TTarnZipFile::IncludeTrailingPathDelimiter(fZipPath) + fChildEnumPrefix;
  return NativePath(lPath);
}

std::string TZipEnumerator::GetObjectName() {
  std::string lName = fTarnZipFile->GetEntryName(fEnumIndex);
  size_t lPrefixLength = MatchedPrefixLength(lName, fChildEnumPrefix);
  if (lPrefixLength != std::string::npos) lName.erase(0, lPrefixLength);
  while (!lName.empty() && lName.back() == '/') lName.pop_back();
  return lName;
}

std::string TZipEnumerator::GetFullPath() {
  return NativePath(TTarnZipFile::IncludeTrailingPathDelimiter(fZipPath) + fTarnZipFile->GetEntryName(fEnumIndex));
}

TAttributes TZipEnumerator::GetAttributes() {
  uint32_t lAttributes = Header().ExternalAttributes;
  return lAttributes == 0xFFFFFFFFu ? 0x80000000u : lAttributes;
}

bool TZipEnumerator::IsFolder() { return (GetAttributes() & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0; }

int64_t TZipEnumerator::GetPlainSize() { return static_cast<int64_t>(Header().UncompressedSize); }

int64_t TZipEnumerator::GetSizeOnStorage() { return static_cast<int64_t>(Header().CompressedSize); }

TTarnFileTime TZipEnumerator::GetLastChangeDate() { return Header().LastModified; }

std::string TZipEnumerator::GetFormattedString(const TShellColumnId& pColumn) {
  if (IsBuiltInColumn(pColumn, vt_Description)) return fTarnZipFile->GetEntryComment(fEnumIndex);
  return TBaseHierarchicalEnumerator::GetFormattedString(pColumn);
}

IHierarchicalEnumeratorPtr TZipEnumerator::GetChildHierarchicalEnumerator() {
  if (!IsFolder()) return nullptr;
  return std::make_shared<TZipEnumerator>(fZipPath, fTarnZipFile, fTarnZipFile->GetEntryName(fEnumIndex),
                                          ChildOptions());
}

std::shared_ptr<void> TZipEnumerator::QueryInterface(const std::type_info& pInterface) {
  if (pInterface == typeid(IHashInputStream)) {
    if (!fTarnZipFile || fEnumIndex < 0) return nullptr;
    return std::static_pointer_cast<IHashInputStream>(fTarnZipFile->GetEntryStreamAt(fEnumIndex));
  }
  if (pInterface == typeid(ITarnZipFile)) return fTarnZipFile;
  return TBaseHierarchicalEnumerator::QueryInterface(pInterface);
}
