// One zip archive, shared by every enumerator and entry stream that reads
// it: opened on first use, closed when the last use is given back. The
// archive is read with libzip, read-only, through the platform's file access.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "columns/Tarn.HashUtils.h"
#include "patterns/Tarn.PathUtils.h"
#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Types.h"

// A zip archive or entry that cannot be read: a damaged archive, an entry
// that does not inflate, an encrypted entry. The text says what and where.
class ETarnZipException : public EOSError {
 public:
  ETarnZipException(uint32_t pCode, std::string pMessage) : EOSError(TOwnText{}, pCode, std::move(pMessage)) {}
  std::string ClassName() const override { return "ETarnZipException"; }
};

// Windows numbers of the archive failures.
enum : uint32_t {
  ERROR_ZIP_NOT_SUPPORTED_CODE = 50,  // encrypted entry, unknown compression method
  ERROR_ZIP_CRC_CODE = 23,            // content that does not inflate or fails its check
};

// What the central directory says of one entry.
struct TZipEntryHeader {
  uint64_t UncompressedSize = 0;
  uint64_t CompressedSize = 0;
  // The modification time as a UTC file time: from the NTFS extra field
  // (100 ns steps), else from Info-ZIP's extended time stamp (seconds), else
  // the MS-DOS date and time, which hold local time in steps of 2 seconds.
  TTarnFileTime LastModified = 0;
  uint32_t ExternalAttributes = 0;  // as stored
  uint8_t HostSystem = 0;           // of "version made by": 0 MS-DOS, 3 Unix, 10 NTFS, 19 macOS, ...
  uint16_t CompressionMethod = 0;
  bool Encrypted = false;
  // Why the entry cannot be what its headers say (a size past 2^63, a size
  // or offset of 0xFFFFFFFF without the zip64 field that holds it); empty
  // for a whole entry. A damaged entry has no size and no content.
  std::string Damage;
};

// The access and creation times of an entry as UTC file times; 0 where the
// archive records none (only the NTFS field and the extended time stamp do).
struct TZipEntryTimes {
  TTarnFileTime LastAccess = 0;
  TTarnFileTime Creation = 0;
};

// The times an extra field holds; 0 for those it does not hold.
struct TZipExtraTimes {
  TTarnFileTime Modified = 0;
  TTarnFileTime Accessed = 0;
  TTarnFileTime Created = 0;
};

// Reads Info-ZIP's extended time stamp (extra field 0x5455): a flags byte
// (1 modification, 2 access, 4 creation time present) and the flagged times
// as 32-bit Unix times, UTC. A central header holds at most the modification
// time, while its flags still say what the local header holds: pFlags gets them.
// False when the data is too short for a flags byte.
bool ReadZipExtendedTimestamp(const uint8_t* pData, size_t pLength, TZipExtraTimes& pTimes, uint8_t& pFlags);
// Reads the NTFS extra field (0x000a): its attribute 1 holds the
// modification, access and creation times as file times, UTC. False when it
// has no attribute 1 of 24 bytes.
bool ReadZipNtfsTimes(const uint8_t* pData, size_t pLength, TZipExtraTimes& pTimes);

// The Windows attributes of an entry. Entries made on Unix (or macOS) that
// record a mode take them from the mode: 0x10 a folder, 0x400 a symbolic
// link, 0x4 a device, FIFO or socket, 0x1 read-only when the owner has no
// write bit, as the program shows such files on disk. Other entries take
// the MS-DOS bits of the low byte; the high bytes hold no Windows bits.
// External attributes of 0xFFFFFFFF (none recorded) answer 0x80000000.
uint32_t ZipEntryAttributes(uint8_t pHostSystem, uint32_t pExternalAttributes);

// The name under which an entry is listed, in the safe form of extractors:
// no leading delimiter, no "." or ".." part, and in Windows style no drive
// and "\" read as a delimiter. A name that needs none of this is listed as
// stored. LeadsOutside says that the stored name is absolute, has a ".."
// part or a drive, or names no place at all (a file entry then gets "_").
struct TZipListedName {
  std::string Name;
  bool LeadsOutside = false;
};
TZipListedName ZipListedName(std::string_view pStoredName, bool pIsFolderEntry, TPathStyle pStyle);

