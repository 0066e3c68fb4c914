#include "columns/Tarn.HashUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Tarn.Platform.Hashing.h"

namespace {
constexpr uint8_t EMPTY_MD5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                   0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
constexpr uint8_t EMPTY_SHA256[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                      0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                      0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};

// Bumped once per view or chunk, so its cost does not grow with the files.
std::atomic<uint64_t> gBytesRead{0};

void CountBytesRead(size_t pLength) { gBytesRead.fetch_add(pLength, std::memory_order_relaxed); }

// One digest being computed into its caller's buffer.
struct TDigestTarget {
  THashType HashType;
  uint8_t* Hash;
  std::unique_ptr<THashComputation> Computation;
};

// The outcome of one reading of a file.
enum class TReading { rDone, rNoDigest, rChanged };

// Reads the file at pPath once and feeds every target: rChanged when the
// file's stamp moved meanwhile, rNoDigest when it has none.
TReading ReadFileOnce(const std::string& pPath, TDigestTarget* pTargets, size_t pCount, const TSeenFile& pSeen) {
  for (size_t i = 0; i < pCount; ++i)
    THashUtils::InitializeHash(pTargets[i].Hash, THashUtils::HashSize(pTargets[i].HashType));
  TOSError lError;
  std::unique_ptr<TMappedFileReader> lReader = TMappedFileReader::Open(pPath, lError, pSeen);
  if (!lReader) return TReading::rNoDigest;
  TFileStamp lBefore;
  const bool lStamped = lReader->OpenedStamp(lBefore);
  // The size the reader read up to is the one the stamp holds.
  if (lStamped && lBefore.Size != lReader->Size()) return TReading::rChanged;
  // Whether the content read is one version of the file.
  auto lUnchanged = [&] {
    TFileStamp lAfter;
    return !lStamped || (lReader->Stamp(lAfter) && lAfter == lBefore);
  };
  // Read to its end whatever its status says: a file of /proc says 0.
  const uint8_t* lData = nullptr;
  size_t lLength = 0;
  if (!lReader->NextView(lData, lLength, lError)) {
    if (lError) return TReading::rNoDigest;
    if (!lUnchanged()) return TReading::rChanged;
    for (size_t i = 0; i < pCount; ++i)
      std::memcpy(pTargets[i].Hash, THashUtils::GetEmptyHash(pTargets[i].HashType),
                  THashUtils::HashSize(pTargets[i].HashType));
    return TReading::rDone;
  }
  for (size_t i = 0; i < pCount; ++i) {
    pTargets[i].Computation = THashComputation::Create(THashUtils::HashTypeToAlgorithmID(pTargets[i].HashType));
    if (!pTargets[i].Computation) return TReading::rNoDigest;
  }
  do {
    CountBytesRead(lLength);
    for (size_t i = 0; i < pCount; ++i)
      if (!pTargets[i].Computation->Update(lData, lLength)) return TReading::rNoDigest;
  } while (lReader->NextView(lData, lLength, lError));
  if (lError) return TReading::rNoDigest;
  if (!lUnchanged()) return TReading::rChanged;
  // A file cut short while it was read has no digest: what was read is
  // neither its old content nor its new one. Where the system keeps a stamp,
  // the stamp says so (an attribute of /sys ends before the length its
  // status gives, and is whole); elsewhere the early end does.
  if (!lStamped && lReader->Truncated()) return TReading::rChanged;
  for (size_t i = 0; i < pCount; ++i) {
    size_t lSize = THashUtils::HashSize(pTargets[i].HashType);
    if (!pTargets[i].Computation->Finish(pTargets[i].Hash, lSize))
      THashUtils::InitializeHash(pTargets[i].Hash, lSize);
  }
  return TReading::rDone;
}

// The digests of the file at pPath. A file rewritten while it was read (or
// since the walk's status of it) is read once more, with a status of its
// own; rewritten again, it has no digest and says so.
void CalculateFile(const std::string& pPath, TDigestTarget* pTargets, size_t pCount, const TSeenFile& pSeen) {
  if (ReadFileOnce(pPath, pTargets, pCount, pSeen) != TReading::rChanged) return;
  for (size_t i = 0; i < pCount; ++i) pTargets[i].Computation.reset();
  TSeenFile lRegularOnly;
  lRegularOnly.Regular = pSeen.Regular;
  if (ReadFileOnce(pPath, pTargets, pCount, lRegularOnly) != TReading::rChanged) return;
  for (size_t i = 0; i < pCount; ++i)
    THashUtils::InitializeHash(pTargets[i].Hash, THashUtils::HashSize(pTargets[i].HashType));
  throw EFileChangedException(pPath);
}
}  // namespace

