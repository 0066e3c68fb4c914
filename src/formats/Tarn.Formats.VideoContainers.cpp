#include "formats/Tarn.Formats.VideoContainers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Headers come before the media data in every file a recorder or muxer
// writes; a walk that has visited this many boxes, elements or chunks
// without finding them is walking a hostile file.
constexpr int MAX_ELEMENTS = 10000;
constexpr uint64_t TICKS_PER_SECOND = 10000000;
// Longer than any recording (some 3000 years): a larger length is damage.
constexpr uint64_t MAX_TICKS = uint64_t(1) << 60;

class TReader {
 public:
  explicit TReader(IByteSource& pSource) : fSource(pSource), fSize(pSource.Size()) {}
  uint64_t Size() const { return fSize; }
  bool Read(uint64_t pOffset, void* pBuffer, size_t pLength) {
    if (pOffset > fSize || pLength > fSize - pOffset) return false;
    return fSource.ReadAt(pOffset, pBuffer, pLength);
  }
  // Counts one more element visited; false once the walk has seen too many.
  bool Visit() { return ++fVisited <= MAX_ELEMENTS; }

 private:
  IByteSource& fSource;
  uint64_t fSize;
  int fVisited = 0;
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

// ---- MP4 and QuickTime: a tree of boxes, each a 32-bit size (1: a 64-bit
// size follows; 0: up to the end of what holds it) and a four-letter type.
struct TBox {
  char Type[4];
  uint64_t Payload, End;
  bool Is(const char* pType) const { return std::memcmp(Type, pType, 4) == 0; }
};

// The box at pAt inside [.., pEnd); false when it does not fit.
bool ReadBox(TReader& pReader, uint64_t pAt, uint64_t pEnd, TBox& pBox) {
  if (!pReader.Visit() || pAt > pEnd || pEnd - pAt < 8) return false;
  uint8_t lHeader[16];
  if (!pReader.Read(pAt, lHeader, 8)) return false;
  uint64_t lSize = BigEndian(lHeader, 4);
  uint64_t lHeaderSize = 8;
  std::memcpy(pBox.Type, lHeader + 4, 4);
  if (lSize == 1) {
    if (pEnd - pAt < 16 || !pReader.Read(pAt + 8, lHeader + 8, 8)) return false;
    lSize = BigEndian(lHeader + 8, 8);
    lHeaderSize = 16;
  } else if (lSize == 0) {
    lSize = pEnd - pAt;
  }
  if (lSize < lHeaderSize || lSize > pEnd - pAt) return false;
  pBox.Payload = pAt + lHeaderSize;
  pBox.End = pAt + lSize;
  return true;
}

// Calls pVisit for each box in [pStart, pEnd) until it answers false or a
// box does not fit.
template <typename TVisit>
void ForEachBox(TReader& pReader, uint64_t pStart, uint64_t pEnd, TVisit pVisit) {
  TBox lBox;
  for (uint64_t lAt = pStart; lAt < pEnd && ReadBox(pReader, lAt, pEnd, lBox); lAt = lBox.End)
    if (!pVisit(lBox)) return;
}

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
        ReadAudioEntry(pReader, lEntry, pFormat, pAudio);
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

void ReadMp4(TReader& pReader, TVideoFormat& pFormat) {
  bool lAudio = false;
  ForEachBox(pReader, 0, pReader.Size(), [&](const TBox& pBox) {
    if (!pBox.Is("moov")) return true;
    ForEachBox(pReader, pBox.Payload, pBox.End, [&](const TBox& pChild) {
      if (pChild.Is("mvhd")) ReadMovieHeader(pReader, pChild, pFormat);
      else if (pChild.Is("trak")) ReadTrack(pReader, pChild, pFormat, lAudio);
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
                   CHANNELS = 0x9F, CLUSTER = 0x1F43B675;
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
    }
    return true;
  });
  if (!lDuration || !std::isfinite(*lDuration) || *lDuration <= 0) return;
  double lTicks = std::round(*lDuration * static_cast<double>(lScale) / 100.0);
  if (lTicks >= 1 && lTicks < static_cast<double>(MAX_TICKS)) pFormat.Duration = static_cast<uint64_t>(lTicks);
}

void ReadTrackEntry(TReader& pReader, const TElement& pEntry, TVideoFormat& pFormat, bool& pAudio) {
  std::optional<uint64_t> lType, lWidth, lHeight, lChannels;
  std::optional<double> lRate;
  ForEachElement(pReader, pEntry.Data, pEntry.End, [&](const TElement& pElement) {
    if (pElement.Id == TRACK_TYPE) {
      lType = UnsignedValue(pReader, pElement);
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
    // Matroska states no bit rate: neither the track nor its codec's header
    // is read for one.
    uint64_t lWholeRate = lRate && std::isfinite(*lRate) && *lRate >= 1 && *lRate < 4294967296.0
                              ? static_cast<uint64_t>(std::llround(*lRate))
                              : 0;
    SetAudio(pFormat, pAudio, lWholeRate, lChannels.value_or(0), 0);
  }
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
    bool lInfo = false, lTracks = false, lAudio = false;
    ForEachElement(pReader, pTop.Data, pTop.End, [&](const TElement& pElement) {
      if (pElement.Id == INFO) {
        ReadSegmentInfo(pReader, pElement, pFormat);
        lInfo = true;
      } else if (pElement.Id == TRACKS) {
        ForEachElement(pReader, pElement.Data, pElement.End, [&](const TElement& pEntry) {
          if (pEntry.Id == TRACK_ENTRY) ReadTrackEntry(pReader, pEntry, pFormat, lAudio);
          return true;
        });
        lTracks = true;
      } else if (pElement.Id == CLUSTER) {
        // The media data: what a muxer writes after the headers.
        return false;
      }
      return !(lInfo && lTracks);
    });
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
// states. True for a video stream.
bool ReadStream(TReader& pReader, const TChunk& pList, TVideoFormat& pFormat, bool pVideoRead, bool& pAudio) {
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

void ReadAvi(TReader& pReader, TVideoFormat& pFormat) {
  uint8_t lHeader[8];
  if (!pReader.Read(0, lHeader, 8)) return;
  // A recording cut short loses the end of its media data, not its headers.
  uint64_t lEnd = std::min<uint64_t>(8 + uint64_t(LittleEndian32(lHeader + 4)), pReader.Size());
  ForEachChunk(pReader, 12, lEnd, [&](const TChunk& pHeaders) {
    if (!IsList(pReader, pHeaders, "hdrl")) return true;
    uint64_t lMainWidth = 0, lMainHeight = 0;
    std::optional<uint64_t> lMainDuration;
    bool lStream = false, lAudio = false;
    ForEachChunk(pReader, pHeaders.Data + 4, pHeaders.End, [&](const TChunk& pChunk) {
      uint8_t lBytes[40];
      if (pChunk.Is("avih") && pChunk.End - pChunk.Data >= 40 && pReader.Read(pChunk.Data, lBytes, 40)) {
        // Frames of dwMicroSecPerFrame microseconds each.
        lMainDuration = Ticks(LittleEndian32(lBytes + 16), LittleEndian32(lBytes), 1000000);
        lMainWidth = LittleEndian32(lBytes + 32);
        lMainHeight = LittleEndian32(lBytes + 36);
      } else if ((!lStream || !lAudio) && IsList(pReader, pChunk, "strl")) {
        // Only the first video stream counts; one after it may still be the
        // first audio stream.
        lStream = ReadStream(pReader, pChunk, pFormat, lStream, lAudio) || lStream;
      }
      return true;
    });
    SetFrame(pFormat, lMainWidth, lMainHeight);
    if (!pFormat.Duration) pFormat.Duration = lMainDuration;
    return false;
  });
}
}  // namespace

bool ReadVideoFormat(IByteSource& pSource, TVideoFormat& pFormat) {
  TReader lReader(pSource);
  if (IsMp4(lReader)) ReadMp4(lReader, pFormat);
  else if (IsMatroska(lReader)) ReadMatroska(lReader, pFormat);
  else if (IsAvi(lReader)) ReadAvi(lReader, pFormat);
  else return false;
  return pFormat.FrameWidth || pFormat.Duration;
}
