/*
 * Answers type names and MIME types from two process-wide maps that share one lock, and asks
 * TFileTypeInfo only for an extension not seen before.
 */
#include "columns/Tarn.Shell.FileTypes.h"

#include <mutex>
#include <unordered_map>

#include "platform/Tarn.Platform.Shell.h"

namespace {
struct TTypeCache {
  std::mutex Lock;
  std::unordered_map<std::string, std::string> Names, MimeTypes;
};

TTypeCache& Cache() {
  static TTypeCache sCache;
  return sCache;
}

// Keys are compared exactly, so ".PDF" and ".pdf" are separate entries. An empty answer is kept
// too.
template <class TLookup>
std::string Cached(std::unordered_map<std::string, std::string>& pMap, const std::string& pExtension,
                   TLookup pLookup) {
  TTypeCache& lCache = Cache();
  {
    std::lock_guard lGuard(lCache.Lock);
    auto lFound = pMap.find(pExtension);
    if (lFound != pMap.end()) return lFound->second;
  }
  // Asked outside the lock: the system's answer may take a while the first time.
  std::string lAnswer = pLookup(pExtension);
  // Two threads may have asked for the same extension; emplace keeps the first answer, and both
  // return it.
  std::lock_guard lGuard(lCache.Lock);
  return pMap.emplace(pExtension, std::move(lAnswer)).first->second;
}
}  // namespace

std::string TFileTypeNames::GetTypeName(const std::string& pExtension) {
  return Cached(Cache().Names, pExtension, TFileTypeInfo::GetTypeName);
}

std::string TFileTypeNames::GetMimeType(const std::string& pExtension) {
  return Cached(Cache().MimeTypes, pExtension, TFileTypeInfo::GetMimeType);
}
