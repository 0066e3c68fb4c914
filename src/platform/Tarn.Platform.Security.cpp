// The binary and string forms of security ids, the same on every system.
#include "platform/Tarn.Platform.Security.h"

#include <atomic>
#include <charconv>

namespace {
constexpr size_t SID_HEADER_SIZE = 8;  // revision, count, 6-byte authority
constexpr size_t MAX_SUB_AUTHORITIES = 15;

std::atomic<TAccountDatabase*> gReplacement{nullptr};

// Reads the number that runs from pAt to the next '-' or the end of the text. On success pAt rests
// on that '-' or at the end, which the loop in ParseSidText relies on; on failure it stays put. An
// empty field fails, so "S-1-" and "S-1-5-" are refused.
bool ParseNumber(const std::string& pText, size_t& pAt, uint64_t& pValue) {
  size_t lEnd = pText.find('-', pAt);
  if (lEnd == std::string::npos) lEnd = pText.size();
  if (lEnd == pAt) return false;
  const char* lFirst = pText.data() + pAt;
  const char* lLast = pText.data() + lEnd;
  int lBase = 10;
  // The authority may be written in hexadecimal.
  if (lLast - lFirst > 2 && lFirst[0] == '0' && (lFirst[1] == 'x' || lFirst[1] == 'X')) {
    lFirst += 2;
    lBase = 16;
  }
  // For an unsigned value from_chars takes no sign or blank and reports overflow past 64 bits; the
  // ptr test refuses trailing characters, as in "5x".
  auto lResult = std::from_chars(lFirst, lLast, pValue, lBase);
  if (lResult.ec != std::errc() || lResult.ptr != lLast) return false;
  pAt = lEnd;
  return true;
}
}  // namespace

TSid TSecurityIds::BuildSid(uint64_t pAuthority, const std::vector<uint32_t>& pSubAuthorities) {
  TSid lSid;
  lSid.push_back(1);
  lSid.push_back(static_cast<uint8_t>(pSubAuthorities.size()));
  // The authority goes in high byte first, the sub-authorities low byte first: authority 5 gives
  // 00 00 00 00 00 05, and 544 (0x220) gives 20 02 00 00.
  for (int lShift = 40; lShift >= 0; lShift -= 8) lSid.push_back(static_cast<uint8_t>(pAuthority >> lShift));
  for (uint32_t lSub : pSubAuthorities)
    for (int lShift = 0; lShift < 32; lShift += 8) lSid.push_back(static_cast<uint8_t>(lSub >> lShift));
  return lSid;
}

bool TSecurityIds::IsValidSid(const TSid& pSid) {
  // The size test comes first because it makes bytes 0 and 1 readable. S-1-5-32-544 has count 2
  // and so 8 + 4 * 2 = 16 bytes.
  return pSid.size() >= SID_HEADER_SIZE && pSid[0] == 1 && pSid[1] <= MAX_SUB_AUTHORITIES &&
         pSid.size() == SID_HEADER_SIZE + 4u * pSid[1];
}

std::string TSecurityIds::FormatSidText(const TSid& pSid) {
  if (!IsValidSid(pSid)) return std::string();
  uint64_t lAuthority = 0;
  for (size_t i = 2; i < SID_HEADER_SIZE; ++i) lAuthority = (lAuthority << 8) | pSid[i];
  std::string lText = "S-1-";
  // As the system writes it: decimal below 2^32, else twelve hexadecimal digits.
  if (lAuthority >> 32) {
    static const char HEX[] = "0123456789ABCDEF";
    lText += "0x";
    for (int lShift = 44; lShift >= 0; lShift -= 4) lText += HEX[(lAuthority >> lShift) & 0xF];
  } else {
    lText += std::to_string(lAuthority);
  }
  for (size_t i = 0; i < pSid[1]; ++i) {
    const uint8_t* lSub = pSid.data() + SID_HEADER_SIZE + 4 * i;
    uint32_t lValue = static_cast<uint32_t>(lSub[0]) | static_cast<uint32_t>(lSub[1]) << 8 |
                      static_cast<uint32_t>(lSub[2]) << 16 | static_cast<uint32_t>(lSub[3]) << 24;
    lText += '-';
    lText += std::to_string(lValue);
  }
  return lText;
}

bool TSecurityIds::ParseSidText(const std::string& pText, TSid& pSid) {
  if (pText.size() < 4 || (pText[0] != 'S' && pText[0] != 's') || pText.compare(1, 3, "-1-") != 0)
    return false;
  size_t lAt = 4;
  uint64_t lAuthority = 0;
  // The binary form has six bytes for the authority, so 2^48 or more is refused rather than cut by
  // BuildSid.
  if (!ParseNumber(pText, lAt, lAuthority) || lAuthority >> 48) return false;
  std::vector<uint32_t> lSubs;
  while (lAt < pText.size()) {
    ++lAt;  // the '-'
    uint64_t lValue = 0;
    if (!ParseNumber(pText, lAt, lValue) || lValue > UINT32_MAX) return false;
    lSubs.push_back(static_cast<uint32_t>(lValue));
  }
  if (lSubs.size() > MAX_SUB_AUTHORITIES) return false;
  // Written only after every check, so a failed parse leaves the caller's pSid alone.
  pSid = BuildSid(lAuthority, lSubs);
  return true;
}

TAccountDatabase& TAccountDatabase::Current() {
  // Loaded once, so that the null test and the dereference see the same pointer.
  TAccountDatabase* lReplacement = gReplacement.load();
  return lReplacement ? *lReplacement : System();
}

void TAccountDatabase::ReplaceForTesting(TAccountDatabase* pDatabase) { gReplacement.store(pDatabase); }
