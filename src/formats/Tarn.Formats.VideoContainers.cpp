#include "formats/Tarn.Formats.VideoContainers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "formats/Tarn.Formats.Boxes.h"

namespace {
// Headers come before the media data in every file a recorder or muxer
// writes; a walk that has visited this many boxes, elements or chunks
// without finding them is walking a hostile file.
constexpr int MAX_ELEMENTS = 10000;
constexpr uint64_t TICKS_PER_SECOND = 10000000;
// Longer than any recording (some 3000 years): a larger length is damage.
constexpr uint64_t MAX_TICKS = uint64_t(1) << 60;

class TReader : public TBoundedReader {
 public:
  explicit TReader(IByteSource& pSource) : TBoundedReader(pSource, MAX_ELEMENTS) {}
};

uint64_t BigEndian(const uint8_t* pBytes, size_t pCount) {
  uint64_t lValue = 0;
  for (size_t i = 0; i < pCount; ++i) lValue = (lValue << 8) | pBytes[i];
  return lValue;
}

uint32_t LittleEndian32(const uint8_t* pBytes) {
  return uint32_t(pBytes[0]) | (uint32_t(pBytes[1]) << 8) | (uint32_t(pBytes[2]) << 16) | (uint32_t(pBytes[3]) << 24);
}

// pCount units of pNumerator / pDenominator seconds, in ticks; empty when
// unknown or out of range.
std::optional<uint64_t> Ticks(uint64_t pCount, uint64_t pNumerator, uint64_t pDenominator) {
  if (pCount == 0 || pNumerator == 0 || pDenominator == 0) return std::nullopt;
  // Denominators are at most 32 bits wide, so the products below fit.
  if (pDenominator > UINT32_MAX) return std::nullopt;
  unsigned __int128 lProduct = static_cast<unsigned __int128>(pCount) * pNumerator;
  unsigned __int128 lTicks = lProduct / pDenominator;
  if (lTicks > MAX_TICKS / TICKS_PER_SECOND) return std::nullopt;
  lTicks = lProduct * TICKS_PER_SECOND / pDenominator;
  if (lTicks == 0) return std::nullopt;
  return static_cast<uint64_t>(lTicks);
}

void SetFrame(TVideoFormat& pFormat, uint64_t pWidth, uint64_t pHeight) {
  if (pFormat.FrameWidth || pWidth == 0 || pHeight == 0 || pWidth > UINT32_MAX || pHeight > UINT32_MAX) return;
  pFormat.FrameWidth = static_cast<uint32_t>(pWidth);
  pFormat.FrameHeight = static_cast<uint32_t>(pHeight);
}

// A count the container states: none for 0 or a value out of range.
std::optional<uint32_t> Stated(uint64_t pValue) {
  if (pValue == 0 || pValue > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(pValue);
}

// The audio values of the first audio track; a later track changes nothing.
void SetAudio(TVideoFormat& pFormat, bool& pDone, uint64_t pRate, uint64_t pChannels, uint64_t pBitrate) {
  if (pDone) return;
  pDone = true;
  pFormat.SampleRate = Stated(pRate);
  pFormat.ChannelCount = Stated(pChannels);
  pFormat.Bitrate = Stated(pBitrate);
}

// ---- Tags, the same few fields in every container's own names.
enum class TTagField { Title, Album, AlbumArtist, Artist, Genre, Composer, Track, Year };

// A tag's text is at most this long: a longer one is damage or a picture
// in the wrong place.
constexpr uint64_t MAX_TAG_TEXT = 64 * 1024;

bool IsUtf8(const std::string& pText) {
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    size_t lMore = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (lMore == 4 || pText.size() - i <= lMore) return lMore == 0;
    for (size_t k = 1; k <= lMore; ++k)
      if ((static_cast<unsigned char>(pText[i + k]) >> 6) != 2) return false;
    i += lMore + 1;
  }
  return true;
}

// The text of a tag: up to its first NUL, without blanks around it. Most
// writers store UTF-8; text that is not is taken as Latin-1, as older
// Windows programs wrote it.
std::string TagText(std::string pText) {
  if (size_t lNul = pText.find('\0'); lNul != std::string::npos) pText.resize(lNul);
  size_t lStart = pText.find_first_not_of(" \t\r\n");
  size_t lEnd = pText.find_last_not_of(" \t\r\n");
  pText = lStart == std::string::npos ? std::string() : pText.substr(lStart, lEnd - lStart + 1);
  if (IsUtf8(pText)) return pText;
  std::string lUtf8;
  for (unsigned char c : pText) {
    if (c < 0x80) {
      lUtf8 += static_cast<char>(c);
    } else {
      lUtf8 += static_cast<char>(0xC0 | (c >> 6));
      lUtf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return lUtf8;
}

// The number a text begins with ("5", "5/12", "2019-05-04"); none for 0 or
// no digits.
std::optional<uint32_t> LeadingNumber(const std::string& pText) {
  uint64_t lValue = 0;
  size_t i = 0;
  for (; i < pText.size() && i < 9 && pText[i] >= '0' && pText[i] <= '9'; ++i) lValue = lValue * 10 + (pText[i] - '0');
  return i == 0 ? std::nullopt : Stated(lValue);
}

// One tag value; the first value of a single field wins, every value of a
// field that holds several is kept.
void SetTag(TVideoFormat& pFormat, TTagField pField, const std::string& pText) {
  std::string lText = TagText(pText);
  if (lText.empty()) return;
  auto lSingle = [&](std::string& pValue) {
    if (pValue.empty()) pValue = lText;
  };
  auto lSeveral = [&](std::vector<std::string>& pValues) {
    if (std::find(pValues.begin(), pValues.end(), lText) == pValues.end()) pValues.push_back(lText);
  };
  switch (pField) {
    case TTagField::Title: lSingle(pFormat.Title); break;
    case TTagField::Album: lSingle(pFormat.AlbumTitle); break;
    case TTagField::AlbumArtist: lSingle(pFormat.AlbumArtist); break;
    case TTagField::Artist: lSeveral(pFormat.Artists); break;
    case TTagField::Genre: lSeveral(pFormat.Genres); break;
    case TTagField::Composer: lSeveral(pFormat.Composers); break;
    case TTagField::Track:
      if (!pFormat.TrackNumber) pFormat.TrackNumber = LeadingNumber(lText);
      break;
    case TTagField::Year:
      // A year, or a date that begins with one.
      if (!pFormat.Year && lText.size() >= 4) {
        auto lYear = LeadingNumber(lText.substr(0, 4));
        if (lYear && *lYear >= 1000 && (lText.size() == 4 || lText[4] < '0' || lText[4] > '9')) pFormat.Year = lYear;
      }
      break;
  }
}

std::string ReadString(TReader& pReader, uint64_t pAt, uint64_t pLength) {
  if (pLength > MAX_TAG_TEXT) return std::string();
  std::string lText(static_cast<size_t>(pLength), '\0');
  if (pLength > 0 && !pReader.Read(pAt, lText.data(), lText.size())) return std::string();
  return lText;
}

bool HasTags(const TVideoFormat& pFormat) {
  return !pFormat.Title.empty() || !pFormat.AlbumTitle.empty() || !pFormat.AlbumArtist.empty() ||
         !pFormat.Artists.empty() || !pFormat.Genres.empty() || !pFormat.Composers.empty() || pFormat.TrackNumber ||
         pFormat.Year;
}

// ---- Audio frames whose headers state their bit rate: MPEG audio and
// AC-3, inside a container that states none.
constexpr uint16_t AC3_KBITS[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// The bytes of an AC-3 frame, from its sample rate code and size code.
uint64_t Ac3FrameBytes(int pRateCode, int pSizeCode) {
  const uint64_t lKbits = AC3_KBITS[pSizeCode >> 1];
  // 16-bit words of 1536 samples at 48, 44.1 or 32 kHz.
  const uint64_t lWords = pRateCode == 0 ? lKbits * 2 : pRateCode == 1 ? lKbits * 320 / 147 + (pSizeCode & 1) : lKbits * 3;
  return lWords * 2;
}

enum class TFrameKind { None, Mpeg, Ac3 };

struct TFrame {
  uint32_t Bitrate;
  uint64_t Length;
  // An MPEG frame that holds the encoder's "Xing" or "Info" header, whose
  // rate is its own, not the stream's.
  bool Encoder;
};

// The MPEG audio frame whose header and first bytes are pBytes (pLength of
// them); none for a header that is no valid one. Each version and layer has
// its own table of rates.
std::optional<TFrame> MpegFrame(const uint8_t* pBytes, size_t pLength) {
  if (pLength < 4 || pBytes[0] != 0xFF || (pBytes[1] & 0xE0) != 0xE0) return std::nullopt;
  // Version: 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1; layer: 1 III, 2 II, 3 I.
  const int lVersion = (pBytes[1] >> 3) & 3, lLayer = (pBytes[1] >> 1) & 3, lIndex = pBytes[2] >> 4;
  const int lRateIndex = (pBytes[2] >> 2) & 3, lPadding = (pBytes[2] >> 1) & 1;
  if (lVersion == 1 || lLayer == 0 || lIndex == 0 || lIndex == 15 || lRateIndex == 3) return std::nullopt;
  static constexpr uint16_t KBITS[5][14] = {
      {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
      {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 and 2.5 layer I
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // MPEG-2 and 2.5 layers II, III
  static constexpr uint32_t RATES[3] = {44100, 48000, 32000};
  const int lTable = lVersion == 3 ? 3 - lLayer : (lLayer == 3 ? 3 : 4);
  const uint64_t lBitrate = uint64_t(KBITS[lTable][lIndex - 1]) * 1000;
  const uint64_t lSampleRate = RATES[lRateIndex] >> (lVersion == 3 ? 0 : lVersion == 2 ? 1 : 2);
  uint64_t lLength;
  if (lLayer == 3) lLength = (12 * lBitrate / lSampleRate + lPadding) * 4;
  else if (lLayer == 2 || lVersion == 3) lLength = 144 * lBitrate / lSampleRate + lPadding;
  else lLength = 72 * lBitrate / lSampleRate + lPadding;
  // Layer III: the encoder's header follows the side information.
  bool lEncoder = false;
  if (lLayer == 1) {
    const bool lMono = (pBytes[3] >> 6) == 3;
    const size_t lAt = 4 + (lVersion == 3 ? (lMono ? 17 : 32) : (lMono ? 9 : 17));
    lEncoder = pLength >= lAt + 4 &&
               (std::memcmp(pBytes + lAt, "Xing", 4) == 0 || std::memcmp(pBytes + lAt, "Info", 4) == 0);
  }
  return TFrame{static_cast<uint32_t>(lBitrate), lLength, lEncoder};
}

// The AC-3 frame whose header is pBytes; none for an invalid header or an
// E-AC-3 frame, whose rate is not in its header.
std::optional<TFrame> Ac3Frame(const uint8_t* pBytes, size_t pLength) {
  if (pLength < 6 || pBytes[0] != 0x0B || pBytes[1] != 0x77) return std::nullopt;
  const int lRateCode = pBytes[4] >> 6, lSizeCode = pBytes[4] & 0x3F, lStream = pBytes[5] >> 3;
  if (lRateCode == 3 || lSizeCode >= 38 || lStream > 10) return std::nullopt;
  return TFrame{uint32_t(AC3_KBITS[lSizeCode >> 1]) * 1000, Ac3FrameBytes(lRateCode, lSizeCode), false};
}

// The bit rate of a stream from its first frames: theirs where they all
// agree; none where they differ, a variable rate that no header states.
class TFrameRates {
 public:
  explicit TFrameRates(TFrameKind pKind) : fKind(pKind) {}
  bool Enough() const { return fVaries || fCount >= FRAMES_COMPARED; }
  std::optional<uint32_t> Rate() const { return fVaries || fCount == 0 ? std::nullopt : std::optional(fRate); }
  // Reads the frames that follow each other in [pAt, pEnd), as a block or
  // chunk of the container holds them, until one is no frame.
  void Read(TReader& pReader, uint64_t pAt, uint64_t pEnd) {
    uint8_t lBytes[48];
    while (!Enough() && pAt < pEnd && pReader.Visit()) {
      const size_t lLength = static_cast<size_t>(std::min<uint64_t>(pEnd - pAt, sizeof lBytes));
      if (!pReader.Read(pAt, lBytes, lLength)) return;
      const auto lFrame = fKind == TFrameKind::Mpeg ? MpegFrame(lBytes, lLength) : Ac3Frame(lBytes, lLength);
      if (!lFrame || lFrame->Length == 0) return;
      if (!lFrame->Encoder) Add(lFrame->Bitrate);
      pAt += lFrame->Length;
    }
  }

 private:
  static constexpr int FRAMES_COMPARED = 16;
  void Add(uint32_t pRate) {
    fVaries = fVaries || (fCount > 0 && pRate != fRate);
    fRate = pRate;
    ++fCount;
  }
  TFrameKind fKind;
  uint32_t fRate = 0;
  int fCount = 0;
  bool fVaries = false;
};

// ---- MP4 and QuickTime: a tree of boxes (see Tarn.Formats.Boxes.h).

void ReadMovieHeader(TReader& pReader, const TBox& pBox, TVideoFormat& pFormat) {
  uint8_t lBytes[32];
  uint64_t lLength = pBox.End - pBox.Payload;
  if (lLength < 4 || !pReader.Read(pBox.Payload, lBytes, 4)) return;
  bool lLong = lBytes[0] == 1;
  size_t lNeeded = lLong ? 32 : 20;
  if (lLength < lNeeded || !pReader.Read(pBox.Payload, lBytes, lNeeded)) return;
  uint64_t lScale = BigEndian(lBytes + (lLong ? 20 : 12), 4);
  uint64_t lDuration = lLong ? BigEndian(lBytes + 24, 8) : BigEndian(lBytes + 16, 4);
  // All ones: the length is not known.
  if (lDuration == (lLong ? UINT64_MAX : UINT32_MAX)) return;
  pFormat.Duration = Ticks(lDuration, 1, lScale);
}

// The box of type pType among the children of pParent, or false.
bool FindChild(TReader& pReader, const TBox& pParent, const char* pType, TBox& pChild) {
  bool lFound = false;
  ForEachBox(pReader, pParent.Payload, pParent.End, [&](const TBox& pBox) {
    if (!pBox.Is(pType)) return true;
    pChild = pBox;
    lFound = true;
    return false;
  });
  return lFound;
}

// The first sample entry of a media box (minf, stbl, stsd), which says
// what the track's samples are.
bool FindSampleEntry(TReader& pReader, const TBox& pMedia, TBox& pEntry) {
  TBox lInfo, lTable, lDescriptions;
  if (!FindChild(pReader, pMedia, "minf", lInfo) || !FindChild(pReader, lInfo, "stbl", lTable) ||
      !FindChild(pReader, lTable, "stsd", lDescriptions))
    return false;
  // Version, flags and the number of entries come before the first.
  return ReadBox(pReader, lDescriptions.Payload + 8, lDescriptions.End, pEntry);
}

// A descriptor of an elementary stream descriptor box: a tag, and a size of
// one to four bytes of seven bits each. pAt moves to its content.
bool ReadDescriptor(TReader& pReader, uint64_t& pAt, uint64_t pEnd, uint8_t& pTag, uint64_t& pSize) {
  uint8_t lByte;
  if (pAt >= pEnd || !pReader.Read(pAt++, &pTag, 1)) return false;
  pSize = 0;
  for (int i = 0;; ++i) {
    if (i == 4 || pAt >= pEnd || !pReader.Read(pAt++, &lByte, 1)) return false;
    pSize = (pSize << 7) | (lByte & 0x7F);
    if (!(lByte & 0x80)) break;
  }
  return pSize <= pEnd - pAt;
}

// The descriptor with tag pTag among those in [pAt, pEnd): its content.
bool FindDescriptor(TReader& pReader, uint64_t pAt, uint64_t pEnd, uint8_t pTag, uint64_t& pStart,
                    uint64_t& pStop) {
  uint8_t lTag;
  uint64_t lSize;
  while (pReader.Visit() && ReadDescriptor(pReader, pAt, pEnd, lTag, lSize)) {
    if (lTag == pTag) {
      pStart = pAt;
      pStop = pAt + lSize;
      return true;
    }
    pAt += lSize;
  }
  return false;
}

// The channels an MPEG-4 AudioSpecificConfig states: its channel
// configuration (0: in a program config element, not read here).
std::optional<uint32_t> AudioConfigChannels(const uint8_t* pBytes, size_t pLength) {
  uint64_t lBits = BigEndian(pBytes, pLength);
  int lLeft = static_cast<int>(pLength * 8);
  auto lTake = [&](int pCount) -> std::optional<uint32_t> {
    if (pCount > lLeft) return std::nullopt;
    lLeft -= pCount;
    return static_cast<uint32_t>((lBits >> lLeft) & ((uint64_t(1) << pCount) - 1));
  };
  auto lObjectType = lTake(5);
  if (lObjectType == 31u && !lTake(6)) return std::nullopt;
  auto lFrequency = lTake(4);
  if (lFrequency == 15u && !lTake(24)) return std::nullopt;
  auto lConfiguration = lTake(4);
  if (!lObjectType || !lFrequency || !lConfiguration) return std::nullopt;
  // Configurations 1 to 6 are that many channels; 7 is 7.1; 11 to 14 are
  // the later layouts.
  constexpr uint32_t CHANNELS[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
  return Stated(CHANNELS[*lConfiguration]);
}

// The elementary stream descriptor of an MPEG-4 audio entry: the average
// bit rate of its decoder configuration and, for AAC, the channels of its
// AudioSpecificConfig. The sample entry's own channel field is fixed at 2
// in MP4 files, whatever the stream holds.
void ReadStreamDescriptor(TReader& pReader, const TBox& pBox, uint64_t& pChannels, uint64_t& pBitrate) {
  uint64_t lStart, lStop;
  // Version and flags, then the ES descriptor.
  if (!FindDescriptor(pReader, pBox.Payload + 4, pBox.End, 3, lStart, lStop)) return;
  uint8_t lBytes[13];
  if (lStop - lStart < 3 || !pReader.Read(lStart, lBytes, 3)) return;
  uint64_t lAt = lStart + 3;
  if (lBytes[2] & 0x80) lAt += 2;  // the stream it depends on
  if (lBytes[2] & 0x40) {          // a URL, with its length first
    uint8_t lLength;
    if (lAt >= lStop || !pReader.Read(lAt, &lLength, 1)) return;
    lAt += 1 + lLength;
  }
  if (lBytes[2] & 0x20) lAt += 2;  // the clock reference stream
  if (lAt > lStop || !FindDescriptor(pReader, lAt, lStop, 4, lStart, lStop)) return;
  if (lStop - lStart < 13 || !pReader.Read(lStart, lBytes, 13)) return;
  pBitrate = BigEndian(lBytes + 9, 4);
  // MPEG-4 audio, and the AAC profiles of MPEG-2.
  const uint8_t lObjectType = lBytes[0];
  if (lObjectType != 0x40 && (lObjectType < 0x66 || lObjectType > 0x68)) return;
  if (!FindDescriptor(pReader, lStart + 13, lStop, 5, lStart, lStop) || lStop == lStart) return;
  uint8_t lConfig[8];
  size_t lLength = static_cast<size_t>(std::min<uint64_t>(lStop - lStart, sizeof lConfig));
  if (!pReader.Read(lStart, lConfig, lLength)) return;
  if (auto lChannels = AudioConfigChannels(lConfig, lLength)) pChannels = *lChannels;
}

void ReadAudioEntry(TReader& pReader, const TBox& pEntry, TVideoFormat& pFormat, bool& pAudio) {
  // Reserved, data reference, version, revision, vendor, channels, sample
  // size, compression, packet size, and the rate as 16.16.
  uint8_t lBytes[64];
  const uint64_t lLength = pEntry.End - pEntry.Payload;
  if (lLength < 28 || !pReader.Read(pEntry.Payload, lBytes, 28)) return;
  const uint64_t lVersion = BigEndian(lBytes + 8, 2);
  uint64_t lChannels = BigEndian(lBytes + 16, 2);
  uint64_t lSampleBits = BigEndian(lBytes + 18, 2);
  uint64_t lRate = BigEndian(lBytes + 24, 4) >> 16;
  uint64_t lBitrate = 0;
  // QuickTime's sound descriptions of versions 1 and 2 have more fields;
  // version 2 states rate and channels in fields of its own.
  uint64_t lChildren = 28;
  if (lVersion == 1) {
    lChildren = 44;
  } else if (lVersion == 2) {
    lChildren = 64;
    if (lLength < 64 || !pReader.Read(pEntry.Payload, lBytes, 64)) return;
    double lExactRate;
    uint64_t lRateBits = BigEndian(lBytes + 32, 8);
    std::memcpy(&lExactRate, &lRateBits, 8);
    lRate = std::isfinite(lExactRate) && lExactRate >= 1 && lExactRate < 4294967296.0 ? uint64_t(lExactRate) : 0;
    lChannels = BigEndian(lBytes + 40, 4);
    lSampleBits = BigEndian(lBytes + 48, 4);
  }
  // Uncompressed samples: their rate is rate times channels times bits.
  for (const char* lPcm : {"sowt", "twos", "raw ", "lpcm", "ipcm", "in24", "in32", "fl32", "fl64"})
    if (pEntry.Is(lPcm) && lSampleBits <= 64) lBitrate = lRate * lChannels * lSampleBits;
  if (lChildren <= lLength) {
    TBox lChildArea = pEntry;
    lChildArea.Payload = pEntry.Payload + lChildren;
    TBox lDescriptor, lWave;
    // QuickTime keeps it inside a wave box.
    if (FindChild(pReader, lChildArea, "esds", lDescriptor) ||
        (FindChild(pReader, lChildArea, "wave", lWave) && FindChild(pReader, lWave, "esds", lDescriptor)))
      ReadStreamDescriptor(pReader, lDescriptor, lChannels, lBitrate);
  }
  SetAudio(pFormat, pAudio, lRate, lChannels, lBitrate);
}

// The bit rate of a track measured: the bytes of its samples (its sample
// size box) over its length (its media header). It serves for a stream
// whose entry declares none, and for ALAC, whose entry holds the rate of
// the samples it decodes to, not of the bytes it takes.
std::optional<uint32_t> MeasuredBitrate(TReader& pReader, const TBox& pMedia) {
  TBox lHeader, lInfo, lTable, lSizes;
  if (!FindChild(pReader, pMedia, "mdhd", lHeader) || !FindChild(pReader, pMedia, "minf", lInfo) ||
      !FindChild(pReader, lInfo, "stbl", lTable) || !FindChild(pReader, lTable, "stsz", lSizes))
    return std::nullopt;
  uint8_t lBytes[32];
  const uint64_t lHeaderLength = lHeader.End - lHeader.Payload;
  if (lHeaderLength < 4 || !pReader.Read(lHeader.Payload, lBytes, 4)) return std::nullopt;
  const bool lLong = lBytes[0] == 1;
  if (lHeaderLength < (lLong ? 32u : 20u) || !pReader.Read(lHeader.Payload, lBytes, lLong ? 32 : 20)) return std::nullopt;
  const uint64_t lScale = BigEndian(lBytes + (lLong ? 20 : 12), 4);
  const uint64_t lDuration = lLong ? BigEndian(lBytes + 24, 8) : BigEndian(lBytes + 16, 4);
  if (lScale == 0 || lDuration == 0 || lDuration == (lLong ? UINT64_MAX : UINT32_MAX)) return std::nullopt;
  // Version and flags, one size for every sample (0: each has its own), the count.
  if (lSizes.End - lSizes.Payload < 12 || !pReader.Read(lSizes.Payload, lBytes, 12)) return std::nullopt;
  const uint64_t lEach = BigEndian(lBytes + 4, 4), lCount = BigEndian(lBytes + 8, 4);
  unsigned __int128 lTotal = 0;
  if (lEach != 0) {
    lTotal = static_cast<unsigned __int128>(lEach) * lCount;
  } else {
    if (lCount > (lSizes.End - lSizes.Payload - 12) / 4) return std::nullopt;
    uint8_t lTableBytes[4096];
    for (uint64_t lAt = lSizes.Payload + 12, lLeft = lCount * 4; lLeft > 0;) {
      const size_t lPiece = static_cast<size_t>(std::min<uint64_t>(lLeft, sizeof lTableBytes));
      if (!pReader.Read(lAt, lTableBytes, lPiece)) return std::nullopt;
      for (size_t i = 0; i < lPiece; i += 4) lTotal += BigEndian(lTableBytes + i, 4);
      lAt += lPiece;
      lLeft -= lPiece;
    }
  }
  const unsigned __int128 lRate = lTotal * 8 * lScale / lDuration;
  return lRate > UINT32_MAX ? std::nullopt : Stated(static_cast<uint64_t>(lRate));
}

void ReadTrack(TReader& pReader, const TBox& pTrack, TVideoFormat& pFormat, bool& pAudio) {
  uint64_t lWidth = 0, lHeight = 0, lCodedWidth = 0, lCodedHeight = 0;
  bool lVideo = false;
  ForEachBox(pReader, pTrack.Payload, pTrack.End, [&](const TBox& pBox) {
    if (pBox.Is("tkhd")) {
      uint8_t lBytes[96];
      uint64_t lLength = pBox.End - pBox.Payload;
      if (lLength < 4 || !pReader.Read(pBox.Payload, lBytes, 4)) return true;
      size_t lAt = lBytes[0] == 1 ? 88 : 76;
      if (lLength < lAt + 8 || !pReader.Read(pBox.Payload, lBytes, lAt + 8)) return true;
      // 16.16 fixed point.
      lWidth = BigEndian(lBytes + lAt, 4) >> 16;
      lHeight = BigEndian(lBytes + lAt + 4, 4) >> 16;
    } else if (pBox.Is("mdia")) {
      TBox lHandler, lEntry;
      uint8_t lBytes[28];
      if (!FindChild(pReader, pBox, "hdlr", lHandler) || lHandler.End - lHandler.Payload < 12 ||
          !pReader.Read(lHandler.Payload, lBytes, 12))
        return true;
      lVideo = std::memcmp(lBytes + 8, "vide", 4) == 0;
      const bool lSound = std::memcmp(lBytes + 8, "soun", 4) == 0;
      if ((!lVideo && !lSound) || !FindSampleEntry(pReader, pBox, lEntry)) return true;
      if (lSound) {
        const bool lFirst = !pAudio;
        ReadAudioEntry(pReader, lEntry, pFormat, pAudio);
        if (lFirst && (!pFormat.Bitrate || lEntry.Is("alac")))
          if (auto lMeasured = MeasuredBitrate(pReader, pBox)) pFormat.Bitrate = lMeasured;
      } else if (lEntry.End - lEntry.Payload >= 28 && pReader.Read(lEntry.Payload, lBytes, 28)) {
        // The visual sample entry: reserved, data reference, predefined
        // and reserved fields, then the coded width and height.
        lCodedWidth = BigEndian(lBytes + 24, 2);
        lCodedHeight = BigEndian(lBytes + 26, 2);
      }
    }
    return true;
  });
  // The track header holds the size the picture is shown at: the coded
  // size stretched to square pixels. It serves only where no sample entry
  // states the coded size.
  if (lVideo) {
    if (lCodedWidth != 0 && lCodedHeight != 0) SetFrame(pFormat, lCodedWidth, lCodedHeight);
    else SetFrame(pFormat, lWidth, lHeight);
  }
}

bool IsMp4(TReader& pReader) {
  uint8_t lHeader[8];
  if (!pReader.Read(0, lHeader, 8)) return false;
  // The boxes a file of the family may begin with.
  for (const char* lType : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"})
    if (std::memcmp(lHeader + 4, lType, 4) == 0) return true;
  return false;
}

// The tags of a movie, in iTunes' item list (moov, udta, meta, ilst) and in
// QuickTime's own user data texts (moov, udta, "\xA9" "nam" ...), which share
// their four-letter names.
bool Mp4Field(const TBox& pBox, TTagField& pField) {
  static const struct {
    const char* Type;
    TTagField Field;
  } FIELDS[] = {{"\xA9" "nam", TTagField::Title},    {"\xA9" "ART", TTagField::Artist}, {"aART", TTagField::AlbumArtist},
                {"\xA9" "alb", TTagField::Album},    {"\xA9" "day", TTagField::Year},   {"\xA9" "gen", TTagField::Genre},
                {"\xA9" "wrt", TTagField::Composer}, {"trkn", TTagField::Track}};
  for (const auto& lEntry : FIELDS)
    if (pBox.Is(lEntry.Type)) {
      pField = lEntry.Field;
      return true;
    }
  return false;
}

void ReadItemList(TReader& pReader, const TBox& pList, TVideoFormat& pFormat) {
  ForEachBox(pReader, pList.Payload, pList.End, [&](const TBox& pItem) {
    TTagField lField;
    TBox lData;
    uint8_t lBytes[12];
    if (!Mp4Field(pItem, lField) || !FindChild(pReader, pItem, "data", lData) || lData.End - lData.Payload < 8 ||
        !pReader.Read(lData.Payload, lBytes, 8))
      return true;
    // A version, a type (1: UTF-8 text), a locale, then the value.
    const uint64_t lType = BigEndian(lBytes + 1, 3);
    if (lField == TTagField::Track) {
      // Two bytes reserved, the track, the number of tracks.
      if (lData.End - lData.Payload >= 12 && pReader.Read(lData.Payload, lBytes, 12))
        if (uint64_t lTrack = BigEndian(lBytes + 10, 2); lTrack != 0) SetTag(pFormat, lField, std::to_string(lTrack));
    } else if (lType == 1) {
      SetTag(pFormat, lField, ReadString(pReader, lData.Payload + 8, lData.End - lData.Payload - 8));
    }
    return true;
  });
}

void ReadUserData(TReader& pReader, const TBox& pData, TVideoFormat& pFormat) {
  ForEachBox(pReader, pData.Payload, pData.End, [&](const TBox& pBox) {
    TTagField lField;
    if (pBox.Is("meta")) {
      // A full box in MP4 (version and flags first), a plain one in QuickTime.
      uint8_t lType[4];
      uint64_t lStart = pBox.Payload + 4;
      if (pBox.End - pBox.Payload >= 8 && pReader.Read(pBox.Payload + 4, lType, 4) && std::memcmp(lType, "hdlr", 4) == 0)
        lStart = pBox.Payload;
      ForEachBox(pReader, lStart, pBox.End, [&](const TBox& pChild) {
        if (pChild.Is("ilst")) ReadItemList(pReader, pChild, pFormat);
        return true;
      });
    } else if (pBox.Type[0] == '\xA9' && Mp4Field(pBox, lField) && pBox.End - pBox.Payload >= 4) {
      // A text of its own length, a language, the text.
      uint8_t lHeader[4];
      if (!pReader.Read(pBox.Payload, lHeader, 4)) return true;
      const uint64_t lLength = std::min<uint64_t>(BigEndian(lHeader, 2), pBox.End - pBox.Payload - 4);
      SetTag(pFormat, lField, ReadString(pReader, pBox.Payload + 4, lLength));
    }
    return true;
  });
}

void ReadMp4(TReader& pReader, TVideoFormat& pFormat) {
  bool lAudio = false;
  ForEachBox(pReader, 0, pReader.Size(), [&](const TBox& pBox) {
    if (!pBox.Is("moov")) return true;
    ForEachBox(pReader, pBox.Payload, pBox.End, [&](const TBox& pChild) {
      if (pChild.Is("mvhd")) ReadMovieHeader(pReader, pChild, pFormat);
      else if (pChild.Is("trak")) ReadTrack(pReader, pChild, pFormat, lAudio);
      else if (pChild.Is("udta")) ReadUserData(pReader, pChild, pFormat);
      return true;
    });
    return false;
  });
}

// ---- Matroska and WebM: EBML elements, each a variable-length id and a
// variable-length size (all ones: unknown, up to the end of what holds it).
constexpr uint32_t EBML_HEADER = 0x1A45DFA3, SEGMENT = 0x18538067, INFO = 0x1549A966, TIMECODE_SCALE = 0x2AD7B1,
                   DURATION = 0x4489, TRACKS = 0x1654AE6B, TRACK_ENTRY = 0xAE, TRACK_TYPE = 0x83, VIDEO = 0xE0,
                   PIXEL_WIDTH = 0xB0, PIXEL_HEIGHT = 0xBA, AUDIO = 0xE1, SAMPLING_FREQUENCY = 0xB5,
                   CHANNELS = 0x9F, CLUSTER = 0x1F43B675, TITLE = 0x7BA9, CODEC_ID = 0x86, CODEC_PRIVATE = 0x63A2,
                   SEEK_HEAD = 0x114D9B74, SEEK = 0x4DBB, SEEK_ID = 0x53AB, SEEK_POSITION = 0x53AC,
                   TAGS = 0x1254C367, TAG = 0x7373, TARGETS = 0x63C0, TARGET_TYPE_VALUE = 0x68CA,
                   TAG_TRACK_UID = 0x63C5, TAG_EDITION_UID = 0x63C9, TAG_CHAPTER_UID = 0x63C4,
                   TAG_ATTACHMENT_UID = 0x63C6, SIMPLE_TAG = 0x67C8, TAG_NAME = 0x45A3, TAG_STRING = 0x4487,
                   TRACK_NUMBER = 0xD7, BLOCK_GROUP = 0xA0, BLOCK = 0xA1, SIMPLE_BLOCK = 0xA3;
constexpr uint64_t VIDEO_TRACK = 1, AUDIO_TRACK = 2;

struct TElement {
  uint32_t Id;
  uint64_t Data, End;
  bool UnknownSize;
};

// A variable-length integer of at most pMaxLength bytes at pAt, below pEnd:
// with its length marker kept (ids) or taken away (sizes).
bool ReadVint(TReader& pReader, uint64_t pAt, uint64_t pEnd, size_t pMaxLength, bool pKeepMarker, uint64_t& pValue,
              size_t& pLength, bool& pAllOnes) {
  uint8_t lBytes[8];
  if (pAt >= pEnd || !pReader.Read(pAt, lBytes, 1) || lBytes[0] == 0) return false;
  size_t lLength = 1;
  while (!(lBytes[0] & (0x80 >> (lLength - 1)))) ++lLength;
  if (lLength > pMaxLength || pEnd - pAt < lLength || !pReader.Read(pAt, lBytes, lLength)) return false;
  uint64_t lValue = BigEndian(lBytes, lLength);
  uint64_t lDataBits = (uint64_t(1) << (7 * lLength)) - 1;
  pAllOnes = (lValue & lDataBits) == lDataBits;
  pValue = pKeepMarker ? lValue : lValue & lDataBits;
  pLength = lLength;
  return true;
}

// The element at pAt inside [.., pEnd). An element of unknown size reaches
// to pEnd; one that does not fit is refused, unless pMayBeCut allows it to
// end at pEnd.
bool ReadElement(TReader& pReader, uint64_t pAt, uint64_t pEnd, TElement& pElement, bool pMayBeCut = false) {
  if (!pReader.Visit()) return false;
  uint64_t lId, lSize;
  size_t lIdLength, lSizeLength;
  bool lAllOnes;
  if (!ReadVint(pReader, pAt, pEnd, 4, true, lId, lIdLength, lAllOnes)) return false;
  if (!ReadVint(pReader, pAt + lIdLength, pEnd, 8, false, lSize, lSizeLength, lAllOnes)) return false;
  pElement.Id = static_cast<uint32_t>(lId);
  pElement.Data = pAt + lIdLength + lSizeLength;
  pElement.UnknownSize = lAllOnes;
  if (lAllOnes) lSize = pEnd - pElement.Data;
  if (lSize > pEnd - pElement.Data) {
    if (!pMayBeCut) return false;
    lSize = pEnd - pElement.Data;
  }
  pElement.End = pElement.Data + lSize;
  return true;
}

template <typename TVisit>
void ForEachElement(TReader& pReader, uint64_t pStart, uint64_t pEnd, TVisit pVisit, bool pMayBeCut = false) {
  TElement lElement;
  for (uint64_t lAt = pStart; lAt < pEnd && ReadElement(pReader, lAt, pEnd, lElement, pMayBeCut);
       lAt = lElement.End)
    if (!pVisit(lElement) || lElement.UnknownSize) return;
}

std::optional<uint64_t> UnsignedValue(TReader& pReader, const TElement& pElement) {
  uint8_t lBytes[8];
  uint64_t lLength = pElement.End - pElement.Data;
  if (lLength == 0 || lLength > 8 || !pReader.Read(pElement.Data, lBytes, lLength)) return std::nullopt;
  return BigEndian(lBytes, lLength);
}

std::optional<double> FloatValue(TReader& pReader, const TElement& pElement) {
  uint8_t lBytes[8];
  uint64_t lLength = pElement.End - pElement.Data;
  if ((lLength != 4 && lLength != 8) || !pReader.Read(pElement.Data, lBytes, lLength)) return std::nullopt;
  uint64_t lBits = BigEndian(lBytes, lLength);
  if (lLength == 4) {
    float lValue;
    uint32_t lBits32 = static_cast<uint32_t>(lBits);
    std::memcpy(&lValue, &lBits32, 4);
    return lValue;
  }
  double lValue;
  std::memcpy(&lValue, &lBits, 8);
  return lValue;
}

void ReadSegmentInfo(TReader& pReader, const TElement& pInfo, TVideoFormat& pFormat) {
  // Nanoseconds per unit of the length; one millisecond unless stated.
  uint64_t lScale = 1000000;
  std::optional<double> lDuration;
  ForEachElement(pReader, pInfo.Data, pInfo.End, [&](const TElement& pElement) {
    if (pElement.Id == TIMECODE_SCALE) {
      if (auto lValue = UnsignedValue(pReader, pElement); lValue && *lValue > 0) lScale = *lValue;
    } else if (pElement.Id == DURATION) {
      lDuration = FloatValue(pReader, pElement);
    } else if (pElement.Id == TITLE) {
      SetTag(pFormat, TTagField::Title, ReadString(pReader, pElement.Data, pElement.End - pElement.Data));
    }
    return true;
  });
  if (!lDuration || !std::isfinite(*lDuration) || *lDuration <= 0) return;
  double lTicks = std::round(*lDuration * static_cast<double>(lScale) / 100.0);
  if (lTicks >= 1 && lTicks < static_cast<double>(MAX_TICKS)) pFormat.Duration = static_cast<uint64_t>(lTicks);
}

// The nominal bit rate of a Vorbis stream from the codec private data of
// its track: its three headers laced together, the identification header
// first ("\1vorbis", version, channels, rate, maximum, nominal rate).
uint64_t VorbisNominalBitrate(TReader& pReader, const TElement& pPrivate) {
  uint8_t lBytes[64];
  const uint64_t lLength = std::min<uint64_t>(pPrivate.End - pPrivate.Data, sizeof lBytes);
  if (lLength < 2 || !pReader.Read(pPrivate.Data, lBytes, static_cast<size_t>(lLength))) return 0;
  // The count of headers less one, then the lengths of all but the last,
  // each as a run of 255s and the byte that ends it.
  size_t lAt = 1;
  for (int lHeaders = lBytes[0]; lHeaders > 0; --lHeaders) {
    while (lAt < lLength && lBytes[lAt] == 255) ++lAt;
    ++lAt;
  }
  if (lAt + 24 > lLength || std::memcmp(lBytes + lAt, "\x01vorbis", 7) != 0) return 0;
  const int32_t lNominal = static_cast<int32_t>(LittleEndian32(lBytes + lAt + 20));
  return lNominal > 0 ? uint64_t(lNominal) : 0;
}

// The first audio track, where its bit rate is to be read from its frames.
struct TFramedTrack {
  uint64_t Number = 0;
  TFrameKind Kind = TFrameKind::None;
};

void ReadTrackEntry(TReader& pReader, const TElement& pEntry, TVideoFormat& pFormat, bool& pAudio,
                    TFramedTrack& pFramed) {
  std::optional<uint64_t> lType, lWidth, lHeight, lChannels, lNumber;
  std::optional<double> lRate;
  std::string lCodec;
  std::optional<TElement> lPrivate;
  ForEachElement(pReader, pEntry.Data, pEntry.End, [&](const TElement& pElement) {
    if (pElement.Id == CODEC_ID) {
      lCodec = ReadString(pReader, pElement.Data, std::min<uint64_t>(pElement.End - pElement.Data, 64));
    } else if (pElement.Id == CODEC_PRIVATE) {
      lPrivate = pElement;
    } else if (pElement.Id == TRACK_TYPE) {
      lType = UnsignedValue(pReader, pElement);
    } else if (pElement.Id == TRACK_NUMBER) {
      lNumber = UnsignedValue(pReader, pElement);
    } else if (pElement.Id == VIDEO) {
      // The pixel size is the coded one; the display size has elements of its own.
      ForEachElement(pReader, pElement.Data, pElement.End, [&](const TElement& pChild) {
        if (pChild.Id == PIXEL_WIDTH) lWidth = UnsignedValue(pReader, pChild);
        else if (pChild.Id == PIXEL_HEIGHT) lHeight = UnsignedValue(pReader, pChild);
        return true;
      });
    } else if (pElement.Id == AUDIO) {
      ForEachElement(pReader, pElement.Data, pElement.End, [&](const TElement& pChild) {
        if (pChild.Id == SAMPLING_FREQUENCY) lRate = FloatValue(pReader, pChild);
        else if (pChild.Id == CHANNELS) lChannels = UnsignedValue(pReader, pChild);
        return true;
      });
    }
    return true;
  });
  if (lType == VIDEO_TRACK && lWidth && lHeight) SetFrame(pFormat, *lWidth, *lHeight);
  if (lType == AUDIO_TRACK) {
    uint64_t lWholeRate = lRate && std::isfinite(*lRate) && *lRate >= 1 && *lRate < 4294967296.0
                              ? static_cast<uint64_t>(std::llround(*lRate))
                              : 0;
    // Matroska's track states no bit rate; of the codecs' own headers,
    // Vorbis's states its nominal one, and the frames of MPEG audio and
    // AC-3 state theirs.
    const uint64_t lBitrate = lCodec.starts_with("A_VORBIS") && lPrivate ? VorbisNominalBitrate(pReader, *lPrivate) : 0;
    if (!pAudio && lNumber && *lNumber != 0) {
      pFramed.Number = *lNumber;
      if (lCodec == "A_MPEG/L1" || lCodec == "A_MPEG/L2" || lCodec == "A_MPEG/L3") pFramed.Kind = TFrameKind::Mpeg;
      else if (lCodec == "A_AC3" || lCodec.starts_with("A_AC3/")) pFramed.Kind = TFrameKind::Ac3;
    }
    SetAudio(pFormat, pAudio, lWholeRate, lChannels.value_or(0), lBitrate);
  }
}

// The tags of the whole file: those whose targets name no track, edition,
// chapter or attachment. Of an album (target type 50) with its tracks
// tagged too (30), the album's title and artist are the album's; otherwise
// the file is the one thing its tags describe.
void ReadMatroskaTags(TReader& pReader, const TElement& pTags, TVideoFormat& pFormat) {
  struct TSimpleTag {
    uint64_t Level;
    std::string Name, Text;
  };
  std::vector<TSimpleTag> lFound;
  bool lTrackLevel = false;
  ForEachElement(pReader, pTags.Data, pTags.End, [&](const TElement& pTag) {
    if (pTag.Id != TAG) return true;
    uint64_t lLevel = 50;
    bool lOfPart = false;
    std::vector<TSimpleTag> lSimple;
    ForEachElement(pReader, pTag.Data, pTag.End, [&](const TElement& pElement) {
      if (pElement.Id == TARGETS) {
        ForEachElement(pReader, pElement.Data, pElement.End, [&](const TElement& pTarget) {
          if (pTarget.Id == TARGET_TYPE_VALUE) lLevel = UnsignedValue(pReader, pTarget).value_or(50);
          else if (pTarget.Id == TAG_TRACK_UID || pTarget.Id == TAG_EDITION_UID || pTarget.Id == TAG_CHAPTER_UID ||
                   pTarget.Id == TAG_ATTACHMENT_UID)
            lOfPart = lOfPart || UnsignedValue(pReader, pTarget).value_or(0) != 0;
          return true;
        });
      } else if (pElement.Id == SIMPLE_TAG) {
        TSimpleTag lEntry;
        ForEachElement(pReader, pElement.Data, pElement.End, [&](const TElement& pChild) {
          if (pChild.Id == TAG_NAME) lEntry.Name = ReadString(pReader, pChild.Data, pChild.End - pChild.Data);
          else if (pChild.Id == TAG_STRING) lEntry.Text = ReadString(pReader, pChild.Data, pChild.End - pChild.Data);
          return true;
        });
        for (char& c : lEntry.Name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lSimple.push_back(std::move(lEntry));
      }
      return true;
    });
    if (lOfPart) return true;
    for (TSimpleTag& lEntry : lSimple) {
      lEntry.Level = lLevel;
      lFound.push_back(std::move(lEntry));
    }
    lTrackLevel = lTrackLevel || lLevel <= 30;
    return true;
  });
  static const struct {
    const char* Name;
    TTagField Field;
  } FIELDS[] = {{"TITLE", TTagField::Title},           {"ARTIST", TTagField::Artist},
                {"LEAD_PERFORMER", TTagField::Artist}, {"ALBUM", TTagField::Album},
                {"ALBUM_ARTIST", TTagField::AlbumArtist}, {"GENRE", TTagField::Genre},
                {"COMPOSER", TTagField::Composer},     {"PART_NUMBER", TTagField::Track},
                {"DATE_RELEASED", TTagField::Year},    {"DATE_RECORDED", TTagField::Year},
                {"DATE", TTagField::Year}};
  // In this order: a release date before a recording date.
  for (const auto& lField : FIELDS)
    for (const TSimpleTag& lEntry : lFound) {
      if (lEntry.Name != lField.Name) continue;
      TTagField lTarget = lField.Field;
      if (lTrackLevel && lEntry.Level >= 50) {
        if (lTarget == TTagField::Title) lTarget = TTagField::Album;
        else if (lTarget == TTagField::Artist) lTarget = TTagField::AlbumArtist;
        else if (lTarget == TTagField::Track) continue;
      }
      SetTag(pFormat, lTarget, lEntry.Text);
    }
}

// Where the seek head of a segment says its tags are, from the start of
// the segment's data.
std::optional<uint64_t> TagsPosition(TReader& pReader, const TElement& pSeekHead) {
  std::optional<uint64_t> lPosition;
  ForEachElement(pReader, pSeekHead.Data, pSeekHead.End, [&](const TElement& pSeek) {
    if (pSeek.Id != SEEK) return true;
    std::optional<uint64_t> lId, lAt;
    ForEachElement(pReader, pSeek.Data, pSeek.End, [&](const TElement& pChild) {
      if (pChild.Id == SEEK_ID) lId = UnsignedValue(pReader, pChild);
      else if (pChild.Id == SEEK_POSITION) lAt = UnsignedValue(pReader, pChild);
      return true;
    });
    if (lId == TAGS && lAt) lPosition = lAt;
    return !lPosition;
  });
  return lPosition;
}

// The frames of a block of the track pTrack: a track number, a time, flags,
// and the frames, laced into one block behind a table of their sizes or not.
void ReadBlockFrames(TReader& pReader, const TElement& pBlock, const TFramedTrack& pTrack, TFrameRates& pRates) {
  uint64_t lNumber;
  size_t lLength;
  bool lAllOnes;
  if (!ReadVint(pReader, pBlock.Data, pBlock.End, 8, false, lNumber, lLength, lAllOnes) || lNumber != pTrack.Number)
    return;
  uint8_t lHead[1024];
  const uint64_t lAt = pBlock.Data + lLength + 2;
  if (lAt >= pBlock.End) return;
  const size_t lHeadLength = static_cast<size_t>(std::min<uint64_t>(pBlock.End - lAt, sizeof lHead));
  if (!pReader.Read(lAt, lHead, lHeadLength)) return;
  const int lLacing = (lHead[0] >> 1) & 3;
  size_t lFrames = 1;
  if (lLacing != 0) {
    if (lHeadLength < 2) return;
    const size_t lSizes = lHead[1];
    lFrames = 2;
    if (lLacing == 1) {
      // Xiph lacing: each size but the last's as a run of 255s and the byte that ends it.
      for (size_t i = 0; i < lSizes; ++i) {
        while (lFrames < lHeadLength && lHead[lFrames] == 255) ++lFrames;
        if (++lFrames > lHeadLength) return;
      }
    } else if (lLacing == 3) {
      // EBML lacing: the sizes but the last's as variable-length integers.
      for (size_t i = 0; i < lSizes; ++i) {
        if (lFrames >= lHeadLength || lHead[lFrames] == 0) return;
        size_t lSize = 1;
        while (!(lHead[lFrames] & (0x80 >> (lSize - 1)))) ++lSize;
        lFrames += lSize;
      }
      if (lFrames > lHeadLength) return;
    }
  }
  // Laced frames follow each other as a stream's frames do.
  pRates.Read(pReader, lAt + lFrames, pBlock.End);
}

// The first frames of the track pTrack, from the blocks of the clusters
// from pAt on; clusters and block groups are entered, all else is passed.
std::optional<uint32_t> MatroskaFrameBitrate(TReader& pReader, uint64_t pAt, uint64_t pEnd, const TFramedTrack& pTrack) {
  // The audio track's first blocks come among the first of the file.
  constexpr int MAX_BLOCKS = 512;
  TFrameRates lRates(pTrack.Kind);
  TElement lElement;
  for (int lBlocks = 0; lBlocks < MAX_BLOCKS && !lRates.Enough() && pAt < pEnd &&
                        ReadElement(pReader, pAt, pEnd, lElement, true);) {
    if (lElement.Id == CLUSTER || lElement.Id == BLOCK_GROUP) {
      pAt = lElement.Data;
      continue;
    }
    if (lElement.Id == SIMPLE_BLOCK || lElement.Id == BLOCK) {
      ++lBlocks;
      ReadBlockFrames(pReader, lElement, pTrack, lRates);
    }
    pAt = lElement.End;
  }
  return lRates.Rate();
}

bool IsMatroska(TReader& pReader) {
  uint8_t lMagic[4];
  return pReader.Read(0, lMagic, 4) && BigEndian(lMagic, 4) == EBML_HEADER;
}

void ReadMatroska(TReader& pReader, TVideoFormat& pFormat) {
  // A recording cut short loses the end of its segment, the media data, not
  // the headers at its start; those must be whole.
  ForEachElement(pReader, 0, pReader.Size(), [&](const TElement& pTop) {
    if (pTop.Id != SEGMENT) return true;
    bool lInfo = false, lTracks = false, lAudio = false, lTags = false;
    std::optional<uint64_t> lTagsAt, lClusters;
    TFramedTrack lFramed;
    ForEachElement(pReader, pTop.Data, pTop.End, [&](const TElement& pElement) {
      if (pElement.Id == SEEK_HEAD) {
        if (!lTagsAt) lTagsAt = TagsPosition(pReader, pElement);
      } else if (pElement.Id == TAGS) {
        ReadMatroskaTags(pReader, pElement, pFormat);
        lTags = true;
      } else if (pElement.Id == INFO) {
        ReadSegmentInfo(pReader, pElement, pFormat);
        lInfo = true;
      } else if (pElement.Id == TRACKS) {
        ForEachElement(pReader, pElement.Data, pElement.End, [&](const TElement& pEntry) {
          if (pEntry.Id == TRACK_ENTRY) ReadTrackEntry(pReader, pEntry, pFormat, lAudio, lFramed);
          return true;
        });
        lTracks = true;
      } else if (pElement.Id == CLUSTER) {
        // The media data: what a muxer writes after the headers. Tags may
        // follow it, where the seek head says.
        lClusters = pElement.Data;
        return false;
      }
      return !(lInfo && lTracks && lTags && lFramed.Kind == TFrameKind::None);
    });
    TElement lElement;
    if (!lTags && lTagsAt && *lTagsAt < pTop.End - pTop.Data &&
        ReadElement(pReader, pTop.Data + *lTagsAt, pTop.End, lElement) && lElement.Id == TAGS)
      ReadMatroskaTags(pReader, lElement, pFormat);
    if (lFramed.Kind != TFrameKind::None && lClusters && !pFormat.Bitrate)
      pFormat.Bitrate = MatroskaFrameBitrate(pReader, *lClusters, pTop.End, lFramed);
    return false;
  }, true);
}

// ---- AVI: RIFF chunks, a four-letter id and a little-endian 32-bit size,
// padded to an even length; a LIST chunk holds a list type and chunks.
struct TChunk {
  char Id[4];
  uint64_t Data, End, Next;
  bool Is(const char* pId) const { return std::memcmp(Id, pId, 4) == 0; }
};

bool ReadChunk(TReader& pReader, uint64_t pAt, uint64_t pEnd, TChunk& pChunk) {
  if (!pReader.Visit() || pAt > pEnd || pEnd - pAt < 8) return false;
  uint8_t lHeader[8];
  if (!pReader.Read(pAt, lHeader, 8)) return false;
  uint64_t lSize = LittleEndian32(lHeader + 4);
  if (lSize > pEnd - pAt - 8) return false;
  std::memcpy(pChunk.Id, lHeader, 4);
  pChunk.Data = pAt + 8;
  pChunk.End = pChunk.Data + lSize;
  pChunk.Next = std::min(pChunk.End + (lSize & 1), pEnd);
  return true;
}

template <typename TVisit>
void ForEachChunk(TReader& pReader, uint64_t pStart, uint64_t pEnd, TVisit pVisit) {
  TChunk lChunk;
  for (uint64_t lAt = pStart; lAt < pEnd && ReadChunk(pReader, lAt, pEnd, lChunk); lAt = lChunk.Next)
    if (!pVisit(lChunk)) return;
}

bool IsList(TReader& pReader, const TChunk& pChunk, const char* pType) {
  char lType[4];
  return pChunk.Is("LIST") && pChunk.End - pChunk.Data >= 4 && pReader.Read(pChunk.Data, lType, 4) &&
         std::memcmp(lType, pType, 4) == 0;
}

// A stream list: of the first video stream its frame size and length (not
// once pVideoRead), of the first audio stream what its wave format header
// states, and its format tag in pAudioTag. True for a video stream.
bool ReadStream(TReader& pReader, const TChunk& pList, TVideoFormat& pFormat, bool pVideoRead, bool& pAudio,
                std::optional<uint32_t>& pAudioTag) {
  bool lVideo = false, lSound = false;
  std::optional<uint64_t> lDuration;
  uint64_t lWidth = 0, lHeight = 0;
  ForEachChunk(pReader, pList.Data + 4, pList.End, [&](const TChunk& pChunk) {
    uint8_t lBytes[36];
    if (pChunk.Is("strh") && pChunk.End - pChunk.Data >= 36 && pReader.Read(pChunk.Data, lBytes, 36)) {
      lVideo = std::memcmp(lBytes, "vids", 4) == 0;
      lSound = std::memcmp(lBytes, "auds", 4) == 0;
      // dwLength units of dwScale / dwRate seconds.
      lDuration = Ticks(LittleEndian32(lBytes + 32), LittleEndian32(lBytes + 20), LittleEndian32(lBytes + 24));
    } else if (pChunk.Is("strf") && lSound && pChunk.End - pChunk.Data >= 12 &&
               pReader.Read(pChunk.Data, lBytes, 12)) {
      // WAVEFORMATEX: format tag, channels, samples a second, bytes a second.
      if (!pAudio) pAudioTag = uint32_t(lBytes[0]) | (uint32_t(lBytes[1]) << 8);
      SetAudio(pFormat, pAudio, LittleEndian32(lBytes + 4), uint64_t(lBytes[2]) | (uint64_t(lBytes[3]) << 8),
               uint64_t(LittleEndian32(lBytes + 8)) * 8);
    } else if (pChunk.Is("strf") && lVideo && pChunk.End - pChunk.Data >= 12 &&
               pReader.Read(pChunk.Data, lBytes, 12)) {
      // A bitmap header; a negative height is a picture stored top-down.
      int32_t lSignedWidth = static_cast<int32_t>(LittleEndian32(lBytes + 4));
      int32_t lSignedHeight = static_cast<int32_t>(LittleEndian32(lBytes + 8));
      lWidth = lSignedWidth > 0 ? uint64_t(lSignedWidth) : 0;
      lHeight = lSignedHeight == INT32_MIN ? 0 : uint64_t(lSignedHeight < 0 ? -lSignedHeight : lSignedHeight);
    }
    return true;
  });
  if (!lVideo) return false;
  if (pVideoRead) return true;
  SetFrame(pFormat, lWidth, lHeight);
  if (lDuration) pFormat.Duration = lDuration;
  return true;
}

bool IsAvi(TReader& pReader) {
  uint8_t lHeader[12];
  return pReader.Read(0, lHeader, 12) && std::memcmp(lHeader, "RIFF", 4) == 0 &&
         std::memcmp(lHeader + 8, "AVI ", 4) == 0;
}

// The texts of a RIFF INFO list (AVI and WAV files), in the order of the
// table: a track number of its own before the part of a set.
void ReadInfoList(TReader& pReader, const TChunk& pList, TVideoFormat& pFormat) {
  std::vector<std::pair<std::string, std::string>> lTexts;
  ForEachChunk(pReader, pList.Data + 4, pList.End, [&](const TChunk& pChunk) {
    lTexts.emplace_back(std::string(pChunk.Id, 4), ReadString(pReader, pChunk.Data, pChunk.End - pChunk.Data));
    return true;
  });
  static const struct {
    const char* Id;
    TTagField Field;
  } FIELDS[] = {{"INAM", TTagField::Title}, {"IART", TTagField::Artist}, {"IPRD", TTagField::Album},
                {"ICRD", TTagField::Year},  {"IGNR", TTagField::Genre},  {"ITRK", TTagField::Track},
                {"IPRT", TTagField::Track}};
  for (const auto& lField : FIELDS)
    for (const auto& [lId, lText] : lTexts)
      if (lId == lField.Id) SetTag(pFormat, lField.Field, lText);
}

void ReadAvi(TReader& pReader, TVideoFormat& pFormat) {
  uint8_t lHeader[8];
  if (!pReader.Read(0, lHeader, 8)) return;
  // A recording cut short loses the end of its media data, not its headers.
  uint64_t lEnd = std::min<uint64_t>(8 + uint64_t(LittleEndian32(lHeader + 4)), pReader.Size());
  // The first audio stream: its number and format tag.
  std::optional<uint32_t> lAudioStream, lAudioTag;
  ForEachChunk(pReader, 12, lEnd, [&](const TChunk& pTop) {
    if (IsList(pReader, pTop, "INFO")) {
      ReadInfoList(pReader, pTop, pFormat);
      return true;
    }
    if (IsList(pReader, pTop, "movi")) {
      // MPEG audio and AC-3 state no rate in their wave format header when
      // their muxer wrote none; their frames do. The stream's chunks are "NNwb".
      const TFrameKind lKind = lAudioTag == 0x50u || lAudioTag == 0x55u ? TFrameKind::Mpeg
                               : lAudioTag == 0x2000u                   ? TFrameKind::Ac3
                                                                        : TFrameKind::None;
      if (!lAudioStream || pFormat.Bitrate || lKind == TFrameKind::None) return false;
      char lId[4] = {char('0' + *lAudioStream / 10 % 10), char('0' + *lAudioStream % 10), 'w', 'b'};
      TFrameRates lRates(lKind);
      ForEachChunk(pReader, pTop.Data + 4, pTop.End, [&](const TChunk& pChunk) {
        if (std::memcmp(pChunk.Id, lId, 4) == 0) lRates.Read(pReader, pChunk.Data, pChunk.End);
        return !lRates.Enough();
      });
      pFormat.Bitrate = lRates.Rate();
      return false;
    }
    if (!IsList(pReader, pTop, "hdrl")) return true;
    uint64_t lMainWidth = 0, lMainHeight = 0;
    std::optional<uint64_t> lMainDuration;
    bool lStream = false, lAudio = false;
    uint32_t lStreams = 0;
    ForEachChunk(pReader, pTop.Data + 4, pTop.End, [&](const TChunk& pChunk) {
      uint8_t lBytes[40];
      if (pChunk.Is("avih") && pChunk.End - pChunk.Data >= 40 && pReader.Read(pChunk.Data, lBytes, 40)) {
        // Frames of dwMicroSecPerFrame microseconds each.
        lMainDuration = Ticks(LittleEndian32(lBytes + 16), LittleEndian32(lBytes), 1000000);
        lMainWidth = LittleEndian32(lBytes + 32);
        lMainHeight = LittleEndian32(lBytes + 36);
      } else if (IsList(pReader, pChunk, "strl")) {
        // Only the first video stream counts; one after it may still be the
        // first audio stream.
        const bool lHadAudio = lAudio;
        if (!lStream || !lAudio) lStream = ReadStream(pReader, pChunk, pFormat, lStream, lAudio, lAudioTag) || lStream;
        if (!lHadAudio && lAudio) lAudioStream = lStreams;
        ++lStreams;
      }
      return true;
    });
    SetFrame(pFormat, lMainWidth, lMainHeight);
    if (!pFormat.Duration) pFormat.Duration = lMainDuration;
    return true;
  });
}

// ---- WAV: the INFO list and the bit rate of the format chunk are read
// here, the rest of the stream is TagLib's (which rounds the rate to whole
// kbit/s).
bool IsWave(TReader& pReader) {
  uint8_t lHeader[12];
  return pReader.Read(0, lHeader, 12) && std::memcmp(lHeader, "RIFF", 4) == 0 &&
         std::memcmp(lHeader + 8, "WAVE", 4) == 0;
}

void ReadWave(TReader& pReader, TVideoFormat& pFormat) {
  uint8_t lHeader[8];
  if (!pReader.Read(0, lHeader, 8)) return;
  uint64_t lEnd = std::min<uint64_t>(8 + uint64_t(LittleEndian32(lHeader + 4)), pReader.Size());
  ForEachChunk(pReader, 12, lEnd, [&](const TChunk& pChunk) {
    uint8_t lBytes[26];
    if (IsList(pReader, pChunk, "INFO")) {
      ReadInfoList(pReader, pChunk, pFormat);
    } else if (pChunk.Is("fmt ") && !pFormat.Bitrate && pChunk.End - pChunk.Data >= 16 &&
               pReader.Read(pChunk.Data, lBytes, 16)) {
      // Format tag, channels, samples a second, bytes a second, block
      // alignment, bits a sample; an extensible format names its own tag
      // first in the GUID of its subformat.
      uint32_t lTag = uint32_t(lBytes[0]) | (uint32_t(lBytes[1]) << 8);
      if (lTag == 0xFFFE && pChunk.End - pChunk.Data >= 26 && pReader.Read(pChunk.Data, lBytes, 26))
        lTag = uint32_t(lBytes[24]) | (uint32_t(lBytes[25]) << 8);
      const uint64_t lChannels = uint64_t(lBytes[2]) | (uint64_t(lBytes[3]) << 8);
      const uint64_t lBits = uint64_t(lBytes[14]) | (uint64_t(lBytes[15]) << 8);
      // Integer and floating-point samples: the rate of the samples;
      // coded ones: what the header says they take.
      pFormat.Bitrate = lTag == 1 || lTag == 3 ? Stated(uint64_t(LittleEndian32(lBytes + 4)) * lChannels * lBits)
                                               : Stated(uint64_t(LittleEndian32(lBytes + 8)) * 8);
    }
    return true;
  });
}

// ---- FLAC: the metadata blocks, the stream information first, then the
// frames up to an ID3v1 tag, if one ends the file. Only the bit rate is
// read here, the stream's bytes over its length; TagLib rounds it to whole
// kbit/s.
bool IsFlac(TReader& pReader, uint64_t& pStart) {
  uint8_t lHeader[10];
  pStart = 0;
  // An ID3v2 tag before the stream: ten bytes and a size of 7 bits a byte,
  // ten more where a footer follows.
  if (pReader.Read(0, lHeader, 10) && std::memcmp(lHeader, "ID3", 3) == 0) {
    pStart = 10 + ((uint64_t(lHeader[6] & 0x7F) << 21) | (uint64_t(lHeader[7] & 0x7F) << 14) |
                   (uint64_t(lHeader[8] & 0x7F) << 7) | uint64_t(lHeader[9] & 0x7F));
    if (lHeader[5] & 0x10) pStart += 10;
  }
  return pReader.Read(pStart, lHeader, 4) && std::memcmp(lHeader, "fLaC", 4) == 0;
}

void ReadFlac(TReader& pReader, uint64_t pStart, TVideoFormat& pFormat) {
  uint64_t lAt = pStart + 4, lRate = 0, lSamples = 0;
  for (bool lLast = false; !lLast;) {
    uint8_t lBytes[4 + 18];
    if (!pReader.Visit() || !pReader.Read(lAt, lBytes, 4)) return;
    lLast = lBytes[0] & 0x80;
    const uint64_t lLength = BigEndian(lBytes + 1, 3);
    // The stream information: block sizes, frame sizes, then 20 bits of
    // sample rate, 3 of channels, 5 of bits a sample and 36 of samples.
    if ((lBytes[0] & 0x7F) == 0 && lLength >= 18 && pReader.Read(lAt + 4, lBytes + 4, 18)) {
      const uint64_t lBits = BigEndian(lBytes + 4 + 10, 8);
      lRate = lBits >> 44;
      lSamples = lBits & ((uint64_t(1) << 36) - 1);
    }
    lAt += 4 + lLength;
  }
  if (lAt > pReader.Size() || lRate == 0 || lSamples == 0) return;
  uint64_t lEnd = pReader.Size();
  uint8_t lTag[3];
  if (lEnd - lAt >= 128 && pReader.Read(lEnd - 128, lTag, 3) && std::memcmp(lTag, "TAG", 3) == 0) lEnd -= 128;
  const unsigned __int128 lBitrate = (static_cast<unsigned __int128>(lEnd - lAt) * 8 * lRate + lSamples / 2) / lSamples;
  if (lBitrate <= UINT32_MAX) pFormat.Bitrate = Stated(static_cast<uint64_t>(lBitrate));
}

// ---- Ogg: pages of a 27-byte header, a table of segment lengths and the
// segments; a packet ends with a segment shorter than 255 bytes. Only a
// file with a Theora stream is read here; audio alone is TagLib's.
struct TOggPage {
  uint8_t Type;
  uint64_t Granule;
  uint32_t Serial;
  std::vector<uint8_t> Segments;
  uint64_t Data, End;
};

bool ReadOggPage(TReader& pReader, uint64_t pAt, TOggPage& pPage) {
  uint8_t lHeader[27];
  if (!pReader.Visit() || !pReader.Read(pAt, lHeader, 27) || std::memcmp(lHeader, "OggS", 4) != 0 || lHeader[4] != 0)
    return false;
  pPage.Type = lHeader[5];
  pPage.Granule = 0;
  for (int i = 7; i >= 0; --i) pPage.Granule = (pPage.Granule << 8) | lHeader[6 + i];
  pPage.Serial = LittleEndian32(lHeader + 14);
  pPage.Segments.resize(lHeader[26]);
  if (!pReader.Read(pAt + 27, pPage.Segments.data(), pPage.Segments.size())) return false;
  uint64_t lLength = 0;
  for (uint8_t lSegment : pPage.Segments) lLength += lSegment;
  pPage.Data = pAt + 27 + pPage.Segments.size();
  if (lLength > pReader.Size() - std::min(pReader.Size(), pPage.Data)) return false;
  pPage.End = pPage.Data + lLength;
  return true;
}

// The comment header shared by Vorbis and Theora: a vendor text, then
// "NAME=value" texts, each after its little-endian length.
void ReadXiphComments(const std::string& pPacket, size_t pAt, TVideoFormat& pFormat) {
  auto lLength = [&](size_t pOffset) -> std::optional<size_t> {
    if (pOffset + 4 > pPacket.size()) return std::nullopt;
    return LittleEndian32(reinterpret_cast<const uint8_t*>(pPacket.data()) + pOffset);
  };
  auto lVendor = lLength(pAt);
  if (!lVendor || *lVendor > pPacket.size() - pAt - 4) return;
  pAt += 4 + *lVendor;
  auto lCount = lLength(pAt);
  if (!lCount) return;
  pAt += 4;
  static const struct {
    const char* Name;
    TTagField Field;
  } FIELDS[] = {{"TITLE", TTagField::Title},       {"ARTIST", TTagField::Artist},    {"ALBUM", TTagField::Album},
                {"ALBUMARTIST", TTagField::AlbumArtist}, {"GENRE", TTagField::Genre}, {"COMPOSER", TTagField::Composer},
                {"TRACKNUMBER", TTagField::Track}, {"DATE", TTagField::Year}};
  for (size_t i = 0; i < *lCount; ++i) {
    auto lSize = lLength(pAt);
    if (!lSize || *lSize > pPacket.size() - pAt - 4) return;
    std::string lComment = pPacket.substr(pAt + 4, *lSize);
    pAt += 4 + *lSize;
    size_t lEqual = lComment.find('=');
    if (lEqual == std::string::npos) continue;
    std::string lName = lComment.substr(0, lEqual);
    for (char& c : lName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& lField : FIELDS)
      if (lName == lField.Name) SetTag(pFormat, lField.Field, lComment.substr(lEqual + 1));
  }
}

bool IsOgg(TReader& pReader) {
  uint8_t lMagic[4];
  return pReader.Read(0, lMagic, 4) && std::memcmp(lMagic, "OggS", 4) == 0;
}

void ReadOgg(TReader& pReader, TVideoFormat& pFormat) {
  // The first packets of each stream: the identification header, then the
  // comment header.
  std::optional<uint32_t> lTheora;
  std::string lIdentification, lComments, lPacket;
  bool lAudio = false;
  int lPackets = 0;
  uint64_t lAt = 0;
  TOggPage lPage;
  while (lAt < pReader.Size() && ReadOggPage(pReader, lAt, lPage) && lPackets < 2) {
    lAt = lPage.End;
    const bool lFirst = lPage.Type & 2;
    if (lFirst) {
      // Each stream's first page holds its identification header alone.
      std::string lHeader = ReadString(pReader, lPage.Data, std::min<uint64_t>(lPage.End - lPage.Data, 64));
      if (!lTheora && lHeader.size() >= 42 && lHeader.compare(0, 7, "\x80theora") == 0) {
        lTheora = lPage.Serial;
        lIdentification = lHeader;
        lPackets = 1;
      } else if (lHeader.size() >= 24 && lHeader.compare(0, 7, "\x01vorbis") == 0) {
        const auto* lBytes = reinterpret_cast<const uint8_t*>(lHeader.data());
        const int32_t lNominal = static_cast<int32_t>(LittleEndian32(lBytes + 20));
        SetAudio(pFormat, lAudio, LittleEndian32(lBytes + 12), lBytes[11], lNominal > 0 ? uint64_t(lNominal) : 0);
      }
      continue;
    }
    // Every stream's first page comes before any other page.
    if (!lTheora) return;
    if (lPage.Serial != *lTheora) continue;
    uint64_t lOffset = lPage.Data;
    for (uint8_t lSegment : lPage.Segments) {
      if (lPacket.size() + lSegment > MAX_TAG_TEXT * 4) return;
      lPacket += ReadString(pReader, lOffset, lSegment);
      lOffset += lSegment;
      if (lSegment == 255) continue;
      if (++lPackets == 2) lComments = lPacket;
      lPacket.clear();
      if (lPackets == 2) break;
    }
  }
  if (!lTheora) return;
  const auto* lId = reinterpret_cast<const uint8_t*>(lIdentification.data());
  SetFrame(pFormat, BigEndian(lId + 14, 3), BigEndian(lId + 17, 3));
  const uint64_t lRate = BigEndian(lId + 22, 4), lScale = BigEndian(lId + 26, 4);
  const int lShift = ((lId[40] & 3) << 3) | (lId[41] >> 5);
  if (lComments.size() > 7 && lComments.compare(0, 7, "\x81theora") == 0) ReadXiphComments(lComments, 7, pFormat);
  // The length: the granule position of the stream's last page, a key
  // frame's number shifted and the frames since it; from version 3.2.1 on
  // it counts the frames from 1.
  const uint64_t lTail = std::min<uint64_t>(pReader.Size(), 128 * 1024);
  std::vector<uint8_t> lBytes(static_cast<size_t>(lTail));
  if (!pReader.Read(pReader.Size() - lTail, lBytes.data(), lBytes.size())) return;
  for (size_t i = lBytes.size() >= 27 ? lBytes.size() - 27 + 1 : 0; i-- > 0;) {
    if (std::memcmp(lBytes.data() + i, "OggS", 4) != 0 || !ReadOggPage(pReader, pReader.Size() - lTail + i, lPage) ||
        lPage.Serial != *lTheora || lPage.Granule == UINT64_MAX)
      continue;
    if (lShift >= 64) return;
    uint64_t lFrames = (lPage.Granule >> lShift) + (lPage.Granule & ((uint64_t(1) << lShift) - 1));
    if (lId[9] == 0 && lId[8] <= 2) ++lFrames;
    pFormat.Duration = Ticks(lFrames, lScale, lRate);
    return;
  }
}

// ---- AC-3: a run of sync frames of one size, each beginning 0x0B77.

bool IsAc3(TReader& pReader, uint8_t (&pHeader)[8]) {
  if (!pReader.Read(0, pHeader, 8) || pHeader[0] != 0x0B || pHeader[1] != 0x77) return false;
  const int lRateCode = pHeader[4] >> 6, lSizeCode = pHeader[4] & 0x3F, lStream = pHeader[5] >> 3;
  if (lRateCode == 3 || lSizeCode >= 38 || lStream > 10) return false;
  // Two bytes of sync are no signature: the next frame must follow.
  const uint64_t lNext = Ac3FrameBytes(lRateCode, lSizeCode);
  uint8_t lSync[2];
  if (lNext + 2 > pReader.Size()) return lNext == pReader.Size();
  return pReader.Read(lNext, lSync, 2) && lSync[0] == 0x0B && lSync[1] == 0x77;
}

void ReadAc3(TReader& pReader, const uint8_t (&pHeader)[8], TVideoFormat& pFormat) {
  constexpr uint32_t RATES[3] = {48000, 44100, 32000};
  constexpr uint32_t CHANNELS[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  const int lRateCode = pHeader[4] >> 6, lSizeCode = pHeader[4] & 0x3F;
  const uint64_t lBitrate = uint64_t(AC3_KBITS[lSizeCode >> 1]) * 1000;
  // The coding mode, the mixing levels it implies, then the LFE channel.
  const uint32_t lBits = (uint32_t(pHeader[6]) << 8) | pHeader[7];
  const uint32_t lMode = lBits >> 13;
  int lAt = 13;
  if ((lMode & 1) && lMode != 1) lAt -= 2;
  if (lMode & 4) lAt -= 2;
  if (lMode == 2) lAt -= 2;
  const uint32_t lLfe = (lBits >> (lAt - 1)) & 1;
  bool lAudio = false;
  SetAudio(pFormat, lAudio, RATES[lRateCode], CHANNELS[lMode] + lLfe, lBitrate);
  // A constant rate: the length is the bytes over it.
  pFormat.Duration = Ticks(pReader.Size() * 8, 1, lBitrate);
}
}  // namespace

bool ReadVideoFormat(IByteSource& pSource, TVideoFormat& pFormat) {
  TReader lReader(pSource);
  if (IsMp4(lReader)) ReadMp4(lReader, pFormat);
  else if (IsMatroska(lReader)) ReadMatroska(lReader, pFormat);
  else if (IsAvi(lReader)) ReadAvi(lReader, pFormat);
  else if (IsWave(lReader)) ReadWave(lReader, pFormat);
  else if (IsOgg(lReader)) ReadOgg(lReader, pFormat);
  else if (uint64_t lStart; IsFlac(lReader, lStart)) ReadFlac(lReader, lStart, pFormat);
  else if (uint8_t lHeader[8]; IsAc3(lReader, lHeader)) ReadAc3(lReader, lHeader, pFormat);
  else return false;
  return pFormat.FrameWidth || pFormat.Duration || HasTags(pFormat);
}
