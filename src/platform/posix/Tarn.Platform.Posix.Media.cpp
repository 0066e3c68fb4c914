// Media properties on Linux: TagLib reads the tags and stream properties of
// MP3, FLAC, Ogg, MP4, WAV, AIFF, ASF and the other formats it knows; the
// frame size of a video (and the length of one TagLib cannot read) comes
// from the container's own headers. The file is opened here, once, and only
// when it is a regular file; both read it through that descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/speexfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstringlist.h>
#include <taglib/vorbisfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/Tarn.Platform.Media.h"
#include "formats/Tarn.Formats.VideoContainers.h"
#include "platform/posix/Tarn.Platform.Posix.Readers.h"
#include "platform/posix/Tarn.Platform.Posix.h"

namespace {
// TagLib reports what it finds wrong in a file on standard error; a damaged
// file is no news for the listing.
class TSilentListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void SilenceTagLib() {
  static std::once_flag sOnce;
  static TSilentListener sListener;
  std::call_once(sOnce, [] { TagLib::setDebugListener(&sListener); });
}

// The stream of an opened descriptor, named by the item's path, so that the
// format is told by the extension first and by the content after.
class TNamedStream : public TagLib::FileStream {
 public:
  TNamedStream(int pFd, const std::string& pPath) : TagLib::FileStream(pFd, true), fName(pPath) {}
  TagLib::FileName name() const override { return fName.c_str(); }

