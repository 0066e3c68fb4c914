/*
 * Answers property questions about one item by running groups of format readers on demand and
 * keeping what they write. The catalogue names the reader kind of a key; RunReaders runs that
 * kind's registered readers at most once for a store, they fill its TPropertyValues, and GetText
 * turns the value into text through PropertyDisplayText. The registry of readers is shared by all
 * threads behind a lock, while the current store belongs to one thread. That store keeps its
 * values until another path is asked or ReleaseCurrent drops it.
 */
#include "columns/Tarn.Shell.PropertyStore.h"

#include <climits>
#include <cstdio>
#include <mutex>

#include "columns/Tarn.Columns.Text.h"
#include "patterns/Tarn.DateUtils.h"
#include "columns/Tarn.Security.Owner.h"
#include "columns/Tarn.Shell.DocumentReaders.h"
#include "columns/Tarn.Shell.FileTypes.h"
#include "columns/Tarn.Shell.ImageReaders.h"
#include "columns/Tarn.Shell.MediaReaders.h"
#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Shell.h"

namespace {
// Must match the number of TPropertyReaderKind values: a kind is used directly as an index into
// Readers, without a range check.
constexpr int KIND_COUNT = 5;

// An empty text stores nothing, so Get answers nullptr for the key and GetValue can go on to the
// executable reader.
void SetText(TPropertyValues& pValues, const TPropertyDescription* pProperty, std::string pText) {
  if (pProperty && !pText.empty()) pValues.Set(pProperty->Key, TVariant::FromString(std::move(pText)));
}

// Zero is stored like any other number, so an empty file has a size of 0 and not a missing one.
// Callers for whom zero means "unknown" test it themselves.
void SetNumber(TPropertyValues& pValues, const char* pName, uint64_t pValue) {
  if (const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName))
    pValues.Set(lProperty->Key, TVariant::FromUInt64(pValue));
}

void SetText(TPropertyValues& pValues, const char* pName, std::string pText) {
  SetText(pValues, TPropertyCatalogue::FindByName(pName), std::move(pText));
}

// Names, paths, status and type names; the status is read once, the file
// itself is never opened.
class TFileSystemReader : public IPropertyReader {
 public:
  bool Accepts(const std::string&) override { return true; }
  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    std::string lName = TPath::ExtractFileName(pPath);
    // The absolute path is only for display; the status, owner and link calls below take pPath as
    // it was given.
    std::string lFullPath = TPath::IsRooted(pPath) ? pPath : TPath::Combine(TFiles::GetCurrentDir(), pPath);
    SetText(pValues, "System.ItemNameDisplay", lName);
    SetText(pValues, "System.FileName", lName);
    SetText(pValues, "System.ItemPathDisplay", lFullPath);
    std::string lFolder = TPath::GetParentFolder(lFullPath);
    SetText(pValues, "System.ItemFolderPathDisplay", TPath::ExcludeTrailingPathDelimiter(lFolder));
    TFileStatus lStatus;
    TOSError lError;
    // The names and paths are set before this point, so an item whose status cannot be read still
    // has them.
    if (!TFiles::StatPath(pPath, false, lStatus, lError)) return;
    // Whatever is not a folder takes the else branch below, links included: they get a type by
    // their extension, and a size.
    const bool lFolderItem = lStatus.Kind == TEntryKind::ekFolder;
    if (lFolderItem) {
      SetText(pValues, "System.ItemType", "Directory");
      SetText(pValues, "System.ItemTypeText", "Folder");
    } else {
      std::string lExtension = TPath::ExtractFileExtension(lName, INT_MAX);
      SetText(pValues, "System.FileExtension", lExtension);
      SetText(pValues, "System.ItemType", lExtension);
      SetText(pValues, "System.ItemTypeText", TFileTypeNames::GetTypeName(lExtension));
      SetText(pValues, "System.MIMEType", TFileTypeNames::GetMimeType(lExtension));
      SetNumber(pValues, "System.Size", static_cast<uint64_t>(lStatus.Size));
    }
    // A time of zero is left out, so its column stays empty instead of showing the first date a
    // file time can express.
    if (lStatus.LastWriteTime != 0) SetNumber(pValues, "System.DateModified", lStatus.LastWriteTime);
    if (lStatus.CreationTime != 0) SetNumber(pValues, "System.DateCreated", lStatus.CreationTime);
    if (lStatus.LastAccessTime != 0) SetNumber(pValues, "System.DateAccessed", lStatus.LastAccessTime);
    SetNumber(pValues, "System.FileAttributes", lStatus.Attributes);
    // Caught here and not left to RunReaders, because an exception leaving Read would also skip
    // the link target below.
    try {
      SetText(pValues, "System.FileOwner", GetOwnerName(pPath));
    } catch (const EOSError&) {
      // An owner that cannot be read is a property the item does not have.
    }
    if (lStatus.Kind == TEntryKind::ekLink)
      SetText(pValues, "System.Link.TargetParsingPath", TFiles::ReadLinkTarget(pPath));
  }
};

