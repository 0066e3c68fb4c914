#include "formats/Tarn.Formats.Heif.h"

#include <gtest/gtest.h>

#include "support/Tarn.VideoFixtures.h"

using namespace TVideoFixtures;

namespace {
std::vector<uint8_t> Bytes(const std::string& pText) { return std::vector<uint8_t>(pText.begin(), pText.end()); }

std::string FullBox(const char* pType, int pVersion, const std::string& pPayload) {
  return Box(pType, std::string(1, char(pVersion)) + std::string(3, '\0') + pPayload);
}

std::string ItemInfo(uint16_t pId, const char* pType) {
  return FullBox("infe", 2, BigEndian(pId, 2) + BigEndian(0, 2) + pType + std::string(1, '\0'));
}

// What the Exif item holds: the offset of the TIFF header, then the header.
const std::string EXIF_ITEM = BigEndian(6, 4) + std::string("Exif\0\0", 6) + std::string("MM\0\x2A\0\0\0\x08\0\0", 10);

// A picture whose meta box places item 2 (of type pType) at pOffset in the
// file (construction method 0, item location version 1) or in its item
// data box (method 1).
std::string Heif(const char* pType, int pMethod, const std::string& pItem, uint32_t pOffset = 0) {
  const std::string lInfo = FullBox("iinf", 0, BigEndian(2, 2) + ItemInfo(1, "hvc1") + ItemInfo(2, pType));
  auto lLocations = [&](uint32_t pAt) {
    // Offsets, lengths and base offsets of 4 bytes; two items of one extent each.
    return FullBox("iloc", 1, BigEndian(0x4440, 2) + BigEndian(2, 2) + BigEndian(1, 2) + BigEndian(0, 2) +
                                  BigEndian(0, 2) + BigEndian(0, 4) + BigEndian(1, 2) + BigEndian(0, 4) +
                                  BigEndian(0, 4) + BigEndian(2, 2) + BigEndian(pMethod, 2) + BigEndian(0, 2) +
                                  BigEndian(0, 4) + BigEndian(1, 2) + BigEndian(pAt, 4) + BigEndian(pItem.size(), 4));
  };
  const std::string lType = Box("ftyp", std::string("heic") + BigEndian(0, 4) + "mif1heic");
  if (pMethod == 1) return lType + FullBox("meta", 0, Box("hdlr", std::string(20, '\0')) + lInfo + lLocations(pOffset) + Box("idat", pItem));
  // The item follows the meta box in the file.
  const std::string lMeta = FullBox("meta", 0, Box("hdlr", std::string(20, '\0')) + lInfo + lLocations(0));
  const uint32_t lAt = pOffset ? pOffset : static_cast<uint32_t>(lType.size() + lMeta.size() + 8);
  return lType + FullBox("meta", 0, Box("hdlr", std::string(20, '\0')) + lInfo + lLocations(lAt)) + Box("mdat", pItem);
}
}  // namespace

TEST(Heif, FindsTheExifItemThroughItsInformationAndLocation) {
  const std::vector<uint8_t> lTiff = Bytes(std::string("MM\0\x2A\0\0\0\x08\0\0", 10));
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<uint8_t> Expected;
  };
  const TCase CASES[] = {
      {"in the file", Heif("Exif", 0, EXIF_ITEM), lTiff},
      {"in the item data box", Heif("Exif", 1, EXIF_ITEM), lTiff},
      {"no Exif item", Heif("mime", 0, EXIF_ITEM), {}},
      // An offset of the TIFF header past the item's end.
      {"header offset too large", Heif("Exif", 0, BigEndian(60, 4) + "Exif"), {}},
      {"extent outside the file", Heif("Exif", 0, EXIF_ITEM, 0x7FFFFFF0), {}},
      {"extent outside the item data", Heif("Exif", 1, EXIF_ITEM, 4), {}},
      {"no HEIF brand", "\0\0\0\x10" "ftypisom\0\0\0\0" + Heif("Exif", 0, EXIF_ITEM).substr(16), {}},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TMemoryByteSource lSource(Bytes(lCase.Bytes));
    EXPECT_EQ(ReadHeifExif(lSource), lCase.Expected);
  }
}

// Every cut and every damaged byte: nothing is read outside the file, and
// what is found is the item's own bytes or nothing.
TEST(Heif, EveryCutAndDamagedByteIsReadSafely) {
  for (int lMethod : {0, 1}) {
    const std::string lBytes = Heif("Exif", lMethod, EXIF_ITEM);
    for (size_t lLength = 0; lLength < lBytes.size(); ++lLength) {
      TMemoryByteSource lSource(Bytes(lBytes.substr(0, lLength)));
      std::vector<uint8_t> lFound = ReadHeifExif(lSource);
      EXPECT_LE(lFound.size(), EXIF_ITEM.size()) << "cut at " << lLength;
    }
    for (size_t lAt = 0; lAt < lBytes.size(); ++lAt)
      for (char lByte : {'\x00', '\x7F', '\x80', '\xFF'}) {
        std::string lDamaged = lBytes;
        lDamaged[lAt] = lByte;
        TMemoryByteSource lSource(Bytes(lDamaged));
        ReadHeifExif(lSource);
      }
  }
}

// The primary item's spatial extent, not the first in the file (a tile's).
TEST(Heif, TheSizeIsThatOfThePrimaryItem) {
  auto lExtent = [](uint32_t pWidth, uint32_t pHeight) { return FullBox("ispe", 0, BigEndian(pWidth, 4) + BigEndian(pHeight, 4)); };
  auto lFile = [&](uint16_t pPrimary, const std::string& pAssociations) {
    return Box("ftyp", std::string("mif1") + BigEndian(0, 4) + "mif1heic") +
           FullBox("meta", 0, FullBox("pitm", 0, BigEndian(pPrimary, 2)) +
                                  Box("iprp", Box("ipco", lExtent(64, 64) + lExtent(64, 48)) + pAssociations));
  };
  // Item 1 has property 1, item 2 property 2 (essential bit set).
  const std::string lAssociations =
      FullBox("ipma", 0, BigEndian(2, 4) + BigEndian(1, 2) + "\x01\x01" + BigEndian(2, 2) + std::string("\x01\x82", 2));
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::optional<std::pair<uint32_t, uint32_t>> Expected;
  };
  const TCase CASES[] = {
      {"primary item 2", lFile(2, lAssociations), std::make_pair(64u, 48u)},
      {"primary item 1", lFile(1, lAssociations), std::make_pair(64u, 64u)},
      {"no association", lFile(3, lAssociations), std::nullopt},
      // An index past the container's properties.
      {"index past the properties",
       lFile(2, FullBox("ipma", 0, BigEndian(1, 4) + BigEndian(2, 2) + std::string("\x01\x09", 2))), std::nullopt},
  };
  for (const TCase& lCase : CASES) {
    SCOPED_TRACE(lCase.Name);
    TMemoryByteSource lSource(Bytes(lCase.Bytes));
    std::optional<THeifSize> lSize = ReadHeifSize(lSource);
    ASSERT_EQ(lSize.has_value(), lCase.Expected.has_value());
    if (lSize) {
      EXPECT_EQ(std::make_pair(lSize->Width, lSize->Height), *lCase.Expected);
    }
    for (size_t lLength = 0; lLength < lCase.Bytes.size(); ++lLength) {
      TMemoryByteSource lCut(Bytes(lCase.Bytes.substr(0, lLength)));
      ReadHeifSize(lCut);
    }
  }
}
