#include "formats/Tarn.Formats.VideoContainers.h"

#include <cstring>

#include <gtest/gtest.h>

#include "support/Tarn.VideoFixtures.h"

using namespace TVideoFixtures;

namespace {
// The bytes of a file, counting the reads made of them.
class TCountingSource : public IByteSource {
 public:
  explicit TCountingSource(const std::string& pBytes) : fBytes(pBytes) {}
  uint64_t Size() const override { return fBytes.size(); }
  bool ReadAt(uint64_t pOffset, void* pBuffer, size_t pLength) override {
    ++Reads;
    // The reader checks against the size itself; a read outside is a fault.
    EXPECT_LE(pOffset + pLength, fBytes.size());
    if (pOffset > fBytes.size() || pLength > fBytes.size() - pOffset) return false;
    std::memcpy(pBuffer, fBytes.data() + pOffset, pLength);
    return true;
  }
  int Reads = 0;

 private:
  const std::string& fBytes;
};

struct TCase {
  const char* Name;
  std::string Bytes;
  uint32_t Width, Height;
  uint64_t Duration;
};

std::vector<TCase> Cases() {
  return {
      {"mp4", Movie("isom", false, 1000, 65000, 320, 240), 320, 240, 650000000},
      // 64-bit times; 1001 units of 1/30000 s, one NTSC frame, cut to whole ticks.
      {"mov", Movie("qt  ", true, 30000, 1001, 1920, 1080), 1920, 1080, 333666},
      {"mkv", Matroska("matroska", Element(INFO, Float64(DURATION, 7000.5)), MatroskaTracks(1280, 720)), 1280, 720,
       70005000},
      // Units of 1 µs.
      {"webm",
       Matroska("webm", Element(INFO, Unsigned(TIMECODE_SCALE, 1000, 2) + Float32(DURATION, 2500000.0f)),
                MatroskaTracks(640, 360)),
       640, 360, 25000000},
      {"avi", Avi(40000, 100, 176, 144), 176, 144, 40000000},
  };
}
}  // namespace

TEST(VideoContainers, ReadsTheFrameSizeOfTheVideoTrackAndTheLength) {
  for (const TCase& lCase : Cases()) {
    SCOPED_TRACE(lCase.Name);
    TCountingSource lSource(lCase.Bytes);
    TVideoFormat lFormat;
    ASSERT_TRUE(ReadVideoFormat(lSource, lFormat));
    EXPECT_EQ(lFormat.FrameWidth, lCase.Width);
    EXPECT_EQ(lFormat.FrameHeight, lCase.Height);
    EXPECT_EQ(lFormat.Duration, lCase.Duration);
  }
}

// Every cut and every byte overwritten with 0x00, 0x7F, 0x80 and 0xFF: the
// walk reads only inside the file, ends, and gives no frame size it did not
// find whole.
TEST(VideoContainers, EveryCutAndEveryDamagedByteIsReadSafely) {
  for (const TCase& lCase : Cases()) {
    SCOPED_TRACE(lCase.Name);
    for (size_t lLength = 0; lLength < lCase.Bytes.size(); ++lLength) {
      std::string lCut = lCase.Bytes.substr(0, lLength);
      TCountingSource lSource(lCut);
      TVideoFormat lFormat;
      ReadVideoFormat(lSource, lFormat);
      if (lFormat.FrameWidth) {
        EXPECT_EQ(*lFormat.FrameWidth, lCase.Width) << "cut at " << lLength;
        EXPECT_EQ(lFormat.FrameHeight, lCase.Height) << "cut at " << lLength;
      }
    }
    for (size_t lAt = 0; lAt < lCase.Bytes.size(); ++lAt) {
      for (char lByte : {'\x00', '\x7F', '\x80', '\xFF'}) {
        std::string lDamaged = lCase.Bytes;
        lDamaged[lAt] = lByte;
        TCountingSource lSource(lDamaged);
        TVideoFormat lFormat;
        ReadVideoFormat(lSource, lFormat);
        EXPECT_LT(lSource.Reads, 1000) << "byte " << lAt;
      }
    }
  }
}

// A file that is nothing but empty boxes or elements before its headers is
// given up on, instead of being walked box by box to its end.
TEST(VideoContainers, AWalkThroughMillionsOfEmptyBoxesIsCutShort) {
  std::string lFill;
  lFill.reserve(8 * 1000000);
  for (int i = 0; i < 1000000; ++i) lFill += Box("free", std::string());
  std::string lMp4 = Box("ftyp", "isom") + lFill + Box("moov", MovieHeader(false, 1000, 1000));
  std::string lVoids;
  lVoids.reserve(2 * 1000000);
  for (int i = 0; i < 1000000; ++i) lVoids += std::string("\xEC\x80", 2);  // Void, size 0
  std::string lMkv = Element(EBML, std::string()) + Element(SEGMENT, lVoids + Element(INFO, Float64(DURATION, 5.0)));
  for (const std::string* lBytes : {&lMp4, &lMkv}) {
    TCountingSource lSource(*lBytes);
    TVideoFormat lFormat;
    EXPECT_FALSE(ReadVideoFormat(lSource, lFormat));
    EXPECT_LT(lSource.Reads, 100000);
  }
}
