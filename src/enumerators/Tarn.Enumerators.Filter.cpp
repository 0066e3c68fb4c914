#include "enumerators/Tarn.Enumerators.Filter.h"

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"

TFileFilterEnumerator::TFileFilterEnumerator(IHierarchicalEnumeratorPtr pEnumerator,
                                             std::string pWildcards)
    : fEnumerator(std::move(pEnumerator)), fWildcards(std::move(pWildcards)) {
  fMatchPath = fWildcards.find(TPath::Delimiter()) != std::string::npos;
  if (fMatchPath) {
    // "2*/*.log" matches wherever the full path ends with such components.
    std::string lMasks;
    size_t lStart = 0;
    for (;;) {
      size_t lEnd = fWildcards.find(';', lStart);
      std::string lMask = fWildcards.substr(lStart, lEnd == std::string::npos ? std::string::npos : lEnd - lStart);
      if (!lMasks.empty()) lMasks += ';';
      lMasks += "*" + std::string(1, TPath::Delimiter()) + lMask;
      if (lEnd == std::string::npos) break;
      lStart = lEnd + 1;
    }
    fWildcards = lMasks;
  }
}

bool TFileFilterEnumerator::IsAccepted() {
  return MatchesMask(fMatchPath ? fEnumerator->GetFullPath() : fEnumerator->GetObjectName(),
                     fWildcards);
}

bool TFileFilterEnumerator::Next() {
  while (fEnumerator->Next())
    if (IsAccepted()) return true;
  return false;
}

std::shared_ptr<void> TFileFilterEnumerator::QueryInterface(const std::type_info& pInterface) {
  return fEnumerator->QueryInterface(pInterface);
}
