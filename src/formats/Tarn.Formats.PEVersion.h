// The version resource of a Windows executable (PE file), read from its
// bytes. Every offset and length in the file is checked against the file's
// size and the structure that holds it, so a truncated or hostile file gives
// empty texts, never a read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/Tarn.Formats.ByteSource.h"

// The texts of a version resource, in the language its translation table
// names first.
struct TVersionStrings {
  std::string FileVersion, ProductVersion, FileDescription, ProductName, CompanyName, LegalCopyright,
      OriginalFilename;
};

// The VS_VERSIONINFO block of the file's RT_VERSION resource (the first name
// and language); empty when the file has none or it cannot be found safely.
std::vector<uint8_t> ReadPEVersionResource(IByteSource& pSource);
// The strings of a VS_VERSIONINFO block: the string table of the first
// translation, or the first table when the translation names none. False
// when the block holds no string table.
bool ParseVersionInfo(const std::vector<uint8_t>& pBlock, TVersionStrings& pStrings);
// Both steps.
bool ReadPEVersionStrings(IByteSource& pSource, TVersionStrings& pStrings);
