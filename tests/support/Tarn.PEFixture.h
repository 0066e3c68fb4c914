// A small Windows executable with a version resource, built as bytes, and
// the offsets of its parts so that tests can damage them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PEFixture {
inline void Put16(std::vector<uint8_t>& pBytes, size_t pAt, uint32_t pValue) {
  if (pBytes.size() < pAt + 2) pBytes.resize(pAt + 2);
  pBytes[pAt] = uint8_t(pValue);
  pBytes[pAt + 1] = uint8_t(pValue >> 8);
}
inline void Put32(std::vector<uint8_t>& pBytes, size_t pAt, uint32_t pValue) {
  Put16(pBytes, pAt, pValue & 0xFFFF);
  Put16(pBytes, pAt + 2, pValue >> 16);
}
inline void Align4(std::vector<uint8_t>& pBytes) {
  while (pBytes.size() % 4) pBytes.push_back(0);
}
inline std::vector<uint8_t> Utf16(const std::string& pAscii) {
  std::vector<uint8_t> lBytes;
  for (char c : pAscii) {
    lBytes.push_back(uint8_t(c));
    lBytes.push_back(0);
  }
  lBytes.push_back(0);
  lBytes.push_back(0);
  return lBytes;
}

// One node of a version resource: length, value length, type, key, value,
// children, each aligned to four bytes.
struct TNode {
  std::string Key;
  std::vector<uint8_t> Value;
  bool Text = false;
  std::vector<TNode> Children;
};

inline std::vector<uint8_t> Encode(const TNode& pNode) {
  std::vector<uint8_t> lBytes(6, 0);
  auto lKey = Utf16(pNode.Key);
  lBytes.insert(lBytes.end(), lKey.begin(), lKey.end());
  Align4(lBytes);
  lBytes.insert(lBytes.end(), pNode.Value.begin(), pNode.Value.end());
  for (const TNode& lChild : pNode.Children) {
    Align4(lBytes);
    auto lChildBytes = Encode(lChild);
    lBytes.insert(lBytes.end(), lChildBytes.begin(), lChildBytes.end());
  }
  Put16(lBytes, 0, uint32_t(lBytes.size()));
  Put16(lBytes, 2, uint32_t(pNode.Text ? pNode.Value.size() / 2 : pNode.Value.size()));
  Put16(lBytes, 4, pNode.Text ? 1 : 0);
  return lBytes;
}

inline TNode Text(const std::string& pName, const std::string& pValue) {
  return TNode{pName, Utf16(pValue), true, {}};
}

using TStrings = std::vector<std::pair<std::string, std::string>>;

// A VS_VERSIONINFO block with string tables (key, strings) and one translation.
inline std::vector<uint8_t> VersionInfo(const std::vector<std::pair<std::string, TStrings>>& pTables,
                                        uint16_t pLanguage, uint16_t pCodePage) {
  std::vector<uint8_t> lFixed(52, 0);
  Put32(lFixed, 0, 0xFEEF04BD);
  Put32(lFixed, 4, 0x00010000);
  TNode lStringFileInfo{"StringFileInfo", {}, true, {}};
  for (const auto& [lKey, lStrings] : pTables) {
    TNode lTable{lKey, {}, true, {}};
    for (const auto& [lName, lValue] : lStrings) lTable.Children.push_back(Text(lName, lValue));
    lStringFileInfo.Children.push_back(lTable);
  }
  std::vector<uint8_t> lTranslation(4, 0);
  Put16(lTranslation, 0, pLanguage);
  Put16(lTranslation, 2, pCodePage);
  TNode lVarFileInfo{"VarFileInfo", {}, true, {TNode{"Translation", lTranslation, false, {}}}};
  TNode lRoot{"VS_VERSION_INFO", lFixed, false, {lStringFileInfo, lVarFileInfo}};
  return Encode(lRoot);
}

// Where the parts of the image lie, for tests that damage them.
struct TLayout {
  static constexpr size_t PE_HEADER = 0x40;
  static constexpr size_t OPTIONAL_HEADER = PE_HEADER + 24;
  static constexpr size_t SECTION_TABLE = OPTIONAL_HEADER + 224;
  static constexpr size_t RESOURCES = 0x200;             // file offset of the resource section
  static constexpr size_t TYPE_ENTRY = RESOURCES + 16;    // the RT_VERSION entry of the root
  static constexpr size_t DATA_ENTRY = RESOURCES + 0x48;  // the resource's data entry
  static constexpr size_t VERSION_INFO = RESOURCES + 0x58;
};

