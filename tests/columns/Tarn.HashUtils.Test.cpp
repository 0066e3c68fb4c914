// Digests of fixture files and streams against published and precomputed
// values (the patterned contents' digests were computed with another
// implementation).
#include "columns/Tarn.HashUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/Tarn.TestSupport.h"

namespace {
// The boundary cases below rely on this being the size of one view in the hashing code. If that
// size changes, this must follow, and the digests must be computed again.
constexpr size_t MIB32 = 32 * 1024 * 1024;
// Empty input has a real digest. It must not be confused with an invalid hash, whose text is
// empty.
const std::string EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// pLength bytes of a pattern that differs from view to view.
std::string Pattern(size_t pLength) {
  std::string lData(pLength, '\0');
  // The first term repeats every 256 bytes, and the second changes every 8192: byte 0 is 0, byte 1
  // is 131, and byte 8192 is 1. The expected digests depend on this exact formula.
  for (size_t i = 0; i < pLength; ++i) lData[i] = static_cast<char>(((i * 131) ^ (i >> 13)) & 0xFF);
  return lData;
}

// A stream over a text that hands out at most pMaxRead bytes per read and
// fails (negative) once pFailAfter bytes have been read.
class TTextStream : public IHashInputStream {
 public:
  // Both limits default to SIZE_MAX, which means full reads and no failure.
  TTextStream(std::string pText, size_t pMaxRead = SIZE_MAX, size_t pFailAfter = SIZE_MAX)
      : fText(std::move(pText)), fMaxRead(pMaxRead), fFailAfter(pFailAfter) {}
  int64_t Read(void* pBuffer, size_t pLength) override {
    // The limit is tested only when a read begins, so one read may run past it and the next one
    // fails. A failed read is not counted in Reads.
    if (fPosition >= fFailAfter) return -1;
    // The position never passes the end of the text, so the subtraction cannot wrap. At the end
    // the count is 0, the usual sign that nothing is left.
    size_t lCount = std::min({pLength, fMaxRead, fText.size() - fPosition});
    std::memcpy(pBuffer, fText.data() + fPosition, lCount);
    fPosition += lCount;
    ++Reads;
    return static_cast<int64_t>(lCount);
  }
  int Reads = 0;

 private:
  std::string fText;
  size_t fMaxRead, fFailAfter, fPosition = 0;
};
}  // namespace

