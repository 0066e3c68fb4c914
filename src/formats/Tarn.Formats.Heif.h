// The Exif data of a HEIF picture (HEIC, AVIF): the item of type "Exif"
// found through the boxes of the file's meta box (its item information and
// its item locations). Every size and offset is checked against the file
// and the box that holds it, so a truncated or hostile file gives no data,
// never a read outside the file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/Tarn.Formats.ByteSource.h"

// Whether pSource begins with the file-type box of a HEIF picture.
bool IsHeif(IByteSource& pSource);
// The Exif data of the picture: a TIFF header and what follows it, without
// the offset that begins the item. Empty when the file has none, or it
// cannot be found safely.
std::vector<uint8_t> ReadHeifExif(IByteSource& pSource);

struct THeifSize {
  uint32_t Width, Height;
};
// The size of the primary picture: the spatial extent property that its
// item is associated with (not the first one in the file, which may be a
// tile's). None when the file states none safely.
std::optional<THeifSize> ReadHeifSize(IByteSource& pSource);
