#include "patterns/Tarn.DateUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "patterns/Tarn.StringUtils.h"
#include "platform/Tarn.Exceptions.h"

namespace {
enum class TTokenKind : uint8_t {
  tkLiteral, tkDay, tkDayName, tkMonth, tkMonthName, tkYear, tkHour, tkMinute, tkSecond,
  tkMillisecond, tkAmPm
};

struct TToken {
  TTokenKind Kind;
  int Width;  // digits, or 1 short / 2 long for names
  std::string Literal;
};

struct TCompiledPattern {
  std::vector<TToken> Tokens;
  bool TwelveHour = false;
  bool ShowsMilliseconds = false;
  // Tells this pattern's texts from those of every pattern compiled before:
  // each is compiled again when the settings change.
  uint64_t Id = 0;
};

size_t RunLength(std::string_view pPattern, size_t pStart, char pLetter) {
  size_t i = pStart;
  while (i < pPattern.size() && UpCaseAscii(pPattern[i]) == pLetter) ++i;
  return i - pStart;
}

TCompiledPattern Compile(std::string_view pPattern) {
  TCompiledPattern lCompiled;
  lCompiled.TwelveHour = UpperCaseAscii(pPattern).find("AMPM") != std::string::npos;
  bool lAfterHour = false;
  auto lLiteral = [&](std::string_view pText) {
    if (!lCompiled.Tokens.empty() && lCompiled.Tokens.back().Kind == TTokenKind::tkLiteral)
      lCompiled.Tokens.back().Literal += pText;
    else
      lCompiled.Tokens.push_back({TTokenKind::tkLiteral, 0, std::string(pText)});
  };
  auto lField = [&](TTokenKind pKind, int pWidth) {
    lCompiled.Tokens.push_back({pKind, pWidth, {}});
    lAfterHour = pKind == TTokenKind::tkHour;
  };
  for (size_t i = 0; i < pPattern.size();) {
    char c = pPattern[i];
    char u = UpCaseAscii(c);
    if (c == '"' || c == '\'') {
      size_t lEnd = pPattern.find(c, i + 1);
      if (lEnd == std::string_view::npos) lEnd = pPattern.size();
      lLiteral(pPattern.substr(i + 1, lEnd - i - 1));
      i = lEnd + 1;
      continue;
    }
    if (StartsWithTextAscii(pPattern.substr(i), "AMPM")) {
      lField(TTokenKind::tkAmPm, 0);
      i += 4;
      continue;
    }
    size_t lRun = (u == 'D' || u == 'M' || u == 'Y' || u == 'H' || u == 'N' || u == 'S' || u == 'Z')
                      ? RunLength(pPattern, i, u) : 0;
    switch (u) {
      case 'D':
        if (lRun <= 2) lField(TTokenKind::tkDay, int(lRun));
        else lField(TTokenKind::tkDayName, lRun == 3 ? 1 : 2);
        break;
      case 'M':
        if (lRun <= 2 && lAfterHour) lField(TTokenKind::tkMinute, int(lRun));
        else if (lRun <= 2) lField(TTokenKind::tkMonth, int(lRun));
        else lField(TTokenKind::tkMonthName, lRun == 3 ? 1 : 2);
        break;
      case 'Y': lField(TTokenKind::tkYear, lRun <= 2 ? 2 : 4); break;
      case 'H': lField(TTokenKind::tkHour, lRun >= 2 ? 2 : 1); break;
      case 'N': lField(TTokenKind::tkMinute, lRun >= 2 ? 2 : 1); break;
      case 'S': lField(TTokenKind::tkSecond, lRun >= 2 ? 2 : 1); break;
      case 'Z': lField(TTokenKind::tkMillisecond, lRun >= 3 ? 3 : 1); break;
      default:
        lLiteral(pPattern.substr(i, 1));
        i += 1;
        continue;
    }
    i += lRun;
  }
  lCompiled.ShowsMilliseconds =
      std::any_of(lCompiled.Tokens.begin(), lCompiled.Tokens.end(),
                  [](const TToken& pToken) { return pToken.Kind == TTokenKind::tkMillisecond; });
  return lCompiled;
}

// pValue in decimal, padded with zeros to pWidth digits ("%0*d"); called for
// every part of every date written, so without the printf machinery.
void AppendNumber(std::string& pOut, int pValue, int pWidth) {
  char lDigits[16];
  char* lEnd = lDigits + sizeof lDigits;
  char* lStart = lEnd;
  const bool lNegative = pValue < 0;
  // Negated in unsigned arithmetic, which also holds for the smallest int, whose positive value
  // fits no int.
  unsigned lRest = lNegative ? 0u - static_cast<unsigned>(pValue) : static_cast<unsigned>(pValue);
  do {
    *--lStart = static_cast<char>('0' + lRest % 10);
    lRest /= 10;
  } while (lRest != 0);
  // The sign counts towards the width, as printf counts it.
  const int lWidth = std::min(pWidth - (lNegative ? 1 : 0), static_cast<int>(sizeof lDigits) - 1);
  while (lEnd - lStart < lWidth) *--lStart = '0';
  // With width 3, -5 is first padded to "05" and then gets its sign: "-05". The cap on lWidth
  // keeps one char of the buffer free for it.
  if (lNegative) *--lStart = '-';
  pOut.append(lStart, static_cast<size_t>(lEnd - lStart));
}

// Appends to what pOut holds. pLocale supplies only the names and the AM and PM texts; separators
// are already literals in the tokens.
void Render(std::string& pOut, const TCompiledPattern& pPattern, const TLocalDateTime& pLocal,
            const TLocaleSettings& pLocale) {
  for (const TToken& lToken : pPattern.Tokens) {
    switch (lToken.Kind) {
      case TTokenKind::tkLiteral: pOut += lToken.Literal; break;
      case TTokenKind::tkDay: AppendNumber(pOut, pLocal.Day, lToken.Width); break;
      case TTokenKind::tkDayName:
        pOut += (lToken.Width == 1 ? pLocale.ShortDayNames : pLocale.LongDayNames)[pLocal.DayOfWeek];
        break;
      case TTokenKind::tkMonth: AppendNumber(pOut, pLocal.Month, lToken.Width); break;
      case TTokenKind::tkMonthName:
        pOut += (lToken.Width == 1 ? pLocale.ShortMonthNames : pLocale.LongMonthNames)[pLocal.Month - 1];
        break;
      case TTokenKind::tkYear:
        AppendNumber(pOut, lToken.Width == 2 ? pLocal.Year % 100 : pLocal.Year, lToken.Width);
        break;
      case TTokenKind::tkHour: {
        int lHour = pLocal.Hour;
        if (pPattern.TwelveHour) {
          // Midnight and noon both give 12, as 0 and 12 leave the remainder 0, while 13 becomes 1.
          lHour %= 12;
          if (lHour == 0) lHour = 12;
        }
        AppendNumber(pOut, lHour, lToken.Width);
        break;
      }
      case TTokenKind::tkMinute: AppendNumber(pOut, pLocal.Minute, lToken.Width); break;
      case TTokenKind::tkSecond: AppendNumber(pOut, pLocal.Second, lToken.Width); break;
      case TTokenKind::tkMillisecond: AppendNumber(pOut, pLocal.Millisecond, lToken.Width); break;
      case TTokenKind::tkAmPm:
        pOut += pLocal.Hour < 12 ? pLocale.TimeAMString : pLocale.TimePMString;
        break;
    }
  }
}

std::string ReplaceSlashes(std::string pPattern, char pSeparator) {
  for (char& c : pPattern)
    if (c == '/') c = pSeparator;
  return pPattern;
}

// Turns the "tt" of a regional time pattern into the AMPM that Compile knows: "h:mm tt" becomes
// "h:mm AMPM". Only a lower-case pair counts; a single t stays and is later copied as text.
std::string ReplaceTt(const std::string& pPattern) {
  std::string lOut;
  for (size_t i = 0; i < pPattern.size(); ++i) {
    if (i + 1 < pPattern.size() && pPattern[i] == 't' && pPattern[i + 1] == 't') {
      lOut += "AMPM";
      ++i;
    } else {
      lOut += pPattern[i];
    }
  }
  return lOut;
}

// What is derived from the regional settings, for one generation of them.
struct TDerivedPatterns {
  uint64_t Generation = 0;
  std::unique_ptr<std::string> ShortDatePattern;
  std::array<std::unique_ptr<TCompiledPattern>, 7> CompiledFormats;
};

// The cache is reached only through here, so a settings change is noticed at the next call. A new
// generation drops the compiled patterns and also a pattern set by SetShortDateFormat.
TDerivedPatterns& Derived() {
  static TDerivedPatterns sDerived;
  if (sDerived.Generation != TLocale::SettingsGeneration()) {
    sDerived = TDerivedPatterns();
    sDerived.Generation = TLocale::SettingsGeneration();
  }
  return sDerived;
}

// Each format's compiled pattern, built at first use and kept.
const TCompiledPattern& CompiledFormat(TDateFormat pFormat) {
  auto& lSlot = Derived().CompiledFormats.at(pFormat);
  if (!lSlot) {
    static std::atomic<uint64_t> sLastId{0};
    lSlot = std::make_unique<TCompiledPattern>(Compile(TDateUtils::GetDateFormat(pFormat)));
    lSlot->Id = ++sLastId;
  }
  return *lSlot;
}

// The texts last rendered on this thread. A list writes three dates a line,
// and a tree's times repeat (a package's files, a copy's, a build's): most
// dates are found here instead of being rendered again.
struct TRenderedDate {
  uint64_t Pattern = 0;  // the compiled pattern's id; 0 for an empty slot
  uint64_t Local = 0;    // the local date and time, packed
  uint8_t Length = 0;
  char Text[47];
};

void RenderKept(std::string& pOut, const TCompiledPattern& pPattern, const TLocalDateTime& pLocal) {
  thread_local std::array<TRenderedDate, 64> tKept;
  // Every field the pattern can show (the day of the week follows from the
  // date): 14 bits of year, then month, day, hour, minute, second, and the
  // milliseconds where they are shown.
  uint64_t lLocal = static_cast<uint64_t>(pLocal.Year & 0x3FFF);
  lLocal = lLocal << 4 | static_cast<uint64_t>(pLocal.Month & 0xF);
  lLocal = lLocal << 5 | static_cast<uint64_t>(pLocal.Day & 0x1F);
  lLocal = lLocal << 5 | static_cast<uint64_t>(pLocal.Hour & 0x1F);
  lLocal = lLocal << 6 | static_cast<uint64_t>(pLocal.Minute & 0x3F);
  lLocal = lLocal << 6 | static_cast<uint64_t>(pLocal.Second & 0x3F);
  lLocal = lLocal << 10 | (pPattern.ShowsMilliseconds ? static_cast<uint64_t>(pLocal.Millisecond & 0x3FF) : 0);
  TRenderedDate& lKept = tKept[(lLocal ^ lLocal >> 10 ^ lLocal >> 22) % tKept.size()];
  if (lKept.Pattern == pPattern.Id && lKept.Local == lLocal) {
    pOut.append(lKept.Text, lKept.Length);
    return;
  }
  const size_t lStart = pOut.size();
  Render(pOut, pPattern, pLocal, TLocale::Settings());
  const size_t lLength = pOut.size() - lStart;
  if (lLength > sizeof lKept.Text) return;
  lKept.Pattern = pPattern.Id;
  lKept.Local = lLocal;
  lKept.Length = static_cast<uint8_t>(lLength);
  pOut.copy(lKept.Text, lLength, lStart);
}

// A file time in UTC, without the system's zone rules: the days from
// 1970-01-01 to a civil date (proleptic Gregorian).
void AppendUtcDateText(std::string& pOut, TTarnFileTime pTime) {
  constexpr uint64_t TICKS_PER_SECOND = 10000000;
  constexpr int64_t SECONDS_1601_TO_1970 = 11644473600;
  // 10000-01-01T00:00:00Z in file-time seconds.
  constexpr uint64_t END_OF_9999 = 253402300800 + SECONDS_1601_TO_1970;
  const uint64_t lSeconds1601 = pTime / TICKS_PER_SECOND;
  if (lSeconds1601 >= END_OF_9999) return;
  const int64_t lSeconds = static_cast<int64_t>(lSeconds1601) - SECONDS_1601_TO_1970;
  const int64_t lDayNumber = (lSeconds >= 0 ? lSeconds : lSeconds - 86399) / 86400;
  const int64_t lSecondOfDay = lSeconds - lDayNumber * 86400;
  int64_t lDays = lDayNumber + 719468;
  const int64_t lEra = (lDays >= 0 ? lDays : lDays - 146096) / 146097;
  const int64_t lDayOfEra = lDays - lEra * 146097;
  const int64_t lYearOfEra = (lDayOfEra - lDayOfEra / 1460 + lDayOfEra / 36524 - lDayOfEra / 146096) / 365;
  const int64_t lDayOfYear = lDayOfEra - (365 * lYearOfEra + lYearOfEra / 4 - lYearOfEra / 100);
  const int64_t lMonthIndex = (5 * lDayOfYear + 2) / 153;
  const int lDay = static_cast<int>(lDayOfYear - (153 * lMonthIndex + 2) / 5 + 1);
  const int lMonth = static_cast<int>(lMonthIndex < 10 ? lMonthIndex + 3 : lMonthIndex - 9);
  const int lYear = static_cast<int>(lYearOfEra + lEra * 400 + (lMonth <= 2 ? 1 : 0));
  // Written digit by digit: a list writes this three times a line.
  char lText[20] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T', '0', '0', ':', '0', '0', ':', '0', '0', 'Z'};
  auto lPut = [&lText](size_t pEnd, int pValue, size_t pDigits) {
    for (size_t i = 0; i < pDigits; ++i, pValue /= 10) lText[pEnd - i] = static_cast<char>('0' + pValue % 10);
  };
  lPut(3, lYear, 4);
  lPut(6, lMonth, 2);
  lPut(9, lDay, 2);
  lPut(12, static_cast<int>(lSecondOfDay / 3600), 2);
  lPut(15, static_cast<int>(lSecondOfDay / 60 % 60), 2);
  lPut(18, static_cast<int>(lSecondOfDay % 60), 2);
  pOut.append(lText, sizeof lText);
}

// 1970-01-01 00:00:00.000 local and everything before it gives no text.
bool IsAfterEpoch(const TLocalDateTime& p) {
  // The year decides first; within 1970 one field above its lowest value is enough, so 1970-01-01
  // 00:00:00.001 counts.
  if (p.Year != 1970) return p.Year > 1970;
  return p.Month > 1 || p.Day > 1 || p.Hour > 0 || p.Minute > 0 || p.Second > 0 || p.Millisecond > 0;
}
}  // namespace

