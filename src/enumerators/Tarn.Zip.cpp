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
  // Bytes that libzip reads in place of the file's: the offset and its four bytes.
  std::vector<std::pair<uint64_t, uint32_t>> Patches;
  // Small reads (the central directory is read entry by entry, a few dozen
  // bytes at a time) are served from a block read at once.
  static constexpr size_t SMALL_READ = 4096;
  static constexpr size_t BLOCK_SIZE = 64 * 1024;
  std::unique_ptr<char[]> Block;
  int64_t BlockStart = 0;
  size_t BlockLength = 0;

  TZipFileSource() { zip_error_init(&Error); }
  ~TZipFileSource() { zip_error_fini(&Error); }

  // As TRandomAccessFile::ReadAt.
  int64_t ReadAt(int64_t pOffset, void* pData, size_t pLength) {
    if (pLength >= SMALL_READ) return File->ReadAt(pOffset, pData, pLength, OSError);
    const int64_t lBlockEnd = BlockStart + static_cast<int64_t>(BlockLength);
    if (pOffset < BlockStart || pOffset + static_cast<int64_t>(pLength) > lBlockEnd) {
      if (!Block) Block.reset(new char[BLOCK_SIZE]);
      BlockLength = 0;
      const int64_t lRead = File->ReadAt(pOffset, Block.get(), BLOCK_SIZE, OSError);
      if (lRead < 0) return lRead;
      BlockStart = pOffset;
      BlockLength = static_cast<size_t>(lRead);
    }
    const size_t lFrom = static_cast<size_t>(pOffset - BlockStart);
    const size_t lCount = std::min(pLength, BlockLength - lFrom);
    std::memcpy(pData, Block.get() + lFrom, lCount);
    return static_cast<int64_t>(lCount);
  }
};