// One item of a folder inside the archive: an entry, or a folder that has
// no entry of its own and is known only from the names of deeper entries.
struct TZipItem {
  std::string Name;     // the last part of the path, without "/"
  int64_t Entry = -1;   // the entry; -1 for a folder known only from the names below it
  int32_t Folder = -1;  // the folder's number in the tree; -1 for a file
};

struct TZipFolder {
  // The entry-name prefix of everything inside, ending in "/" ("docs/2020/"),
  // spelt as the first entry that names the folder spells it; empty for the top.
  std::string Path;
  int64_t Entry = -1;  // the folder's own entry; -1 when it has none
  std::vector<TZipItem> Items;  // in central-directory order of their first mention
};

// The folders of an archive, built from its entry names in one pass. A
// folder exists when an entry says so or when a deeper entry's name passes
// through it: many archives store no folder entries at all. Folder names
// match ignoring case, so "Docs/a" and "docs/b" share one folder; file
// entries are never merged. Empty parts of a name ("a//b", "/a") are skipped.
class TZipTree {
 public:
  // pNames (as listed) and pAttributes (the external attributes as stored)
  // of every entry, in central-directory order.
  TZipTree(const std::vector<std::string>& pNames, const std::vector<uint32_t>& pAttributes);

  // A folder entry has the directory bit; so has, for the archivers that
  // record no attributes, a name ending in "/" whose attributes say nothing
  // else (no MS-DOS attributes and no regular-file mode).
  static bool IsFolderEntry(std::string_view pName, uint32_t pAttributes);

  // The number of the folder that pPath ("docs/2020/", with or without the
  // final "/", any case) names; 0 for the empty path (the top), -1 when the
  // archive has no such folder.
  int32_t FindFolder(std::string_view pPath) const;
  const TZipFolder& Folder(int32_t pNumber) const { return fFolders[static_cast<size_t>(pNumber)]; }
  int32_t FolderCount() const { return static_cast<int32_t>(fFolders.size()); }

 private:
  // The folder pName inside pParent, made (and listed in pParent) when new.
  int32_t ChildFolder(int32_t pParent, std::string_view pName);

  std::vector<TZipFolder> fFolders;  // a folder's number is above its parent's
  // Per folder: the folded names of its folders and their numbers.
  std::vector<std::unordered_map<std::string, int32_t>> fFoldersByName;
};

class TZipFileStream;
using TZipFileStreamPtr = std::shared_ptr<TZipFileStream>;

class IDisposable {
 public:
  virtual ~IDisposable() = default;
  virtual void Dispose() = 0;
};

class ITarnZipFile : public IDisposable {
 public:
  // Counts an enumeration in progress or an open entry stream.
  virtual void AcquireUse() = 0;
  // Gives a use back; the last one closes the archive.
  virtual void ReleaseUse() = 0;
  virtual TZipEntryHeader GetEntryHeader(int64_t pIndex) = 0;
  // The name as stored (in UTF-8), with forward slashes; a folder entry ends in "/".
  virtual std::string GetEntryName(int64_t pIndex) = 0;
  virtual std::string GetEntryComment(int64_t pIndex) = 0;
  // The names of all entries, in central-directory order.
  virtual const std::vector<std::string>& GetEntryNames() = 0;
  // The name the entry is listed under (ZipListedName): the stored name
  // unless that leads outside the archive.
  virtual std::string GetEntryListedName(int64_t pIndex) = 0;
  // The stored name leads outside the archive (ZipListedName).
  virtual bool EntryNameLeadsOutside(int64_t pIndex) = 0;
  // The Windows attributes that the external attributes give (ZipEntryAttributes).
  virtual uint32_t GetEntryAttributes(int64_t pIndex) = 0;
  // Access and creation times; the local header is read for those that
  // only it holds.
  virtual TZipEntryTimes GetEntryTimes(int64_t pIndex) = 0;
  // The entry is a symbolic link whose target, read from its content, is a
  // folder of this archive (through other links too). A target outside the
  // archive, or content that cannot be read, is no folder.
  virtual bool LinkLeadsToFolder(int64_t pIndex) = 0;
  // The folders of the archive, built on first use; like the names, valid
  // while a use holds the archive open.
  virtual const TZipTree& GetTree() = 0;
  // The newest modification time of all entries below the folder pFolder of
  // GetTree (0 when there is none).
  virtual TTarnFileTime GetNewestDateBelow(int32_t pFolder) = 0;
  // The uncompressed content of the first entry called pName (an empty
  // name: the first entry that is no folder). The stream holds a use.
  virtual TZipFileStreamPtr GetEntryStream(const std::string& pName) = 0;
  // The same for the entry at pIndex.
  virtual TZipFileStreamPtr GetEntryStreamAt(int64_t pIndex) = 0;
};
using ITarnZipFilePtr = std::shared_ptr<ITarnZipFile>;

