/*
 * Lists an FTP folder in one request and then steps through the entries held in memory. Two
 * addresses run side by side: fUrl, with its escapes, goes to the server, and fShownUrl, decoded,
 * is used for paths and messages. Both end with a slash, so a child's address is made by appending
 * its name.
 */
#include "enumerators/Tarn.Enumerators.Ftp.h"

#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Http.h"

namespace {
std::string WithSlash(std::string pUrl) {
  if (pUrl.empty() || pUrl.back() != '/') pUrl += '/';
  return pUrl;
}
}  // namespace

TFtpEnumerator::TFtpEnumerator(const std::string& pUrl, const std::string& pShownUrl,
                               const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fUrl(WithSlash(pUrl)), fShownUrl(WithSlash(pShownUrl)) {}

IHierarchicalEnumeratorPtr TFtpEnumerator::CreateForPath(const std::string& pPath,
                                                         const THierarchicalEnumeratorOptions& pOptions) {
  if (!StartsWithTextAscii(pPath, "ftp://") || pPath.size() <= 6 || pPath[6] == '/') return nullptr;
  // The URL as given is sent as it is; the shown paths decode its escapes.
  return std::make_shared<TFtpEnumerator>(pPath, TWebDavPaths::PercentDecode(pPath), pOptions);
}

TEnumeratorClass TFtpEnumerator::Class() { return TEnumeratorClass{"TFtpEnumerator", CreateForPath}; }

bool TFtpEnumerator::Next() {
  if (!fListed) {
    TOSError lError;
    // When listing fails, fListed stays false and the next call asks the server again.
    if (!TFtp::ListFolder(fUrl, fEntries, lError)) throw EOSError(lError, fShownUrl);
    fListed = true;
    fIndex = -1;
  }
  ++fIndex;
  if (fIndex < static_cast<ptrdiff_t>(fEntries.size())) return true;
  // After the last entry the enumerator starts over, and lists anew.
  Reset();
  return false;
}

void TFtpEnumerator::Reset() {
  fIndex = -1;
  fListed = false;
  fEntries.clear();
}

// The getters that use it raise before the first Next and after the end; GetFullPath and IsFolder
// test the index themselves and answer empty or false instead.
const TFindData& TFtpEnumerator::Current() {
  if (fIndex < 0 || fIndex >= static_cast<ptrdiff_t>(fEntries.size()))
    throw EInvalidOperation("This enumerator does not have a current object. Did you call Next()?");
  return fEntries[static_cast<size_t>(fIndex)];
}

std::string TFtpEnumerator::GetObjectName() { return Current().Name; }

std::string TFtpEnumerator::GetFullPath() {
  if (fIndex < 0 || fIndex >= static_cast<ptrdiff_t>(fEntries.size())) return std::string();
  return fShownUrl + Current().Name;
}

TAttributes TFtpEnumerator::GetAttributes() { return Current().Status.Attributes; }

bool TFtpEnumerator::IsFolder() {
  if (fIndex < 0 || fIndex >= static_cast<ptrdiff_t>(fEntries.size())) return false;
  return Current().Status.Kind == TEntryKind::ekFolder;
}

int64_t TFtpEnumerator::GetPlainSize() { return IsFolder() ? 0 : Current().Status.Size; }

TTarnFileTime TFtpEnumerator::GetLastChangeDate() { return Current().Status.LastWriteTime; }

IHierarchicalEnumeratorPtr TFtpEnumerator::GetChildHierarchicalEnumerator() {
  if (!IsFolder()) return nullptr;
  const std::string& lName = Current().Name;
  // The name is escaped for the request address only: "a b" is sent as "a%20b" but shown as "a b".
  return std::make_shared<TFtpEnumerator>(fUrl + TWebDavPaths::PercentEncodePath(lName), fShownUrl + lName,
                                          ChildOptions());
}