 private:
  std::string fName;
};

std::string Text(const TagLib::String& pText) { return pText.stripWhiteSpace().to8Bit(true); }

std::string First(const TagLib::PropertyMap& pMap, const char* pName) {
  auto lFound = pMap.find(pName);
  if (lFound == pMap.end()) return std::string();
  for (const TagLib::String& lValue : lFound->second)
    if (std::string lText = Text(lValue); !lText.empty()) return lText;
  return std::string();
}

std::vector<std::string> All(const TagLib::PropertyMap& pMap, const char* pName) {
  std::vector<std::string> lTexts;
  auto lFound = pMap.find(pName);
  if (lFound == pMap.end()) return lTexts;
  for (const TagLib::String& lValue : lFound->second)
    if (std::string lText = Text(lValue); !lText.empty()) lTexts.push_back(std::move(lText));
  return lTexts;
}

uint32_t BigEndian32(const TagLib::ByteVector& pBytes, unsigned pAt) {
  return pBytes.size() < pAt + 4 ? 0 : pBytes.toUInt(pAt, true);
}

// The bit rate an MP3 stream declares. A constant one is in every frame
// header; TagLib instead divides the stream's bytes by its length, which
// the information frame and the padding put above it (193 kbit/s for 192).
// A variable one is the average that the Xing or VBRI frame states: its
// bytes over its frames' length. Empty when the first frame is unreadable.
std::optional<uint32_t> DeclaredMpegBitrate(TagLib::MPEG::File& pFile) {
  const long lOffset = pFile.firstFrameOffset();
  if (lOffset < 0) return std::nullopt;
  TagLib::MPEG::Header lHeader(&pFile, lOffset, false);
  if (!lHeader.isValid() || lHeader.bitrate() <= 0 || lHeader.sampleRate() <= 0) return std::nullopt;
  const bool lMono = lHeader.channelMode() == TagLib::MPEG::Header::SingleChannel;
  const bool lFirstVersion = lHeader.version() == TagLib::MPEG::Header::Version1;
  // The Xing frame follows the side information; the VBRI frame is always 32 bytes in.
  const unsigned lSideInfo = (lFirstVersion ? (lMono ? 17 : 32) : (lMono ? 9 : 17)) + (lHeader.protectionEnabled() ? 2 : 0);
  pFile.seek(lOffset);
  TagLib::ByteVector lFrame = pFile.readBlock(4 + 32 + 18);
  uint64_t lBytes = 0, lFrames = 0;
  bool lVariable = false;
  if (lFrame.containsAt("Xing", 4 + lSideInfo)) {
    lVariable = true;
    const uint32_t lFlags = BigEndian32(lFrame, 4 + lSideInfo + 4);
    unsigned lAt = 4 + lSideInfo + 8;
    if (lFlags & 1) {
      lFrames = BigEndian32(lFrame, lAt);
      lAt += 4;
    }
    if (lFlags & 2) lBytes = BigEndian32(lFrame, lAt);
  } else if (lFrame.containsAt("VBRI", 4 + 32)) {
    lVariable = true;
    lBytes = BigEndian32(lFrame, 4 + 32 + 10);
    lFrames = BigEndian32(lFrame, 4 + 32 + 14);
  }
  // No such frame: a constant rate, that of the first frame. An "Info"
  // frame in the Xing frame's place is no audio: its encoder gives it the
  // rate that its fields need (56 kbit/s for a 32 kbit/s stream at 22,050
  // Hz), and the stream's own rate is that of the frame after it.
  if (!lVariable) {
    if (!lFrame.containsAt("Info", 4 + lSideInfo)) return uint32_t(lHeader.bitrate()) * 1000;
    TagLib::MPEG::Header lNext(&pFile, lOffset + lHeader.frameLength(), false);
    if (!lNext.isValid() || lNext.bitrate() <= 0 || lNext.version() != lHeader.version()) return std::nullopt;
    return uint32_t(lNext.bitrate()) * 1000;
  }
  if (lBytes == 0 || lFrames == 0) return std::nullopt;
  // To the nearest bit/s.
  const uint64_t lLength = lFrames * uint64_t(lHeader.samplesPerFrame());
  const uint64_t lRate = (lBytes * 8 * uint64_t(lHeader.sampleRate()) + lLength / 2) / lLength;
  if (lRate == 0 || lRate > UINT32_MAX) return std::nullopt;
  return uint32_t(lRate);
}

// The bit rate a stream declares where TagLib gives another: the nominal
// rate of a Vorbis or Speex stream, which TagLib replaces by the file's
// bytes over its length, the rate of an MP3 stream, and the exact rate of
// uncompressed AIFF samples, which TagLib rounds to whole kbit/s.
std::optional<uint32_t> DeclaredBitrate(TagLib::File& pFile) {
  if (auto* lVorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&pFile)) {
    if (auto* lProperties = lVorbis->audioProperties())
      if (int lNominal = lProperties->bitrateNominal(); lNominal > 0) return uint32_t(lNominal);
    return std::nullopt;
  }
  if (auto* lSpeex = dynamic_cast<TagLib::Ogg::Speex::File*>(&pFile)) {
    if (auto* lProperties = lSpeex->audioProperties())
      if (int lNominal = lProperties->bitrateNominal(); lNominal > 0) return uint32_t(lNominal);
    return std::nullopt;
  }
  if (auto* lAiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&pFile)) {
    auto* lProperties = lAiff->audioProperties();
    if (!lProperties) return std::nullopt;
    bool lSamples = !lProperties->isAiffC();
    for (const char* lType : {"NONE", "sowt", "twos", "raw ", "in24", "in32", "fl32", "fl64"})
      lSamples = lSamples || lProperties->compressionType() == lType;
    const uint64_t lRate =
        uint64_t(lProperties->sampleRate()) * uint64_t(lProperties->channels()) * uint64_t(lProperties->bitsPerSample());
    if (!lSamples || lProperties->sampleRate() <= 0 || lProperties->channels() <= 0 ||
        lProperties->bitsPerSample() <= 0 || lRate > UINT32_MAX)
      return std::nullopt;
    return uint32_t(lRate);
  }
  if (auto* lMpeg = dynamic_cast<TagLib::MPEG::File*>(&pFile)) return DeclaredMpegBitrate(*lMpeg);
  return std::nullopt;
}

