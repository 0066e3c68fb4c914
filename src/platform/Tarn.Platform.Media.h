// The properties that audio and video files keep inside them: their tags
// (artist, album, title, ...) and what their streams are (length, bit rate,
// sample rate, channels, frame size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one media file says about itself; a field the file lacks stays empty
// (no text, no entries, no number).
struct TMediaProperties {
  std::string Title, AlbumTitle, AlbumArtist;
  // Several values each: a track may name several artists, genres or composers.
  std::vector<std::string> Artists, Genres, Composers;
  std::optional<uint32_t> TrackNumber, Year;
  // Length in 100-ns ticks; bit rate in bits per second; sample rate in Hz.
  std::optional<uint64_t> Duration;
  std::optional<uint32_t> EncodingBitrate, SampleRate, ChannelCount;
  // Only where the container states the frame size of its video.
  std::optional<uint32_t> FrameWidth, FrameHeight;
};

namespace TMediaInfo {
// Reads the properties of the media file at pPath, opening it once. False
// when it is no media file this system can read, cannot be opened, or is
// damaged (pProperties then holds what could be read safely). Only regular
// files are opened.
bool Read(const std::string& pPath, TMediaProperties& pProperties);
}  // namespace TMediaInfo
