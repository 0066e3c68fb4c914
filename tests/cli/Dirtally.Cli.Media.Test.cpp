// Audio properties in the listing: the tags and stream properties of WAV,
// AIFF, FLAC, MP3, M4A and Ogg Vorbis files, the tags of video containers,
// and files of those names that are damaged, hostile or no regular file at
// all.
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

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

std::string BigEndian(uint64_t pValue, int pBytes) {
  std::string lBytes;
  for (int i = pBytes - 1; i >= 0; --i) lBytes += static_cast<char>((pValue >> (8 * i)) & 0xFF);
  return lBytes;
}

// One second of 16-bit mono PCM silence at 8000 Hz, as AIFF: the sample
// rate is an 80-bit extended number, 8000 = 0xFA00... * 2^(0x400B - 16383 - 63).
std::string PcmAiff() {
  constexpr uint32_t RATE = 8000, DATA = RATE * 2;
  std::string lCommon = BigEndian(1, 2) + BigEndian(RATE, 4) + BigEndian(16, 2) + BigEndian(0x400B, 2) +
                        BigEndian(0xFA00000000000000, 8);
  std::string lBody = "AIFFCOMM" + BigEndian(lCommon.size(), 4) + lCommon + "SSND" + BigEndian(8 + DATA, 4) +
                      std::string(8 + DATA, '\0');
  return "FORM" + BigEndian(lBody.size(), 4) + lBody;
}

std::string Box(const char* pType, const std::string& pPayload) {
  return BigEndian(8 + pPayload.size(), 4) + pType + pPayload;
}

// An MPEG-4 audio file of three seconds of AAC, stereo at 48000 Hz: the
// boxes that say so, and a little media data.
std::string Mpeg4Audio() {
  constexpr uint32_t RATE = 48000;
  std::string lMediaHeader = Box("mdhd", std::string(12, '\0') + BigEndian(RATE, 4) + BigEndian(3 * RATE, 4) +
                                             std::string(4, '\0'));
  std::string lHandler = Box("hdlr", std::string(8, '\0') + "soun" + std::string(13, '\0'));
  // The sample entry: reserved, data reference, reserved, channels, sample
  // size, reserved, and the rate as 16.16.
  std::string lEntry = Box("mp4a", std::string(6, '\0') + BigEndian(1, 2) + std::string(8, '\0') + BigEndian(2, 2) +
                                       BigEndian(16, 2) + std::string(4, '\0') + BigEndian(uint64_t(RATE) << 16, 4));
  std::string lSamples = Box("stsd", std::string(4, '\0') + BigEndian(1, 4) + lEntry);
  std::string lTrack =
      Box("trak", Box("mdia", lMediaHeader + lHandler + Box("minf", Box("stbl", lSamples))));
  std::string lMovie = Box("mvhd", std::string(12, '\0') + BigEndian(1000, 4) + BigEndian(3000, 4) +
                                       std::string(80, '\0'));
  return Box("ftyp", std::string("M4A ") + BigEndian(0, 4) + "M4A isom") + Box("moov", lMovie + lTrack) +
         Box("mdat", std::string(256, '\0'));
}

// The checksum of an Ogg page: CRC-32 with polynomial 0x04C11DB7, most
// significant bit first, no reflection, no final inversion.
uint32_t OggChecksum(const std::string& pPage) {
  uint32_t lCrc = 0;
  for (unsigned char c : pPage) {
    lCrc ^= uint32_t(c) << 24;
    for (int i = 0; i < 8; ++i) lCrc = (lCrc & 0x80000000u) ? (lCrc << 1) ^ 0x04C11DB7u : lCrc << 1;
  }
  return lCrc;
}

