// The properties that pictures keep inside them: when and with what camera a
// photo was taken, its exposure, where it was taken, and the size and depth
// of the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What one picture says about itself; a field the picture lacks stays empty
// (no text, date 0, no value).
struct TImageProperties {
  // When the picture was taken, as a file time (100-ns ticks since
  // 1601-01-01 UTC); the camera's clock is taken as local time. 0 when absent.
  uint64_t DateTaken = 0;
  std::string CameraManufacturer, CameraModel;
  // Seconds, the f-number and millimetres.
  std::optional<double> ExposureTime, FNumber, FocalLength;
  std::optional<uint32_t> ISOSpeed, Orientation, Flash;
  // Pixels, and bits per pixel over all channels.
  std::optional<uint32_t> Width, Height, BitDepth;
  // Degrees: north and east positive, south and west negative.
  std::optional<double> Latitude, Longitude;
};

namespace TImageInfo {
// Reads the properties of the picture at pPath, opening it once. False when
// it is no picture this system can read, cannot be opened, or is damaged
// (pProperties then holds what could be read safely). Only regular files are
// opened.
bool Read(const std::string& pPath, TImageProperties& pProperties);
}  // namespace TImageInfo
