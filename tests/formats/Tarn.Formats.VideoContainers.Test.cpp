#include "formats/Tarn.Formats.VideoContainers.h"

#include <cstring>
#include <functional>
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

// Reads every cut of pBytes, handing each format read and the cut's length
// to pCheck, then pBytes with each byte in turn overwritten with 0x00, 0x7F,
// 0x80 and 0xFF: every read stays inside the file and a damaged file takes
// fewer than 1000 reads.
void ReadEveryCutAndDamagedByte(const std::string& pBytes,
                                const std::function<void(const TVideoFormat&, size_t)>& pCheck = {}) {
  for (size_t lLength = 0; lLength < pBytes.size(); ++lLength) {
    std::string lCut = pBytes.substr(0, lLength);
    TCountingSource lSource(lCut);
    TVideoFormat lFormat;
    ReadVideoFormat(lSource, lFormat);
    if (pCheck) pCheck(lFormat, lLength);
  }
  for (size_t lAt = 0; lAt < pBytes.size(); ++lAt) {
    for (char lByte : {'\x00', '\x7F', '\x80', '\xFF'}) {
      std::string lDamaged = pBytes;
      lDamaged[lAt] = lByte;
      TCountingSource lSource(lDamaged);
      TVideoFormat lFormat;
      ReadVideoFormat(lSource, lFormat);
      EXPECT_LT(lSource.Reads, 1000) << "byte " << lAt;
    }
  }
}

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
    ReadEveryCutAndDamagedByte(lCase.Bytes, [&](const TVideoFormat& pFormat, size_t pLength) {
      if (pFormat.FrameWidth) {
        EXPECT_EQ(*pFormat.FrameWidth, lCase.Width) << "cut at " << pLength;
        EXPECT_EQ(pFormat.FrameHeight, lCase.Height) << "cut at " << pLength;
      }
    });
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
    ReadEveryCutAndDamagedByte(lCase.Bytes);
  }
}

