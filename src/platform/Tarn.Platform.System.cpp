// The parts of the system services that are the same on every system.
#include "platform/Tarn.Platform.System.h"

#include <atomic>
#include <algorithm>
#include <charconv>
#include <memory>

namespace {
std::unique_ptr<TLocaleSettings>& CurrentSettings() {
  static std::unique_ptr<TLocaleSettings> sSettings;
  return sSettings;
}

uint64_t sGeneration = 0;
}  // namespace

namespace TLocale {
const TLocaleSettings& Settings() {
  auto& lSettings = CurrentSettings();
  if (!lSettings) {
    // The user's settings, or the C locale's where they cannot be read.
    auto lRead = ReadSettings("");
    if (!lRead) lRead = ReadSettings("C");
    lSettings = std::make_unique<TLocaleSettings>(lRead ? *lRead : TLocaleSettings{});
  }
  return *lSettings;
}

void SetSettings(const TLocaleSettings& pSettings) {
  CurrentSettings() = std::make_unique<TLocaleSettings>(pSettings);
  ++sGeneration;
}

uint64_t SettingsGeneration() { return sGeneration; }
}  // namespace TLocale

namespace {
std::atomic<uint32_t> sLoadError{0};
}  // namespace

uint32_t TProgramParts::LoadError() { return sLoadError.load(); }

void TProgramParts::RecordLoadError(uint32_t pCode) {
  uint32_t lNone = 0;
  sLoadError.compare_exchange_strong(lNone, pCode);
}

unsigned TProcess::ProcessorsOfQuota(const std::string& pCpuMax) {
  // "QUOTA PERIOD", QUOTA being "max" where there is none.
  const char* lText = pCpuMax.data();
  const char* lEnd = lText + pCpuMax.size();
  uint64_t lQuota = 0, lPeriod = 0;
  auto lQuotaRead = std::from_chars(lText, lEnd, lQuota);
  if (lQuotaRead.ec != std::errc{} || lQuotaRead.ptr == lEnd || *lQuotaRead.ptr != ' ') return 0;
  auto lPeriodRead = std::from_chars(lQuotaRead.ptr + 1, lEnd, lPeriod);
  if (lPeriodRead.ec != std::errc{} || lPeriod == 0 || lQuota == 0) return 0;
  if (lPeriodRead.ptr != lEnd && *lPeriodRead.ptr != '\n') return 0;
  const uint64_t lProcessors = (lQuota + lPeriod - 1) / lPeriod;
  return static_cast<unsigned>(std::min<uint64_t>(lProcessors, 1u << 20));
}
