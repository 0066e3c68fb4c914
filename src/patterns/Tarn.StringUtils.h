// Text helpers on UTF-8 strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Tarn.Platform.CaseFolding.h"

std::string UpperCaseAscii(std::string_view pText);
bool StartsWithTextAscii(std::string_view pText, std::string_view pPrefix);
bool EndsWithTextAscii(std::string_view pText, std::string_view pSuffix);
bool StartsWithText(std::string_view pText, std::string_view pPrefix);
// Whether pSought occurs in pText; with pIgnoreCase both are case-folded first.
bool TextContains(std::string_view pText, std::string_view pSought, bool pIgnoreCase);

// pText with every occurrence of pSought (ASCII letters without case) replaced by pBy.
std::string ReplaceTextAscii(std::string_view pText, std::string_view pSought, std::string_view pBy);

// Flags of SplitDelimited.
enum TSplitFlag : uint32_t {
  sfKeepQuotes = 1,  // a quoted item keeps one quote character at each end
  sfTrim = 2,        // blanks and control characters are trimmed from each item
  sfDropEmpty = 4,   // empty items are left out
};

// Clears pList and fills it with the items of pText separated by pDelimiter.
// A quoted item (pQuoteChar, '\0' for none) may hold delimiters; a doubled
// quote inside stands for one; text after the closing quote is an item of its
// own. Two delimiters in a row give an empty item, and so does a trailing one.
void SplitDelimited(std::string_view pText, std::vector<std::string>& pList, char pDelimiter,
                    uint32_t pFlags = 0, char pQuoteChar = '"');

// The number of UTF-16 code units of the decoded text; each byte that is not
// part of a valid UTF-8 sequence counts as one (it stands for U+FFFD).
size_t Utf16Length(std::string_view pText);
// True when pText is valid UTF-8.
bool IsValidUtf8(std::string_view pText);
// Appends pText to pOut with every invalid UTF-8 sequence written as U+FFFD.
void AppendValidUtf8(std::string& pOut, std::string_view pText);

