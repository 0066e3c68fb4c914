// The frame size and length of a video, what its first audio stream is,
// and the tags of the whole file, read from its container: MP4 and
// QuickTime (MP4, MOV, M4V, 3GP), Matroska and WebM, AVI, Theora in Ogg,
// raw AC-3, and the INFO list of WAV files. The format is
// told by the first bytes, not by the name. Every size and offset in the file
// is checked against the file and the element that holds it, and the walk
// through the file is bounded in depth and in the number of elements it
// visits, so a truncated or hostile file gives empty fields, never a read
// outside the file or a walk that does not end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/Tarn.Formats.ByteSource.h"

struct TVideoFormat {
  // The coded frame size of the first video track that states one: the
  // picture's own pixels, not the size it is shown at when its pixels are
  // not square.
  std::optional<uint32_t> FrameWidth, FrameHeight;
  // Length in 100-ns ticks.
  std::optional<uint64_t> Duration;
  // The first audio track, where the container states it: sample rate in
  // Hz, channels (for AAC in MP4 those of its decoder configuration), the
  // bit rate in bits per second that its header declares.
  std::optional<uint32_t> SampleRate, ChannelCount, Bitrate;
  // The tags that describe the whole file; empty where it has none.
  std::string Title, AlbumTitle, AlbumArtist;
  std::vector<std::string> Artists, Genres, Composers;
  std::optional<uint32_t> TrackNumber, Year;
};

// Reads what the container of pSource says; false when it is no container
// of those formats or states neither a frame size, nor a length, nor a tag.
bool ReadVideoFormat(IByteSource& pSource, TVideoFormat& pFormat);
