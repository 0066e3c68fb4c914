/*
 * Checks the conversion of Unix seconds to file times at both ends of its range, and a mapped
 * reader whose file shrinks after it was opened. The first test compares a table of seconds with
 * expected ticks, where 0 means no date. The second depends on its order: write, open, truncate,
 * then ask for a view.
 */
#include <unistd.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "platform/Tarn.Platform.Files.h"
#include "platform/Tarn.Platform.Hashing.h"
#include "support/Tarn.TestSupport.h"

TEST(FileTimes, UnixTimesOutsideTheFileTimeRangeAreEmpty) {
  // The last second a file time can hold: 2^63 - 1 ticks after 1601.
  const int64_t LAST_SECOND = (INT64_MAX - static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME)) / 10000000;
  const int64_t FIRST_SECOND = -static_cast<int64_t>(UNIX_EPOCH_AS_FILETIME / 10000000);
  struct TCase {
    int64_t Seconds;
    uint32_t Nanoseconds;
    TTarnFileTime Expected;
  };
  // Nanoseconds become 100 ns ticks with the rest dropped: 123456789 gives 1234567. 922337203686
  // is the first second whose product with 10000000 exceeds INT64_MAX, even before the epoch is
  // added.
  const TCase CASES[] = {
      {0, 0, UNIX_EPOCH_AS_FILETIME},
      {1600000000, 123456789, 1600000000ULL * 10000000 + 1234567 + UNIX_EPOCH_AS_FILETIME},
      {LAST_SECOND, 0, static_cast<TTarnFileTime>(LAST_SECOND) * 10000000 + UNIX_EPOCH_AS_FILETIME},
      {LAST_SECOND + 1, 0, 0},
      {922337203686, 0, 0},  // what `touch -d @922337203686` stores
      {INT64_MAX, 999999999, 0},
      {FIRST_SECOND, 0, 0},  // 1601-01-01 itself is the empty date
      {FIRST_SECOND - 1, 0, 0},
      {INT64_MIN, 0, 0},
  };
  for (const TCase& lCase : CASES)
    EXPECT_EQ(UnixTimeToFileTime(lCase.Seconds, lCase.Nanoseconds), lCase.Expected) << lCase.Seconds;
}

TEST(FileReader, AFileTruncatedWhileItIsReadEndsEarlyInsteadOfCrashing) {
  TTempDir lDir;
  const std::string lPath = lDir / "shrinking.bin";
  // A mebibyte spans many pages, so cutting it to 10 bytes leaves whole pages past the end, which
  // a tiny file would not.
  WriteFile(lPath, std::string(1 << 20, 'x'));
  TOSError lError;
  auto lReader = TMappedFileReader::Open(lPath, lError);
  ASSERT_NE(lReader, nullptr);
  ASSERT_EQ(truncate(lPath.c_str(), 10), 0);
  const uint8_t* lData = nullptr;
  size_t lLength = 0;
  ASSERT_TRUE(lReader->NextView(lData, lLength, lError));
  // Touching every byte of a mapping past the new end would raise SIGBUS.
  size_t lCount = 0;
  for (size_t i = 0; i < lLength; ++i) lCount += lData[i] == 'x';
  EXPECT_EQ(lLength, 10u);
  EXPECT_EQ(lCount, 10u);
  EXPECT_TRUE(lReader->Truncated());
  EXPECT_FALSE(lReader->NextView(lData, lLength, lError));
}