TEST(HashUtils, FileDigestsMatchKnownValuesAcrossViewBoundaries) {
  struct TCase {
    const char* Name;
    std::string Content;
    std::string MD5, SHA256;
  };
  const TCase CASES[] = {
      {"empty", "", EMPTY_MD5, EMPTY_SHA256},
      {"one byte", "a", "0cc175b9c0f1b6a831c399e269772661",
       "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
      {"exactly one view", Pattern(MIB32), "470d0eca09865e59e1ce27b0480b48a1",
       "32b8762a3e42ad1387db908f6ae4a4b66b0976ba844683f942bd737f3f73784e"},
      {"one byte into the second view", Pattern(MIB32 + 1), "8ca144113c85966261d4c0af3241ee01",
       "d66a3ab15a165382263ba2bc67c881188a9abcbe91b5a765fe33693607224385"},
  };
  TTempDir lDir;
  for (const TCase& lCase : CASES) {
    // Every case rewrites the same file, so a digest remembered by path from the case before would
    // show up as a mismatch.
    std::string lPath = lDir / "f";
    WriteFile(lPath, lCase.Content);
    EXPECT_EQ(TMD5::Calculate(lPath), lCase.MD5) << lCase.Name;
    EXPECT_EQ(TSHA256::Calculate(lPath), lCase.SHA256) << lCase.Name;
    // Both in one reading give the same.
    TMD5Hash lMD5;
    TSHA256Hash lSHA256;
    // One call fills both records, and they must agree with the two separate calculations above.
    THashUtils::Calculate(lPath, lMD5, lSHA256);
    EXPECT_EQ(lMD5.ToString(), lCase.MD5) << lCase.Name;
    EXPECT_EQ(lSHA256.ToString(), lCase.SHA256) << lCase.Name;
  }
}

TEST(HashUtils, WhatCannotBeReadHasNoDigest) {
  TTempDir lDir;
  MakeDirs(lDir / "folder");
  // A folder exists but has no content to hash, so it is treated like a missing file: no
  // exception, just an empty text or invalid records.
  for (const std::string& lPath : {lDir / "missing", lDir / "folder"}) {
    EXPECT_EQ(TMD5::Calculate(lPath), "") << lPath;
    TMD5Hash lMD5;
    TSHA256Hash lSHA256;
    THashUtils::Calculate(lPath, lMD5, lSHA256);
    EXPECT_TRUE(lMD5.IsInvalid());
    EXPECT_TRUE(lSHA256.IsInvalid());
  }
}

TEST(HashUtils, StreamDigestsReadInChunksUpToTheLimit) {
  const std::string DATA = Pattern(10000000);
  struct TCase {
    const char* Name;
    size_t MaxRead;
    // Zero means no limit, so the whole stream is read. Any other value here is the number of
    // bytes to hash.
    int64_t ReadLength;
    std::string MD5;
  };
  const TCase CASES[] = {
      // Several chunks, the last one short.
      {"whole", SIZE_MAX, 0, "a92d9312a8d0dce3bce5d68026fb2459"},
      {"limited", SIZE_MAX, 5000000, "ff318d8354137219a5141192d87ae45e"},
      // A short read ends the stream.
      {"short read", 1000, 0, "0cc175b9c0f1b6a831c399e269772661"},
  };
  for (const TCase& lCase : CASES) {
    // The short-read case swaps in a one-byte text, recognised by its limit of 1000. Its expected
    // digest is therefore that of "a".
    std::string lData = lCase.MaxRead == 1000 ? std::string("a") : DATA;
    TTextStream lStream(lData, lCase.MaxRead);
    TMD5Hash lHash;
    // In the limited case only the first 5000000 of the 10000000 bytes may enter the digest,
    // although the stream could deliver more.
    TMD5::Calculate(&lStream, lHash, lCase.ReadLength);
    EXPECT_EQ(lHash.ToString(), lCase.MD5) << lCase.Name;
  }
  TTextStream lStream(DATA);
  TSHA256Hash lSHA256;
  TSHA256::Calculate(&lStream, lSHA256);
  EXPECT_EQ(lSHA256.ToString(), "8f61fcee33c16a08a103d2ff3bf6f6b1dda01a72424a0aa453fa0c3980a70d39");
  // One read a chunk: the short last one ends the stream.
  const size_t lChunk = THashUtils::STREAM_CHUNK_SIZE;
  // The division rounds up: with a chunk of 4000000 bytes, 10000000 bytes would take 3 reads. It
  // counts on the data not being an exact multiple of the chunk, as otherwise no short read would
  // mark the end.
  EXPECT_EQ(lStream.Reads, static_cast<int>((DATA.size() + lChunk - 1) / lChunk));

  TTextStream lEmpty("");
  // The first chunk is delivered and the second read fails, so part of the data has already been
  // hashed when the error comes.
  TTextStream lFailing(DATA, SIZE_MAX, THashUtils::STREAM_CHUNK_SIZE);
  TMD5Hash lHash;
  TMD5::Calculate(&lEmpty, lHash);
  EXPECT_EQ(lHash.ToString(), EMPTY_MD5);
  // The record still holds the valid digest of the empty stream, so the failing call has to
  // overwrite it. A partial digest must not be handed out either.
  TMD5::Calculate(&lFailing, lHash);
  EXPECT_TRUE(lHash.IsInvalid());
  EXPECT_EQ(lHash.ToString(), "");
  // Zeros make the record a valid digest again, so the next check proves that a null stream
  // actively sets it to invalid.
  lHash.HashByteArray.fill(0);
  TMD5::Calculate(nullptr, lHash);
  EXPECT_TRUE(lHash.IsInvalid());
}

TEST(HashUtils, RecordsCompareAndKnowTheEmptyDigests) {
  // The second argument is the digest's length in bytes: 16 for MD5 and 32 for SHA-256.
  EXPECT_EQ(THashUtils::ToString(THashUtils::GetEmptyHash(ht_md5), 16), EMPTY_MD5);
  EXPECT_EQ(THashUtils::ToString(THashUtils::GetEmptyHash(ht_sha256), 32), EMPTY_SHA256);
  EXPECT_THROW(THashUtils::GetEmptyHash(ht_unknown), EUnknownEnumException);
  EXPECT_EQ(THashUtils::HashTypeToAlgorithmID(ht_md5), 0x8003u);
  EXPECT_EQ(THashUtils::HashTypeToAlgorithmID(ht_sha256), 0x800Cu);

  TMD5Hash lLow, lHigh;
  lLow.HashByteArray.fill(0);
  // The only set byte is the last one here and the first one in the other record. Comparison must
  // therefore start at byte 0, as going from the end would reverse the order.
  lLow.HashByteArray[15] = 1;
  lHigh.HashByteArray.fill(0);
  lHigh.HashByteArray[0] = 1;
  EXPECT_LT(lLow.Compare(lHigh), 0);
  EXPECT_GT(lHigh.Compare(lLow), 0);
  EXPECT_FALSE(lLow.Equals(lHigh));
  lHigh.Assign(lLow);
  EXPECT_TRUE(lHigh.Equals(lLow));
  EXPECT_EQ(lLow.ToString(), "00000000000000000000000000000001");
  EXPECT_EQ(lLow.HashValueHigh(), 0u);
  // Only "not zero" is checked, which leaves open how the bytes are ordered inside the number.
  EXPECT_NE(lLow.HashValueLow(), 0u);
  // One byte short of invalid is a digest.
  TSHA256Hash lAlmost;
  // A new record starts out invalid. Changing a single byte is enough to make it a digest, so the
  // check for invalid has to look at all bytes.
  lAlmost.HashByteArray[31] = 0xFE;
  EXPECT_FALSE(lAlmost.IsInvalid());
  EXPECT_EQ(lAlmost.ToString().size(), 64u);
}

TEST(HashUtils, PairedColumnsReadTheFileOnceAndKeepTheOtherDigestForOneRequest) {
  const std::string A_MD5 = "0cc175b9c0f1b6a831c399e269772661";
  const std::string A_SHA256 = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
  const std::string B_MD5 = "92eb5ffee6ae2fec3ad71c777531578f";
  const std::string B_SHA256 = "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d";
  TTempDir lDir;
  const std::string lFirst = lDir / "first", lSecond = lDir / "second";
  // Each step asks one digest after optionally rewriting the first file with
  // "a" or "b"; a kept digest shows the content the file had when it was read.
  struct TStep {
    // A null pointer leaves the file as the previous step left it.
    const char* Rewrite;
    const std::string* Path;
    THashType HashType;
    std::string Expected;
  };
  struct TCase {
    const char* Name;
    bool Pairing;
    std::vector<TStep> Steps;
  };
  // In the first case, asking for MD5 reads "a" and keeps its SHA-256. The file then becomes "b",
  // but the next request still gets the kept digest of "a", which uses it up. The third request
  // has to read the file and sees "b".
  const TCase CASES[] = {
      {"the second column of a line takes the first's reading",
       true,
       {{"a", &lFirst, ht_md5, A_MD5}, {"b", &lFirst, ht_sha256, A_SHA256}, {nullptr, &lFirst, ht_sha256, B_SHA256}}},
      {"either column may come first",
       true,
       {{"a", &lFirst, ht_sha256, A_SHA256}, {"b", &lFirst, ht_md5, A_MD5}, {nullptr, &lFirst, ht_md5, B_MD5}}},
      {"another file drops what was kept",
       true,
       {{"a", &lFirst, ht_md5, A_MD5}, {nullptr, &lSecond, ht_md5, B_MD5}, {"b", &lFirst, ht_sha256, B_SHA256}}},
      {"the same digest again is read afresh",
       true,
       {{"a", &lFirst, ht_md5, A_MD5}, {"b", &lFirst, ht_md5, B_MD5}, {nullptr, &lFirst, ht_sha256, B_SHA256}}},
      {"without pairing nothing is kept",
       false,
       {{"a", &lFirst, ht_md5, A_MD5}, {"b", &lFirst, ht_sha256, B_SHA256}}},
  };
  for (const TCase& lCase : CASES) {
    WriteFile(lSecond, "b");
    // The kept digest outlives a case, so this call must drop it even when pairing stays on. The
    // third case ends with the MD5 of "b" kept for the first file, and the fourth starts by asking
    // that file's MD5 after writing "a".
    THashUtils::SetDigestPairing(lCase.Pairing);
    for (const TStep& lStep : lCase.Steps) {
      if (lStep.Rewrite) WriteFile(lFirst, lStep.Rewrite);
      EXPECT_EQ(THashUtils::FileDigestText(*lStep.Path, lStep.HashType), lStep.Expected) << lCase.Name;
    }
  }
  // Turning pairing off drops what was kept.
  THashUtils::SetDigestPairing(true);
  WriteFile(lFirst, "a");
  EXPECT_EQ(THashUtils::FileDigestText(lFirst, ht_md5), A_MD5);
  WriteFile(lFirst, "b");
  THashUtils::SetDigestPairing(false);
  EXPECT_EQ(THashUtils::FileDigestText(lFirst, ht_sha256), B_SHA256);
  // A file without a digest gives empty fields for both columns.
  THashUtils::SetDigestPairing(true);
  EXPECT_EQ(THashUtils::FileDigestText(lDir / "missing", ht_md5), "");
  EXPECT_EQ(THashUtils::FileDigestText(lDir / "missing", ht_sha256), "");
  // The setting is shared state that outlasts this test, so it is left switched off.
  THashUtils::SetDigestPairing(false);
}
