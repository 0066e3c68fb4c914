// Audio properties in the listing: the tags and stream properties of WAV,
// FLAC and MP3 files, and files of those names that are damaged, hostile or
// no regular file at all.
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "cli/Dirtally.Cli.Target.h"
#include "support/Tarn.TestSupport.h"

namespace {
const std::string BOM = "\xEF\xBB\xBF";

#define SKIP_WITHOUT_MEDIA_PROPERTIES() \
  SKIP_ON_WINDOWS_TARGET("Wine's property system has no handlers for audio and video properties")

std::vector<std::string> HeaderAndSortedLines(const TRunResult& pResult) {
  std::string lOut = pResult.Out;
  if (lOut.starts_with(BOM)) lOut.erase(0, BOM.size());
  std::vector<std::string> lLines = SplitCrLf(lOut);
  if (!lLines.empty()) std::sort(lLines.begin() + 1, lLines.end());
  return lLines;
}

void Put16(std::string& pBytes, uint32_t pValue) {
  pBytes += static_cast<char>(pValue & 0xFF);
  pBytes += static_cast<char>((pValue >> 8) & 0xFF);
}

void Put32(std::string& pBytes, uint32_t pValue) {
  Put16(pBytes, pValue & 0xFFFF);
  Put16(pBytes, pValue >> 16);
}

// One second of 16-bit mono PCM silence at 8000 Hz.
std::string PcmWave() {
  constexpr uint32_t RATE = 8000, DATA = RATE * 2;
  std::string lBytes = "RIFF";
  Put32(lBytes, 4 + 8 + 16 + 8 + DATA);
  lBytes += "WAVEfmt ";
  Put32(lBytes, 16);
  Put16(lBytes, 1);         // PCM
  Put16(lBytes, 1);         // channels
  Put32(lBytes, RATE);      // sample rate
  Put32(lBytes, RATE * 2);  // bytes per second
  Put16(lBytes, 2);         // block align
  Put16(lBytes, 16);        // bits per sample
  lBytes += "data";
  Put32(lBytes, DATA);
  lBytes.append(DATA, '\0');
  return lBytes;
}

// A FLAC stream of two seconds of stereo at 44100 Hz: its STREAMINFO and
// the start of a frame.
std::string FlacStream() {
  std::string lBytes = "fLaC";
  lBytes += '\x80';  // last metadata block, STREAMINFO
  lBytes += std::string("\x00\x00\x22", 3);
  lBytes += std::string("\x10\x00\x10\x00", 4);           // block sizes 4096
  lBytes += std::string("\x00\x00\x00\x00\x00\x00", 6);   // frame sizes unknown
  constexpr uint64_t RATE = 44100, CHANNELS = 2, BITS = 16, SAMPLES = RATE * 2;
  uint64_t lPacked = (RATE << 44) | ((CHANNELS - 1) << 41) | ((BITS - 1) << 36) | SAMPLES;
  for (int lShift = 56; lShift >= 0; lShift -= 8) lBytes += static_cast<char>((lPacked >> lShift) & 0xFF);
  lBytes.append(16, '\0');  // no MD5 signature
  lBytes += std::string("\xFF\xF8\x69\x18\x00\x00", 6);
  lBytes.append(64, '\0');
  return lBytes;
}

// A hundred frames of MPEG-1 Layer III at 128 kbit/s, 44100 Hz, joint
// stereo: 417 bytes each, silent.
std::string MpegFrames() {
  std::string lFrame = std::string("\xFF\xFB\x90\x44", 4);
  lFrame.append(417 - 4, '\0');
  std::string lBytes;
  for (int i = 0; i < 100; ++i) lBytes += lFrame;
  return lBytes;
}

void Tag(TagLib::File& pFile, const char* pArtist, const char* pAlbum, const char* pTitle) {
  ASSERT_TRUE(pFile.isValid());
  TagLib::PropertyMap lMap;
  lMap["ARTIST"] = TagLib::StringList(TagLib::String(pArtist, TagLib::String::UTF8));
  lMap["ALBUM"] = TagLib::StringList(TagLib::String(pAlbum, TagLib::String::UTF8));
  lMap["TITLE"] = TagLib::StringList(TagLib::String(pTitle, TagLib::String::UTF8));
  lMap["ALBUMARTIST"] = TagLib::StringList("Various");
  lMap["GENRE"] = TagLib::StringList("Ambient");
  lMap["TRACKNUMBER"] = TagLib::StringList("7");
  lMap["DATE"] = TagLib::StringList("2021");
  pFile.setProperties(lMap);
  ASSERT_TRUE(pFile.save());
}

void WriteMedia(const TTempDir& pDir) {
  WriteFile(pDir / "tone.wav", PcmWave());
  {
    TagLib::RIFF::WAV::File lFile((pDir / "tone.wav").c_str());
    Tag(lFile, "Wave Maker", "Signals", "Flat Line");
  }
  WriteFile(pDir / "quiet.flac", FlacStream());
  {
    TagLib::FLAC::File lFile((pDir / "quiet.flac").c_str());
    Tag(lFile, "Fl\xC3\xBC" "ck", "Lossless", "Nothing at all");
  }
  WriteFile(pDir / "hush.mp3", MpegFrames());
  {
    TagLib::MPEG::File lFile((pDir / "hush.mp3").c_str());
    Tag(lFile, "Mona Peg", "Frames", "Hush");
  }
  WriteFile(pDir / "plain.txt", "text");
}

std::string ReadAll(const std::string& pPath) {
  std::ifstream lIn(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(lIn), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(CliMedia, TagsAndStreamPropertiesOfWaveFlacAndMpegFiles) {
  SKIP_WITHOUT_MEDIA_PROPERTIES();
  TTempDir lDir;
  WriteMedia(lDir);
  struct TCase {
    const char* Columns;
    std::vector<std::string> Expected;
  };
  const TCase CASES[] = {
      {"System.Music.Artist,System.Music.AlbumTitle,System.Title,System.Media.Duration",
       {
           "\"Name\",\"Contributing artists\",\"Album\",\"Title\",\"Length\"",
           "\"hush.mp3\",\"Mona Peg\",\"Frames\",\"Hush\",\"0:00:02\"",
           "\"plain.txt\",\"\",\"\",\"\",\"\"",
           "\"quiet.flac\",\"Fl\xC3\xBC" "ck\",\"Lossless\",\"Nothing at all\",\"0:00:02\"",
           "\"tone.wav\",\"Wave Maker\",\"Signals\",\"Flat Line\",\"0:00:01\"",
       }},
      {"System.Music.AlbumArtist,System.Music.Genre,System.Music.TrackNumber,System.Media.Year,"
       "System.Audio.SampleRate,System.Audio.ChannelCount,System.Audio.EncodingBitrate",
       {
           "\"Name\",\"Album artist\",\"Genre\",\"#\",\"Year\",\"Audio sample rate\",\"Channels\",\"Bit rate\"",
           "\"hush.mp3\",\"Various\",\"Ambient\",\"7\",\"2021\",\"44100\",\"2\",\"128000\"",
           "\"plain.txt\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
           // Too short a stream for a bit rate.
           "\"quiet.flac\",\"Various\",\"Ambient\",\"7\",\"2021\",\"44100\",\"2\",\"\"",
           "\"tone.wav\",\"Various\",\"Ambient\",\"7\",\"2021\",\"8000\",\"1\",\"128000\"",
       }},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Columns);
    TRunResult lResult =
        TCliTarget::Run({"/USECOLUMNS", "NAME", "/C", lCase.Columns, "/NOTITLE", TCliTarget::Path(lDir.Path())});
    EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
    EXPECT_EQ(HeaderAndSortedLines(lResult), lCase.Expected);
  }
}

TEST(CliMedia, DamagedAndHostileMediaFilesLeaveTheirFieldsEmptyAndTheWalkGoesOn) {
  SKIP_WITHOUT_MEDIA_PROPERTIES();
  TTempDir lDir;
  WriteMedia(lDir);
  std::mt19937 lRandom(7);
  std::string lNoise(5000, '\0');
  for (char& c : lNoise) c = static_cast<char>(lRandom());
  for (const char* lName : {"tone.wav", "quiet.flac", "hush.mp3"}) {
    std::string lBytes = ReadAll(lDir / lName);
    // Cut inside the tag or the stream header, where the sizes read say more is to come.
    WriteFile(lDir / ("cut-" + std::string(lName)), lBytes.substr(0, 60));
    WriteFile(lDir / ("noise-" + std::string(lName)), lNoise);
  }
  // A named pipe with a music name: nobody writes to it, so opening it to
  // read would wait for ever.
  ASSERT_EQ(mkfifo((lDir / "pipe.mp3").c_str(), 0600), 0);

  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/C",
                                        "System.Music.Artist,System.Music.AlbumTitle,System.Title",
                                        "/NOTITLE", TCliTarget::Path(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  // Nothing but the byte-order mark of a redirected stream: TagLib's own
  // complaints about the damaged files are not shown.
  EXPECT_EQ(lResult.Err.starts_with(BOM) ? lResult.Err.substr(BOM.size()) : lResult.Err, "");
  std::vector<std::string> lLines = HeaderAndSortedLines(lResult);
  const std::vector<std::string> EXPECTED = {
      "\"Name\",\"Contributing artists\",\"Album\",\"Title\"",
      "\"cut-hush.mp3\",\"\",\"\",\"\"",
      "\"cut-quiet.flac\",\"\",\"\",\"\"",
      "\"cut-tone.wav\",\"\",\"\",\"\"",
      "\"hush.mp3\",\"Mona Peg\",\"Frames\",\"Hush\"",
      "\"noise-hush.mp3\",\"\",\"\",\"\"",
      "\"noise-quiet.flac\",\"\",\"\",\"\"",
      "\"noise-tone.wav\",\"\",\"\",\"\"",
      "\"pipe.mp3\",\"\",\"\",\"\"",
      "\"plain.txt\",\"\",\"\",\"\"",
      "\"quiet.flac\",\"Fl\xC3\xBC" "ck\",\"Lossless\",\"Nothing at all\"",
      "\"tone.wav\",\"Wave Maker\",\"Signals\",\"Flat Line\"",
  };
  EXPECT_EQ(lLines, EXPECTED);
}
