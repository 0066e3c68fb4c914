// Unicode simple case folding, the same on every system and in every locale,
// and the case-insensitive comparisons built on it: what every layer needs to
// compare names, the platform layer included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The simple case folding of pCode (CaseFolding.txt, statuses C and S);
// pCode itself when it has none.
char32_t FoldCodePoint(char32_t pCode);

char UpCaseAscii(char pChar);
bool SameTextAscii(std::string_view pLeft, std::string_view pRight);
// Length of the valid UTF-8 sequence at pText[i], or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view pText, size_t i);
// pText with every character case-folded (Unicode simple case folding, the
// same whatever the user's locale); bytes that are no valid UTF-8 stay as they are.
std::string FoldCase(std::string_view pText);
// Equal after FoldCase.
bool SameText(std::string_view pLeft, std::string_view pRight);
