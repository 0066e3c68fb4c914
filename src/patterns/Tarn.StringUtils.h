// Text helpers on UTF-8 strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

char UpCaseAscii(char pChar);
std::string UpperCaseAscii(std::string_view pText);
bool SameTextAscii(std::string_view pLeft, std::string_view pRight);
bool StartsWithTextAscii(std::string_view pText, std::string_view pPrefix);
bool EndsWithTextAscii(std::string_view pText, std::string_view pSuffix);
// Whether pSought occurs in pText; with pIgnoreCase letters compare without case.
bool TextContains(std::string_view pText, std::string_view pSought, bool pIgnoreCase);

// The number of UTF-16 code units of the decoded text; each byte that is not
// part of a valid UTF-8 sequence counts as one (it stands for U+FFFD).
size_t Utf16Length(std::string_view pText);
// True when pText is valid UTF-8.
bool IsValidUtf8(std::string_view pText);
// Appends pText to pOut with every invalid UTF-8 sequence written as U+FFFD.
void AppendValidUtf8(std::string& pOut, std::string_view pText);

// A file mask match: "*" any run, "?" one character, several masks separated
// by ";"; letters compare without case.
bool MatchesMask(std::string_view pText, std::string_view pMasks);