// A 32-bit executable image (no code) whose only section holds a version
// resource with pVersionInfo.
inline std::vector<uint8_t> Executable(const std::vector<uint8_t>& pVersionInfo) {
  using L = TLayout;
  constexpr uint32_t SECTION_RVA = 0x1000;
  std::vector<uint8_t> lBytes(L::RESOURCES, 0);
  lBytes[0] = 'M';
  lBytes[1] = 'Z';
  Put32(lBytes, 0x3C, L::PE_HEADER);
  Put32(lBytes, L::PE_HEADER, 0x00004550);             // "PE\0\0"
  Put16(lBytes, L::PE_HEADER + 4, 0x14C);               // i386
  Put16(lBytes, L::PE_HEADER + 6, 1);                   // one section
  Put16(lBytes, L::PE_HEADER + 20, 224);                // optional header size
  Put16(lBytes, L::PE_HEADER + 22, 0x0102);             // executable, 32-bit
  const size_t o = L::OPTIONAL_HEADER;
  Put16(lBytes, o, 0x10B);                              // PE32
  Put32(lBytes, o + 16, SECTION_RVA);                   // entry point
  Put32(lBytes, o + 28, 0x400000);                      // image base
  Put32(lBytes, o + 32, 0x1000);                        // section alignment
  Put32(lBytes, o + 36, 0x200);                         // file alignment
  Put16(lBytes, o + 40, 4);                             // OS version 4.0
  Put16(lBytes, o + 48, 4);                             // subsystem version 4.0
  Put16(lBytes, o + 68, 3);                             // console
  Put32(lBytes, o + 60, 0x200);                         // size of headers
  Put32(lBytes, o + 72, 0x100000);                      // stack reserve
  Put32(lBytes, o + 76, 0x1000);                        // stack commit
  Put32(lBytes, o + 80, 0x100000);                      // heap reserve
  Put32(lBytes, o + 84, 0x1000);                        // heap commit
  Put32(lBytes, o + 92, 16);                            // data directories
  std::vector<uint8_t> lSection(0x58, 0);
  // Root, name and language directories, one entry each, then the data entry.
  Put16(lSection, 14, 1);
  Put32(lSection, 16, 16);
  Put32(lSection, 20, 0x80000018);
  Put16(lSection, 0x18 + 14, 1);
  Put32(lSection, 0x18 + 16, 1);
  Put32(lSection, 0x18 + 20, 0x80000030);
  Put16(lSection, 0x30 + 14, 1);
  Put32(lSection, 0x30 + 16, 0x409);
  Put32(lSection, 0x30 + 20, 0x48);
  Put32(lSection, 0x48, SECTION_RVA + 0x58);
  Put32(lSection, 0x48 + 4, uint32_t(pVersionInfo.size()));
  lSection.insert(lSection.end(), pVersionInfo.begin(), pVersionInfo.end());
  const uint32_t lRawSize = uint32_t((lSection.size() + 0x1FF) & ~size_t(0x1FF));
  lSection.resize(lRawSize, 0);
  Put32(lBytes, o + 56, SECTION_RVA + ((lRawSize + 0xFFF) & ~0xFFFu));  // size of image
  Put32(lBytes, o + 96 + 16, SECTION_RVA);                               // resource directory
  Put32(lBytes, o + 96 + 20, uint32_t(lSection.size()));
  const size_t s = L::SECTION_TABLE;
  const char lName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (int i = 0; i < 8; ++i) lBytes[s + i] = uint8_t(lName[i]);
  Put32(lBytes, s + 8, uint32_t(lSection.size()));
  Put32(lBytes, s + 12, SECTION_RVA);
  Put32(lBytes, s + 16, lRawSize);
  Put32(lBytes, s + 20, L::RESOURCES);
  Put32(lBytes, s + 36, 0x40000040);  // initialised data, readable
  lBytes.insert(lBytes.end(), lSection.begin(), lSection.end());
  return lBytes;
}

// The executable the tests share: version 1, 2, 3, 4 with all seven texts.
inline std::vector<uint8_t> SampleExecutable() {
  return Executable(VersionInfo({{"040904b0",
                                  {{"CompanyName", "Tarn Tests"},
                                   {"FileDescription", "Sample tool"},
                                   {"FileVersion", "1, 2, 3, 4"},
                                   {"LegalCopyright", "(c) Tarn"},
                                   {"OriginalFilename", "sample.exe"},
                                   {"ProductName", "Dirtally Samples"},
                                   {"ProductVersion", "5.6"}}}},
                                0x0409, 0x04B0));
}

inline std::string AsString(const std::vector<uint8_t>& pBytes) { return std::string(pBytes.begin(), pBytes.end()); }
}  // namespace PEFixture