// An archive opened by libzip; defined with TTarnZipFile.
struct TOpenZipArchive;
// One open entry; defined with TTarnZipFile.
struct TOpenZipEntry;

class TTarnZipFile : public ITarnZipFile, public std::enable_shared_from_this<TTarnZipFile> {
 public:
  explicit TTarnZipFile(std::string pZipPath);
  ~TTarnZipFile() override;
  static std::shared_ptr<TTarnZipFile> Create(const std::string& pZipPath) {
    return std::make_shared<TTarnZipFile>(pZipPath);
  }

  void Dispose() override;
  void AcquireUse() override;
  void ReleaseUse() override;
  // Every operation below opens the archive first when it is not open.
  // They raise ETarnZipException (or EOSError for the file itself) when the
  // archive cannot be read, and for an index that is out of range.
  TZipEntryHeader GetEntryHeader(int64_t pIndex) override;
  std::string GetEntryName(int64_t pIndex) override;
  std::string GetEntryComment(int64_t pIndex) override;
  const std::vector<std::string>& GetEntryNames() override;
  std::string GetEntryListedName(int64_t pIndex) override;
  bool EntryNameLeadsOutside(int64_t pIndex) override;
  uint32_t GetEntryAttributes(int64_t pIndex) override;
  TZipEntryTimes GetEntryTimes(int64_t pIndex) override;
  bool LinkLeadsToFolder(int64_t pIndex) override;
  const TZipTree& GetTree() override;
  TTarnFileTime GetNewestDateBelow(int32_t pFolder) override;
  TZipFileStreamPtr GetEntryStream(const std::string& pName) override;
  TZipFileStreamPtr GetEntryStreamAt(int64_t pIndex) override;

  const std::string& ZipPath() const { return fZipPath; }
  int32_t UseCount() const { return fZipCounter.load(); }
  bool IsOpen();

  // Path helpers. The archive part of a path: up to and including the first
  // ".zip" (any case) that ends a component; the first three characters when
  // there is none.
  static std::string GetPathWithoutSubPath(const std::string& pPath);
  // The archive part names a ".zip" file that libzip reads as an archive.
  static bool IsPathValid(const std::string& pPath);
  // The archive part names a ".zip" file that exists as a regular file
  // (whether or not it is a valid archive).
  static bool IsArchiveFile(const std::string& pPath);
  // pPath unchanged when it ends in a slash or a backslash, else with "/".
  static std::string IncludeTrailingPathDelimiter(const std::string& pPath);
  // The folder inside the archive that pPath names, with forward slashes and
  // a trailing "/" ("docs/2020/"); empty for the archive itself.
  static std::string GetSubPathFromPath(const std::string& pPath);

 private:
  std::shared_ptr<TOpenZipArchive> Archive();
  void CheckIndex(const std::shared_ptr<TOpenZipArchive>& pArchive, int64_t pIndex);

  std::string fZipPath;
  std::atomic<int32_t> fZipCounter{0};
  std::mutex fLock;  // guards fZipFile
  std::shared_ptr<TOpenZipArchive> fZipFile;
};

// The uncompressed content of one entry. It holds a use of its archive from
// creation until Dispose (or destruction).
class TZipFileStream : public IHashInputStream, public IDisposable {
 public:
  TZipFileStream(ITarnZipFilePtr pTarnZipFile, std::unique_ptr<TOpenZipEntry> pStream);
  ~TZipFileStream() override;
  // Reads up to pLength bytes; fewer (0 too) at the end. Raises
  // ETarnZipException when the content cannot be read, does not inflate,
  // fails its CRC or ends at another length than the central directory says.
  int64_t Read(void* pBuffer, size_t pLength) override;
  // Writing into an archive is not supported: raises ENotSupportedException.
  int64_t Write(const void* pBuffer, size_t pLength);
  void Dispose() override;

 private:
  ITarnZipFilePtr fTarnZipFile;
  std::unique_ptr<TOpenZipEntry> fStream;
};
