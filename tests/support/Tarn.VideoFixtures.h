// Small video files built in memory for the tests: MP4 and QuickTime box
// trees, Matroska and WebM element trees, and AVI chunk lists, with just
// the headers that state a frame size and a length.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace TVideoFixtures {
inline std::string BigEndian(uint64_t pValue, int pBytes) {
  std::string lBytes;
  for (int i = pBytes - 1; i >= 0; --i) lBytes += static_cast<char>((pValue >> (8 * i)) & 0xFF);
  return lBytes;
}

inline std::string LittleEndian32(uint32_t pValue) {
  std::string lBytes = BigEndian(pValue, 4);
  std::reverse(lBytes.begin(), lBytes.end());
  return lBytes;
}

// ---- MP4 and QuickTime boxes.
inline std::string Box(const char* pType, const std::string& pPayload) {
  return BigEndian(8 + pPayload.size(), 4) + pType + pPayload;
}

inline std::string MovieHeader(bool pLong, uint32_t pScale, uint64_t pDuration) {
  std::string lTimes = pLong ? std::string(16, '\0') : std::string(8, '\0');
  std::string lDuration = pLong ? BigEndian(pDuration, 8) : BigEndian(pDuration, 4);
  return Box("mvhd", std::string(1, pLong ? '\1' : '\0') + std::string(3, '\0') + lTimes + BigEndian(pScale, 4) +
                         lDuration + std::string(80, '\0'));
}

inline std::string TrackHeader(bool pLong, uint32_t pWidth, uint32_t pHeight) {
  // Version and flags, times, track id, reserved, duration, reserved,
  // layer, group, volume, reserved, matrix; then the 16.16 frame size.
  std::string lBody = std::string(1, pLong ? '\1' : '\0') + std::string(3, '\0') +
                      std::string(pLong ? 16 : 8, '\0') + BigEndian(1, 4) + std::string(4, '\0') +
                      std::string(pLong ? 8 : 4, '\0') + std::string(8 + 8 + 36, '\0');
  return Box("tkhd", lBody + BigEndian(uint64_t(pWidth) << 16, 4) + BigEndian(uint64_t(pHeight) << 16, 4));
}

inline std::string Handler(const char* pType) {
  return Box("hdlr", std::string(8, '\0') + pType + std::string(12, '\0') + std::string(1, '\0'));
}

inline std::string Track(bool pLong, const char* pHandler, uint32_t pWidth, uint32_t pHeight) {
  return Box("trak", TrackHeader(pLong, pWidth, pHeight) + Box("mdia", Handler(pHandler)));
}

// A movie whose subtitle track comes first and has a size of its own: the
// frame size is the video track's.
inline std::string Movie(const char* pBrand, bool pLong, uint32_t pScale, uint64_t pDuration, uint32_t pWidth,
                  uint32_t pHeight) {
  return Box("ftyp", std::string(pBrand) + BigEndian(0x200, 4) + pBrand) +
         Box("moov", MovieHeader(pLong, pScale, pDuration) + Track(pLong, "text", 100, 50) +
                         Track(pLong, "vide", pWidth, pHeight)) +
         Box("mdat", std::string(64, '\x55'));
}

// ---- Matroska and WebM elements.
inline std::string Element(uint32_t pId, const std::string& pData) {
  std::string lId;
  for (uint32_t lValue = pId; lValue != 0; lValue >>= 8) lId.insert(lId.begin(), static_cast<char>(lValue & 0xFF));
  // Sizes written with eight bytes, as some muxers do.
  return lId + '\x01' + BigEndian(pData.size(), 7) + pData;
}

inline std::string Unsigned(uint32_t pId, uint64_t pValue, int pBytes) { return Element(pId, BigEndian(pValue, pBytes)); }

inline std::string Float64(uint32_t pId, double pValue) {
  uint64_t lBits;
  std::memcpy(&lBits, &pValue, 8);
  return Element(pId, BigEndian(lBits, 8));
}

