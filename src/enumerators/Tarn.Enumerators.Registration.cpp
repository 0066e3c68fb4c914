/*
 * Hands the enumerator classes to THierarchicalEnumeratorFactory and gives the shell namespace its
 * source of portable device names.
 */
#include "enumerators/Tarn.Enumerators.Base.h"
#include "enumerators/Tarn.Enumerators.FileSystem.h"
#include "enumerators/Tarn.Enumerators.Ftp.h"
#include "enumerators/Tarn.Enumerators.Network.h"
#include "enumerators/Tarn.Enumerators.NTApi.h"
#include "enumerators/Tarn.Enumerators.Shell.h"
#include "enumerators/Tarn.Enumerators.WPD.h"
#include "enumerators/Tarn.Enumerators.NetworkRoot.h"
#include "enumerators/Tarn.Enumerators.WebDav.h"
#include "enumerators/Tarn.Enumerators.ZipFiles.h"
#include "platform/Tarn.Platform.ShellNamespace.h"

// Start-up order of the enumerator units; a high-priority class goes to the
// front, so the last high one registered is asked first.
void RegisterEnumeratorClasses() {
  // A second run would put each class into the factory again, so later calls return at once.
  static bool sRegistered = false;
  if (sRegistered) return;
  sRegistered = true;
  // The second argument marks high priority. Among the high ones a path is thus offered to
  // TZipEnumerator first, then to TWPDEnumerator, TNTApiEnumerator, TNetworkComputerEnumerator,
  // TIpV4ClassCNetEnumerator and last TShellEnumerator. Moving one of these lines can change which
  // class claims a path.
  THierarchicalEnumeratorFactory::RegisterEnumerator(TShellEnumerator::Class(), true);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TIpV4ClassCNetEnumerator::Class(), true);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TNetworkComputerEnumerator::Class(), true);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TShareEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TFileSystemEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TDriveEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TWebDavEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TFtpEnumerator::Class(), false);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TNTApiEnumerator::Class(), true);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TWPDEnumerator::Class(), true);
  THierarchicalEnumeratorFactory::RegisterEnumerator(TZipEnumerator::Class(), true);
  // The computer folder shows the attached portable devices beside the drives.
  TShellNamespace::SetPortableDeviceNameLister(ListPortableDeviceNames);
}
