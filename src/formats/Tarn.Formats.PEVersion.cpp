/*
 * Finds the version resource of a PE file and turns its string table into UTF-8 texts. Control
 * runs in two stages: ReadPEVersionResource walks headers, sections and the three-level resource
 * directory through TReader and copies the resource out, then ParseVersionInfo works on that copy
 * alone. ParseBlock decodes one node and Children lists the nodes below it, so the tree is walked
 * level by level without recursion. Nothing is kept between calls; a failed check ends the stage
 * with an empty vector or false.
 */
#include "formats/Tarn.Formats.PEVersion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {
// A version resource is a few kilobytes; anything far larger is damage.
constexpr uint32_t MAX_VERSION_RESOURCE = 1u << 20;
// The format allows 96 sections.
constexpr uint16_t MAX_SECTIONS = 96;
constexpr uint32_t RT_VERSION_ID = 16;
// Has two meanings in a resource directory entry: in the first word it marks an entry identified
// by a string instead of an id, in the second an offset that leads to another directory instead of
// a data entry.
constexpr uint32_t HIGH_BIT = 0x80000000u;

// Bounds-checked little-endian access to the source. The source is held by reference, so it must
// outlive the reader, and its size is taken once, at construction. Callers can pass offsets
// computed from file fields unchecked, because a range outside the file yields nullopt or false.
class TReader {
 public:
  explicit TReader(IByteSource& pSource) : fSource(pSource), fSize(pSource.Size()) {}
  uint64_t Size() const { return fSize; }
  std::optional<uint16_t> U16(uint64_t pOffset) {
    uint8_t b[2];
    if (!Read(pOffset, b, 2)) return std::nullopt;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  std::optional<uint32_t> U32(uint64_t pOffset) {
    uint8_t b[4];
    if (!Read(pOffset, b, 4)) return std::nullopt;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  bool Read(uint64_t pOffset, void* pBuffer, size_t pLength) {
    // Subtracting after the first comparison avoids the wrap that pOffset + pLength could have
    // with a huge offset.
    if (pOffset > fSize || pLength > fSize - pOffset) return false;
    return fSource.ReadAt(pOffset, pBuffer, pLength);
  }

 private:
  IByteSource& fSource;
  uint64_t fSize;
};

struct TSection {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

// The file range [pOffset, pOffset + pAvailable) that holds the relative
// virtual address pRva; nullopt when no section's raw data holds it.
struct TFileRange {
  // Available counts the bytes from Offset to the end of the section's raw data or of the file,
  // whichever comes first.
  uint64_t Offset, Available;
};
// The first section whose raw data covers the address decides. With VirtualAddress 0x3000, RawSize
// 0x200 and RawOffset 0x1200, address 0x3010 maps to file offset 0x1210 with 0x1F0 bytes
// available, or fewer if the file ends earlier.
std::optional<TFileRange> RvaToFile(const std::vector<TSection>& pSections, uint32_t pRva,
                                    uint64_t pFileSize) {
  for (const TSection& lSection : pSections) {
    uint64_t lStart = lSection.VirtualAddress;
    uint64_t lExtent = lSection.RawSize;
    if (pRva < lStart || pRva - lStart >= lExtent) continue;
    uint64_t lOffset = uint64_t(lSection.RawOffset) + (pRva - lStart);
    // The subtraction in the next statement relies on this check; without it the unsigned
    // difference would wrap to a huge length.
    if (lOffset >= pFileSize) return std::nullopt;
    uint64_t lAvailable = std::min<uint64_t>(lExtent - (pRva - lStart), pFileSize - lOffset);
    return TFileRange{lOffset, lAvailable};
  }
  return std::nullopt;
}

// The OffsetToData of an entry of the resource directory at pDirectory
// (relative to the resource root): the entry with id pId, or the first
// entry when pId is empty.
std::optional<uint32_t> FindResourceEntry(TReader& pReader, const TFileRange& pRoot, uint32_t pDirectory,
                                          std::optional<uint32_t> pId) {
  if (uint64_t(pDirectory) + 16 > pRoot.Available) return std::nullopt;
  auto lNamed = pReader.U16(pRoot.Offset + pDirectory + 12);
  auto lIds = pReader.U16(pRoot.Offset + pDirectory + 14);
  if (!lNamed || !lIds) return std::nullopt;
  // Named entries and id entries form one consecutive array, so both counts are added. Two 16-bit
  // counts cannot overflow 32 bits.
  uint32_t lCount = uint32_t(*lNamed) + *lIds;
  for (uint32_t i = 0; i < lCount; ++i) {
    // The entries of 8 bytes follow the 16-byte directory header: entry 2 of a directory at 0x30
    // lies at 0x30 + 16 + 16 = 0x50.
    uint64_t lEntry = uint64_t(pDirectory) + 16 + uint64_t(i) * 8;
    if (lEntry + 8 > pRoot.Available) return std::nullopt;
    auto lName = pReader.U32(pRoot.Offset + lEntry);
    auto lData = pReader.U32(pRoot.Offset + lEntry + 4);
    if (!lName || !lData) return std::nullopt;
    // The returned value keeps its high bit, which the caller must test and clear before using it
    // as an offset.
    if (!pId || ((*lName & HIGH_BIT) == 0 && *lName == *pId)) return *lData;
  }
  return std::nullopt;
}

// Little-endian UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint8_t>& pBytes, size_t pStart, size_t pEnd) {
  std::string lText;
  auto lUnit = [&](size_t i) { return uint32_t(pBytes[i] | (pBytes[i + 1] << 8)); };
  // pEnd is exclusive, and an odd last byte is ignored because a unit needs both of its bytes.
  for (size_t i = pStart; i + 1 < pEnd; i += 2) {
    uint32_t c = lUnit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < pEnd && lUnit(i + 2) >= 0xDC00 && lUnit(i + 2) <= 0xDFFF) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i skips the low surrogate just consumed.
      c = 0x10000 + ((c - 0xD800) << 10) + (lUnit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      lText += static_cast<char>(c);
    } else if (c < 0x800) {
      lText += static_cast<char>(0xC0 | (c >> 6));
      lText += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      lText += static_cast<char>(0xE0 | (c >> 12));
      lText += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      lText += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      lText += static_cast<char>(0xF0 | (c >> 18));
      lText += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      lText += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      lText += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return lText;
}

// Rounds up to a multiple of four, counted from the start of the buffer: 38 becomes 40, and 40
// stays 40.
size_t Align4(size_t pOffset) { return (pOffset + 3) & ~size_t(3); }

// One node of a version resource: length, value length, type, a
// zero-terminated UTF-16 key, the value and the children, each aligned to
// four bytes.
struct TVersionBlock {
  // All positions are offsets into the whole resource buffer, not into the block, and the End
  // members are exclusive. ParseBlock keeps ValueStart <= ValueEnd <= ChildrenStart <= End.
  size_t End = 0;
  std::string Key;
  size_t ValueStart = 0, ValueEnd = 0;
  size_t ChildrenStart = 0;
};

// Decodes the node at pStart, which must end by pLimit, the end of its parent. For a root at 0
// with the key "VS_VERSION_INFO", the 15 units run from 6 to 36, the terminator ends at 38 and the
// value starts at 40; a 52-byte value then puts the children at 92.
std::optional<TVersionBlock> ParseBlock(const std::vector<uint8_t>& pBytes, size_t pStart, size_t pLimit) {
  if (pStart > pLimit || pLimit - pStart < 6 || pLimit > pBytes.size()) return std::nullopt;
  size_t lLength = pBytes[pStart] | (pBytes[pStart + 1] << 8);
  size_t lValueLength = pBytes[pStart + 2] | (pBytes[pStart + 3] << 8);
  bool lText = (pBytes[pStart + 4] | (pBytes[pStart + 5] << 8)) == 1;
  // The length includes the 6-byte header. Refusing smaller values also guarantees that Children
  // moves forward.
  if (lLength < 6 || lLength > pLimit - pStart) return std::nullopt;
  TVersionBlock lBlock;
  lBlock.End = pStart + lLength;
  size_t lKeyEnd = pStart + 6;
  while (lKeyEnd + 1 < lBlock.End && (pBytes[lKeyEnd] | pBytes[lKeyEnd + 1]) != 0) lKeyEnd += 2;
  if (lKeyEnd + 1 >= lBlock.End) return std::nullopt;  // no terminator inside the block
  lBlock.Key = Utf16ToUtf8(pBytes, pStart + 6, lKeyEnd);
  // Alignment may step past the end of a block that has no value, so the position is clamped to
  // keep later subtractions from wrapping.
  lBlock.ValueStart = std::min(Align4(lKeyEnd + 2), lBlock.End);
  // Text values count UTF-16 units; writers disagree, so the value never
  // reaches beyond its block either way.
  size_t lValueBytes = lText ? lValueLength * 2 : lValueLength;
  lBlock.ValueEnd = std::min(lBlock.ValueStart + lValueBytes, lBlock.End);
  lBlock.ChildrenStart = std::min(Align4(lBlock.ValueEnd), lBlock.End);
  return lBlock;
}

// The children of pParent, in order.
std::vector<TVersionBlock> Children(const std::vector<uint8_t>& pBytes, const TVersionBlock& pParent) {
  std::vector<TVersionBlock> lChildren;
  size_t lAt = pParent.ChildrenStart;
  // Aligning the previous child's end can carry lAt beyond the parent, so the order is tested
  // before subtracting. A damaged child ends the walk, but those before it are kept.
  while (lAt < pParent.End && pParent.End - lAt >= 6) {
    auto lChild = ParseBlock(pBytes, lAt, pParent.End);
    if (!lChild) break;
    lChildren.push_back(*lChild);
    lAt = Align4(lChild->End);  // the length is at least 6: always forward
  }
  return lChildren;
}

// Stops at the first zero unit or at the end of the value, so a text without a terminator is still
// returned, and an empty value gives an empty string.
std::string TextValue(const std::vector<uint8_t>& pBytes, const TVersionBlock& pBlock) {
  size_t lEnd = pBlock.ValueStart;
  while (lEnd + 1 < pBlock.ValueEnd && (pBytes[lEnd] | pBytes[lEnd + 1]) != 0) lEnd += 2;
  return Utf16ToUtf8(pBytes, pBlock.ValueStart, lEnd);
}

// Table keys are hexadecimal text whose letter case may differ from the lower-case key built from
// the translation: "040904B0" must match "040904b0".
bool SameHexKey(const std::string& pLeft, const std::string& pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(pLeft[i])) != std::tolower(static_cast<unsigned char>(pRight[i])))
      return false;
  return true;
}
}  // namespace

