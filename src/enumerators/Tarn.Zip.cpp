#include "enumerators/Tarn.Zip.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "patterns/Tarn.PathUtils.h"
#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Platform.Errors.h"
#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.RandomAccess.h"

namespace {
constexpr uint32_t ATTRIBUTES_UNKNOWN = 0xFFFFFFFFu;
constexpr uint32_t ATTRIBUTES_UNKNOWN_ANSWER = 0x80000000u;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY_CODE = 8;

// libzip reads the archive through the platform's file access, so that the
// path is opened as every other path is (exact bytes, any length) and a
// failure keeps the system's error number.
struct TZipFileSource {
  std::unique_ptr<TRandomAccessFile> File;
  int64_t Offset = 0;
  zip_error_t Error;
  TOSError OSError;  // the last failure of the file itself

  TZipFileSource() { zip_error_init(&Error); }
  ~TZipFileSource() { zip_error_fini(&Error); }
};

zip_int64_t ZipFileSourceCallback(void* pState, void* pData, zip_uint64_t pLength, zip_source_cmd_t pCommand) {
  auto* lSource = static_cast<TZipFileSource*>(pState);
  switch (pCommand) {
    case ZIP_SOURCE_OPEN: lSource->Offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      int64_t lRead = lSource->File->ReadAt(lSource->Offset, pData, static_cast<size_t>(pLength), lSource->OSError);
      if (lRead < 0) {
        zip_error_set(&lSource->Error, ZIP_ER_READ, 0);
        return -1;
      }
      lSource->Offset += lRead;
      return lRead;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* lStat = ZIP_SOURCE_GET_ARGS(zip_stat_t, pData, pLength, &lSource->Error);
      if (lStat == nullptr) return -1;
      zip_stat_init(lStat);
      lStat->size = static_cast<zip_uint64_t>(lSource->File->Size());
      lStat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&lSource->Error, pData, pLength);
    case ZIP_SOURCE_FREE: delete lSource; return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t lOffset = zip_source_seek_compute_offset(
          static_cast<zip_uint64_t>(lSource->Offset), static_cast<zip_uint64_t>(lSource->File->Size()), pData,
          pLength, &lSource->Error);
      if (lOffset < 0) return -1;
      lSource->Offset = lOffset;
      return 0;
    }
    case ZIP_SOURCE_TELL: return lSource->Offset;
    // An empty file is no archive.
    case ZIP_SOURCE_ACCEPT_EMPTY: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default: zip_error_set(&lSource->Error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// The text of a libzip error without the system part, which libzip cannot
// word for errors of the platform's file access.
std::string ZipErrorText(int pZipCode) {
  zip_error_t lError;
  zip_error_init_with_code(&lError, pZipCode);
  std::string lText = zip_error_strerror(&lError);
  zip_error_fini(&lError);
  size_t lColon = lText.find(": ");
  return lColon == std::string::npos ? lText : lText.substr(0, lColon);
}

// The exception for a libzip failure of the archive at pZipPath; the file's
// own error when the platform's file access failed.
[[noreturn]] void RaiseArchiveError(int pZipCode, const TOSError& pOSError, const std::string& pZipPath) {
  if (pOSError) throw EOSError(pOSError, pZipPath);
  if (pZipCode == ZIP_ER_MEMORY) throw EOSError(ERROR_NOT_ENOUGH_MEMORY_CODE, pZipPath);
  throw ETarnZipException(ERROR_DIRECTORY_CODE,
                          "Not a readable zip archive (" + ZipErrorText(pZipCode) + "): " + pZipPath);
}

[[noreturn]] void RaiseEntryError(int pZipCode, const TOSError& pOSError, const std::string& pEntryPath) {
  if (pOSError) throw EOSError(pOSError, pEntryPath);
  uint32_t lCode = ERROR_ZIP_CRC_CODE;
  std::string lWhat = "Zip entry cannot be read";
  switch (pZipCode) {
    case ZIP_ER_NOPASSWD: case ZIP_ER_WRONGPASSWD: case ZIP_ER_ENCRNOTSUPP:
      lCode = ERROR_ZIP_NOT_SUPPORTED_CODE;
      lWhat = "Encrypted zip entry cannot be read";
      break;
    case ZIP_ER_COMPNOTSUPP:
      lCode = ERROR_ZIP_NOT_SUPPORTED_CODE;
      lWhat = "Zip entry compressed with an unsupported method";
      break;
    case ZIP_ER_MEMORY: throw EOSError(ERROR_NOT_ENOUGH_MEMORY_CODE, pEntryPath);
    default: break;
  }
  throw ETarnZipException(lCode, lWhat + " (" + ZipErrorText(pZipCode) + "): " + pEntryPath);
}

// The archive part of pPath ends at a ".zip" followed by a delimiter or the end.
size_t ArchivePartLength(const std::string& pPath) {
  for (size_t lAt = 0; lAt + 4 <= pPath.size(); ++lAt) {
    if (!SameTextAscii(std::string_view(pPath).substr(lAt, 4), ".zip")) continue;
    size_t lEnd = lAt + 4;
    if (lEnd == pPath.size() || pPath[lEnd] == '/' || pPath[lEnd] == '\\') return lEnd;
  }
  return std::string::npos;
}

uint32_t AnsweredAttributes(uint32_t pAttributes) {
  return pAttributes == ATTRIBUTES_UNKNOWN ? ATTRIBUTES_UNKNOWN_ANSWER : pAttributes;
}

// The path of an entry as messages show it: with the system's delimiter
// throughout, as the listing writes the entry's full path.
std::string EntryPathText(const std::string& pZipPath, const std::string& pName) {
  std::string lPath = TTarnZipFile::IncludeTrailingPathDelimiter(pZipPath) + pName;
  const char lDelimiter = TPath::Delimiter();
  if (lDelimiter != '/') std::replace(lPath.begin(), lPath.end(), '/', lDelimiter);
  return lPath;
}

// The archive file of pPath, without a trailing delimiter; empty when the
// path has no ".zip" component.
std::string ArchiveFileOf(const std::string& pPath) {
  size_t lLength = ArchivePartLength(pPath);
  if (lLength == std::string::npos) return std::string();
  return pPath.substr(0, lLength);
}
}  // namespace

// ---- TZipTree ----

TZipTree::TZipTree(const std::vector<std::string>& pNames, const std::vector<uint32_t>& pAttributes) {
  fFolders.emplace_back();
  fFoldersByName.emplace_back();
  for (size_t i = 0; i < pNames.size(); ++i) {
    std::string_view lName = pNames[i];
    // Every part but the last is a folder on the way; the last is the
    // entry itself. Seen one part late, so that the last is known.
    int32_t lFolder = 0;
    std::string_view lLast;
    bool lHasLast = false;
    size_t lStart = 0;
    for (size_t lAt = 0; lAt <= lName.size(); ++lAt) {
      if (lAt < lName.size() && lName[lAt] != '/') continue;
      if (lAt > lStart) {
        if (lHasLast) lFolder = ChildFolder(lFolder, lLast);
        lLast = lName.substr(lStart, lAt - lStart);
        lHasLast = true;
      }
      lStart = lAt + 1;
    }
    const auto lEntry = static_cast<int64_t>(i);
    if (!IsFolderEntry(lName, pAttributes[i])) {
      fFolders[static_cast<size_t>(lFolder)].Items.push_back({std::string(lLast), lEntry, -1});
      continue;
    }
    // A folder entry without a name ("/") stands for the top: nothing to add.
    if (!lHasLast) continue;
    TZipFolder& lOwn = fFolders[static_cast<size_t>(ChildFolder(lFolder, lLast))];
    // The first entry of a folder is its own; a repeated one adds nothing.
    if (lOwn.Entry < 0) lOwn.Entry = lEntry;
  }
}

bool TZipTree::IsFolderEntry(std::string_view pName, uint32_t pAttributes) {
  constexpr uint32_t DIRECTORY_BIT = 0x10;
  constexpr uint32_t UNIX_TYPE_MASK = 0xF000;
  constexpr uint32_t UNIX_REGULAR_FILE = 0x8000;
  if ((pAttributes & DIRECTORY_BIT) != 0) return true;
  if (pName.empty() || pName.back() != '/') return false;
  return (pAttributes & 0xFFFFu) == 0 && ((pAttributes >> 16) & UNIX_TYPE_MASK) != UNIX_REGULAR_FILE;
}

int32_t TZipTree::ChildFolder(int32_t pParent, std::string_view pName) {
  auto lNumber = static_cast<int32_t>(fFolders.size());
  auto [lFound, lAdded] = fFoldersByName[static_cast<size_t>(pParent)].try_emplace(FoldCase(pName), lNumber);
  if (!lAdded) return lFound->second;
  TZipFolder lFolder;
  lFolder.Path.reserve(fFolders[static_cast<size_t>(pParent)].Path.size() + pName.size() + 1);
  lFolder.Path.append(fFolders[static_cast<size_t>(pParent)].Path).append(pName).append(1, '/');
  fFolders[static_cast<size_t>(pParent)].Items.push_back({std::string(pName), -1, lNumber});
  fFolders.push_back(std::move(lFolder));
  fFoldersByName.emplace_back();
  return lNumber;
}

int32_t TZipTree::FindFolder(std::string_view pPath) const {
  int32_t lFolder = 0;
  size_t lStart = 0;
  for (size_t lAt = 0; lAt <= pPath.size(); ++lAt) {
    if (lAt < pPath.size() && pPath[lAt] != '/') continue;
    if (lAt > lStart) {
      const auto& lByName = fFoldersByName[static_cast<size_t>(lFolder)];
      auto lFound = lByName.find(FoldCase(pPath.substr(lStart, lAt - lStart)));
      if (lFound == lByName.end()) return -1;
      lFolder = lFound->second;
    }
    lStart = lAt + 1;
  }
  return lFolder;
}

// ---- the open archive ----

struct TOpenZipArchive {
  zip_t* Zip = nullptr;
  TZipFileSource* Source = nullptr;  // owned by Zip
  std::vector<std::string> Names;
  std::mutex Lock;  // guards the two below, made on first use
  std::unique_ptr<TZipTree> Tree;
  std::vector<TTarnFileTime> NewestBelow;  // per folder of Tree

