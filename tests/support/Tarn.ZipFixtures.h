// Zip archives for the tests, written with libzip, and a hand-made archive
// whose central directory declares entries larger than 4 GiB.
#pragma once

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct TZipFixtureEntry {
  std::string Name;  // a name ending in "/" with Folder set is a folder entry
  std::string Content;
  bool Folder = false;
  bool Deflate = false;
  std::optional<uint32_t> Attributes;  // external attributes; libzip's default when absent
  std::string Comment;
  uint16_t DosTime = 0x5000;  // 10:00:00
  uint16_t DosDate = 0x50B1;  // 2020-05-17
  uint8_t HostSystem = ZIP_OPSYS_DOS;  // of "version made by", with the attributes
  struct TExtraField {
    uint16_t Id;
    std::string Data;
    bool Central, Local;
  };
  std::vector<TExtraField> ExtraFields;

  TZipFixtureEntry& Deflated() { Deflate = true; return *this; }
  TZipFixtureEntry& WithAttributes(uint32_t pAttributes) { Attributes = pAttributes; return *this; }
  TZipFixtureEntry& WithComment(std::string pComment) { Comment = std::move(pComment); return *this; }
  TZipFixtureEntry& At(uint16_t pDosTime, uint16_t pDosDate) { DosTime = pDosTime; DosDate = pDosDate; return *this; }
  // Attributes as a Unix archiver writes them: the mode in the high 16 bits.
  TZipFixtureEntry& WithUnixMode(uint32_t pMode, uint32_t pDosBits = 0) {
    HostSystem = ZIP_OPSYS_UNIX;
    Attributes = (pMode << 16) | pDosBits;
    return *this;
  }
  TZipFixtureEntry& WithExtraField(uint16_t pId, std::string pData, bool pCentral = true, bool pLocal = true) {
    ExtraFields.push_back({pId, std::move(pData), pCentral, pLocal});
    return *this;
  }
};

// A file entry and a folder entry (with the directory bit).
inline TZipFixtureEntry ZipFile(std::string pName, std::string pContent = std::string()) {
  TZipFixtureEntry lEntry;
  lEntry.Name = std::move(pName);
  lEntry.Content = std::move(pContent);
  return lEntry;
}
inline TZipFixtureEntry ZipFolder(std::string pName) {
  TZipFixtureEntry lEntry;
  lEntry.Name = std::move(pName);
  lEntry.Folder = true;
  lEntry.Attributes = 0x10;
  return lEntry;
}

// The MS-DOS time and date fields of a local date and time.
constexpr uint16_t DosTime(int pHour, int pMinute, int pSecond) {
  return static_cast<uint16_t>((pHour << 11) | (pMinute << 5) | (pSecond / 2));
}
constexpr uint16_t DosDate(int pYear, int pMonth, int pDay) {
  return static_cast<uint16_t>(((pYear - 1980) << 9) | (pMonth << 5) | pDay);
}