std::vector<uint8_t> ReadPEVersionResource(IByteSource& pSource) {
  TReader lReader(pSource);
  auto lMz = lReader.U16(0);
  auto lPeOffset = lReader.U32(0x3C);
  if (!lMz || *lMz != 0x5A4D || !lPeOffset) return {};
  auto lSignature = lReader.U32(*lPeOffset);
  if (!lSignature || *lSignature != 0x00004550) return {};
  uint64_t lCoff = uint64_t(*lPeOffset) + 4;
  auto lSectionCount = lReader.U16(lCoff + 2);
  auto lOptionalSize = lReader.U16(lCoff + 16);
  uint64_t lOptional = lCoff + 20;
  auto lMagic = lReader.U16(lOptional);
  if (!lSectionCount || !lOptionalSize || !lMagic || *lSectionCount > MAX_SECTIONS) return {};
  uint64_t lDirectories;
  if (*lMagic == 0x10B) lDirectories = 96;        // PE32
  else if (*lMagic == 0x20B) lDirectories = 112;  // PE32+
  else return {};
  // The resource directory is the third data directory; it must lie inside
  // the optional header the file declares.
  auto lDirectoryCount = lReader.U32(lOptional + lDirectories - 4);
  // Three entries of 8 bytes must fit: the declared optional header needs at least 120 bytes for
  // PE32 and 136 for PE32+.
  if (!lDirectoryCount || *lDirectoryCount < 3 || lDirectories + 3 * 8 > *lOptionalSize) return {};
  auto lResourceRva = lReader.U32(lOptional + lDirectories + 16);
  if (!lResourceRva || *lResourceRva == 0) return {};

  std::vector<TSection> lSections;
  // The section table begins where the declared optional header size ends, so that size is used
  // rather than a fixed one per format.
  uint64_t lSectionTable = lOptional + *lOptionalSize;
  for (uint16_t i = 0; i < *lSectionCount; ++i) {
    uint64_t lAt = lSectionTable + uint64_t(i) * 40;
    auto lVirtualSize = lReader.U32(lAt + 8);
    auto lVirtualAddress = lReader.U32(lAt + 12);
    auto lRawSize = lReader.U32(lAt + 16);
    auto lRawOffset = lReader.U32(lAt + 20);
    if (!lVirtualSize || !lVirtualAddress || !lRawSize || !lRawOffset) return {};
    // The header stores the virtual size before the virtual address, while TSection takes the
    // address first; keep this order in step with the struct.
    lSections.push_back(TSection{*lVirtualAddress, *lVirtualSize, *lRawSize, *lRawOffset});
  }
  auto lRoot = RvaToFile(lSections, *lResourceRva, lReader.Size());
  if (!lRoot) return {};
  // Type RT_VERSION, then the first name, then the first language.
  auto lTypeEntry = FindResourceEntry(lReader, *lRoot, 0, RT_VERSION_ID);
  if (!lTypeEntry || (*lTypeEntry & HIGH_BIT) == 0) return {};
  auto lNameEntry = FindResourceEntry(lReader, *lRoot, *lTypeEntry & ~HIGH_BIT, std::nullopt);
  if (!lNameEntry || (*lNameEntry & HIGH_BIT) == 0) return {};
  auto lLanguageEntry = FindResourceEntry(lReader, *lRoot, *lNameEntry & ~HIGH_BIT, std::nullopt);
  // The third level must lead to a data entry, so here a set high bit is refused, unlike at the
  // two levels above.
  if (!lLanguageEntry || (*lLanguageEntry & HIGH_BIT) != 0) return {};
  if (uint64_t(*lLanguageEntry) + 16 > lRoot->Available) return {};
  auto lDataRva = lReader.U32(lRoot->Offset + *lLanguageEntry);
  auto lDataSize = lReader.U32(lRoot->Offset + *lLanguageEntry + 4);
  if (!lDataRva || !lDataSize || *lDataSize == 0 || *lDataSize > MAX_VERSION_RESOURCE) return {};
  // Directory offsets are relative to the resource root, but the data entry holds a virtual
  // address, which needs its own mapping through the sections.
  auto lData = RvaToFile(lSections, *lDataRva, lReader.Size());
  if (!lData || lData->Available < *lDataSize) return {};
  std::vector<uint8_t> lBlock(*lDataSize);
  if (!lReader.Read(lData->Offset, lBlock.data(), lBlock.size())) return {};
  return lBlock;
}