  ~TOpenZipArchive() {
    if (Zip != nullptr) zip_discard(Zip);
  }

  // Opens the archive file at pFilePath. Raises when it is no readable archive.
  static std::shared_ptr<TOpenZipArchive> Open(const std::string& pFilePath) {
    TOSError lError;
    auto lFile = TRandomAccessFile::Open(pFilePath, lError);
    if (!lFile) throw EOSError(lError, pFilePath);
    auto* lSource = new TZipFileSource;
    lSource->File = std::move(lFile);
    zip_error_t lZipError;
    zip_error_init(&lZipError);
    zip_source_t* lZipSource = zip_source_function_create(ZipFileSourceCallback, lSource, &lZipError);
    if (lZipSource == nullptr) {
      delete lSource;
      zip_error_fini(&lZipError);
      throw EOSError(ERROR_NOT_ENOUGH_MEMORY_CODE, pFilePath);
    }
    zip_t* lZip = zip_open_from_source(lZipSource, ZIP_RDONLY, &lZipError);
    if (lZip == nullptr) {
      int lCode = zip_error_code_zip(&lZipError);
      TOSError lOSError = lSource->OSError;
      zip_error_fini(&lZipError);
      zip_source_free(lZipSource);  // frees lSource
      RaiseArchiveError(lCode, lOSError, pFilePath);
    }
    zip_error_fini(&lZipError);
    auto lArchive = std::make_shared<TOpenZipArchive>();
    lArchive->Zip = lZip;
    lArchive->Source = lSource;
    zip_int64_t lCount = zip_get_num_entries(lZip, 0);
    lArchive->Names.reserve(static_cast<size_t>(std::max<zip_int64_t>(lCount, 0)));
    for (zip_int64_t i = 0; i < lCount; ++i) {
      // Names are converted to UTF-8: flagged ones as they are, others from
      // the MS-DOS code page unless they are valid UTF-8 already.
      const char* lName = zip_get_name(lZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (lName == nullptr) RaiseArchiveError(zip_error_code_zip(zip_get_error(lZip)), lSource->OSError, pFilePath);
      lArchive->Names.emplace_back(lName);
    }
    return lArchive;
  }

  // The error of the last failed call on the archive.
  [[noreturn]] void RaiseError(const std::string& pPath) {
    RaiseArchiveError(zip_error_code_zip(zip_get_error(Zip)), Source->OSError, pPath);
  }

  TZipEntryHeader Header(int64_t pIndex, const std::string& pPath) {
    zip_stat_t lStat;
    zip_stat_init(&lStat);
    if (zip_stat_index(Zip, static_cast<zip_uint64_t>(pIndex), 0, &lStat) != 0) RaiseError(pPath);
    TZipEntryHeader lHeader;
    if (lStat.valid & ZIP_STAT_SIZE) lHeader.UncompressedSize = lStat.size;
    if (lStat.valid & ZIP_STAT_COMP_SIZE) lHeader.CompressedSize = lStat.comp_size;
    if (lStat.valid & ZIP_STAT_COMP_METHOD) lHeader.CompressionMethod = lStat.comp_method;
    if (lStat.valid & ZIP_STAT_ENCRYPTION_METHOD) lHeader.Encrypted = lStat.encryption_method != ZIP_EM_NONE;
    // libzip reads the MS-DOS date and time as local time with the zone's
    // rules for that date.
    if (lStat.valid & ZIP_STAT_MTIME)
      lHeader.LastModified = UnixTimeToFileTime(static_cast<int64_t>(lStat.mtime), 0);
    lHeader.ExternalAttributes = RawAttributes(pIndex, pPath);
    return lHeader;
  }

  uint32_t RawAttributes(int64_t pIndex, const std::string& pPath) {
    zip_uint8_t lOperatingSystem = 0;
    zip_uint32_t lAttributes = 0;
    if (zip_file_get_external_attributes(Zip, static_cast<zip_uint64_t>(pIndex), 0, &lOperatingSystem,
                                         &lAttributes) != 0)
      RaiseError(pPath);
    return lAttributes;
  }

  const TZipTree& FolderTree(const std::string& pPath) {
    std::lock_guard<std::mutex> lGuard(Lock);
    if (!Tree) {
      std::vector<uint32_t> lAttributes(Names.size());
      for (size_t i = 0; i < Names.size(); ++i)
        lAttributes[i] = AnsweredAttributes(RawAttributes(static_cast<int64_t>(i), pPath));
      Tree = std::make_unique<TZipTree>(Names, lAttributes);
    }
    return *Tree;
  }

  TTarnFileTime NewestDateBelow(int32_t pFolder, const std::string& pPath) {
    const TZipTree& lTree = FolderTree(pPath);
    std::lock_guard<std::mutex> lGuard(Lock);
    if (NewestBelow.empty()) {
      // A folder's number is above its parent's: walking down from the
      // last, every folder inside is done before the one around it.
      std::vector<TTarnFileTime> lNewest(static_cast<size_t>(lTree.FolderCount()), 0);
      auto lDateOf = [&](int64_t pEntry) { return pEntry < 0 ? TTarnFileTime{0} : Header(pEntry, pPath).LastModified; };
      for (int32_t lFolder = lTree.FolderCount() - 1; lFolder >= 0; --lFolder) {
        TTarnFileTime lDate = 0;
        for (const TZipItem& lItem : lTree.Folder(lFolder).Items) {
          if (lItem.Folder < 0) {
            lDate = std::max(lDate, lDateOf(lItem.Entry));
          } else {
            lDate = std::max({lDate, lNewest[static_cast<size_t>(lItem.Folder)],
                              lDateOf(lTree.Folder(lItem.Folder).Entry)});
          }
        }
        lNewest[static_cast<size_t>(lFolder)] = lDate;
      }
      NewestBelow = std::move(lNewest);
    }
    if (pFolder < 0 || static_cast<size_t>(pFolder) >= NewestBelow.size()) return 0;
    return NewestBelow[static_cast<size_t>(pFolder)];
  }
};

struct TOpenZipEntry {
  std::shared_ptr<TOpenZipArchive> Archive;  // kept open while the entry is read
  zip_file_t* File = nullptr;
  std::string Path;  // for messages
  // The size the central directory gives, and what was read so far: a
  // directory that lies about the size must not pass for the content.
  std::optional<uint64_t> DeclaredSize;
  uint64_t ReadSoFar = 0;