// Writes the archive at pPath (a native path) with the entries in order.
// Names are stored as given; libzip flags those that are UTF-8 and not ASCII.
inline void WriteZipFixture(const std::string& pPath, const std::vector<TZipFixtureEntry>& pEntries) {
  int lError = 0;
  zip_t* lZip = zip_open(pPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &lError);
  if (lZip == nullptr) throw std::runtime_error("zip_open failed for " + pPath);
  for (const auto& lEntry : pEntries) {
    zip_int64_t lIndex;
    if (lEntry.Folder) {
      lIndex = zip_dir_add(lZip, lEntry.Name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* lSource = zip_source_buffer(lZip, lEntry.Content.data(), lEntry.Content.size(), 0);
      lIndex = zip_file_add(lZip, lEntry.Name.c_str(), lSource, ZIP_FL_ENC_GUESS);
      if (lIndex < 0) zip_source_free(lSource);
    }
    if (lIndex < 0) throw std::runtime_error("cannot add " + lEntry.Name + ": " + zip_strerror(lZip));
    auto lAt = static_cast<zip_uint64_t>(lIndex);
    zip_set_file_compression(lZip, lAt, lEntry.Deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (lEntry.Attributes) zip_file_set_external_attributes(lZip, lAt, 0, lEntry.HostSystem, *lEntry.Attributes);
    for (const auto& lField : lEntry.ExtraFields) {
      const zip_flags_t lWhere = (lField.Central ? ZIP_FL_CENTRAL : 0) | (lField.Local ? ZIP_FL_LOCAL : 0);
      if (zip_file_extra_field_set(lZip, lAt, lField.Id, ZIP_EXTRA_FIELD_NEW,
                                   reinterpret_cast<const zip_uint8_t*>(lField.Data.data()),
                                   static_cast<zip_uint16_t>(lField.Data.size()), lWhere) != 0)
        throw std::runtime_error("cannot add an extra field to " + lEntry.Name + ": " + zip_strerror(lZip));
    }
    if (!lEntry.Comment.empty())
      zip_file_set_comment(lZip, lAt, lEntry.Comment.data(), static_cast<zip_uint16_t>(lEntry.Comment.size()), 0);
    zip_file_set_dostime(lZip, lAt, lEntry.DosTime, lEntry.DosDate, 0);
  }
  if (zip_close(lZip) != 0) {
    std::string lText = zip_strerror(lZip);
    zip_discard(lZip);
    throw std::runtime_error("zip_close failed for " + pPath + ": " + lText);
  }
}

inline std::string ReadFileBytes(const std::string& pPath) {
  std::ifstream lIn(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(lIn), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& pPath, const std::string& pBytes) {
  std::ofstream lOut(pPath, std::ios::binary | std::ios::trunc);
  lOut.write(pBytes.data(), static_cast<std::streamsize>(pBytes.size()));
}

namespace TZipBytes {
inline void Put16(std::string& pOut, uint16_t pValue) {
  pOut += static_cast<char>(pValue & 0xFF);
  pOut += static_cast<char>(pValue >> 8);
}
inline void Put32(std::string& pOut, uint32_t pValue) {
  Put16(pOut, static_cast<uint16_t>(pValue & 0xFFFF));
  Put16(pOut, static_cast<uint16_t>(pValue >> 16));
}
inline void Put64(std::string& pOut, uint64_t pValue) {
  Put32(pOut, static_cast<uint32_t>(pValue & 0xFFFFFFFFu));
  Put32(pOut, static_cast<uint32_t>(pValue >> 32));
}
inline uint32_t Crc32(const std::string& pBytes) {
  uint32_t lCrc = 0xFFFFFFFFu;
  for (unsigned char c : pBytes) {
    lCrc ^= c;
    for (int i = 0; i < 8; ++i) lCrc = (lCrc >> 1) ^ (0xEDB88320u & (0u - (lCrc & 1u)));
  }
  return ~lCrc;
}
}  // namespace TZipBytes

// A stored entry pName whose headers declare pSize bytes (zip64 sizes) while
// only pPresent bytes of its content follow: the central directory is whole,
// the content is not.
inline std::string Zip64FixtureBytes(const std::string& pName, uint64_t pSize, const std::string& pPresent) {
  using namespace TZipBytes;
  std::string lZip;
  std::string lExtra;
  Put16(lExtra, 0x0001);  // zip64 extended information
  Put16(lExtra, 16);
  Put64(lExtra, pSize);  // uncompressed
  Put64(lExtra, pSize);  // compressed
  // Local header.
  Put32(lZip, 0x04034b50);
  Put16(lZip, 45);
  Put16(lZip, 0);
  Put16(lZip, 0);  // stored
  Put16(lZip, DosTime(10, 0, 0));
  Put16(lZip, DosDate(2020, 5, 17));
  Put32(lZip, 0);  // CRC, never checked: the content is not all there
  Put32(lZip, 0xFFFFFFFFu);
  Put32(lZip, 0xFFFFFFFFu);
  Put16(lZip, static_cast<uint16_t>(pName.size()));
  Put16(lZip, static_cast<uint16_t>(lExtra.size()));
  lZip += pName + lExtra + pPresent;
  // Central directory.
  const auto lDirectoryOffset = static_cast<uint32_t>(lZip.size());
  Put32(lZip, 0x02014b50);
  Put16(lZip, 45);
  Put16(lZip, 45);
  Put16(lZip, 0);
  Put16(lZip, 0);
  Put16(lZip, DosTime(10, 0, 0));
  Put16(lZip, DosDate(2020, 5, 17));
  Put32(lZip, 0);
  Put32(lZip, 0xFFFFFFFFu);
  Put32(lZip, 0xFFFFFFFFu);
  Put16(lZip, static_cast<uint16_t>(pName.size()));
  Put16(lZip, static_cast<uint16_t>(lExtra.size()));
  Put16(lZip, 0);  // comment
  Put16(lZip, 0);  // disk
  Put16(lZip, 0);  // internal attributes
  Put32(lZip, 0x20);  // archive
  Put32(lZip, 0);     // local header offset
  lZip += pName + lExtra;
  const auto lDirectorySize = static_cast<uint32_t>(lZip.size() - lDirectoryOffset);
  // End of central directory.
  Put32(lZip, 0x06054b50);
  Put16(lZip, 0);
  Put16(lZip, 0);
  Put16(lZip, 1);
  Put16(lZip, 1);
  Put32(lZip, lDirectorySize);
  Put32(lZip, lDirectoryOffset);
  Put16(lZip, 0);
  return lZip;
}

// One stored entry of RawZipBytes: its headers declare the content's size
// unless Declared says otherwise (all ones for "in the zip64 field"), and
// Zip64 adds a zip64 field with the sizes given there.
struct TRawZipEntry {
  std::string Name;
  std::string Content;
  std::optional<uint32_t> Declared = std::nullopt;
  std::optional<uint64_t> Zip64 = std::nullopt;
};

// A stored archive written byte by byte, for headers no archiver writes.
inline std::string RawZipBytes(const std::vector<TRawZipEntry>& pEntries) {
  using namespace TZipBytes;
  std::string lZip, lDirectory;
  for (const auto& lEntry : pEntries) {
    const auto lOffset = static_cast<uint32_t>(lZip.size());
    const uint32_t lSize = lEntry.Declared.value_or(static_cast<uint32_t>(lEntry.Content.size()));
    std::string lExtra;
    if (lEntry.Zip64) {
      Put16(lExtra, 0x0001);
      Put16(lExtra, 16);
      Put64(lExtra, *lEntry.Zip64);
      Put64(lExtra, *lEntry.Zip64);
    }
    auto lCommon = [&](std::string& pOut) {
      Put16(pOut, 0);  // flags
      Put16(pOut, 0);  // stored
      Put16(pOut, DosTime(10, 0, 0));
      Put16(pOut, DosDate(2020, 5, 17));
      Put32(pOut, Crc32(lEntry.Content));
      Put32(pOut, lSize);
      Put32(pOut, lSize);
      Put16(pOut, static_cast<uint16_t>(lEntry.Name.size()));
      Put16(pOut, static_cast<uint16_t>(lExtra.size()));
    };
    Put32(lZip, 0x04034b50);
    Put16(lZip, 45);
    lCommon(lZip);
    lZip += lEntry.Name + lExtra + lEntry.Content;
    Put32(lDirectory, 0x02014b50);
    Put16(lDirectory, 45);
    Put16(lDirectory, 45);
    lCommon(lDirectory);
    Put16(lDirectory, 0);     // comment
    Put16(lDirectory, 0);     // disk
    Put16(lDirectory, 0);     // internal attributes
    Put32(lDirectory, 0x20);  // archive
    Put32(lDirectory, lOffset);
    lDirectory += lEntry.Name + lExtra;
  }
  const auto lDirectoryOffset = static_cast<uint32_t>(lZip.size());
  lZip += lDirectory;
  Put32(lZip, 0x06054b50);
  Put16(lZip, 0);
  Put16(lZip, 0);
  Put16(lZip, static_cast<uint16_t>(pEntries.size()));
  Put16(lZip, static_cast<uint16_t>(pEntries.size()));
  Put32(lZip, static_cast<uint32_t>(lDirectory.size()));
  Put32(lZip, lDirectoryOffset);
  Put16(lZip, 0);
  return lZip;
}

// pBytes (an archive without zip64 sizes) with the uncompressed size of the
// entry pName set to pSize in its local and central headers: headers that
// lie about the content, which is left as it is.
inline std::string WithDeclaredSize(std::string pBytes, const std::string& pName, uint32_t pSize) {
  auto lGet16 = [&](size_t pAt) {
    return static_cast<size_t>(static_cast<unsigned char>(pBytes[pAt]) |
                               (static_cast<unsigned char>(pBytes[pAt + 1]) << 8));
  };
  auto lPut32 = [&](size_t pAt) {
    for (int i = 0; i < 4; ++i) pBytes[pAt + i] = static_cast<char>((pSize >> (8 * i)) & 0xFF);
  };
  // Signature, offset of the size, of the name length and of the name.
  struct THeader {
    const char* Signature;
    size_t Size, NameLength, Name;
  };
  for (const THeader& lHeader : {THeader{"PK\x03\x04", 22, 26, 30}, THeader{"PK\x01\x02", 24, 28, 46}}) {
    for (size_t i = 0; i + lHeader.Name <= pBytes.size(); ++i) {
      if (pBytes.compare(i, 4, lHeader.Signature) != 0) continue;
      if (pBytes.compare(i + lHeader.Name, lGet16(i + lHeader.NameLength), pName) == 0) lPut32(i + lHeader.Size);
    }
  }
  return pBytes;
}

// pBytes (an archive) with the flag "encrypted" set on every entry, in the
// local and the central headers.
inline std::string WithEncryptedFlag(std::string pBytes) {
  for (size_t i = 0; i + 8 < pBytes.size(); ++i) {
    if (pBytes.compare(i, 4, "PK\x03\x04") == 0) pBytes[i + 6] = static_cast<char>(pBytes[i + 6] | 1);
    if (pBytes.compare(i, 4, "PK\x01\x02") == 0) pBytes[i + 8] = static_cast<char>(pBytes[i + 8] | 1);
  }
  return pBytes;
}
