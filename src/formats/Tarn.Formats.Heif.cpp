#include "formats/Tarn.Formats.Heif.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "formats/Tarn.Formats.Boxes.h"

namespace {
// The Exif data of a picture are a few kilobytes; far more is damage.
constexpr uint64_t MAX_EXIF = 4u << 20;
// Boxes, items and extents a walk visits at most.
constexpr int MAX_ELEMENTS = 10000;

class TReader : public TBoundedReader {
 public:
  explicit TReader(IByteSource& pSource) : TBoundedReader(pSource, MAX_ELEMENTS) {}
  // A big-endian number of pBytes bytes (0 to 8) at pAt, below pEnd; pAt
  // moves past it.
  std::optional<uint64_t> Number(uint64_t& pAt, uint64_t pEnd, size_t pBytes) {
    uint8_t lBytes[8];
    if (pAt > pEnd || pEnd - pAt < pBytes || !Read(pAt, lBytes, pBytes)) return std::nullopt;
    pAt += pBytes;
    uint64_t lValue = 0;
    for (size_t i = 0; i < pBytes; ++i) lValue = (lValue << 8) | lBytes[i];
    return lValue;
  }
};

bool FindBox(TReader& pReader, uint64_t pStart, uint64_t pEnd, const char* pType, TBox& pFound) {
  TBox lBox;
  for (uint64_t lAt = pStart; lAt < pEnd && ReadBox(pReader, lAt, pEnd, lBox); lAt = lBox.End)
    if (lBox.Is(pType)) {
      pFound = lBox;
      return true;
    }
  return false;
}

// The id of the first item of type "Exif" in the item information box.
std::optional<uint64_t> ExifItem(TReader& pReader, const TBox& pInfo) {
  uint64_t lAt = pInfo.Payload;
  auto lVersion = pReader.Number(lAt, pInfo.End, 1);
  lAt += 3;
  auto lCount = lVersion ? pReader.Number(lAt, pInfo.End, *lVersion == 0 ? 2 : 4) : std::nullopt;
  if (!lCount) return std::nullopt;
  TBox lEntry;
  for (uint64_t i = 0; i < *lCount && lAt < pInfo.End && ReadBox(pReader, lAt, pInfo.End, lEntry); ++i) {
    lAt = lEntry.End;
    if (!lEntry.Is("infe")) continue;
    // Versions 2 and 3: the id (16 or 32 bits), a protection index, the type.
    uint64_t lField = lEntry.Payload;
    auto lEntryVersion = pReader.Number(lField, lEntry.End, 1);
    lField += 3;
    if (!lEntryVersion || *lEntryVersion < 2) continue;
    auto lId = pReader.Number(lField, lEntry.End, *lEntryVersion == 2 ? 2 : 4);
    auto lProtection = pReader.Number(lField, lEntry.End, 2);
    char lType[4];
    if (!lId || !lProtection || lField > lEntry.End || lEntry.End - lField < 4 || !pReader.Read(lField, lType, 4))
      continue;
    if (std::memcmp(lType, "Exif", 4) == 0) return lId;
  }
  return std::nullopt;
}

// The bytes of item pItem as the item location box places them: in the
// file, or inside the item data box pData.
std::vector<uint8_t> ItemBytes(TReader& pReader, const TBox& pLocations, const std::optional<TBox>& pData,
                               uint64_t pItem) {
  uint64_t lAt = pLocations.Payload;
  const uint64_t lEnd = pLocations.End;
  auto lVersion = pReader.Number(lAt, lEnd, 1);
  lAt += 3;
  auto lSizes = pReader.Number(lAt, lEnd, 2);
  if (!lVersion || *lVersion > 2 || !lSizes) return {};
  const size_t lOffsetSize = (*lSizes >> 12) & 15, lLengthSize = (*lSizes >> 8) & 15, lBaseSize = (*lSizes >> 4) & 15;
  const size_t lIndexSize = *lVersion == 0 ? 0 : *lSizes & 15;
  for (size_t lSize : {lOffsetSize, lLengthSize, lBaseSize, lIndexSize})
    if (lSize != 0 && lSize != 4 && lSize != 8) return {};
  auto lCount = pReader.Number(lAt, lEnd, *lVersion < 2 ? 2 : 4);
  if (!lCount) return {};
  for (uint64_t i = 0; i < *lCount && pReader.Visit(); ++i) {
    auto lId = pReader.Number(lAt, lEnd, *lVersion < 2 ? 2 : 4);
    std::optional<uint64_t> lMethod = 0;
    if (*lVersion > 0) lMethod = pReader.Number(lAt, lEnd, 2);
    auto lReference = pReader.Number(lAt, lEnd, 2);
    auto lBase = pReader.Number(lAt, lEnd, lBaseSize);
    auto lExtents = pReader.Number(lAt, lEnd, 2);
    if (!lId || !lMethod || !lReference || !lBase || !lExtents) return {};
    std::vector<uint8_t> lBytes;
    for (uint64_t k = 0; k < *lExtents; ++k) {
      if (lIndexSize && !pReader.Number(lAt, lEnd, lIndexSize)) return {};
      auto lOffset = pReader.Number(lAt, lEnd, lOffsetSize);
      auto lLength = pReader.Number(lAt, lEnd, lLengthSize);
      if (!lOffset || !lLength || !pReader.Visit()) return {};
      if (*lId != pItem) continue;
      // Construction method 0: offsets in the file; 1: in the item data box.
      // An extent of length 0 reaches to the end of what holds it.
      uint64_t lStart = 0, lStop = pReader.Size();
      if ((*lMethod & 15) == 1) {
        if (!pData) return {};
        lStart = pData->Payload;
        lStop = pData->End;
      } else if ((*lMethod & 15) != 0 || *lReference != 0) {
        return {};
      }
      if (*lBase > lStop - lStart || *lOffset > lStop - lStart - *lBase) return {};
      const uint64_t lFrom = lStart + *lBase + *lOffset;
      const uint64_t lLengthHere = *lLength == 0 ? lStop - lFrom : *lLength;
      if (lLengthHere > lStop - lFrom || lLengthHere > MAX_EXIF - lBytes.size()) return {};
      const size_t lOld = lBytes.size();
      lBytes.resize(lOld + static_cast<size_t>(lLengthHere));
      if (!pReader.Read(lFrom, lBytes.data() + lOld, static_cast<size_t>(lLengthHere))) return {};
    }
    if (*lId == pItem) return lBytes;
  }
  return {};
}
}  // namespace

