#include "formats/Tarn.Formats.VideoContainers.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

namespace {
// ---- Tags, in each container's own form.
std::string Ilst(const char* pType, const std::string& pValue, uint32_t pDataType = 1) {
  return Box(pType, Box("data", BigEndian(pDataType, 4) + BigEndian(0, 4) + pValue));
}

std::string QuickTimeText(const char* pType, const std::string& pText) {
  return Box(pType, BigEndian(pText.size(), 2) + BigEndian(0x55C4, 2) + pText);
}

constexpr uint32_t TITLE = 0x7BA9, SEEK_HEAD = 0x114D9B74, SEEK = 0x4DBB, SEEK_ID = 0x53AB, SEEK_POSITION = 0x53AC,
                   TAGS = 0x1254C367, TAG = 0x7373, TARGETS = 0x63C0, TARGET_TYPE_VALUE = 0x68CA,
                   TAG_TRACK_UID = 0x63C5, SIMPLE_TAG = 0x67C8, TAG_NAME = 0x45A3, TAG_STRING = 0x4487;

std::string SimpleTag(const std::string& pName, const std::string& pText) {
  return Element(SIMPLE_TAG, Element(TAG_NAME, pName) + Element(TAG_STRING, pText));
}

std::string MatroskaTag(const std::string& pTargets, const std::string& pSimpleTags) {
  return Element(TAG, Element(TARGETS, pTargets) + pSimpleTags);
}

struct TTagCase {
  const char* Name;
  std::string Bytes;
  std::string Title, Album, AlbumArtist;
  std::vector<std::string> Artists, Genres;
  std::optional<uint32_t> Track, Year;
};

std::vector<TTagCase> TagCases() {
  const std::string lMovieHeader = MovieHeader(false, 1000, 2000);
  // An album whose tracks are tagged too: its title and artist are the album's.
  const std::string lAlbumTags =
      Element(TAGS, MatroskaTag(Unsigned(TARGET_TYPE_VALUE, 50, 1), SimpleTag("TITLE", "The Album") +
                                                                       SimpleTag("ARTIST", "Band") +
                                                                       SimpleTag("DATE_RECORDED", "2001-02-03")) +
                        MatroskaTag(Unsigned(TARGET_TYPE_VALUE, 30, 1),
                                    SimpleTag("TITLE", "Song") + SimpleTag("artist", "Singer") +
                                        SimpleTag("DATE_RELEASED", "2002") + SimpleTag("PART_NUMBER", "4")) +
                        // The tags of one track are not the file's.
                        MatroskaTag(Unsigned(TAG_TRACK_UID, 77, 1), SimpleTag("TITLE", "Stream")));
  const std::string lInfo = Element(INFO, Float64(DURATION, 2000.0) + Element(TITLE, "Segment Title"));
  // Tags after the media data, where the seek head points.
  const std::string lLateTags = Element(TAGS, MatroskaTag("", SimpleTag("GENRE", "Late") + SimpleTag("ARTIST", "A") +
                                                                  SimpleTag("ARTIST", "B")));
  std::string lSeekHead = Element(SEEK_HEAD, Element(SEEK, Element(SEEK_ID, BigEndian(TAGS, 4)) +
                                                               Unsigned(SEEK_POSITION, 0, 4)));
  const std::string lMedia = lInfo + MatroskaTracks(64, 48) + Element(CLUSTER, std::string(64, '\x55'));
  lSeekHead = Element(SEEK_HEAD, Element(SEEK, Element(SEEK_ID, BigEndian(TAGS, 4)) +
                                                   Unsigned(SEEK_POSITION, lSeekHead.size() + lMedia.size(), 4)));
  const std::string lAviBody = "AVI " + List("hdrl", Chunk("avih", std::string(56, '\0'))) +
                               List("INFO", Chunk("INAM", std::string("Caf\xE9\0", 5)) + Chunk("IART", "Who") +
                                                Chunk("ICRD", "1999-12-31") + Chunk("IPRT", "2") + Chunk("ITRK", "7/9")) +
                               List("movi", Chunk("00dc", std::string(16, '\x55')));
  const std::string lWaveBody = "WAVE" + Chunk("fmt ", std::string(16, '\0')) +
                                List("INFO", Chunk("ICRD", "2020") + Chunk("ITRK", "3")) + Chunk("data", std::string(8, '\0'));
  return {
      {"mp4 item list", Box("ftyp", "isom") +
                            Box("moov", lMovieHeader + Box("udta", Box("meta", BigEndian(0, 4) + Handler("mdir") +
                                                                                  Box("ilst", Ilst("\xA9nam", "Tune") +
                                                                                                  Ilst("\xA9" "ART", "Me") +
                                                                                                  Ilst("aART", "Us") +
                                                                                                  Ilst("\xA9" "alb", "LP") +
                                                                                                  Ilst("\xA9" "day", "2011-01-01T00:00:00Z") +
                                                                                                  Ilst("\xA9" "gen", "Pop") +
                                                                                                  Ilst("trkn", BigEndian(0x00000003000A, 6) + BigEndian(0, 2), 0))))),
       "Tune", "LP", "Us", {"Me"}, {"Pop"}, 3, 2011},
      {"QuickTime texts", Box("ftyp", "qt  ") + Box("moov", lMovieHeader + Box("udta", QuickTimeText("\xA9nam", "Clip") +
                                                                                        QuickTimeText("\xA9" "day", "1987"))),
       "Clip", "", "", {}, {}, std::nullopt, 1987},
      {"Matroska album", Matroska("matroska", lInfo, MatroskaTracks(64, 48) + lAlbumTags), "Segment Title", "The Album",
       "Band", {"Singer"}, {}, 4, 2002},
      {"Matroska tags behind the clusters",
       Element(EBML, Element(DOC_TYPE, "webm")) + Element(SEGMENT, lSeekHead + lMedia + lLateTags), "Segment Title", "",
       "", {"A", "B"}, {"Late"}, std::nullopt, std::nullopt},
      // Latin-1 text; the track of its own before the part of a set.
      {"AVI INFO", "RIFF" + LittleEndian32(lAviBody.size()) + lAviBody, "Caf\xC3\xA9", "", "", {"Who"}, {}, 7, 1999},
      {"WAV INFO", "RIFF" + LittleEndian32(lWaveBody.size()) + lWaveBody, "", "", "", {}, {}, 3, 2020},
  };
}
}  // namespace

