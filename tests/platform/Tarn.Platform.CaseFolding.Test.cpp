#include "platform/Tarn.Platform.CaseFolding.h"

#include <gtest/gtest.h>

#include "patterns/Tarn.StringUtils.h"

namespace {
struct TFoldCase {
  char32_t Code;
  char32_t Folded;
};

// Where simple folding differs from plain lower-casing or from full folding.
constexpr TFoldCase FOLD_CASES[] = {
    {U'A', U'a'},         {U'z', U'z'},         {0x00C4, 0x00E4},  // Ä
    {0x00B5, 0x03BC},     // micro sign to Greek mu (its lower case is itself)
    {0x03C2, 0x03C3},     // final sigma
    {0x1E9E, 0x00DF},     // capital sharp s: "ss" in full folding
    {0x00DF, 0x00DF},     // sharp s has no simple folding
    {0x0130, 0x0130},     // dotted capital I: folds only in full or Turkic folding
    {0x0131, 0x0131},     // dotless i
    {0x212A, U'k'},       // Kelvin sign
    {0x1F88, 0x1F80},     // with prosgegrammeni: simple folding keeps one code point
    {0x13F8, 0x13F0},     // Cherokee folds to the capitals
    {0xAB70, 0x13A0},
    {0x10400, 0x10428},   // Deseret, outside the BMP
    {0x4E00, 0x4E00},     {0x10FFFF, 0x10FFFF},
};

TEST(CaseFolding, FoldsCodePointsWithSimpleFolding) {
  for (const auto& lCase : FOLD_CASES)
    EXPECT_EQ(static_cast<uint32_t>(FoldCodePoint(lCase.Code)), static_cast<uint32_t>(lCase.Folded))
        << std::hex << static_cast<uint32_t>(lCase.Code);
}

TEST(CaseFolding, FoldCaseKeepsInvalidBytesAndFoldsAroundThem) {
  EXPECT_EQ(FoldCase("\xC3\x84X\xFF\xC3"), "\xC3\xA4x\xFF\xC3");
  EXPECT_EQ(FoldCase("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");
  EXPECT_TRUE(SameText("\xC2\xB5m", "\xCE\xBCM"));
}
}  // namespace