bool IsHeif(IByteSource& pSource) {
  TReader lReader(pSource);
  TBox lType;
  if (!ReadBox(lReader, 0, lReader.Size(), lType) || !lType.Is("ftyp")) return false;
  // The major brand, a minor version, then the compatible brands.
  const uint64_t lBrands = std::min<uint64_t>((lType.End - lType.Payload) / 4, 64);
  for (uint64_t i = 0; i < lBrands; ++i) {
    if (i == 1) continue;
    char lBrand[4];
    if (!lReader.Read(lType.Payload + 4 * i, lBrand, 4)) return false;
    for (const char* lKnown : {"mif1", "msf1", "heic", "heix", "heim", "heis", "hevc", "hevx", "avif", "avis"})
      if (std::memcmp(lBrand, lKnown, 4) == 0) return true;
  }
  return false;
}

std::vector<uint8_t> ReadHeifExif(IByteSource& pSource) {
  if (!IsHeif(pSource)) return {};
  TReader lReader(pSource);
  TBox lMeta, lInfo, lLocations, lData;
  if (!FindBox(lReader, 0, lReader.Size(), "meta", lMeta)) return {};
  // A full box: version and flags before its children.
  const uint64_t lChildren = lMeta.Payload + 4;
  if (lChildren > lMeta.End || !FindBox(lReader, lChildren, lMeta.End, "iinf", lInfo) ||
      !FindBox(lReader, lChildren, lMeta.End, "iloc", lLocations))
    return {};
  std::optional<TBox> lItemData;
  if (FindBox(lReader, lChildren, lMeta.End, "idat", lData)) lItemData = lData;
  auto lItem = ExifItem(lReader, lInfo);
  if (!lItem) return {};
  std::vector<uint8_t> lBytes = ItemBytes(lReader, lLocations, lItemData, *lItem);
  // The item begins with the offset of the TIFF header after these 4 bytes.
  if (lBytes.size() < 4) return {};
  const uint64_t lOffset = (uint64_t(lBytes[0]) << 24) | (uint64_t(lBytes[1]) << 16) | (uint64_t(lBytes[2]) << 8) | lBytes[3];
  if (lOffset >= lBytes.size() - 4) return {};
  lBytes.erase(lBytes.begin(), lBytes.begin() + 4 + static_cast<std::ptrdiff_t>(lOffset));
  return lBytes;
}