  ~TOpenZipEntry() {
    if (File != nullptr) zip_fclose(File);
  }
};

// ---- TTarnZipFile ----

TTarnZipFile::TTarnZipFile(std::string pZipPath) : fZipPath(std::move(pZipPath)) {}

TTarnZipFile::~TTarnZipFile() = default;

void TTarnZipFile::Dispose() {
  std::shared_ptr<TOpenZipArchive> lArchive;
  {
    std::lock_guard<std::mutex> lGuard(fLock);
    lArchive = std::move(fZipFile);
    fZipFile.reset();
  }
  fZipCounter.store(0);
}

void TTarnZipFile::AcquireUse() { fZipCounter.fetch_add(1); }

void TTarnZipFile::ReleaseUse() {
  if (fZipCounter.fetch_sub(1) == 1) Dispose();
}

bool TTarnZipFile::IsOpen() {
  std::lock_guard<std::mutex> lGuard(fLock);
  return fZipFile != nullptr;
}

std::shared_ptr<TOpenZipArchive> TTarnZipFile::Archive() {
  {
    std::lock_guard<std::mutex> lGuard(fLock);
    if (fZipFile) return fZipFile;
  }
  // Opened outside the lock; a thread that loses the race drops its copy.
  auto lArchive = TOpenZipArchive::Open(ArchiveFileOf(fZipPath).empty() ? fZipPath : ArchiveFileOf(fZipPath));
  std::lock_guard<std::mutex> lGuard(fLock);
  if (!fZipFile) fZipFile = std::move(lArchive);
  return fZipFile;
}

void TTarnZipFile::CheckIndex(const std::shared_ptr<TOpenZipArchive>& pArchive, int64_t pIndex) {
  if (pIndex < 0 || static_cast<size_t>(pIndex) >= pArchive->Names.size())
    throw ETarnZipException(ERROR_INVALID_PARAMETER_CODE,
                            "Zip entry index " + std::to_string(pIndex) + " out of range: " + fZipPath);
}

const std::vector<std::string>& TTarnZipFile::GetEntryNames() {
  // The names stay valid while a use holds the archive open; without one
  // they are those of the copy opened here, kept until the next Dispose.
  return Archive()->Names;
}

std::string TTarnZipFile::GetEntryName(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  return lArchive->Names[static_cast<size_t>(pIndex)];
}

TZipEntryHeader TTarnZipFile::GetEntryHeader(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  return lArchive->Header(pIndex, fZipPath);
}

const TZipTree& TTarnZipFile::GetTree() { return Archive()->FolderTree(fZipPath); }

TTarnFileTime TTarnZipFile::GetNewestDateBelow(int32_t pFolder) {
  return Archive()->NewestDateBelow(pFolder, fZipPath);
}

std::string TTarnZipFile::GetEntryComment(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  zip_uint32_t lLength = 0;
  const char* lComment =
      zip_file_get_comment(lArchive->Zip, static_cast<zip_uint64_t>(pIndex), &lLength, ZIP_FL_ENC_GUESS);
  if (lComment == nullptr) lArchive->RaiseError(fZipPath);
  return std::string(lComment, lLength);
}

uint32_t TTarnZipFile::GetEntryAttributes(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  return AnsweredAttributes(lArchive->RawAttributes(pIndex, fZipPath));
}

TZipFileStreamPtr TTarnZipFile::GetEntryStream(const std::string& pName) {
  const auto& lNames = GetEntryNames();
  for (size_t i = 0; i < lNames.size(); ++i) {
    bool lMatches = pName.empty() ? (GetEntryAttributes(static_cast<int64_t>(i)) & 0x10) == 0 : lNames[i] == pName;
    if (lMatches) return GetEntryStreamAt(static_cast<int64_t>(i));
  }
  throw EOSError(ERROR_FILE_NOT_FOUND_CODE, EntryPathText(fZipPath, pName));
}

TZipFileStreamPtr TTarnZipFile::GetEntryStreamAt(int64_t pIndex) {
  AcquireUse();
  // The use goes to the stream; until it exists it is given back here.
  struct TUseGuard {
    TTarnZipFile* Owner;
    ~TUseGuard() {
      if (Owner != nullptr) Owner->ReleaseUse();
    }
  } lGuard{this};
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  auto lEntry = std::make_unique<TOpenZipEntry>();
  lEntry->Archive = lArchive;
  std::string lEntryPath = EntryPathText(fZipPath, lArchive->Names[static_cast<size_t>(pIndex)]);
  lEntry->Path = lEntryPath;
  lArchive->Source->OSError = {};
  lEntry->File = zip_fopen_index(lArchive->Zip, static_cast<zip_uint64_t>(pIndex), 0);
  if (lEntry->File == nullptr)
    RaiseEntryError(zip_error_code_zip(zip_get_error(lArchive->Zip)), lArchive->Source->OSError, lEntryPath);
  zip_stat_t lStat;
  zip_stat_init(&lStat);
  if (zip_stat_index(lArchive->Zip, static_cast<zip_uint64_t>(pIndex), 0, &lStat) == 0 && (lStat.valid & ZIP_STAT_SIZE))
    lEntry->DeclaredSize = lStat.size;
  auto lStream = std::make_shared<TZipFileStream>(shared_from_this(), std::move(lEntry));
  lGuard.Owner = nullptr;
  return lStream;
}

// ---- path helpers ----

std::string TTarnZipFile::GetPathWithoutSubPath(const std::string& pPath) {
  size_t lLength = ArchivePartLength(pPath);
  if (lLength == std::string::npos) return pPath.substr(0, 3);
  return pPath.substr(0, lLength);
}

std::string TTarnZipFile::IncludeTrailingPathDelimiter(const std::string& pPath) {
  if (!pPath.empty() && (pPath.back() == '/' || pPath.back() == '\\')) return pPath;
  return pPath + '/';
}

std::string TTarnZipFile::GetSubPathFromPath(const std::string& pPath) {
  std::string lArchive = GetPathWithoutSubPath(pPath);
  std::string lPath = IncludeTrailingPathDelimiter(pPath);
  // The archive part is taken off the front only: a folder inside the
  // archive may repeat its text.
  if (StartsWithTextAscii(lPath, lArchive)) lPath.erase(0, lArchive.size());
  std::replace(lPath.begin(), lPath.end(), '\\', '/');
  if (!lPath.empty() && lPath.front() == '/') lPath.erase(0, 1);
  return lPath;
}

bool TTarnZipFile::IsArchiveFile(const std::string& pPath) {
  std::string lFile = ArchiveFileOf(pPath);
  if (lFile.empty()) return false;
  TFileStatus lStatus;
  TOSError lError;
  return TFiles::StatPath(lFile, true, lStatus, lError) && lStatus.Kind == TEntryKind::ekFile;
}

bool TTarnZipFile::IsPathValid(const std::string& pPath) {
  if (!IsArchiveFile(pPath)) return false;
  try {
    TOpenZipArchive::Open(ArchiveFileOf(pPath));
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

// ---- TZipFileStream ----

TZipFileStream::TZipFileStream(ITarnZipFilePtr pTarnZipFile, std::unique_ptr<TOpenZipEntry> pStream)
    : fTarnZipFile(std::move(pTarnZipFile)), fStream(std::move(pStream)) {}

TZipFileStream::~TZipFileStream() { Dispose(); }

void TZipFileStream::Dispose() {
  if (!fTarnZipFile) return;
  fStream.reset();
  ITarnZipFilePtr lArchive = std::move(fTarnZipFile);
  fTarnZipFile.reset();
  lArchive->ReleaseUse();
}

int64_t TZipFileStream::Read(void* pBuffer, size_t pLength) {
  if (!fStream) throw ENotSupportedException("The zip entry stream is closed");
  int64_t lDone = 0;
  auto* lBytes = static_cast<char*>(pBuffer);
  while (static_cast<size_t>(lDone) < pLength) {
    fStream->Archive->Source->OSError = {};
    zip_int64_t lRead = zip_fread(fStream->File, lBytes + lDone, pLength - static_cast<size_t>(lDone));
    if (lRead < 0)
      RaiseEntryError(zip_error_code_zip(zip_file_get_error(fStream->File)), fStream->Archive->Source->OSError,
                      fStream->Path);
    fStream->ReadSoFar += static_cast<uint64_t>(lRead);
    // libzip checks the CRC at the end, not the length: content that ends
    // early (or goes on) would otherwise give the digest of other bytes.
    if (const auto& lDeclared = fStream->DeclaredSize) {
      if (fStream->ReadSoFar > *lDeclared)
        throw ETarnZipException(ERROR_ZIP_CRC_CODE, "Zip entry holds more than the " + std::to_string(*lDeclared) +
                                                        " bytes it declares: " + fStream->Path);
      if (lRead == 0 && fStream->ReadSoFar < *lDeclared)
        throw ETarnZipException(ERROR_ZIP_CRC_CODE, "Zip entry ends after " + std::to_string(fStream->ReadSoFar) +
                                                        " of the " + std::to_string(*lDeclared) +
                                                        " bytes it declares: " + fStream->Path);
    }
    if (lRead == 0) break;
    lDone += lRead;
  }
  return lDone;
}

int64_t TZipFileStream::Write(const void*, size_t) {
  throw ENotSupportedException("Zip archives are read only");
}
