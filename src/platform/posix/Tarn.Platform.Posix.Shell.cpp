#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Tarn.Platform.PEVersion.h"
#include "platform/Tarn.Platform.Shell.h"
#include "platform/posix/Tarn.Platform.Posix.h"

#if defined(__SANITIZE_ADDRESS__)
// The shared MIME database stays loaded in GIO for the life of the process,
// by design; the leak checker is not to report it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\n"; }
#endif

namespace {
// The name the type of an extension is guessed from; only the name is
// looked at, never a file.
std::string SampleName(const std::string& pExtension) {
  if (pExtension.empty()) return "test";
  return pExtension.front() == '.' ? "test" + pExtension : "test." + pExtension;
}

std::string TakeGString(gchar* pText) {
  std::string lText = pText ? pText : "";
  g_free(pText);
  return lText;
}

// The content type the shared MIME database gives the name; empty when it
// only falls back to "some bytes". A name alone always leaves the guess
// "uncertain" for types that content could refine, so that flag is not used.
std::string GuessContentType(const std::string& pExtension) {
  std::string lType = TakeGString(g_content_type_guess(SampleName(pExtension).c_str(), nullptr, 0, nullptr));
  if (lType.empty() || g_content_type_is_unknown(lType.c_str())) return std::string();
  return lType;
}

// "XYZ File" as Windows names a type nobody registered.
std::string UnknownTypeName(const std::string& pExtension) {
  std::string lName = !pExtension.empty() && pExtension.front() == '.' ? pExtension.substr(1) : pExtension;
  for (char& c : lName)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return lName.empty() ? "File" : lName + " File";
}

}  // namespace

std::string TFileTypeInfo::GetTypeName(const std::string& pExtension) {
  std::string lType = GuessContentType(pExtension);
  if (lType.empty()) return UnknownTypeName(pExtension);
  std::string lDescription = TakeGString(g_content_type_get_description(lType.c_str()));
  return lDescription.empty() ? UnknownTypeName(pExtension) : lDescription;
}

std::string TFileTypeInfo::GetMimeType(const std::string& pExtension) {
  std::string lType = GuessContentType(pExtension);
  if (lType.empty()) return std::string();
  return TakeGString(g_content_type_get_mime_type(lType.c_str()));
}

bool TFileVersionInfo::Read(const std::string& pPath, TVersionStrings& pStrings) {
  int64_t lSize = 0;
  TOSError lError;
  int lFd = OpenRegularFileForReading(pPath, lSize, lError);
  if (lFd < 0) return false;
  TDescriptorByteSource lSource(lFd, static_cast<uint64_t>(lSize), true);
  return ReadPEVersionStrings(lSource, pStrings);
}

bool TVolumeInfo::GetSpace(const std::string& pPath, uint64_t& pFree, uint64_t& pTotal, TOSError& pError) {
  struct statvfs lVolume {};
  TPathAt lAt(pPath);
  if (!lAt.IsOpen() || statvfs(lAt.Path().c_str(), &lVolume) != 0) {
    pError = ErrnoToOSError(errno);
    return false;
  }
  pError = {};
  pFree = static_cast<uint64_t>(lVolume.f_bavail) * lVolume.f_frsize;
  pTotal = static_cast<uint64_t>(lVolume.f_blocks) * lVolume.f_frsize;
  return true;
}