std::optional<THeifSize> ReadHeifSize(IByteSource& pSource) {
  if (!IsHeif(pSource)) return std::nullopt;
  TReader lReader(pSource);
  TBox lMeta, lPrimary, lProperties, lContainer, lAssociations;
  if (!FindBox(lReader, 0, lReader.Size(), "meta", lMeta)) return std::nullopt;
  const uint64_t lChildren = lMeta.Payload + 4;
  if (lChildren > lMeta.End || !FindBox(lReader, lChildren, lMeta.End, "pitm", lPrimary) ||
      !FindBox(lReader, lChildren, lMeta.End, "iprp", lProperties) ||
      !FindBox(lReader, lProperties.Payload, lProperties.End, "ipco", lContainer) ||
      !FindBox(lReader, lProperties.Payload, lProperties.End, "ipma", lAssociations))
    return std::nullopt;
  uint64_t lAt = lPrimary.Payload;
  auto lVersion = lReader.Number(lAt, lPrimary.End, 1);
  lAt += 3;
  auto lItem = lVersion ? lReader.Number(lAt, lPrimary.End, *lVersion == 0 ? 2 : 4) : std::nullopt;
  if (!lItem) return std::nullopt;
  // The associations: per item its id, a count, and 1-based indexes of the
  // properties in the container (7 bits, or 15 with flag 1), each with an
  // "essential" bit above it.
  lAt = lAssociations.Payload;
  auto lAssociationVersion = lReader.Number(lAt, lAssociations.End, 1);
  auto lFlags = lReader.Number(lAt, lAssociations.End, 3);
  auto lEntries = lReader.Number(lAt, lAssociations.End, 4);
  if (!lAssociationVersion || !lFlags || !lEntries) return std::nullopt;
  const size_t lIndexBytes = (*lFlags & 1) ? 2 : 1;
  for (uint64_t i = 0; i < *lEntries && lReader.Visit(); ++i) {
    auto lId = lReader.Number(lAt, lAssociations.End, *lAssociationVersion < 1 ? 2 : 4);
    auto lCount = lReader.Number(lAt, lAssociations.End, 1);
    if (!lId || !lCount) return std::nullopt;
    for (uint64_t k = 0; k < *lCount; ++k) {
      auto lIndex = lReader.Number(lAt, lAssociations.End, lIndexBytes);
      if (!lIndex) return std::nullopt;
      if (*lId != *lItem) continue;
      const uint64_t lWanted = *lIndex & (lIndexBytes == 2 ? 0x7FFF : 0x7F);
      // The property of that index among the container's boxes.
      TBox lBox;
      uint64_t lNumber = 0;
      for (uint64_t lBoxAt = lContainer.Payload; lBoxAt < lContainer.End && ReadBox(lReader, lBoxAt, lContainer.End, lBox);
           lBoxAt = lBox.End) {
        if (++lNumber != lWanted) continue;
        if (!lBox.Is("ispe")) break;
        uint64_t lField = lBox.Payload + 4;
        auto lWidth = lReader.Number(lField, lBox.End, 4), lHeight = lReader.Number(lField, lBox.End, 4);
        if (lWidth && lHeight && *lWidth > 0 && *lHeight > 0)
          return THeifSize{static_cast<uint32_t>(*lWidth), static_cast<uint32_t>(*lHeight)};
        break;
      }
    }
  }
  return std::nullopt;
}