template <size_t N>
uint64_t THashRecord<N>::Part(size_t pIndex) const {
  uint64_t lPart = 0;
  std::memcpy(&lPart, HashByteArray.data() + pIndex * sizeof(lPart), sizeof(lPart));
  return lPart;
}

template <size_t N>
int THashRecord<N>::Compare(const THashRecord& pHash) const {
  return std::memcmp(HashByteArray.data(), pHash.HashByteArray.data(), N);
}

template <size_t N>
bool THashRecord<N>::IsInvalid() const {
  return THashUtils::InvalidHash(HashByteArray.data(), N);
}

template <size_t N>
std::string THashRecord<N>::ToString() const {
  return THashUtils::ToString(HashByteArray.data(), N);
}

template struct THashRecord<16>;
template struct THashRecord<32>;

namespace THashUtils {
size_t HashSize(THashType pHashType) {
  switch (pHashType) {
    case ht_md5: return 16;
    case ht_sha256: return 32;
    default: return 0;
  }
}

uint32_t HashTypeToAlgorithmID(THashType pHashType) {
  switch (pHashType) {
    case ht_md5: return 0x8003;
    case ht_sha256: return 0x800C;
    default: return 0;
  }
}

void InitializeHash(uint8_t* pHash, size_t pLength) { std::memset(pHash, 0xFF, pLength); }

bool InvalidHash(const uint8_t* pHash, size_t pLength) {
  return std::all_of(pHash, pHash + pLength, [](uint8_t pByte) { return pByte == 0xFF; });
}

const uint8_t* GetEmptyHash(THashType pHashType) {
  switch (pHashType) {
    case ht_md5: return EMPTY_MD5;
    case ht_sha256: return EMPTY_SHA256;
    default: throw EUnknownEnumException("Unknown hash type");
  }
}

std::string ToString(const uint8_t* pHash, size_t pLength) {
  if (InvalidHash(pHash, pLength)) return std::string();
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string lText(pLength * 2, '0');
  for (size_t i = 0; i < pLength; ++i) {
    lText[2 * i] = DIGITS[pHash[i] >> 4];
    lText[2 * i + 1] = DIGITS[pHash[i] & 0x0F];
  }
  return lText;
}

void Calculate(const std::string& pFilePath, THashType pHashType, uint8_t* pHash, const TSeenFile& pSeen) {
  if (pHashType == ht_unknown) throw EUnknownEnumException("Unknown hash type");
  TDigestTarget lTarget{pHashType, pHash, nullptr};
  CalculateFile(pFilePath, &lTarget, 1, pSeen);
}

void Calculate(const std::string& pFilePath, TMD5Hash& pMD5, TSHA256Hash& pSHA256, const TSeenFile& pSeen) {
  TDigestTarget lTargets[2] = {{ht_md5, pMD5.HashByteArray.data(), nullptr},
                               {ht_sha256, pSHA256.HashByteArray.data(), nullptr}};
  CalculateFile(pFilePath, lTargets, 2, pSeen);
}

namespace {
// The second digest of the last file read for a pair of columns.
struct TKeptDigest {
  std::mutex Lock;
  bool Pairing = false;
  std::string Path;
  THashType HashType = ht_unknown;
  std::string Text;
};

TKeptDigest& KeptDigest() {
  static TKeptDigest sKept;
  return sKept;
}
}  // namespace

void SetDigestPairing(bool pBothDigestsWanted) {
  TKeptDigest& lKept = KeptDigest();
  std::lock_guard<std::mutex> lLock(lKept.Lock);
  lKept.Pairing = pBothDigestsWanted;
  lKept.Path.clear();
  lKept.HashType = ht_unknown;
  lKept.Text.clear();
}

std::string FileDigestText(const std::string& pPath, THashType pHashType) {
  if (pHashType != ht_md5 && pHashType != ht_sha256) throw EUnknownEnumException("Unknown hash type");
  TKeptDigest& lKept = KeptDigest();
  std::unique_lock<std::mutex> lLock(lKept.Lock);
  if (!lKept.Pairing) {
    lLock.unlock();
    return pHashType == ht_md5 ? TMD5::Calculate(pPath) : TSHA256::Calculate(pPath);
  }
  if (lKept.HashType == pHashType && lKept.Path == pPath) {
    // Taken once: a later line for the same file reads it afresh.
    lKept.HashType = ht_unknown;
    lKept.Path.clear();
    return std::move(lKept.Text);
  }
  TMD5Hash lMD5;
  TSHA256Hash lSHA256;
  lKept.Path = pPath;
  lKept.HashType = pHashType == ht_md5 ? ht_sha256 : ht_md5;
  lKept.Text.clear();
  // A file that kept changing has neither digest: the other column is kept
  // empty, and the failure is this column's to report.
  Calculate(pPath, lMD5, lSHA256);
  lKept.Text = pHashType == ht_md5 ? lSHA256.ToString() : lMD5.ToString();
  return pHashType == ht_md5 ? lMD5.ToString() : lSHA256.ToString();
}

namespace {
// The digests of pStream into every target: the invalid digest for all
// when reading fails.
void CalculateStream(IHashInputStream* pStream, TDigestTarget* pTargets, size_t pCount, int64_t pReadLength) {
  for (size_t i = 0; i < pCount; ++i) InitializeHash(pTargets[i].Hash, HashSize(pTargets[i].HashType));
  if (pStream == nullptr) return;
  for (size_t i = 0; i < pCount; ++i) {
    pTargets[i].Computation = THashComputation::Create(HashTypeToAlgorithmID(pTargets[i].HashType));
    if (!pTargets[i].Computation) return;
  }
  // The thread's own, made once and never filled: an archive of many small
  // entries would otherwise pay for clearing a chunk at every entry.
  thread_local std::unique_ptr<uint8_t[]> tBuffer;
  if (!tBuffer) tBuffer.reset(new uint8_t[STREAM_CHUNK_SIZE]);
  int64_t lHashed = 0;
  for (;;) {
    if (pReadLength != 0 && lHashed >= pReadLength) break;
    size_t lWanted = STREAM_CHUNK_SIZE;
    if (pReadLength != 0) lWanted = static_cast<size_t>(std::min<int64_t>(lWanted, pReadLength - lHashed));
    int64_t lRead = pStream->Read(tBuffer.get(), lWanted);
    if (lRead < 0) return;
    CountBytesRead(static_cast<size_t>(lRead));
    for (size_t i = 0; i < pCount; ++i)
      if (lRead > 0 && !pTargets[i].Computation->Update(tBuffer.get(), static_cast<size_t>(lRead))) return;
    lHashed += lRead;
    if (static_cast<size_t>(lRead) < lWanted) break;
  }
  for (size_t i = 0; i < pCount; ++i) {
    const size_t lSize = HashSize(pTargets[i].HashType);
    if (!pTargets[i].Computation->Finish(pTargets[i].Hash, lSize)) InitializeHash(pTargets[i].Hash, lSize);
  }
}
}  // namespace

void Calculate(IHashInputStream* pStream, THashType pHashType, uint8_t* pHash, int64_t pReadLength) {
  if (pHashType == ht_unknown) throw EUnknownEnumException("Unknown hash type");
  TDigestTarget lTarget{pHashType, pHash, nullptr};
  CalculateStream(pStream, &lTarget, 1, pReadLength);
}

void Calculate(IHashInputStream* pStream, TMD5Hash& pMD5, TSHA256Hash& pSHA256) {
  TDigestTarget lTargets[2] = {{ht_md5, pMD5.HashByteArray.data(), nullptr},
                               {ht_sha256, pSHA256.HashByteArray.data(), nullptr}};
  CalculateStream(pStream, lTargets, 2, 0);
}

uint64_t BytesRead() { return gBytesRead.load(std::memory_order_relaxed); }
}  // namespace THashUtils

namespace TMD5 {
std::string Calculate(const std::string& pFilePath, bool /*pKeepLastAccessTime*/) {
  TMD5Hash lHash;
  THashUtils::Calculate(pFilePath, ht_md5, lHash.HashByteArray.data());
  return lHash.ToString();
}
void Calculate(IHashInputStream* pStream, TMD5Hash& pHash, int64_t pReadLength) {
  THashUtils::Calculate(pStream, ht_md5, pHash.HashByteArray.data(), pReadLength);
}
}  // namespace TMD5

namespace TSHA256 {
std::string Calculate(const std::string& pFilePath, bool /*pKeepLastAccessTime*/) {
  TSHA256Hash lHash;
  THashUtils::Calculate(pFilePath, ht_sha256, lHash.HashByteArray.data());
  return lHash.ToString();
}
void Calculate(IHashInputStream* pStream, TSHA256Hash& pHash, int64_t pReadLength) {
  THashUtils::Calculate(pStream, ht_sha256, pHash.HashByteArray.data(), pReadLength);
}
}  // namespace TSHA256