// Fills only members of pStrings that are still empty, so pass a fresh object; texts left from an
// earlier call would stay.
bool ParseVersionInfo(const std::vector<uint8_t>& pBlock, TVersionStrings& pStrings) {
  auto lRoot = ParseBlock(pBlock, 0, pBlock.size());
  if (!lRoot || lRoot->Key != "VS_VERSION_INFO") return false;
  std::string lTranslation;
  std::vector<TVersionBlock> lTables;
  for (const TVersionBlock& lChild : Children(pBlock, *lRoot)) {
    if (lChild.Key == "StringFileInfo") {
      for (const TVersionBlock& lTable : Children(pBlock, lChild)) lTables.push_back(lTable);
    } else if (lChild.Key == "VarFileInfo") {
      for (const TVersionBlock& lVar : Children(pBlock, lChild))
        if (lVar.Key == "Translation" && lVar.ValueEnd - lVar.ValueStart >= 4 && lTranslation.empty()) {
          const uint8_t* v = pBlock.data() + lVar.ValueStart;
          char lKey[9];
          // Two little-endian words, language then code page, become the key of a string table:
          // bytes 09 04 B0 04 give "040904b0". Eight digits and the terminator fill lKey exactly.
          std::snprintf(lKey, sizeof lKey, "%04x%04x", unsigned(v[0] | (v[1] << 8)), unsigned(v[2] | (v[3] << 8)));
          lTranslation = lKey;
        }
    }
  }
  if (lTables.empty()) return false;
  // Points into lTables, which must not grow from here on, or the pointer would dangle.
  const TVersionBlock* lTable = &lTables.front();
  for (const TVersionBlock& lCandidate : lTables)
    if (SameHexKey(lCandidate.Key, lTranslation)) {
      lTable = &lCandidate;
      break;
    }
  struct TField {
    const char* Name;
    std::string TVersionStrings::*Member;
  };
  static constexpr TField FIELDS[] = {
      {"FileVersion", &TVersionStrings::FileVersion},       {"ProductVersion", &TVersionStrings::ProductVersion},
      {"FileDescription", &TVersionStrings::FileDescription}, {"ProductName", &TVersionStrings::ProductName},
      {"CompanyName", &TVersionStrings::CompanyName},       {"LegalCopyright", &TVersionStrings::LegalCopyright},
      {"OriginalFilename", &TVersionStrings::OriginalFilename},
  };
  // Where a name occurs twice, the first non-empty text wins.
  for (const TVersionBlock& lString : Children(pBlock, *lTable))
    for (const TField& lField : FIELDS)
      if (lString.Key == lField.Name && (pStrings.*lField.Member).empty())
        pStrings.*lField.Member = TextValue(pBlock, lString);
  return true;
}

bool ReadPEVersionStrings(IByteSource& pSource, TVersionStrings& pStrings) {
  std::vector<uint8_t> lBlock = ReadPEVersionResource(pSource);
  return !lBlock.empty() && ParseVersionInfo(lBlock, pStrings);
}
