// The parts of the system services that are the same on every system.
#include "platform/Tarn.Platform.System.h"

#include <atomic>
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
