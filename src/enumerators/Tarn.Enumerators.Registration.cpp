#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Enumerators.FileSystem.h"
#include "enumerators/Tarn.Enumerators.Ftp.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "enumerators/Tarn.Enumerators.WebDav.h"
#include "enumerators/Tarn.Enumerators.ZipFiles.h"

// Start-up order of the enumerator units; a high-priority class goes to the
// front, so the last high one registered is asked first.
void RegisterEnumeratorClasses() {
  static bool sRegistered = false;
  if (sRegistered) return;
  sRegistered = true;
  THierarchicalEnumeratorFactory::RegisterEnumerator(TFileSystemEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TDriveEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TWebDavEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TFtpEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TNTApiEnumerator::Class(), true);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TZipEnumerator::Class(), true);
}