class TVolumeReader : public IPropertyReader {
 public:
  bool Accepts(const std::string&) override { return true; }
  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    uint64_t lFree = 0, lTotal = 0;
    TOSError lError;
    // On failure neither number is set; storing the zeros would look like a full volume.
    if (!TVolumeInfo::GetSpace(pPath, lFree, lTotal, lError)) return;
    SetNumber(pValues, "System.FreeSpace", lFree);
    SetNumber(pValues, "System.Capacity", lTotal);
  }
};

// The version resource of executables and libraries, whatever their name.
class TExecutableReader : public IPropertyReader {
 public:
  bool Accepts(const std::string&) override { return true; }
  void Read(const std::string& pPath, TPropertyValues& pValues) override {
    TVersionStrings lStrings;
    // Strings the resource does not supply stay empty, and SetText then writes nothing for them.
    TFileVersionInfo::Read(pPath, lStrings);
    SetText(pValues, "System.FileVersion", lStrings.FileVersion);
    SetText(pValues, "System.Software.ProductVersion", lStrings.ProductVersion);
    SetText(pValues, "System.FileDescription", lStrings.FileDescription);
    SetText(pValues, "System.Software.ProductName", lStrings.ProductName);
    SetText(pValues, "System.Company", lStrings.CompanyName);
    SetText(pValues, "System.Copyright", lStrings.LegalCopyright);
    SetText(pValues, "System.OriginalFileName", lStrings.OriginalFilename);
  }
};

// Readers of one kind run in the order they were added. Lock guards Readers after construction;
// the constructor needs no lock, as the object is not yet reachable.
struct TReaderRegistry {
  std::mutex Lock;
  std::vector<std::shared_ptr<IPropertyReader>> Readers[KIND_COUNT];
  TReaderRegistry() {
    Readers[int(TPropertyReaderKind::prFileSystem)].push_back(std::make_shared<TFileSystemReader>());
    Readers[int(TPropertyReaderKind::prVolume)].push_back(std::make_shared<TVolumeReader>());
    Readers[int(TPropertyReaderKind::prExecutable)].push_back(std::make_shared<TExecutableReader>());
    Readers[int(TPropertyReaderKind::prDocument)].push_back(CreateDocumentPropertyReader());
    Readers[int(TPropertyReaderKind::prDocument)].push_back(CreatePdfPropertyReader());
    Readers[int(TPropertyReaderKind::prImage)].push_back(CreateImagePropertyReader());
    Readers[int(TPropertyReaderKind::prDocument)].push_back(CreateMediaPropertyReader());
  }
};

// Built on first use, so Register works from the start-up code of any other source file, whatever
// the order of initialisation.
TReaderRegistry& Registry() {
  static TReaderRegistry sRegistry;
  return sRegistry;
}

// One store per thread, so reading it needs no lock. A caller that still holds the pointer keeps
// its store alive after the thread moves to another path.
thread_local std::shared_ptr<TPropertyStore> tCurrentStore;

// Negative numbers and kinds other than these three integers give no value; PropertyDisplayText
// then falls back to showing the value as text.
std::optional<uint64_t> Unsigned(const TVariant& pValue) {
  switch (pValue.Kind()) {
    case TVariant::vkUInt64: return pValue.AsUInt64();
    case TVariant::vkInt64: return pValue.AsInt64() < 0 ? std::nullopt : std::optional<uint64_t>(pValue.AsInt64());
    case TVariant::vkInt32: return pValue.AsInt32() < 0 ? std::nullopt : std::optional<uint64_t>(pValue.AsInt32());
    default: return std::nullopt;
  }
}