std::string TDateUtils::GetShortDateFormat() {
  auto& lPattern = Derived().ShortDatePattern;
  if (!lPattern)
    lPattern = std::make_unique<std::string>(
        ReplaceSlashes(TLocale::Settings().ShortDatePattern, TLocale::Settings().DateSeparator));
  return *lPattern;
}

void TDateUtils::SetShortDateFormat(const std::string& pPattern, char pDateSeparator) {
  // Fetched first, so that the new pattern lands in the current generation; the compiled forms go
  // too, as they may contain the old short date.
  TDerivedPatterns& lDerived = Derived();
  lDerived.ShortDatePattern = std::make_unique<std::string>(ReplaceSlashes(pPattern, pDateSeparator));
  for (auto& lSlot : lDerived.CompiledFormats) lSlot.reset();
}

std::string TDateUtils::GetDateFormat(TDateFormat pDateFormat) {
  const TLocaleSettings& lLocale = TLocale::Settings();
  switch (pDateFormat) {
    case dfDate: return GetShortDateFormat();
    case dfDateTimeShort: return GetShortDateFormat() + " " + GetDateFormat(dfTimeShort);
    case dfDateTimeLong: return GetShortDateFormat() + " " + GetDateFormat(dfTimeLong);
    case dfDateTimeISO: return "YYYY-MM-DD\"T\"hh:mm:ss";
    case dfTimeShort: return ReplaceTt(lLocale.ShortTimePattern);
    case dfTimeLong: return ReplaceTt(lLocale.LongTimePattern);
    case dfDateTimeUTC: return "YYYY-MM-DD\"T\"hh:mm:ss\"Z\"";
  }
  throw EUnknownEnumException("Unexpected flag found for enum type TDateFormat: " +
                              std::to_string(static_cast<int>(pDateFormat)));
}