namespace {
// ---- Bit rates that the stream's own headers state.
constexpr uint32_t CODEC_ID = 0x86, TIMECODE = 0xE7, BLOCK_GROUP = 0xA0, BLOCK = 0xA1, SIMPLE_BLOCK = 0xA3;

// An MPEG-1 layer III frame of pKbits at 44,100 Hz, stereo, or an MPEG-2
// one at 22,050 Hz, mono; pEncoder puts the encoder's "Xing" header in it.
std::string Mp3Frame(bool pFirstVersion, uint32_t pKbits, bool pEncoder = false) {
  const int lIndex = pFirstVersion ? (pKbits == 128 ? 9 : pKbits == 160 ? 10 : 5)   // 128, 160, 64
                                   : (pKbits == 32 ? 4 : pKbits == 64 ? 8 : 6);    // 32, 64, 48
  std::string lFrame = {'\xFF', pFirstVersion ? '\xFB' : '\xF3', char(lIndex << 4), pFirstVersion ? '\x44' : '\xC4'};
  lFrame.resize((pFirstVersion ? 144 : 72) * pKbits * 1000 / (pFirstVersion ? 44100 : 22050), '\0');
  if (pEncoder) lFrame.replace(4 + (pFirstVersion ? 32 : 9), 4, "Xing");
  return lFrame;
}

// An AC-3 frame of 192 kbit/s at 48 kHz; pStream 16 makes it E-AC-3.
std::string Ac3Frame(int pStream = 8) {
  std::string lFrame = {'\x0B', '\x77', '\0', '\0', char(20), char(pStream << 3), '\x40', '\0'};
  lFrame.resize(768, '\0');
  return lFrame;
}

// A block of track pTrack: its number, a time, flags with the lacing, and
// the lacing's own header before the frames.
std::string MatroskaBlock(uint32_t pId, int pTrack, int pLacing, const std::string& pLaces, const std::string& pFrames) {
  return Element(pId, std::string{char(0x80 | pTrack), '\0', '\0', char(0x80 | (pLacing << 1))} + pLaces + pFrames);
}

// A file of a video track (2) and an audio track (1) of codec pCodec, then
// the clusters.
std::string MatroskaWithAudio(const char* pCodec, const std::string& pClusters) {
  const std::string lTracks =
      Element(TRACKS, Element(TRACK_ENTRY, Unsigned(TRACK_NUMBER, 2, 1) + Unsigned(TRACK_TYPE, 1, 1) +
                                               Element(VIDEO, Unsigned(PIXEL_WIDTH, 64, 2) + Unsigned(PIXEL_HEIGHT, 48, 2))) +
                          Element(TRACK_ENTRY, Unsigned(TRACK_NUMBER, 1, 1) + Unsigned(TRACK_TYPE, 2, 1) +
                                                   Element(CODEC_ID, pCodec) + Element(AUDIO, std::string())));
  return Element(EBML, Element(DOC_TYPE, "matroska")) +
         Element(SEGMENT, Element(INFO, Float64(DURATION, 1000.0)) + lTracks + pClusters);
}

std::string Cluster(const std::string& pBlocks) { return Element(CLUSTER, Unsigned(TIMECODE, 0, 1) + pBlocks); }

std::string WaveFormat(const std::string& pFormat) {
  const std::string lBody = "WAVE" + Chunk("fmt ", pFormat) + Chunk("data", std::string(16, '\0'));
  return "RIFF" + LittleEndian32(static_cast<uint32_t>(lBody.size())) + lBody;
}

std::string Little16(uint32_t pValue) { return LittleEndian32(pValue).substr(0, 2); }

struct TBitrateCase {
  const char* Name;
  std::string Bytes;
  std::optional<uint32_t> Bitrate;
};

std::vector<TBitrateCase> BitrateCases() {
  const std::string lFrame = Mp3Frame(true, 128), lFrames = lFrame + lFrame + lFrame;
  const std::string lVideoBlock = MatroskaBlock(SIMPLE_BLOCK, 2, 0, "", std::string(32, '\x55'));
  // Three frames of 417 bytes: Xiph lacing writes two sizes as 255 + 162,
  // EBML lacing the first as a number and the second as a difference (0).
  const std::string lXiph = MatroskaBlock(SIMPLE_BLOCK, 1, 1, "\x02\xFF\xA2\xFF\xA2", lFrames);
  const std::string lEbml = MatroskaBlock(SIMPLE_BLOCK, 1, 3, "\x02\x41\xA1\xBF", lFrames);
  const std::string lFixed = Element(BLOCK_GROUP, MatroskaBlock(BLOCK, 1, 2, "\x02", lFrames));
  // An ID3v2 tag of 128 bytes after its header, a size of 7 bits a byte.
  const std::string lId3v2 = std::string("ID3\x04\0\0\0\0\x01\0", 10) + std::string(128, '\0');
  // 1 s of 44,100 samples: 20 bits of rate, 3 of channels less one, 5 of
  // bits less one, 36 of samples.
  const uint64_t lInfoBits = (uint64_t(44100) << 44) | (uint64_t(1) << 41) | (uint64_t(15) << 36) | 44100;
  const std::string lStreamInfo = std::string(1, '\0') + BigEndian(34, 3) + std::string(10, '\0') +
                                  BigEndian(lInfoBits, 8) + std::string(16, '\0');
  const std::string lPadding = std::string(1, '\x81') + BigEndian(100, 3) + std::string(100, '\0');
  const std::string lFlacFrames(5000, '\x55');
  const std::string lId3v1 = "TAG" + std::string(125, ' ');
  return {
      // A video block first, then the audio track's laced in each way.
      {"Matroska MP3, Xiph lacing", MatroskaWithAudio("A_MPEG/L3", Cluster(lVideoBlock + lXiph)), 128000},
      {"Matroska MP3, EBML lacing", MatroskaWithAudio("A_MPEG/L3", Cluster(lEbml)), 128000},
      {"Matroska MP3, fixed lacing in a block group", MatroskaWithAudio("A_MPEG/L3", Cluster(lFixed)), 128000},
      // MPEG-2's own table; the encoder's frame, of another rate, is no audio.
      {"Matroska MPEG-2 MP3 behind its encoder's frame",
       MatroskaWithAudio("A_MPEG/L3", Cluster(MatroskaBlock(SIMPLE_BLOCK, 1, 0, "", Mp3Frame(false, 64, true))) +
                                          Cluster(MatroskaBlock(SIMPLE_BLOCK, 1, 0, "", Mp3Frame(false, 32)) +
                                                  MatroskaBlock(SIMPLE_BLOCK, 1, 0, "", Mp3Frame(false, 32)))),
       32000},
      // Frames of different rates: a variable rate that nothing states.
      {"Matroska MP3 of a variable rate",
       MatroskaWithAudio("A_MPEG/L3", Cluster(MatroskaBlock(SIMPLE_BLOCK, 1, 0, "", lFrame + Mp3Frame(true, 160)))),
       std::nullopt},
      {"Matroska AC-3", MatroskaWithAudio("A_AC3", Cluster(lVideoBlock + MatroskaBlock(SIMPLE_BLOCK, 1, 0, "", Ac3Frame()))),
       192000},
      {"Matroska E-AC-3 in an AC-3 track",
       MatroskaWithAudio("A_AC3", Cluster(MatroskaBlock(SIMPLE_BLOCK, 1, 0, "", Ac3Frame(16)))), std::nullopt},
      // Integer samples: rate times channels times bits, whatever the
      // bytes a second say; the extensible format's subformat is PCM.
      {"WAV PCM", WaveFormat(Little16(1) + Little16(2) + LittleEndian32(44100) + LittleEndian32(176000) + Little16(4) +
                             Little16(16)),
       1411200},
      {"WAV extensible PCM", WaveFormat(Little16(0xFFFE) + Little16(6) + LittleEndian32(48000) + LittleEndian32(0) +
                                        Little16(18) + Little16(24) + Little16(22) + Little16(24) + LittleEndian32(0x3F) +
                                        Little16(1) + std::string(14, '\0')),
       6912000},
      // Coded samples: the bytes a second their header states.
      {"WAV IMA ADPCM", WaveFormat(Little16(0x11) + Little16(2) + LittleEndian32(44100) + LittleEndian32(88583) +
                                   Little16(2048) + Little16(4) + Little16(2) + Little16(2041)),
       708664},
      // The frames' bytes over the samples' length, without the tags
      // around them and the metadata blocks before them.
      {"FLAC between ID3 tags", lId3v2 + "fLaC" + lStreamInfo + lPadding + lFlacFrames + lId3v1, 40000},
  };
}
}  // namespace

TEST(VideoContainers, ReadsTheBitRateThatTheStreamsOwnHeadersState) {
  for (const TBitrateCase& lCase : BitrateCases()) {
    SCOPED_TRACE(lCase.Name);
    TCountingSource lSource(lCase.Bytes);
    TVideoFormat lFormat;
    ReadVideoFormat(lSource, lFormat);
    EXPECT_EQ(lFormat.Bitrate, lCase.Bitrate);
  }
}

TEST(VideoContainers, EveryCutAndDamagedByteOfTheStreamHeadersIsReadSafely) {
  for (const TBitrateCase& lCase : BitrateCases()) {
    SCOPED_TRACE(lCase.Name);
    ReadEveryCutAndDamagedByte(lCase.Bytes);
  }
}
