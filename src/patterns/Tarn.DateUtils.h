// Date texts of file times in the user's regional patterns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Tarn.Platform.System.h"
#include "platform/Tarn.Platform.Types.h"

// dfDateTimeUTC is no /DATEFORMAT value: the lists for programs write every
// date so, 2023-05-06T07:08:09Z, whatever the zone and the locale.
enum TDateFormat : uint8_t {
  dfDate, dfDateTimeShort, dfDateTimeLong, dfDateTimeISO, dfTimeShort, dfTimeLong, dfDateTimeUTC
};

class TDateUtils {
 public:
  // The pattern a format renders with: the short date pattern, a blank and a
  // time pattern, and so on. Raises EUnknownEnumException for other values.
  static std::string GetDateFormat(TDateFormat pDateFormat);
  static std::string GetShortDateFormat();
  // Replaces the process-wide short date pattern (and its separator).
  static void SetShortDateFormat(const std::string& pPattern, char pDateSeparator);
  // Renders pLocal with pPattern (letters without case: d dd ddd dddd, m mm
  // mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, AMPM; quoted text copied).
  static std::string DateTimeToString(std::string_view pPattern, const TLocalDateTime& pLocal,
                                      const TLocaleSettings& pLocale);
};

// The last year of a local date-time.
constexpr int MAX_LOCAL_YEAR = 9999;

// The text of a file time: in dfDateTimeUTC the UTC time to the second (cut,
// not rounded) for any file time up to the end of the year 9999, otherwise
// empty. In the other formats: empty for the empty date, for a time that cannot
// be converted (any local time after the year MAX_LOCAL_YEAR) and for one at
// or before 1970-01-01 00:00 local time. Any 64-bit value is accepted.
std::string DateToText(TTarnFileTime pTime, TDateFormat pFormat);
// DateToText, appended to pOut.
void AppendDateText(std::string& pOut, TTarnFileTime pTime, TDateFormat pFormat);
// The ISO 8601 text of a local time with its zone: 2021-03-04T05:06:07.123+01:00.
std::string IsoDateText(const TLocalDateTime& pLocal);