zip_int64_t ZipFileSourceCallback(void* pState, void* pData, zip_uint64_t pLength, zip_source_cmd_t pCommand) {
  auto* lSource = static_cast<TZipFileSource*>(pState);
  switch (pCommand) {
    case ZIP_SOURCE_OPEN: lSource->Offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      int64_t lRead = lSource->ReadAt(lSource->Offset, pData, static_cast<size_t>(pLength));
      if (lRead < 0) {
        zip_error_set(&lSource->Error, ZIP_ER_READ, 0);
        return -1;
      }
      for (const auto& [lAt, lValue] : lSource->Patches) {
        for (uint64_t i = 0; i < 4; ++i) {
          const uint64_t lByte = lAt + i;
          if (lByte >= static_cast<uint64_t>(lSource->Offset) && lByte < static_cast<uint64_t>(lSource->Offset + lRead))
            static_cast<uint8_t*>(pData)[lByte - static_cast<uint64_t>(lSource->Offset)] =
                static_cast<uint8_t>(lValue >> (8 * i));
        }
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

// ---- what the headers say ----

namespace {
constexpr uint8_t HOST_UNIX = 3;
constexpr uint8_t HOST_MACOS = 19;
constexpr uint32_t UNIX_TYPE_MASK = 0170000;
constexpr uint32_t UNIX_FOLDER = 0040000;
constexpr uint32_t UNIX_LINK = 0120000;
constexpr uint32_t UNIX_REGULAR = 0100000;
constexpr uint32_t UNIX_OWNER_WRITE = 0200;

uint16_t Get16(const uint8_t* pData) { return static_cast<uint16_t>(pData[0] | (pData[1] << 8)); }
uint32_t Get32(const uint8_t* pData) { return Get16(pData) | (static_cast<uint32_t>(Get16(pData + 2)) << 16); }
uint64_t Get64(const uint8_t* pData) { return Get32(pData) | (static_cast<uint64_t>(Get32(pData + 4)) << 32); }
}  // namespace

bool ReadZipExtendedTimestamp(const uint8_t* pData, size_t pLength, TZipExtraTimes& pTimes, uint8_t& pFlags) {
  if (pLength < 1) return false;
  pFlags = pData[0];
  size_t lAt = 1;
  TTarnFileTime* const TIMES[] = {&pTimes.Modified, &pTimes.Accessed, &pTimes.Created};
  for (int lBit = 0; lBit < 3; ++lBit) {
    if ((pFlags & (1u << lBit)) == 0) continue;
    // The central header stops after the modification time.
    if (lAt + 4 > pLength) break;
    // A signed 32-bit time_t, as the writers' own readers take it.
    auto lSeconds = static_cast<int32_t>(Get32(pData + lAt));
    *TIMES[lBit] = UnixTimeToFileTime(lSeconds, 0);
    lAt += 4;
  }
  return true;
}

bool ReadZipNtfsTimes(const uint8_t* pData, size_t pLength, TZipExtraTimes& pTimes) {
  // Four reserved bytes, then attributes of a tag and a size each.
  for (size_t lAt = 4; lAt + 4 <= pLength;) {
    uint16_t lTag = Get16(pData + lAt);
    uint16_t lSize = Get16(pData + lAt + 2);
    lAt += 4;
    if (lAt + lSize > pLength) return false;
    if (lTag == 1 && lSize >= 24) {
      pTimes.Modified = Get64(pData + lAt);
      pTimes.Accessed = Get64(pData + lAt + 8);
      pTimes.Created = Get64(pData + lAt + 16);
      return true;
    }
    lAt += lSize;
  }
  return false;
}

uint32_t ZipEntryAttributes(uint8_t pHostSystem, uint32_t pExternalAttributes) {
  if (pExternalAttributes == ATTRIBUTES_UNKNOWN) return ATTRIBUTES_UNKNOWN_ANSWER;
  const uint32_t lMode = pExternalAttributes >> 16;
  // Unix writers that record no mode (0) may still set the MS-DOS bits.
  if ((pHostSystem == HOST_UNIX || pHostSystem == HOST_MACOS) && lMode != 0) {
    uint32_t lAttributes = 0;
    switch (lMode & UNIX_TYPE_MASK) {
      case UNIX_FOLDER: lAttributes = FILE_ATTRIBUTE_DIRECTORY_BIT; break;
      case UNIX_LINK: lAttributes = FILE_ATTRIBUTE_REPARSE_POINT_BIT; break;
      case UNIX_REGULAR: case 0: break;
      default: lAttributes = FILE_ATTRIBUTE_SYSTEM_BIT; break;  // device, FIFO, socket
    }
    if ((lMode & UNIX_OWNER_WRITE) == 0) lAttributes |= FILE_ATTRIBUTE_READONLY_BIT;
    return lAttributes;
  }
  return pExternalAttributes & 0xFFu;
}

TZipListedName ZipListedName(std::string_view pStoredName, bool pIsFolderEntry, TPathStyle pStyle) {
  const bool lWindows = pStyle == TPathStyle::psWindows;
  auto lIsDelimiter = [&](char c) { return c == '/' || (lWindows && c == '\\'); };
  TZipListedName lResult;
  bool lNormalize = false;
  std::vector<std::string_view> lParts;
  size_t lStart = 0;
  for (size_t lAt = 0; lAt <= pStoredName.size(); ++lAt) {
    if (lAt < pStoredName.size() && !lIsDelimiter(pStoredName[lAt])) continue;
    if (lAt < pStoredName.size() && pStoredName[lAt] != '/') lNormalize = true;
    std::string_view lPart = pStoredName.substr(lStart, lAt - lStart);
    lStart = lAt + 1;
    if (lPart.empty()) {
      // A leading delimiter makes the name absolute; one between parts or at
      // the end only repeats.
      if (lAt == 0 && !pStoredName.empty()) lResult.LeadsOutside = true;
      continue;
    }
    if (lPart == ".") {
      lNormalize = true;
      continue;
    }
    if (lPart == "..") {
      lResult.LeadsOutside = true;
      continue;
    }
    // "C:" before the first part: a drive, where paths have drives.
    if (lWindows && lParts.empty() && lPart.size() >= 2 && lPart[1] == ':' &&
        ((lPart[0] >= 'A' && lPart[0] <= 'Z') || (lPart[0] >= 'a' && lPart[0] <= 'z'))) {
      lResult.LeadsOutside = true;
      lPart.remove_prefix(2);
      if (lPart.empty()) continue;
    }
    lParts.push_back(lPart);
  }
  if (lParts.empty() && !pIsFolderEntry) {
    // A file must have a name: the empty one would be the archive's own path.
    lResult.LeadsOutside = true;
    lResult.Name = "_";
    return lResult;
  }
  if (!lResult.LeadsOutside && !lNormalize) {
    lResult.Name = std::string(pStoredName);
    return lResult;
  }
  for (std::string_view lPart : lParts) lResult.Name.append(lPart).append(1, '/');
  const bool lTrailing = !pStoredName.empty() && lIsDelimiter(pStoredName.back());
  if (!lResult.Name.empty() && !lTrailing) lResult.Name.pop_back();
  return lResult;
}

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

namespace {
// Reads pLength bytes at pOffset completely; false when the file is shorter or fails.
bool ReadExactly(TRandomAccessFile& pFile, uint64_t pOffset, std::vector<uint8_t>& pBytes, uint64_t pLength) {
  if (pOffset > static_cast<uint64_t>(pFile.Size()) || pLength > static_cast<uint64_t>(pFile.Size()) - pOffset)
    return false;
  pBytes.resize(static_cast<size_t>(pLength));
  TOSError lError;
  for (size_t lDone = 0; lDone < pBytes.size();) {
    int64_t lRead = pFile.ReadAt(static_cast<int64_t>(pOffset + lDone), pBytes.data() + lDone, pBytes.size() - lDone, lError);
    if (lRead <= 0) return false;
    lDone += static_cast<size_t>(lRead);
  }
  return true;
}

// The central-directory entries whose 32-bit sizes or offset (or disk
// number) are all ones, which says "in the zip64 field", while the entry
// has no zip64 field. libzip refuses the whole archive for one such entry;
// it is shown 0 there instead, and the entry is known to be damaged.
// Answers the bytes to show, and the entries' places in central-directory
// order in pDamaged; nothing when the directory cannot be found.
std::vector<std::pair<uint64_t, uint32_t>> MissingZip64Repairs(TRandomAccessFile& pFile, std::vector<size_t>& pDamaged) {
  std::vector<std::pair<uint64_t, uint32_t>> lPatches;
  const auto lSize = static_cast<uint64_t>(pFile.Size());
  constexpr uint64_t END_RECORD = 22;
  const uint64_t lTailLength = std::min<uint64_t>(lSize, END_RECORD + 0xFFFF + 20);
  std::vector<uint8_t> lTail;
  if (lTailLength < END_RECORD || !ReadExactly(pFile, lSize - lTailLength, lTail, lTailLength)) return lPatches;
  size_t lEnd = std::string::npos;
  for (size_t lAt = lTail.size() - END_RECORD + 1; lAt-- > 0;) {
    if (Get32(&lTail[lAt]) == 0x06054b50u) {
      lEnd = lAt;
      break;
    }
  }
  if (lEnd == std::string::npos) return lPatches;
  uint64_t lDirectorySize = Get32(&lTail[lEnd + 12]);
  uint64_t lDirectoryOffset = Get32(&lTail[lEnd + 16]);
  if ((lDirectorySize == 0xFFFFFFFFu || lDirectoryOffset == 0xFFFFFFFFu || Get16(&lTail[lEnd + 10]) == 0xFFFF) &&
      lEnd >= 20 && Get32(&lTail[lEnd - 20]) == 0x07064b50u) {
    std::vector<uint8_t> lRecord;
    if (!ReadExactly(pFile, Get64(&lTail[lEnd - 20 + 8]), lRecord, 56) || Get32(lRecord.data()) != 0x06064b50u)
      return lPatches;
    lDirectorySize = Get64(&lRecord[40]);
    lDirectoryOffset = Get64(&lRecord[48]);
  }
  std::vector<uint8_t> lDirectory;
  if (!ReadExactly(pFile, lDirectoryOffset, lDirectory, lDirectorySize)) return lPatches;
  constexpr size_t HEADER = 46;
  size_t lIndex = 0;
  for (size_t lAt = 0; lAt + HEADER <= lDirectory.size() && Get32(&lDirectory[lAt]) == 0x02014b50u; ++lIndex) {
    const uint8_t* lHeader = &lDirectory[lAt];
    const size_t lNameLength = Get16(lHeader + 28), lExtraLength = Get16(lHeader + 30), lCommentLength = Get16(lHeader + 32);
    const size_t lNext = lAt + HEADER + lNameLength + lExtraLength + lCommentLength;
    if (lNext > lDirectory.size()) break;
    bool lHasZip64 = false;
    for (size_t lField = lAt + HEADER + lNameLength; lField + 4 <= lAt + HEADER + lNameLength + lExtraLength;) {
      if (Get16(&lDirectory[lField]) == 0x0001) lHasZip64 = true;
      lField += 4 + Get16(&lDirectory[lField + 2]);
    }
    bool lDamaged = false;
    for (size_t lField : {size_t{20}, size_t{24}, size_t{42}}) {
      if (lHasZip64 || Get32(lHeader + lField) != 0xFFFFFFFFu) continue;
      lPatches.push_back({lDirectoryOffset + lAt + lField, 0});
      lDamaged = true;
    }
    if (!lHasZip64 && Get16(lHeader + 34) == 0xFFFF) {
      // The disk number shares its four bytes with the internal attributes.
      lPatches.push_back({lDirectoryOffset + lAt + 34, Get16(lHeader + 36) << 16});
      lDamaged = true;
    }
    if (lDamaged) pDamaged.push_back(lIndex);
    lAt = lNext;
  }
  return lPatches;
}
}  // namespace

struct TOpenZipArchive {
  zip_t* Zip = nullptr;
  TZipFileSource* Source = nullptr;  // owned by Zip
  std::vector<std::string> Names;        // as stored
  std::vector<TZipListedName> Listed;    // as listed
  std::vector<uint32_t> Stored;          // external attributes as stored
  std::vector<uint8_t> Hosts;            // "version made by" systems
  std::vector<std::string> Damage;       // per entry; empty for a whole one
  std::mutex Lock;  // guards the three below, made on first use
  std::unique_ptr<TZipTree> Tree;
  std::vector<TTarnFileTime> NewestBelow;  // per folder of Tree
  std::vector<int8_t> LinkFolder;          // per entry: -1 not known yet, 0 no, 1 yes

  ~TOpenZipArchive() {
    if (Zip != nullptr) zip_discard(Zip);
  }

  // Opens the archive at pFilePath with libzip; nullptr with pZipError and
  // pOSError set when libzip refuses it.
  static zip_t* OpenZip(const std::string& pFilePath, std::vector<std::pair<uint64_t, uint32_t>> pPatches,
                        TZipFileSource*& pSource, int& pZipError, TOSError& pOSError) {
    TOSError lError;
    auto lFile = TRandomAccessFile::Open(pFilePath, lError);
    if (!lFile) throw EOSError(lError, pFilePath);
    auto* lSource = new TZipFileSource;
    lSource->File = std::move(lFile);
    lSource->Patches = std::move(pPatches);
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
      pZipError = zip_error_code_zip(&lZipError);
      pOSError = lSource->OSError;
      zip_error_fini(&lZipError);
      zip_source_free(lZipSource);  // frees lSource
      return nullptr;
    }
    zip_error_fini(&lZipError);
    pSource = lSource;
    return lZip;
  }

  // Opens the archive file at pFilePath. Raises when it is no readable archive.
  static std::shared_ptr<TOpenZipArchive> Open(const std::string& pFilePath) {
    TZipFileSource* lSource = nullptr;
    int lZipError = 0;
    TOSError lOSError;
    std::vector<size_t> lDamaged;
    zip_t* lZip = OpenZip(pFilePath, {}, lSource, lZipError, lOSError);
    // libzip says "no such file" of an entry whose zip64 field is missing:
    // the archive is opened again with those entries' fields shown as 0.
    if (lZip == nullptr && lZipError == ZIP_ER_NOENT && !lOSError) {
      TOSError lError;
      auto lFile = TRandomAccessFile::Open(pFilePath, lError);
      if (!lFile) throw EOSError(lError, pFilePath);
      auto lPatches = MissingZip64Repairs(*lFile, lDamaged);
      if (!lPatches.empty()) lZip = OpenZip(pFilePath, std::move(lPatches), lSource, lZipError, lOSError);
    }
    if (lZip == nullptr) RaiseArchiveError(lZipError, lOSError, pFilePath);
    auto lArchive = std::make_shared<TOpenZipArchive>();
    lArchive->Zip = lZip;
    lArchive->Source = lSource;
    zip_int64_t lCount = zip_get_num_entries(lZip, 0);
    const auto lEntries = static_cast<size_t>(std::max<zip_int64_t>(lCount, 0));
    lArchive->Names.reserve(lEntries);
    lArchive->Listed.reserve(lEntries);
    lArchive->Stored.reserve(lEntries);
    lArchive->Hosts.reserve(lEntries);
    lArchive->Damage.resize(lEntries);
    for (size_t lIndex : lDamaged) {
      if (lIndex < lEntries)
        lArchive->Damage[lIndex] = "a size or offset of 0xFFFFFFFF without the zip64 field that holds it";
    }
    for (zip_int64_t i = 0; i < lCount; ++i) {
      // Names are converted to UTF-8: flagged ones as they are, others from
      // the MS-DOS code page unless they are valid UTF-8 already.
      const char* lName = zip_get_name(lZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (lName == nullptr) RaiseArchiveError(zip_error_code_zip(zip_get_error(lZip)), lSource->OSError, pFilePath);
      zip_uint8_t lHost = 0;
      zip_uint32_t lAttributes = 0;
      if (zip_file_get_external_attributes(lZip, static_cast<zip_uint64_t>(i), 0, &lHost, &lAttributes) != 0)
        RaiseArchiveError(zip_error_code_zip(zip_get_error(lZip)), lSource->OSError, pFilePath);
      lArchive->Names.emplace_back(lName);
      lArchive->Stored.push_back(lAttributes);
      lArchive->Hosts.push_back(lHost);
      lArchive->Listed.push_back(ZipListedName(
          lArchive->Names.back(), TZipTree::IsFolderEntry(lArchive->Names.back(), AnsweredAttributes(lAttributes)),
          NATIVE_PATH_STYLE));
    }
    return lArchive;
  }

  // The error of the last failed call on the archive.
  [[noreturn]] void RaiseError(const std::string& pPath) {
    RaiseArchiveError(zip_error_code_zip(zip_get_error(Zip)), Source->OSError, pPath);
  }

  // The data of the extra field pId of an entry, from the central header or
  // (pLocal) the local one; nullptr when it has none.
  const uint8_t* ExtraField(int64_t pIndex, zip_uint16_t pId, bool pLocal, zip_uint16_t& pLength) {
    Source->OSError = {};
    return zip_file_extra_field_get_by_id(Zip, static_cast<zip_uint64_t>(pIndex), pId, 0, &pLength,
                                          pLocal ? ZIP_FL_LOCAL : ZIP_FL_CENTRAL);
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
    lHeader.LastModified = ModificationTime(pIndex, lStat);
    lHeader.ExternalAttributes = Stored[static_cast<size_t>(pIndex)];
    lHeader.HostSystem = Hosts[static_cast<size_t>(pIndex)];
    lHeader.Damage = Damage[static_cast<size_t>(pIndex)];
    constexpr uint64_t LARGEST = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (lHeader.Damage.empty() && (lHeader.UncompressedSize > LARGEST || lHeader.CompressedSize > LARGEST))
      lHeader.Damage = "declares " + std::to_string(std::max(lHeader.UncompressedSize, lHeader.CompressedSize)) +
                       " bytes, more than any file holds";
    if (!lHeader.Damage.empty()) lHeader.UncompressedSize = lHeader.CompressedSize = 0;
    return lHeader;
  }

  // The modification time: the NTFS field's, the extended time stamp's, or
  // the MS-DOS time, which libzip reads as local time with the zone's rules
  // for that date (and which some libzip versions already replace by the
  // extended time stamp's: both fields are read here whatever the version).
  TTarnFileTime ModificationTime(int64_t pIndex, const zip_stat_t& pStat) {
    zip_uint16_t lLength = 0;
    TZipExtraTimes lTimes;
    if (const uint8_t* lNtfs = ExtraField(pIndex, 0x000a, false, lLength);
        lNtfs != nullptr && ReadZipNtfsTimes(lNtfs, lLength, lTimes) && lTimes.Modified != 0)
      return lTimes.Modified;
    uint8_t lFlags = 0;
    if (const uint8_t* lStamp = ExtraField(pIndex, 0x5455, false, lLength);
        lStamp != nullptr && ReadZipExtendedTimestamp(lStamp, lLength, lTimes, lFlags) && lTimes.Modified != 0)
      return lTimes.Modified;
    if (pStat.valid & ZIP_STAT_MTIME) return UnixTimeToFileTime(static_cast<int64_t>(pStat.mtime), 0);
    return 0;
  }

  TZipEntryTimes Times(int64_t pIndex) {
    TZipEntryTimes lResult;
    zip_uint16_t lLength = 0;
    TZipExtraTimes lTimes;
    if (const uint8_t* lNtfs = ExtraField(pIndex, 0x000a, false, lLength);
        lNtfs != nullptr && ReadZipNtfsTimes(lNtfs, lLength, lTimes)) {
      lResult.LastAccess = lTimes.Accessed;
      lResult.Creation = lTimes.Created;
      return lResult;
    }
    // The central time stamp's flags say which times the local one holds;
    // the local header is read only when it holds more than the central.
    // A damaged entry's local header is not where the directory says.
    uint8_t lFlags = 0;
    const uint8_t* lStamp = ExtraField(pIndex, 0x5455, false, lLength);
    if (lStamp == nullptr || !ReadZipExtendedTimestamp(lStamp, lLength, lTimes, lFlags) || (lFlags & 6) == 0 ||
        !Damage[static_cast<size_t>(pIndex)].empty())
      return lResult;
    lStamp = ExtraField(pIndex, 0x5455, true, lLength);
    lTimes = {};
    if (lStamp != nullptr && ReadZipExtendedTimestamp(lStamp, lLength, lTimes, lFlags)) {
      lResult.LastAccess = lTimes.Accessed;
      lResult.Creation = lTimes.Created;
    }
    return lResult;
  }

  const TZipTree& FolderTree() {
    std::lock_guard<std::mutex> lGuard(Lock);
    if (!Tree) {
      std::vector<std::string> lNames(Listed.size());
      std::vector<uint32_t> lAttributes(Listed.size());
      for (size_t i = 0; i < Listed.size(); ++i) {
        lNames[i] = Listed[i].Name;
        lAttributes[i] = AnsweredAttributes(Stored[i]);
      }
      Tree = std::make_unique<TZipTree>(lNames, lAttributes);
    }
    return *Tree;
  }

  TTarnFileTime NewestDateBelow(int32_t pFolder, const std::string& pPath) {
    const TZipTree& lTree = FolderTree();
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

  bool IsLink(size_t pIndex) const {
    return (ZipEntryAttributes(Hosts[pIndex], Stored[pIndex]) & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0;
  }

  // The first bytes of an entry's content (a link's target); empty when it
  // cannot be read.
  std::string ShortContent(int64_t pIndex) {
    if (!Damage[static_cast<size_t>(pIndex)].empty()) return std::string();
    zip_file_t* lFile = zip_fopen_index(Zip, static_cast<zip_uint64_t>(pIndex), 0);
    if (lFile == nullptr) return std::string();
    std::string lContent(4096, '\0');
    zip_int64_t lRead = zip_fread(lFile, lContent.data(), lContent.size());
    zip_fclose(lFile);
    lContent.resize(lRead > 0 ? static_cast<size_t>(lRead) : 0);
    return lContent;
  }

  bool LinkLeadsToFolder(int64_t pIndex) {
    const TZipTree& lTree = FolderTree();
    {
      std::lock_guard<std::mutex> lGuard(Lock);
      if (LinkFolder.empty()) LinkFolder.assign(Names.size(), -1);
      if (LinkFolder[static_cast<size_t>(pIndex)] >= 0) return LinkFolder[static_cast<size_t>(pIndex)] == 1;
    }
    // A link inside names its target from its own folder; links to links
    // are followed, a few times.
    bool lFolder = false;
    auto lEntry = static_cast<size_t>(pIndex);
    for (int lHop = 0; lHop < 16 && IsLink(lEntry); ++lHop) {
      const std::string& lName = Listed[lEntry].Name;
      std::string lTarget = ShortContent(static_cast<int64_t>(lEntry));
      if (lTarget.empty() || lTarget.front() == '/' || lTarget.find('\0') != std::string::npos) break;
      std::vector<std::string_view> lParts;
      bool lOutside = false;
      auto lAdd = [&](std::string_view pPath) {
        for (size_t lStart = 0, lAt; lStart <= pPath.size(); lStart = lAt + 1) {
          lAt = std::min(pPath.find('/', lStart), pPath.size());
          std::string_view lPart = pPath.substr(lStart, lAt - lStart);
          if (lPart.empty() || lPart == ".") continue;
          if (lPart != "..") lParts.push_back(lPart);
          else if (lParts.empty()) lOutside = true;
          else lParts.pop_back();
        }
      };
      size_t lSlash = lName.find_last_of('/');
      lAdd(std::string_view(lName).substr(0, lSlash == std::string::npos ? 0 : lSlash));
      lAdd(lTarget);
      if (lOutside) break;
      std::string lPath;
      for (std::string_view lPart : lParts) lPath.append(lPart).append(1, '/');
      if (lParts.empty() || lTree.FindFolder(lPath) >= 0) {
        lFolder = true;
        break;
      }
      // A file of that name: another link to follow, or no folder.
      lPath.pop_back();
      size_t lCut = lPath.find_last_of('/');
      int32_t lParent = lTree.FindFolder(lCut == std::string::npos ? std::string_view() : std::string_view(lPath).substr(0, lCut));
      if (lParent < 0) break;
      const std::string lLeaf = FoldCase(lCut == std::string::npos ? lPath : lPath.substr(lCut + 1));
      int64_t lNext = -1;
      for (const TZipItem& lItem : lTree.Folder(lParent).Items) {
        if (lItem.Folder < 0 && FoldCase(lItem.Name) == lLeaf) {
          lNext = lItem.Entry;
          break;
        }
      }
      if (lNext < 0) break;
      lEntry = static_cast<size_t>(lNext);
    }
    std::lock_guard<std::mutex> lGuard(Lock);
    LinkFolder[static_cast<size_t>(pIndex)] = lFolder ? 1 : 0;
    return lFolder;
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

const TZipTree& TTarnZipFile::GetTree() { return Archive()->FolderTree(); }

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
  const auto lAt = static_cast<size_t>(pIndex);
  return ZipEntryAttributes(lArchive->Hosts[lAt], lArchive->Stored[lAt]);
}

std::string TTarnZipFile::GetEntryListedName(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  return lArchive->Listed[static_cast<size_t>(pIndex)].Name;
}

bool TTarnZipFile::EntryNameLeadsOutside(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  return lArchive->Listed[static_cast<size_t>(pIndex)].LeadsOutside;
}

TZipEntryTimes TTarnZipFile::GetEntryTimes(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  return lArchive->Times(pIndex);
}

bool TTarnZipFile::LinkLeadsToFolder(int64_t pIndex) {
  auto lArchive = Archive();
  CheckIndex(lArchive, pIndex);
  if (!lArchive->IsLink(static_cast<size_t>(pIndex))) return false;
  return lArchive->LinkLeadsToFolder(pIndex);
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
  std::string lEntryPath = EntryPathText(fZipPath, lArchive->Listed[static_cast<size_t>(pIndex)].Name);
  lEntry->Path = lEntryPath;
  // A damaged entry's content would be the digest of other bytes.
  const std::string lDamage = lArchive->Header(pIndex, fZipPath).Damage;
  if (!lDamage.empty()) throw ETarnZipException(ERROR_ZIP_CRC_CODE, "Zip entry is damaged (" + lDamage + "): " + lEntryPath);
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