// Nested arrays are flattened by the recursion, and empty parts are skipped so that no stray
// separator appears: "a", "", "b" gives "a; b".
std::string JoinTexts(const TVariant& pValue) {
  if (pValue.Kind() == TVariant::vkString) return pValue.AsString();
  if (pValue.Kind() != TVariant::vkArray) return VariantToText(pValue);
  std::string lText;
  for (const TVariant& lElement : pValue.AsArray()) {
    std::string lPart = JoinTexts(lElement);
    if (lPart.empty()) continue;
    if (!lText.empty()) lText += "; ";
    lText += lPart;
  }
  return lText;
}
}  // namespace

// A key has at most one entry, and the last writer wins. When two readers supply the same key, the
// one that runs later therefore decides. The search is linear.
void TPropertyValues::Set(const TPropertyKey& pKey, TVariant pValue) {
  for (auto& lEntry : fValues)
    if (lEntry.first == pKey) {
      lEntry.second = std::move(pValue);
      return;
    }
  fValues.emplace_back(pKey, std::move(pValue));
}

void SetPropertyText(TPropertyValues& pValues, const char* pName, const std::string& pText) {
  if (pText.empty()) return;
  if (const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName))
    pValues.Set(lProperty->Key, TVariant::FromString(pText));
}

// Empty texts within a list are kept in the array; JoinTexts leaves them out when the value is
// shown.
void SetPropertyTexts(TPropertyValues& pValues, const char* pName, const std::vector<std::string>& pTexts) {
  if (pTexts.empty()) return;
  const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName);
  if (!lProperty) return;
  std::vector<TVariant> lArray;
  for (const std::string& lText : pTexts) lArray.push_back(TVariant::FromString(lText));
  pValues.Set(lProperty->Key, TVariant::FromArray(std::move(lArray)));
}

void SetPropertyNumber(TPropertyValues& pValues, const char* pName, std::optional<uint64_t> pNumber) {
  if (!pNumber) return;
  if (const TPropertyDescription* lProperty = TPropertyCatalogue::FindByName(pName))
    pValues.Set(lProperty->Key, TVariant::FromUInt64(*pNumber));
}

// The pointer goes into the vector and is valid only until the next Set, which may move the
// entries. GetValue copies the value at once for this reason.
const TVariant* TPropertyValues::Get(const TPropertyKey& pKey) const {
  for (const auto& lEntry : fValues)
    if (lEntry.first == pKey) return &lEntry.second;
  return nullptr;
}

// The new reader goes last in its kind. A store that has already run this kind does not run it
// again, so it never sees the new reader.
void TPropertyReaders::Register(TPropertyReaderKind pKind, std::shared_ptr<IPropertyReader> pReader) {
  TReaderRegistry& lRegistry = Registry();
  std::lock_guard lGuard(lRegistry.Lock);
  lRegistry.Readers[int(pKind)].push_back(std::move(pReader));
}

// Returns a copy, so the lock is not held while readers open files, and a Register meanwhile
// cannot disturb the caller's loop.
std::vector<std::shared_ptr<IPropertyReader>> TPropertyReaders::Of(TPropertyReaderKind pKind) {
  TReaderRegistry& lRegistry = Registry();
  std::lock_guard lGuard(lRegistry.Lock);
  return lRegistry.Readers[int(pKind)];
}

void TPropertyStore::RunReaders(TPropertyReaderKind pKind) {
  // One bit per kind: prDocument has the value 2 and so uses bit value 4.
  uint32_t lBit = 1u << int(pKind);
  if (fKindsRead & lBit) return;
  // Marked before the readers run, so a kind whose readers fail or find nothing is not tried again
  // for this item.
  fKindsRead |= lBit;
  for (const auto& lReader : TPropertyReaders::Of(pKind)) {
    if (!lReader->Accepts(fPath)) continue;
    // The try stands inside the loop: when one reader throws, the values it already wrote stay and
    // the next reader still runs.
    try {
      lReader->Read(fPath, fValues);
    } catch (const std::exception&) {
      // A reader that fails leaves the values it could not read empty.
    }
  }
}