std::string TDateUtils::DateTimeToString(std::string_view pPattern, const TLocalDateTime& pLocal,
                                         const TLocaleSettings& pLocale) {
  std::string lOut;
  Render(lOut, Compile(pPattern), pLocal, pLocale);
  return lOut;
}

std::string IsoDateText(const TLocalDateTime& pLocal) {
  char lText[48];
  std::snprintf(lText, sizeof lText, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", pLocal.Year, pLocal.Month,
                pLocal.Day, pLocal.Hour, pLocal.Minute, pLocal.Second, pLocal.Millisecond);
  std::string lOut = lText;
  if (pLocal.UtcOffsetMinutes == 0) {
    lOut += 'Z';
  } else {
    int lOffset = pLocal.UtcOffsetMinutes;
    // The sign is written apart and the offset made positive, so that / and % give plain parts:
    // -90 minutes is "-01:30".
    lOut += lOffset > 0 ? '+' : '-';
    if (lOffset < 0) lOffset = -lOffset;
    std::snprintf(lText, sizeof lText, "%02d:%02d", lOffset / 60, lOffset % 60);
    lOut += lText;
  }
  return lOut;
}

void AppendDateText(std::string& pOut, TTarnFileTime pTime, TDateFormat pFormat) {
  if (pTime == 0) return;
  if (pFormat == dfDateTimeUTC) {
    AppendUtcDateText(pOut, pTime);
    return;
  }
  TLocalDateTime lLocal;
  // A local date-time ends with the year 9999: a later time (a file time goes
  // up to the year 30828, and beyond when read as unsigned) cannot be
  // converted and gives no text, as a time the system refuses does.
  if (!TClock::ToLocal(pTime, lLocal) || lLocal.Year > MAX_LOCAL_YEAR || !IsAfterEpoch(lLocal))
    return;
  if (pFormat == dfDateTimeISO) {
    pOut += IsoDateText(lLocal);
    return;
  }
  RenderKept(pOut, CompiledFormat(pFormat), lLocal);
}

std::string DateToText(TTarnFileTime pTime, TDateFormat pFormat) {
  std::string lOut;
  AppendDateText(lOut, pTime, pFormat);
  return lOut;
}
