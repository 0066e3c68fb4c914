/*
 * Sends manager creation and pauses to a process-wide replacement when one is set, otherwise to
 * the system's own functions.
 */
#include "platform/Tarn.Platform.Devices.h"

namespace TPortableDevices {
namespace {
TManagerSource& ManagerSource() {
  static TManagerSource sSource;
  return sSource;
}
TPauseFunction gPause = nullptr;
}  // namespace

TDeviceResult CreateManager(std::shared_ptr<IDeviceManager>& pManager) {
  // Cleared first, so a failing source that leaves pManager untouched cannot leave the caller an
  // earlier manager.
  pManager.reset();
  if (ManagerSource()) return ManagerSource()(pManager);
  return CreateSystemManager(pManager);
}

void ReplaceManagerForTesting(TManagerSource pSource) { ManagerSource() = std::move(pSource); }

void Pause(uint32_t pMilliseconds) {
  if (gPause) {
    gPause(pMilliseconds);
    return;
  }
  SystemPause(pMilliseconds);
}

void ReplacePauseForTesting(TPauseFunction pPause) { gPause = pPause; }
}  // namespace TPortableDevices