inline std::string Float32(uint32_t pId, float pValue) {
  uint32_t lBits;
  std::memcpy(&lBits, &pValue, 4);
  return Element(pId, BigEndian(lBits, 4));
}

inline constexpr uint32_t EBML = 0x1A45DFA3, DOC_TYPE = 0x4282, SEGMENT = 0x18538067, INFO = 0x1549A966,
                   TIMECODE_SCALE = 0x2AD7B1, DURATION = 0x4489, TRACKS = 0x1654AE6B, TRACK_ENTRY = 0xAE,
                   TRACK_NUMBER = 0xD7, TRACK_TYPE = 0x83, VIDEO = 0xE0, AUDIO = 0xE1, PIXEL_WIDTH = 0xB0,
                   PIXEL_HEIGHT = 0xBA, CLUSTER = 0x1F43B675, VOID = 0xEC;

inline std::string MatroskaTracks(uint32_t pWidth, uint32_t pHeight) {
  // An audio track first, then the video track.
  return Element(TRACKS, Element(TRACK_ENTRY, Unsigned(TRACK_NUMBER, 1, 1) + Unsigned(TRACK_TYPE, 2, 1) +
                                                  Element(AUDIO, std::string())) +
                             Element(TRACK_ENTRY, Unsigned(TRACK_NUMBER, 2, 1) + Unsigned(TRACK_TYPE, 1, 1) +
                                                      Element(VIDEO, Unsigned(PIXEL_WIDTH, pWidth, 2) +
                                                                         Unsigned(PIXEL_HEIGHT, pHeight, 2))));
}

inline std::string Matroska(const char* pDocType, const std::string& pInfo, const std::string& pTracks) {
  return Element(EBML, Element(DOC_TYPE, pDocType)) +
         Element(SEGMENT, pInfo + pTracks + Element(CLUSTER, std::string(64, '\x55')));
}

// ---- AVI chunks.
inline std::string Chunk(const char* pId, const std::string& pData) {
  return pId + LittleEndian32(static_cast<uint32_t>(pData.size())) + pData + std::string(pData.size() % 2, '\0');
}

inline std::string List(const char* pType, const std::string& pChunks) { return Chunk("LIST", pType + pChunks); }

inline std::string Avi(uint32_t pMicroSecondsPerFrame, uint32_t pFrames, uint32_t pWidth, uint32_t pHeight) {
  std::string lMain = LittleEndian32(pMicroSecondsPerFrame) + std::string(12, '\0') + LittleEndian32(pFrames) +
                      LittleEndian32(0) + LittleEndian32(2) + LittleEndian32(0) + LittleEndian32(pWidth) +
                      LittleEndian32(pHeight) + std::string(16, '\0');
  // An audio stream before the video stream.
  std::string lAudio = List("strl", Chunk("strh", "auds" + std::string(52, '\0')) + Chunk("strf", std::string(18, '\0')));
  std::string lVideoHeader = "vidsMJPG" + std::string(12, '\0') + LittleEndian32(1) +
                             LittleEndian32(1000000 / pMicroSecondsPerFrame) + LittleEndian32(0) +
                             LittleEndian32(pFrames) + std::string(20, '\0');
  // A bitmap header stored top-down, with a negative height.
  std::string lBitmap = LittleEndian32(40) + LittleEndian32(pWidth) + LittleEndian32(uint32_t(-int32_t(pHeight))) +
                        std::string(28, '\0');
  std::string lVideo = List("strl", Chunk("strh", lVideoHeader) + Chunk("strf", lBitmap));
  std::string lBody = "AVI " + List("hdrl", Chunk("avih", lMain) + lAudio + lVideo) +
                      List("movi", Chunk("00dc", std::string(64, '\x55')));
  return "RIFF" + LittleEndian32(static_cast<uint32_t>(lBody.size())) + lBody;
}

}  // namespace TVideoFixtures
