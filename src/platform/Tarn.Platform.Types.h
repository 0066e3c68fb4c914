// Value types that cross the platform layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// 100-nanosecond ticks since 1601-01-01 UTC; 0 is the empty date.
using TTarnFileTime = uint64_t;

// Windows file attribute bits. 0x8000 is the program's own bit for items
// with alternate data streams.
using TAttributes = uint32_t;

enum : TAttributes {
  FILE_ATTRIBUTE_READONLY_BIT = 0x1,
  FILE_ATTRIBUTE_HIDDEN_BIT = 0x2,
  FILE_ATTRIBUTE_SYSTEM_BIT = 0x4,
  FILE_ATTRIBUTE_DIRECTORY_BIT = 0x10,
  FILE_ATTRIBUTE_ARCHIVE_BIT = 0x20,
  FILE_ATTRIBUTE_TEMPORARY_BIT = 0x100,
  FILE_ATTRIBUTE_SPARSE_BIT = 0x200,
  FILE_ATTRIBUTE_REPARSE_POINT_BIT = 0x400,
  FILE_ATTRIBUTE_COMPRESSED_BIT = 0x800,
  FILE_ATTRIBUTE_OFFLINE_BIT = 0x1000,
  FILE_ATTRIBUTE_NOT_INDEXED_BIT = 0x2000,
  FILE_ATTRIBUTE_ENCRYPTED_BIT = 0x4000,
  FILE_ATTRIBUTE_ADS_BIT = 0x8000,
  FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS_BIT = 0x400000,
};

// Ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ULL;

// A GUID and a property key (a GUID and a property id), as the system's
// property and device interfaces name properties.
struct TGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  std::array<uint8_t, 8> Data4{};

  // Parses "{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}"; nullopt when malformed.
  static std::optional<TGuid> Parse(std::string_view pText);
  // Upper-case hexadecimal in braces.
  std::string ToString() const;
  bool IsNull() const;
  friend bool operator==(const TGuid&, const TGuid&) = default;
};

struct TPropertyKey {
  TGuid fmtid;
  uint32_t pid = 0;
  friend bool operator==(const TPropertyKey&, const TPropertyKey&) = default;
};