TVariant TPropertyStore::GetValue(const TPropertyKey& pKey) {
  const TPropertyDescription* lProperty = TPropertyCatalogue::Find(pKey);
  if (!lProperty) return TVariant();
  RunReaders(lProperty->Reader);
  if (const TVariant* lValue = fValues.Get(pKey)) return *lValue;
  // The second source is asked only when the first left the key empty, as for the company of a
  // library that no document reader understands.
  if (lProperty->AlsoExecutable) {
    RunReaders(TPropertyReaderKind::prExecutable);
    if (const TVariant* lValue = fValues.Get(pKey)) return *lValue;
  }
  return TVariant();
}

std::string TPropertyStore::GetText(const TPropertyKey& pKey, TDateFormat pDateFormat) {
  const TPropertyDescription* lProperty = TPropertyCatalogue::Find(pKey);
  if (!lProperty) return std::string();
  return PropertyDisplayText(lProperty->Type, GetValue(pKey), pDateFormat);
}

// Paths are compared as text, so two spellings of the same file count as two items. Only the last
// store is kept.
std::shared_ptr<TPropertyStore> TPropertyStore::ForPath(const std::string& pPath) {
  if (!tCurrentStore || tCurrentStore->Path() != pPath) tCurrentStore = std::make_shared<TPropertyStore>(pPath);
  return tCurrentStore;
}

void TPropertyStore::ReleaseCurrent() { tCurrentStore.reset(); }

// A value that does not suit its type, such as a text under ptUInt32, is shown as text and not
// dropped.
std::string PropertyDisplayText(TPropertyType pType, const TVariant& pValue, TDateFormat pDateFormat) {
  if (pValue.IsEmptyOrNull()) return std::string();
  switch (pType) {
    case TPropertyType::ptString: case TPropertyType::ptStrings: return JoinTexts(pValue);
    case TPropertyType::ptUInt32: {
      auto lNumber = Unsigned(pValue);
      return lNumber ? std::to_string(*lNumber) : JoinTexts(pValue);
    }
    case TPropertyType::ptSize: {
      auto lBytes = Unsigned(pValue);
      if (!lBytes) return JoinTexts(pValue);
      // The lists for programs, whose dates are UTC texts, write sizes as
      // plain byte counts.
      if (pDateFormat == dfDateTimeUTC) return std::to_string(*lBytes);
      // Whole kilobytes, rounded up: a byte is 1 KB, as a file manager shows it.
      uint64_t lKilobytes = *lBytes / 1024 + (*lBytes % 1024 != 0 ? 1 : 0);
      // 1024 bytes give 1 KB, 1025 give 1 + 1 = 2 KB and 0 stays 0 KB. Testing the remainder, not
      // adding 1023 first, cannot overflow, and the quotient always fits the signed type.
      return FormatInteger(static_cast<int64_t>(lKilobytes)) + " KB";
    }
    case TPropertyType::ptDate: {
      auto lTime = Unsigned(pValue);
      return lTime ? DateToText(*lTime, pDateFormat) : JoinTexts(pValue);
    }
    case TPropertyType::ptAttributes: {
      auto lBits = Unsigned(pValue);
      return lBits ? AttributesToText(static_cast<TAttributes>(*lBits)) : JoinTexts(pValue);
    }
    case TPropertyType::ptDuration: {
      auto lTicks = Unsigned(pValue);
      if (!lTicks) return JoinTexts(pValue);
      // 37250000000 ticks are 3725 seconds, shown as 1:02:05. Parts of a second are cut off, not
      // rounded.
      uint64_t lSeconds = *lTicks / 10000000;
      // Large enough for any input: the greatest tick count gives nine digits of hours, 16
      // characters with the end mark.
      char lText[32];
      std::snprintf(lText, sizeof lText, "%llu:%02u:%02u", static_cast<unsigned long long>(lSeconds / 3600),
                    static_cast<unsigned>(lSeconds / 60 % 60), static_cast<unsigned>(lSeconds % 60));
      return lText;
    }
  }
  return std::string();
}
