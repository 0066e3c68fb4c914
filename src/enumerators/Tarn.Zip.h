// One zip archive, shared by every enumerator and entry stream that reads
// it: opened on first use, closed when the last use is given back. The
// archive is read with libzip, read-only, through the platform's file access.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "columns/Tarn.HashUtils.h"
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
  // The modification time: MS-DOS local date and time, as a UTC file time.
  TTarnFileTime LastModified = 0;
  uint32_t ExternalAttributes = 0;
  uint16_t CompressionMethod = 0;
  bool Encrypted = false;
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
  // The 32-bit external attributes; 0xFFFFFFFF is answered as 0x80000000.
  virtual uint32_t GetEntryAttributes(int64_t pIndex) = 0;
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
  uint32_t GetEntryAttributes(int64_t pIndex) override;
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
  // ETarnZipException when the content cannot be read or does not inflate.
  int64_t Read(void* pBuffer, size_t pLength) override;
  // Writing into an archive is not supported: raises ENotSupportedException.
  int64_t Write(const void* pBuffer, size_t pLength);
  void Dispose() override;

 private:
  ITarnZipFilePtr fTarnZipFile;
  std::unique_ptr<TOpenZipEntry> fStream;
};
