// The one entry of the readers' module: its table of calls.
#include "platform/posix/Tarn.Platform.Posix.Readers.h"

extern "C" __attribute__((visibility("default"))) const TReaderCalls* DirtallyReaderCalls() {
  // Before any of GLib's libraries says anything.
  TModuleReaders::RouteGLibOutput();
  static const TReaderCalls sCalls{
      sizeof(TReaderCalls),          DIRTALLY_VERSION,
      TModuleReaders::ReadDocument,  TModuleReaders::ReadPdf,
      TModuleReaders::ReadImage,     TModuleReaders::ReadMedia,
      TModuleReaders::GetTypeName,   TModuleReaders::GetMimeType,
      TModuleReaders::CreateDeviceManager, TModuleReaders::BrowseComputers,
      TModuleReaders::ParseXml,
  };
  return &sCalls;
}