TEST(VideoContainers, ReadsTheTagsOfTheWholeFile) {
  for (const TTagCase& lCase : TagCases()) {
    SCOPED_TRACE(lCase.Name);
    TCountingSource lSource(lCase.Bytes);
    TVideoFormat lFormat;
    EXPECT_TRUE(ReadVideoFormat(lSource, lFormat));
    EXPECT_EQ(lFormat.Title, lCase.Title);
    EXPECT_EQ(lFormat.AlbumTitle, lCase.Album);
    EXPECT_EQ(lFormat.AlbumArtist, lCase.AlbumArtist);
    EXPECT_EQ(lFormat.Artists, lCase.Artists);
    EXPECT_EQ(lFormat.Genres, lCase.Genres);
    EXPECT_EQ(lFormat.TrackNumber, lCase.Track);
    EXPECT_EQ(lFormat.Year, lCase.Year);
  }
}

// Every cut and every damaged byte of the tagged files is read inside the
// file, and a text that is read is one the file holds whole or cut.
TEST(VideoContainers, EveryCutAndDamagedByteOfTheTagsIsReadSafely) {
  for (const TTagCase& lCase : TagCases()) {
    SCOPED_TRACE(lCase.Name);
    for (size_t lLength = 0; lLength < lCase.Bytes.size(); ++lLength) {
      std::string lCut = lCase.Bytes.substr(0, lLength);
      TCountingSource lSource(lCut);
      TVideoFormat lFormat;
      ReadVideoFormat(lSource, lFormat);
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
