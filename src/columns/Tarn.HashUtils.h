// MD5 and SHA-256 digests of file contents and of streams, the digest
// records and their text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Tarn.Exceptions.h"
#include "platform/Tarn.Platform.Hashing.h"

enum THashType : uint8_t { ht_unknown = 0, ht_md5 = 1, ht_sha256 = 2 };

// Raised when feeding data to the digest provider faults.
TARN_EXCEPTION_CLASS(ETarnCryptHashException, EOSError);

// Raised when a file changed while it was read for its digest, and changed
// again while it was read once more: the bytes read belong to no one version
// of the file. The code is 32 (the file is in use by another process).
class EFileChangedException : public EOSError {
 public:
  explicit EFileChangedException(const std::string& pPath)
      : EOSError(TOwnText{}, 32, "The file changed while it was read, twice Path: " + pPath) {}
  std::string ClassName() const override { return "EFileChangedException"; }
};

// A readable stream of an item's content.
class IHashInputStream {
 public:
  virtual ~IHashInputStream() = default;
  // Reads up to pLength bytes into pBuffer: the number read, fewer than asked
  // (0 too) at the end of the stream, negative on failure.
  virtual int64_t Read(void* pBuffer, size_t pLength) = 0;
};

// A digest of N bytes. Every byte 0xFF is the invalid digest: no digest.
template <size_t N>
struct THashRecord {
  std::array<uint8_t, N> HashByteArray;

  THashRecord() { HashByteArray.fill(0xFF); }
  // The 64-bit part pIndex of the bytes, in the machine's order.
  uint64_t Part(size_t pIndex) const;
  bool Equals(const THashRecord& pHash) const { return HashByteArray == pHash.HashByteArray; }
  // Negative, 0 or positive as the bytes compare, first byte first.
  int Compare(const THashRecord& pHash) const;
  bool IsInvalid() const;
  std::string ToString() const;
  void AssignTo(THashRecord& pHash) const { pHash.HashByteArray = HashByteArray; }
  void Assign(const THashRecord& pHash) { HashByteArray = pHash.HashByteArray; }
};

struct TMD5Hash : THashRecord<16> {
  uint64_t HashValueHigh() const { return Part(0); }
  uint64_t HashValueLow() const { return Part(1); }
};

struct TSHA256Hash : THashRecord<32> {
  uint64_t HashValueHigh1() const { return Part(0); }
  uint64_t HashValueLow1() const { return Part(1); }
  uint64_t HashValueHigh2() const { return Part(2); }
  uint64_t HashValueLow2() const { return Part(3); }
};

namespace THashUtils {
constexpr size_t STREAM_CHUNK_SIZE = 256 * 1024;

// The digest's size in bytes: 16, 32; 0 for ht_unknown.
size_t HashSize(THashType pHashType);
// The provider's algorithm identifier: 0x8003, 0x800C; 0 for ht_unknown.
uint32_t HashTypeToAlgorithmID(THashType pHashType);
// Fills pHash with the invalid digest.
void InitializeHash(uint8_t* pHash, size_t pLength);
// True when every byte is 0xFF.
bool InvalidHash(const uint8_t* pHash, size_t pLength);
// The digest of empty input; raises EUnknownEnumException for ht_unknown.
const uint8_t* GetEmptyHash(THashType pHashType);
// Lower-case hexadecimal text of the bytes; empty for the invalid digest.
std::string ToString(const uint8_t* pHash, size_t pLength);

// The digest of the file at pPath into pHash (HashSize(pHashType) bytes);
// the invalid digest when it cannot be computed. When the file's change
// time, last-write time or size moved while it was read, it is read once
// more; when they moved again, EFileChangedException is raised. Raises
// ETarnCryptHashException when the provider faults while reading.
// pSeen: what a walk's status said of the item (see TSeenFile); the file is
// read again without it where it changed since.
void Calculate(const std::string& pFilePath, THashType pHashType, uint8_t* pHash, const TSeenFile& pSeen = {});
// Both digests of the file at pPath in one reading.
void Calculate(const std::string& pFilePath, TMD5Hash& pMD5, TSHA256Hash& pSHA256, const TSeenFile& pSeen = {});
// The digest text (lower-case hex; empty when it cannot be computed) of the
// file at pPath for one digest column; raises EFileChangedException as
// Calculate does. While pairing is on, the file is read
// once for both digests and the one not asked for is kept, keyed by the
// path, until the other column of the same line asks for it; any other
// request drops it.
std::string FileDigestText(const std::string& pPath, THashType pHashType);
// Pairing is for a listing whose lines hold both digest columns. Turning it
// on or off drops what is kept.
void SetDigestPairing(bool pBothDigestsWanted);
// The digest of pStream (nullptr gives the invalid digest), read in chunks
// of STREAM_CHUNK_SIZE into a buffer the thread keeps; pReadLength, when not
// 0, stops after that many bytes have been hashed.
void Calculate(IHashInputStream* pStream, THashType pHashType, uint8_t* pHash, int64_t pReadLength);
// Both digests of pStream in one reading.
void Calculate(IHashInputStream* pStream, TMD5Hash& pMD5, TSHA256Hash& pSHA256);
// How many bytes of content have been read for digests in this process so
// far, by every thread (a file read once for two digests counts once).
uint64_t BytesRead();
}  // namespace THashUtils

namespace TMD5 {
// The digest text of the file at pFilePath; empty when it cannot be
// computed. Access times are kept whatever pKeepLastAccessTime says.
std::string Calculate(const std::string& pFilePath, bool pKeepLastAccessTime = true);
void Calculate(IHashInputStream* pStream, TMD5Hash& pHash, int64_t pReadLength = 0);
}  // namespace TMD5

namespace TSHA256 {
std::string Calculate(const std::string& pFilePath, bool pKeepLastAccessTime = true);
void Calculate(IHashInputStream* pStream, TSHA256Hash& pHash, int64_t pReadLength = 0);
}  // namespace TSHA256