// One Ogg page holding whole packets (each under 255 bytes).
std::string OggPage(uint8_t pFlags, uint64_t pGranule, uint32_t pSequence, const std::vector<std::string>& pPackets) {
  std::string lPage = "OggS";
  lPage += '\0';
  lPage += static_cast<char>(pFlags);
  for (int i = 0; i < 8; ++i) lPage += static_cast<char>((pGranule >> (8 * i)) & 0xFF);
  lPage += std::string("\x2A\0\0\0", 4);  // the stream's serial number
  for (int i = 0; i < 4; ++i) lPage += static_cast<char>((pSequence >> (8 * i)) & 0xFF);
  lPage.append(4, '\0');
  lPage += static_cast<char>(pPackets.size());
  for (const std::string& lPacket : pPackets) lPage += static_cast<char>(lPacket.size());
  for (const std::string& lPacket : pPackets) lPage += lPacket;
  uint32_t lCrc = OggChecksum(lPage);
  for (int i = 0; i < 4; ++i) lPage[22 + i] = static_cast<char>((lCrc >> (8 * i)) & 0xFF);
  return lPage;
}

// An Ogg Vorbis stream of two seconds, stereo at 44100 Hz: its three
// headers and one audio packet on the last page, whose granule position
// gives the length.
std::string OggVorbis() {
  auto lLittle32 = [](uint32_t pValue) {
    std::string lBytes;
    for (int i = 0; i < 4; ++i) lBytes += static_cast<char>((pValue >> (8 * i)) & 0xFF);
    return lBytes;
  };
  std::string lIdentification = "\x01vorbis" + lLittle32(0) + "\x02" + lLittle32(44100) + lLittle32(0) +
                                lLittle32(128000) + lLittle32(0) + "\xB8\x01";
  std::string lComment = "\x03vorbis" + lLittle32(4) + "test" + lLittle32(0) + "\x01";
  std::string lSetup = "\x05vorbis" + std::string(32, '\0');
  return OggPage(0x02, 0, 0, {lIdentification}) + OggPage(0, 0, 1, {lComment, lSetup}) +
         OggPage(0x04, 88200, 2, {std::string(100, '\x55')});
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
  WriteFile(pDir / "tone.aiff", PcmAiff());
  {
    TagLib::RIFF::AIFF::File lFile((pDir / "tone.aiff").c_str());
    Tag(lFile, "Aiff Maker", "Interchange", "Flat Line Too");
  }
  WriteFile(pDir / "tune.m4a", Mpeg4Audio());
  {
    TagLib::MP4::File lFile((pDir / "tune.m4a").c_str());
    Tag(lFile, "Em Four", "Boxes", "Tune");
  }
  WriteFile(pDir / "chant.ogg", OggVorbis());
  {
    TagLib::Ogg::Vorbis::File lFile((pDir / "chant.ogg").c_str());
    Tag(lFile, "Vorbis Choir", "Pages", "Chant");
  }
  WriteFile(pDir / "plain.txt", "text");
}