// What TagLib reads; false when it cannot read the file or finds it damaged.
bool ReadTags(TagLib::IOStream& pStream, TMediaProperties& pProperties) {
  TagLib::FileRef lFile(&pStream, true, TagLib::AudioProperties::Average);
  if (lFile.isNull() || !lFile.file()->isValid()) return false;
  // A file cut short inside its tag still parses, into the tag's first
  // bytes; one with no stream after the tag is taken as damaged, not as a
  // source of half-read names.
  TagLib::AudioProperties* lAudio = lFile.audioProperties();
  if (!lAudio || (lAudio->sampleRate() <= 0 && lAudio->lengthInMilliseconds() <= 0)) return false;
  if (TagLib::Tag* lTag = lFile.tag()) {
    TagLib::PropertyMap lMap = lFile.file()->properties();
    pProperties.Title = First(lMap, "TITLE");
    pProperties.AlbumTitle = First(lMap, "ALBUM");
    pProperties.AlbumArtist = First(lMap, "ALBUMARTIST");
    pProperties.Artists = All(lMap, "ARTIST");
    pProperties.Genres = All(lMap, "GENRE");
    pProperties.Composers = All(lMap, "COMPOSER");
    if (unsigned lTrack = lTag->track(); lTrack != 0) pProperties.TrackNumber = lTrack;
    if (unsigned lYear = lTag->year(); lYear != 0) pProperties.Year = lYear;
  }
  if (int lLength = lAudio->lengthInMilliseconds(); lLength > 0) pProperties.Duration = uint64_t(lLength) * 10000;
  if (int lBitrate = lAudio->bitrate(); lBitrate > 0 && lBitrate <= int(UINT32_MAX / 1000))
    pProperties.EncodingBitrate = uint32_t(lBitrate) * 1000;
  if (auto lDeclared = DeclaredBitrate(*lFile.file())) pProperties.EncodingBitrate = lDeclared;
  if (int lRate = lAudio->sampleRate(); lRate > 0) pProperties.SampleRate = uint32_t(lRate);
  if (int lChannels = lAudio->channels(); lChannels > 0) pProperties.ChannelCount = uint32_t(lChannels);
  return true;
}

int OpenRegularFile(const std::string& pPath, uint64_t& pSize) {
  int64_t lSize = 0;
  TOSError lError;
  int lFd = OpenRegularFileForReading(pPath, lSize, lError);
  if (lFd < 0) return -1;
  pSize = static_cast<uint64_t>(lSize);
  // Blocking reads from here on; TagLib takes the descriptor over.
  fcntl(lFd, F_SETFL, fcntl(lFd, F_GETFL) & ~O_NONBLOCK);
  return lFd;
}
}  // namespace

bool TModuleReaders::ReadMedia(const std::string& pPath, TMediaProperties& pProperties) {
  SilenceTagLib();
  uint64_t lSize = 0;
  int lFd = OpenRegularFile(pPath, lSize);
  if (lFd < 0) return false;
  // The stream owns the descriptor from here on, and closes it.
  TNamedStream lStream(lFd, pPath);
  if (!lStream.isOpen()) {
    close(lFd);
    return false;
  }
  // TagLib reads no frame sizes, neither Matroska nor AVI, and takes the
  // channels of AAC in MP4 from a field that MP4 files fix at 2.
  TVideoFormat lVideo;
  // Read at offsets, so TagLib's position stays; the descriptor is TagLib's to close.
  TDescriptorByteSource lSource(lFd, lSize, false);
  bool lContainer = ReadVideoFormat(lSource, lVideo);
  bool lTags = ReadTags(lStream, pProperties);
  pProperties.FrameWidth = lVideo.FrameWidth;
  pProperties.FrameHeight = lVideo.FrameHeight;
  if (!pProperties.Duration) pProperties.Duration = lVideo.Duration;
  // What the container states beats what TagLib works out (its bit rate of
  // MP4 is rounded to whole kbit/s).
  if (lVideo.ChannelCount) pProperties.ChannelCount = lVideo.ChannelCount;
  if (lVideo.SampleRate) pProperties.SampleRate = lVideo.SampleRate;
  if (lVideo.Bitrate) pProperties.EncodingBitrate = lVideo.Bitrate;
  // TagLib reads the tags of no video container but MP4 with sound, and no
  // date or track of a WAV file's INFO list: the container's own fill in
  // what TagLib left empty.
  auto lFill = [](auto& pTarget, auto& pSource) {
    if (pTarget.empty()) pTarget = std::move(pSource);
  };
  lFill(pProperties.Title, lVideo.Title);
  lFill(pProperties.AlbumTitle, lVideo.AlbumTitle);
  lFill(pProperties.AlbumArtist, lVideo.AlbumArtist);
  lFill(pProperties.Artists, lVideo.Artists);
  lFill(pProperties.Genres, lVideo.Genres);
  lFill(pProperties.Composers, lVideo.Composers);
  if (!pProperties.TrackNumber) pProperties.TrackNumber = lVideo.TrackNumber;
  if (!pProperties.Year) pProperties.Year = lVideo.Year;
  return lTags || lContainer;
}
