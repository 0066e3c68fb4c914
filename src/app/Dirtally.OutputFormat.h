// The kinds of list the program writes: the list of the regional settings,
// and the three that programs read as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TOutputFormat : uint8_t {
  ofList,  // the default: title, header, the list separator, the regional dates
  ofCSV,   // RFC 4180: comma, CR LF, quotes only where a field needs them
  ofTSV,   // tab-separated, LF, tab, CR, LF and backslash written \t \r \n \\ in a value
  ofJSON,  // JSON Lines: one object per item, typed values, LF
};

// The kind a /FORMAT value names, in any case; false for none.
bool TryOutputFormatFromName(std::string_view pName, TOutputFormat& pFormat);
// The names of the kinds /FORMAT takes.
std::vector<std::string> OutputFormatNames();