std::string ReadAll(const std::string& pPath) {
  std::ifstream lIn(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(lIn), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(CliMedia, TagsAndStreamPropertiesOfEachAudioFormat) {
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
           "\"chant.ogg\",\"Vorbis Choir\",\"Pages\",\"Chant\",\"0:00:02\"",
           "\"hush.mp3\",\"Mona Peg\",\"Frames\",\"Hush\",\"0:00:02\"",
           "\"plain.txt\",\"\",\"\",\"\",\"\"",
           "\"quiet.flac\",\"Fl\xC3\xBC" "ck\",\"Lossless\",\"Nothing at all\",\"0:00:02\"",
           "\"tone.aiff\",\"Aiff Maker\",\"Interchange\",\"Flat Line Too\",\"0:00:01\"",
           "\"tone.wav\",\"Wave Maker\",\"Signals\",\"Flat Line\",\"0:00:01\"",
           "\"tune.m4a\",\"Em Four\",\"Boxes\",\"Tune\",\"0:00:03\"",
       }},
      {"System.Music.AlbumArtist,System.Music.Genre,System.Music.TrackNumber,System.Media.Year,"
       "System.Audio.SampleRate,System.Audio.ChannelCount,System.Audio.EncodingBitrate",
       {
           "\"Name\",\"Album artist\",\"Genre\",\"#\",\"Year\",\"Audio sample rate\",\"Channels\",\"Bit rate\"",
           // The nominal rate of the identification header, not the few
           // hundred bytes of the stream over its two seconds.
           "\"chant.ogg\",\"Various\",\"Ambient\",\"7\",\"2021\",\"44100\",\"2\",\"128000\"",
           "\"hush.mp3\",\"Various\",\"Ambient\",\"7\",\"2021\",\"44100\",\"2\",\"128000\"",
           "\"plain.txt\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
           // The stream's 70 bytes over its two seconds, as mediainfo reads
           // it (whole kbit/s would make it 0).
           "\"quiet.flac\",\"Various\",\"Ambient\",\"7\",\"2021\",\"44100\",\"2\",\"280\"",
           "\"tone.aiff\",\"Various\",\"Ambient\",\"7\",\"2021\",\"8000\",\"1\",\"128000\"",
           "\"tone.wav\",\"Various\",\"Ambient\",\"7\",\"2021\",\"8000\",\"1\",\"128000\"",
           // No decoder configuration box that states one.
           "\"tune.m4a\",\"Various\",\"Ambient\",\"7\",\"2021\",\"48000\",\"2\",\"\"",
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
  for (const char* lName : {"tone.wav", "tone.aiff", "quiet.flac", "hush.mp3", "tune.m4a", "chant.ogg"}) {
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
      "\"chant.ogg\",\"Vorbis Choir\",\"Pages\",\"Chant\"",
      "\"cut-chant.ogg\",\"\",\"\",\"\"",
      "\"cut-hush.mp3\",\"\",\"\",\"\"",
      "\"cut-quiet.flac\",\"\",\"\",\"\"",
      "\"cut-tone.aiff\",\"\",\"\",\"\"",
      "\"cut-tone.wav\",\"\",\"\",\"\"",
      "\"cut-tune.m4a\",\"\",\"\",\"\"",
      "\"hush.mp3\",\"Mona Peg\",\"Frames\",\"Hush\"",
      "\"noise-chant.ogg\",\"\",\"\",\"\"",
      "\"noise-hush.mp3\",\"\",\"\",\"\"",
      "\"noise-quiet.flac\",\"\",\"\",\"\"",
      "\"noise-tone.aiff\",\"\",\"\",\"\"",
      "\"noise-tone.wav\",\"\",\"\",\"\"",
      "\"noise-tune.m4a\",\"\",\"\",\"\"",
      "\"pipe.mp3\",\"\",\"\",\"\"",
      "\"plain.txt\",\"\",\"\",\"\"",
      "\"quiet.flac\",\"Fl\xC3\xBC" "ck\",\"Lossless\",\"Nothing at all\"",
      "\"tone.aiff\",\"Aiff Maker\",\"Interchange\",\"Flat Line Too\"",
      "\"tone.wav\",\"Wave Maker\",\"Signals\",\"Flat Line\"",
      "\"tune.m4a\",\"Em Four\",\"Boxes\",\"Tune\"",
  };
  EXPECT_EQ(lLines, EXPECTED);
}

namespace {
// Makes pPath with ffmpeg from pEncoding (the inputs, then the options of
// the output).
TRunResult Encode(const std::vector<std::string>& pEncoding, const std::string& pPath) {
  std::vector<std::string> lArguments = {"-hide_banner", "-loglevel", "error", "-y"};
  lArguments.insert(lArguments.end(), pEncoding.begin(), pEncoding.end());
  lArguments.push_back(pPath);
  return RunProgram("ffmpeg", lArguments);
}

// What ffprobe reads of the first audio and the first video stream of a
// file: sample rate, channels, bit rate, width and height, keyed by those
// names; a value it does not know ("N/A") is left out.
std::map<std::string, std::string> ProbeStreams(const std::string& pPath) {
  TRunResult lProbe = RunProgram("ffprobe", {"-v", "error", "-show_entries",
                                             "stream=codec_type,sample_rate,channels,bit_rate,width,height",
                                             "-of", "compact=p=0", pPath});
  EXPECT_EQ(lProbe.ExitStatus, 0) << "ffprobe (ffmpeg): " << lProbe.Err;
  std::map<std::string, std::string> lValues;
  std::istringstream lLines(lProbe.Out);
  bool lAudio = false, lVideo = false;
  for (std::string lLine; std::getline(lLines, lLine);) {
    std::map<std::string, std::string> lStream;
    std::istringstream lFields(lLine);
    for (std::string lField; std::getline(lFields, lField, '|');)
      if (size_t lEqual = lField.find('='); lEqual != std::string::npos && lField.substr(lEqual + 1) != "N/A")
        lStream[lField.substr(0, lEqual)] = lField.substr(lEqual + 1);
    bool& lTaken = lStream["codec_type"] == "audio" ? lAudio : lVideo;
    if (lTaken) continue;
    lTaken = true;
    for (const char* lKey : lStream["codec_type"] == "audio" ? std::vector<const char*>{"sample_rate", "channels", "bit_rate"}
                                                              : std::vector<const char*>{"width", "height"})
      if (lStream.count(lKey)) lValues[lKey] = lStream[lKey];
  }
  // ffprobe reads no audio bit rate from Matroska but that of the first
  // frame its parser met, whether the frames after it share that rate or
  // not, and none from AVI where the stream header holds none; mediainfo
  // takes it from the codec's own header (Vorbis's nominal rate) or from
  // the stream's frames, and reads none where they differ.
  for (const char* lMatroska : {".mkv", ".mka", ".webm"})
    if (pPath.ends_with(lMatroska)) lValues.erase("bit_rate");
  if (lAudio && !lValues.count("bit_rate")) {
    TRunResult lInfo = RunProgram("mediainfo", {"--Inform=Audio;%BitRate%|", pPath});
    EXPECT_EQ(lInfo.ExitStatus, 0) << "mediainfo: " << lInfo.Err;
    if (std::string lRate = lInfo.Out.substr(0, lInfo.Out.find('|')); !lRate.empty()) lValues["bit_rate"] = lRate;
  }
  return lValues;
}
}  // namespace

TEST(CliMedia, StreamPropertiesAreThoseFfprobeReadsFromFilesFfmpegMade) {
  SKIP_WITHOUT_MEDIA_PROPERTIES();
  const std::vector<std::string> TONE = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1"};
  auto lWith = [](std::vector<std::string> pFirst, const std::vector<std::string>& pMore) {
    pFirst.insert(pFirst.end(), pMore.begin(), pMore.end());
    return pFirst;
  };
  auto lToneAt = [](const char* pRate) {
    return std::vector<std::string>{"-f", "lavfi", "-i", std::string("sine=sample_rate=") + pRate + ":duration=1"};
  };
  // A picture of 720 x 576 coded pixels shown 768 pixels wide (pixels of
  // 16:15), with a tone at pRate; the options of the output follow.
  auto lPal = [&](const char* pRate) {
    return lWith(lWith({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1"}, lToneAt(pRate)),
                 {"-vf", "setsar=16/15", "-c:v", "mpeg4", "-shortest"});
  };
  auto lSmall = [&](const char* pSize, const std::vector<std::string>& pTone) {
    return lWith(lWith({"-f", "lavfi", "-i", std::string("testsrc=size=") + pSize + ":rate=25:duration=1"}, pTone),
                 {"-c:v", "mpeg4", "-shortest"});
  };
  struct TCase {
    std::string Name;
    std::vector<std::string> Encoding;
  };
  const TCase CASES[] = {
      // A constant 192 kbit/s, whose information frame and padding put the
      // bytes over the length above it.
      {"constant.mp3", lWith(TONE, {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k"})},
      // A variable rate: the average its Xing frame states, to the nearest
      // bit/s (53,276.94 for the longer one).
      {"variable.mp3", lWith(TONE, {"-ac", "2", "-c:a", "libmp3lame", "-q:a", "4"})},
      {"longer.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2", "-c:a",
                      "libmp3lame", "-q:a", "2"}},
      {"nominal.ogg", lWith(TONE, {"-ac", "2", "-c:a", "libvorbis", "-b:a", "128k"})},
      // The sample entry of AAC in MP4 says 2 channels whatever the stream holds.
      {"mono.m4a", lWith(lToneAt("48000"), {"-ac", "1", "-c:a", "aac", "-b:a", "96k"})},
      {"pal.mp4", lWith(lPal("48000"), {"-ac", "1", "-c:a", "aac"})},
      {"pal.mov", lWith(lPal("32000"), {"-ac", "2", "-c:a", "pcm_s16le"})},
      {"pal.mkv", lWith(lPal("22050"), {"-ac", "2", "-c:a", "libvorbis"})},
      {"tone.mka", lWith(lToneAt("48000"), {"-ac", "1", "-c:a", "aac"})},
      {"clip.avi", lWith(lSmall("320x240", lToneAt("32000")), {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k"})},
      {"pcm.avi", lWith(lSmall("176x144", TONE), {"-ac", "2", "-c:a", "pcm_s16le"})},
      // MP3 in AVI without a rate in its stream header: that of its frames.
      {"frames.avi", lWith(lSmall("160x120", lToneAt("44100")), {"-ac", "1", "-c:a", "libmp3lame"})},
      {"opus.webm", lWith(lSmall("160x120", TONE), {"-c:v", "libvpx", "-ac", "2", "-c:a", "libopus"})},
      {"theora.ogv", lWith(lSmall("160x120", TONE), {"-c:v", "libtheora", "-ac", "2", "-c:a", "libvorbis"})},
      // MPEG-2 and MPEG-2.5 frames have their own rate table; the first
      // frame, the encoder's "Info" frame, has a rate of its own.
      {"mpeg2.mp3", lWith(lToneAt("22050"), {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"})},
      {"mpeg25.mp3", lWith(lToneAt("11025"), {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "16k"})},
      // ALAC: the bytes of the stream over its length, not the rate of the
      // samples it decodes to.
      {"lossless.m4a", lWith(TONE, {"-ac", "2", "-c:a", "alac"})},
      {"raw.ac3", lWith(TONE, {"-ac", "2", "-c:a", "ac3", "-b:a", "192k"})},
      // MPEG audio and AC-3 in Matroska: the rate their frames state, none
      // where the frames' rates differ.
      {"mp3.mkv", lWith(lSmall("160x120", TONE), {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"})},
      {"variable.mkv", lWith(lSmall("160x120", TONE), {"-ac", "2", "-c:a", "libmp3lame", "-q:a", "4"})},
      {"mpeg2.mka", lWith(lToneAt("22050"), {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"})},
      {"layer2.mka", lWith(lToneAt("48000"), {"-ac", "2", "-c:a", "mp2", "-b:a", "160k"})},
      {"ac3.mkv", lWith(lSmall("160x120", TONE), {"-ac", "2", "-c:a", "ac3", "-b:a", "192k"})},
      // Rates to the bit, not to whole kbit/s: uncompressed samples
      // (rate, channels, bits), coded WAV samples (the bytes a second of
      // their header), FLAC (the frames' bytes over the length), Speex (its
      // header's rate).
      {"cd.wav", lWith(TONE, {"-ac", "2", "-c:a", "pcm_s16le"})},
      {"float.wav", lWith(lToneAt("48000"), {"-ac", "1", "-c:a", "pcm_f32le"})},
      {"adpcm.wav", lWith(TONE, {"-ac", "2", "-c:a", "adpcm_ima_wav"})},
      {"deep.aiff", lWith(TONE, {"-ac", "1", "-c:a", "pcm_s24be"})},
      {"noise.flac", {"-f", "lavfi", "-i", "anoisesrc=duration=2:amplitude=0.1", "-ac", "2", "-c:a", "flac"}},
      {"speech.spx", lWith(lToneAt("16000"), {"-ac", "1", "-c:a", "libspeex"})},
  };
  TTempDir lDir;
  std::vector<std::string> lExpected;
  for (const TCase& lCase : CASES) {
    TRunResult lMade = Encode(lCase.Encoding, lDir / lCase.Name);
    ASSERT_EQ(lMade.ExitStatus, 0) << lCase.Name << ": " << lMade.Err;
    std::map<std::string, std::string> lProbed = ProbeStreams(lDir / lCase.Name);
    std::string lLine = "\"" + lCase.Name + "\"";
    for (const char* lKey : {"sample_rate", "channels", "bit_rate", "width", "height"})
      lLine += ",\"" + lProbed[lKey] + "\"";
    lExpected.push_back(lLine);
  }
  std::sort(lExpected.begin(), lExpected.end());
  lExpected.insert(lExpected.begin(),
                   "\"Name\",\"Audio sample rate\",\"Channels\",\"Bit rate\",\"Frame width\",\"Frame height\"");
  TRunResult lResult = TCliTarget::Run(
      {"/USECOLUMNS", "NAME", "/C",
       "System.Audio.SampleRate,System.Audio.ChannelCount,System.Audio.EncodingBitrate,System.Video.FrameWidth,"
       "System.Video.FrameHeight",
       "/NOTITLE", TCliTarget::Path(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(HeaderAndSortedLines(lResult), lExpected);
}

namespace {
// The tags ffprobe reads of a whole file, named in lower case: those of
// the format, then (Ogg keeps them there) those of its streams.
std::map<std::string, std::string> ProbeTags(const std::string& pPath) {
  std::string lOut;
  for (const char* lEntries : {"format=duration:format_tags", "stream_tags=title,artist,album,date,genre,track"}) {
    TRunResult lProbe =
        RunProgram("ffprobe", {"-v", "error", "-show_entries", lEntries, "-of", "default=noprint_wrappers=1", pPath});
    EXPECT_EQ(lProbe.ExitStatus, 0) << "ffprobe (ffmpeg): " << lProbe.Err;
    lOut += lProbe.Out;
  }
  std::map<std::string, std::string> lTags;
  std::istringstream lLines(lOut);
  for (std::string lLine; std::getline(lLines, lLine);) {
    size_t lEqual = lLine.find('=');
    if (lEqual == std::string::npos) continue;
    std::string lName = lLine.substr(0, lEqual);
    if (lName.starts_with("TAG:")) lName.erase(0, 4);
    for (char& c : lName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lTags.emplace(lName, lLine.substr(lEqual + 1));
  }
  return lTags;
}

// The number a tag text begins with ("5/12", "2019-05-04"), as text.
std::string LeadingNumber(const std::string& pText) {
  size_t lDigits = 0;
  while (lDigits < pText.size() && std::isdigit(static_cast<unsigned char>(pText[lDigits]))) ++lDigits;
  return pText.substr(0, lDigits);
}
}  // namespace

TEST(CliMedia, TagsAndLengthOfVideoContainersAreThoseFfprobeReads) {
  SKIP_WITHOUT_MEDIA_PROPERTIES();
  const std::vector<std::string> TAGS = {"-metadata", "title=Night Drive", "-metadata", "artist=Kai Ng",
                                         "-metadata", "album=Road Movies",  "-metadata", "date=2019-05-04",
                                         "-metadata", "genre=Synthwave",    "-metadata", "track=5/12"};
  auto lWith = [](std::vector<std::string> pFirst, const std::vector<std::string>& pMore) {
    pFirst.insert(pFirst.end(), pMore.begin(), pMore.end());
    return pFirst;
  };
  // 2.9 s of picture and tone; the length shown is cut to whole seconds,
  // as the system's own property shows it.
  const std::vector<std::string> CLIP = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2.9",
                                         "-f", "lavfi", "-i", "sine=duration=2.9", "-shortest"};
  const std::vector<std::string> PICTURE = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2.9"};
  const std::vector<std::string> TONE = {"-f", "lavfi", "-i", "sine=duration=2.9"};
  struct TCase {
    std::string Name;
    std::vector<std::string> Encoding;
  };
  const TCase CASES[] = {
      {"clip.mkv", lWith(lWith(CLIP, {"-c:v", "mpeg4", "-c:a", "libvorbis"}), TAGS)},
      {"clip.webm", lWith(lWith(CLIP, {"-c:v", "libvpx", "-c:a", "libopus"}), TAGS)},
      // Matroska's own names: the release date and the part number.
      {"named.mkv", lWith(CLIP, {"-c:v", "mpeg4", "-c:a", "libvorbis", "-metadata", "TITLE=Named",
                                 "-metadata", "DATE_RELEASED=2018", "-metadata", "PART_NUMBER=3"})},
      {"clip.avi", lWith(lWith(CLIP, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}), TAGS)},
      // QuickTime's own user data texts.
      {"clip.mov", lWith(lWith(CLIP, {"-c:v", "mpeg4", "-c:a", "aac"}), TAGS)},
      // An item list, without a sound track for the audio tag reader.
      {"v_noaudio.m4v", lWith(lWith(PICTURE, {"-c:v", "mpeg4"}), TAGS)},
      {"v_noaudio.mp4", lWith(lWith(PICTURE, {"-c:v", "mpeg4"}), TAGS)},
      {"clip.ogv", lWith(lWith(CLIP, {"-c:v", "libtheora", "-c:a", "libvorbis"}), TAGS)},
      {"theora.ogg", lWith(lWith(PICTURE, {"-c:v", "libtheora"}), TAGS)},
      {"tone.ac3", lWith(TONE, {"-c:a", "ac3"})},
      // The track as Windows writes it, ITRK, and the date in the INFO list.
      {"tone.wav", lWith(TONE, {"-metadata", "title=Wave", "-metadata", "date=2017", "-metadata", "ITRK=9"})},
  };
  TTempDir lDir;
  std::vector<std::string> lExpected;
  for (const TCase& lCase : CASES) {
    TRunResult lMade = Encode(lCase.Encoding, lDir / lCase.Name);
    ASSERT_EQ(lMade.ExitStatus, 0) << lCase.Name << ": " << lMade.Err;
    std::map<std::string, std::string> lTags = ProbeTags(lDir / lCase.Name);
    auto lFirst = [&](std::initializer_list<const char*> pNames) {
      for (const char* lName : pNames)
        if (lTags.count(lName)) return lTags[lName];
      return std::string();
    };
    const std::string lYear = LeadingNumber(lFirst({"date", "date_released", "date_recorded", "icrd"}));
    const std::string lTrack = LeadingNumber(lFirst({"track", "part_number", "itrk"}));
    const uint64_t lSeconds = static_cast<uint64_t>(std::stod(lFirst({"duration"})));
    char lLength[32];
    std::snprintf(lLength, sizeof lLength, "%llu:%02llu:%02llu", static_cast<unsigned long long>(lSeconds / 3600),
                  static_cast<unsigned long long>(lSeconds / 60 % 60), static_cast<unsigned long long>(lSeconds % 60));
    lExpected.push_back("\"" + lCase.Name + "\",\"" + lFirst({"title"}) + "\",\"" + lFirst({"artist"}) + "\",\"" +
                        lFirst({"album", "product"}) + "\",\"" + lYear + "\",\"" + lFirst({"genre"}) + "\",\"" + lTrack +
                        "\",\"" + lLength + "\"");
  }
  std::sort(lExpected.begin(), lExpected.end());
  lExpected.insert(lExpected.begin(), "\"Name\",\"Title\",\"Contributing artists\",\"Album\",\"Year\",\"Genre\",\"#\",\"Length\"");
  TRunResult lResult = TCliTarget::Run({"/USECOLUMNS", "NAME", "/C",
                                        "System.Title,System.Music.Artist,System.Music.AlbumTitle,System.Media.Year,"
                                        "System.Music.Genre,System.Music.TrackNumber,System.Media.Duration",
                                        "/NOTITLE", TCliTarget::Path(lDir.Path())});
  EXPECT_EQ(lResult.ExitStatus, 0) << lResult.Err;
  EXPECT_EQ(HeaderAndSortedLines(lResult), lExpected);
}
